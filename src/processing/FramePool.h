#pragma once

#include "photo/jpeg/JpegDecoding.h"

#include <QtGlobal>

#include <memory>

class MemoryBudget;

// The frames of one batch's photos, kept from one photo to the next so that
// a photo decodes into memory an earlier one already faulted in instead of
// the kernel clearing a fresh frame for each. A frame waiting for its next
// photo is charged to the budget (and kept only when the budget has room for
// it); the budget takes them all back as soon as a photo has to wait for
// memory. Thread-safe; images over its frames may outlive the pool.
class FramePool
{
public:
    // budget may be null: then at most one idle frame per photo in flight is
    // kept, uncharged.
    explicit FramePool(MemoryBudget *budget);
    ~FramePool();
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

    // Hands out a kept frame of close to the size asked for, else a new one.
    FrameAllocator allocator() const;

    // Frees every idle frame and gives its charge back to the budget.
    void releaseIdle();

    // Bytes of the frames kept idle now.
    qint64 idleBytes() const;

    struct State;

private:
    std::shared_ptr<State> state;
};
