#pragma once

// While one lives, the memory the batch frees stays in the process for its
// next photos; when the last one ends, what is free goes back to the system.
class FreedMemoryReuse
{
public:
    FreedMemoryReuse();
    ~FreedMemoryReuse();
    FreedMemoryReuse(const FreedMemoryReuse &) = delete;
    FreedMemoryReuse &operator=(const FreedMemoryReuse &) = delete;
};
