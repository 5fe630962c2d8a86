#include "processing/FramePool.h"

#include "processing/MemoryBudget.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdlib>
#include <vector>

namespace {

struct Frame
{
    uchar *memory = nullptr;
    qsizetype size = 0;
};

} // namespace

struct FramePool::State
{
    MemoryBudget *budget = nullptr;
    bool open = true;
    mutable QMutex mutex;
    std::vector<Frame> idle;
    int inUse = 0;

    // Unlocked: frees frames and gives their charge back.
    void discard(const std::vector<Frame> &frames) const
    {
        for (const Frame &frame : frames) {
            std::free(frame.memory);
            if (budget)
                budget->release(frame.size);
        }
    }
};

namespace {

// What an image over a pooled frame holds until its last copy goes.
struct Lease
{
    std::shared_ptr<FramePool::State> pool;
    Frame frame;
};

// A frame serves a request of no more than its size and no less than four
// fifths of it, so that a small photo never holds a large one's frame.
bool fits(const Frame &frame, qsizetype bytes)
{
    return frame.size >= bytes && frame.size - frame.size / 5 <= bytes;
}

void giveBack(void *info)
{
    std::unique_ptr<Lease> lease(static_cast<Lease *>(info));
    FramePool::State &pool = *lease->pool;
    {
        QMutexLocker locker(&pool.mutex);
        --pool.inUse;
        // A pool that has closed may have outlived its budget too.
        const bool room = pool.open && (pool.budget ? pool.budget->tryAcquire(lease->frame.size)
                                                    : int(pool.idle.size()) <= pool.inUse);
        if (room) {
            pool.idle.push_back(lease->frame);
            return;
        }
    }
    std::free(lease->frame.memory);
}

} // namespace

FramePool::FramePool(MemoryBudget *budget) : state(std::make_shared<State>())
{
    state->budget = budget;
    if (budget)
        budget->setReclaimer([this] { releaseIdle(); });
}

FramePool::~FramePool()
{
    if (state->budget)
        state->budget->setReclaimer({});
    {
        QMutexLocker locker(&state->mutex);
        state->open = false;
    }
    releaseIdle();
}

FrameAllocator FramePool::allocator() const
{
    const std::shared_ptr<State> pool = state;
    return [pool](qsizetype bytes, QImageCleanupFunction *cleanup, void **cleanupInfo) -> uchar * {
        auto lease = std::make_unique<Lease>();
        lease->pool = pool;
        std::vector<Frame> unfit;
        {
            QMutexLocker locker(&pool->mutex);
            for (auto it = pool->idle.begin(); it != pool->idle.end(); ++it) {
                if (fits(*it, bytes)) {
                    lease->frame = *it;
                    pool->idle.erase(it);
                    break;
                }
            }
            // The photo's own grant covers its frame from now on.
            if (lease->frame.memory && pool->budget)
                pool->budget->release(lease->frame.size);
            // Frames of another size are no use to the photos coming.
            if (!lease->frame.memory)
                unfit.swap(pool->idle);
            ++pool->inUse;
        }
        pool->discard(unfit);
        if (!lease->frame.memory) {
            lease->frame.memory = static_cast<uchar *>(std::malloc(size_t(bytes)));
            lease->frame.size = bytes;
            if (!lease->frame.memory) {
                QMutexLocker locker(&pool->mutex);
                --pool->inUse;
                return nullptr;
            }
        }
        *cleanup = giveBack;
        uchar *memory = lease->frame.memory;
        *cleanupInfo = lease.release();
        return memory;
    };
}

void FramePool::releaseIdle()
{
    std::vector<Frame> frames;
    {
        QMutexLocker locker(&state->mutex);
        frames.swap(state->idle);
    }
    state->discard(frames);
}

qint64 FramePool::idleBytes() const
{
    QMutexLocker locker(&state->mutex);
    qint64 bytes = 0;
    for (const Frame &frame : state->idle)
        bytes += frame.size;
    return bytes;
}
