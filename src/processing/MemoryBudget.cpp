#include "processing/MemoryBudget.h"

#include <QMutexLocker>

#include <unistd.h>

MemoryBudget::MemoryBudget(qint64 capacityBytes) : total(capacityBytes) {}

qint64 MemoryBudget::capacity() const
{
    return total;
}

bool MemoryBudget::grantsAtOnce(qint64 bytes) const
{
    return nextTicket == serving && total - used >= bytes;
}

void MemoryBudget::setReclaimer(const std::function<void()> &reclaim)
{
    reclaimer = reclaim;
}

bool MemoryBudget::tryAcquire(qint64 bytes)
{
    QMutexLocker locker(&mutex);
    if (bytes > total || !grantsAtOnce(bytes))
        return false;
    used += bytes;
    return true;
}

bool MemoryBudget::acquire(qint64 bytes)
{
    if (bytes > total)
        return false;
    QMutexLocker locker(&mutex);
    // First come, first served: a large photo is not overtaken for ever by
    // small ones that would each fit in what is free.
    const quint64 ticket = nextTicket++;
    if ((ticket != serving || total - used < bytes) && reclaimer) {
        // With a ticket taken, nothing kept for reuse is charged again until
        // this request is served.
        locker.unlock();
        reclaimer();
        locker.relock();
    }
    while (ticket != serving || total - used < bytes)
        changed.wait(&mutex);
    used += bytes;
    ++serving;
    changed.wakeAll();
    return true;
}

void MemoryBudget::release(qint64 bytes)
{
    QMutexLocker locker(&mutex);
    used -= bytes;
    changed.wakeAll();
}

MemoryGrant::MemoryGrant(MemoryBudget *budget, qint64 bytes) : budget(budget)
{
    if (!budget || bytes <= 0)
        return;
    ok = budget->acquire(bytes);
    if (ok)
        this->bytes = bytes;
}

bool MemoryGrant::growTo(qint64 wanted)
{
    if (!budget || wanted <= bytes)
        return true;
    if (wanted > budget->capacity())
        return false;
    if (budget->tryAcquire(wanted - bytes)) {
        bytes = wanted;
        return true;
    }
    budget->release(bytes);
    bytes = 0;
    ok = budget->acquire(wanted);
    if (ok)
        bytes = wanted;
    return ok;
}

qint64 MemoryGrant::held() const
{
    return bytes;
}

MemoryGrant::~MemoryGrant()
{
    if (budget && bytes > 0)
        budget->release(bytes);
}

bool MemoryGrant::granted() const
{
    return ok;
}

qint64 defaultMemoryBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return qint64(2) << 30;
    return qint64(pages) * pageSize / 4;
}
