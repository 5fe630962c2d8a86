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

    // From now on until the last one ends, what is freed goes back to the
    // system at once, and what was kept goes back now. For a memory budget
    // that runs short: each thread's heap keeps what its last photo freed,
    // which the budget does not count and which, summed over the threads,
    // would exceed it.
    void giveBackFreedMemory() const;

private:
    const bool processEndsAfter;
};
