#pragma once

// While one lives, the memory the batch frees stays in the process for its
// next photos; when the last one ends, what is free goes back to the system,
// unless the process is about to end anyway.
class FreedMemoryReuse
{
public:
    explicit FreedMemoryReuse(bool processEndsAfter = false);
    ~FreedMemoryReuse();
    FreedMemoryReuse(const FreedMemoryReuse &) = delete;
    FreedMemoryReuse &operator=(const FreedMemoryReuse &) = delete;

private:
    const bool processEndsAfter;
};
