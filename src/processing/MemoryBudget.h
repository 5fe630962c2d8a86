#pragma once

#include <QMutex>
#include <QWaitCondition>
#include <QtGlobal>

#include <functional>

// The memory the photos of one batch may hold at once. A photo asks for what
// its decode needs before it allocates anything and waits, in the order the
// photos asked, until that much is free; only a request larger than the whole
// budget is refused.
class MemoryBudget
{
public:
    explicit MemoryBudget(qint64 capacityBytes);

    qint64 capacity() const;

    // Blocks until bytes are free and takes them. False at once, taking
    // nothing, when bytes exceed the capacity.
    bool acquire(qint64 bytes);
    void release(qint64 bytes);

    // Takes bytes only when they are free now and nobody waits before.
    bool tryAcquire(qint64 bytes);

    // Called, without the budget's lock, whenever a request cannot be met at
    // once: memory kept only for reuse is to be released then.
    void setReclaimer(const std::function<void()> &reclaim);

private:
    bool grantsAtOnce(qint64 bytes) const;

    std::function<void()> reclaimer;
    const qint64 total;
    qint64 used = 0;
    quint64 nextTicket = 0;
    quint64 serving = 0;
    QMutex mutex;
    QWaitCondition changed;
};

// Holds bytes of a budget for its lifetime. An empty grant (no budget, or
// nothing asked) holds nothing.
class MemoryGrant
{
public:
    MemoryGrant() = default;
    MemoryGrant(MemoryBudget *budget, qint64 bytes);
    ~MemoryGrant();
    MemoryGrant(const MemoryGrant &) = delete;
    MemoryGrant &operator=(const MemoryGrant &) = delete;

    // False when the request was larger than the whole budget.
    bool granted() const;

    // Holds bytes from now on when that is more than it holds, waiting as a
    // new request would. Waiting while holding could deadlock photos that
    // each hold a part: the part is given back while the whole is waited
    // for, and the memory it stood for (a file already read) is the only
    // thing then held outside the budget. False when bytes exceed the budget.
    bool growTo(qint64 bytes);
    qint64 held() const;

private:
    MemoryBudget *budget = nullptr;
    qint64 bytes = 0;
    bool ok = true;
};

// A quarter of the machine's physical memory: the default budget.
qint64 defaultMemoryBudget();
