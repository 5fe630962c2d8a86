#include "processing/FreedMemoryReuse.h"

#include <QMutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QMutex mutex;
int living = 0;
bool givenBack = false;

#ifdef __GLIBC__
// malloc's own thresholds; setting them turns off its sliding mmap one.
constexpr int defaultThreshold = 128 * 1024;
#endif

} // namespace

// A photo's buffers (its bytes, its coded data, its areas, its result) are
// megabytes each. With malloc's defaults every one is mapped afresh for each
// photo and faulted in page by page, and handed back as soon as it is freed:
// about a tenth of a batch's time goes to the kernel. Blocks up to the
// largest size malloc's heaps take stay there and are reused instead.
FreedMemoryReuse::FreedMemoryReuse(bool processEndsAfter) : processEndsAfter(processEndsAfter)
{
    const QMutexLocker lock(&mutex);
    if (living++ > 0)
        return;
    givenBack = false;
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
}

FreedMemoryReuse::~FreedMemoryReuse()
{
    const QMutexLocker lock(&mutex);
    if (--living > 0)
        return;
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, defaultThreshold);
    mallopt(M_TRIM_THRESHOLD, defaultThreshold);
    if (!processEndsAfter && !givenBack)
        malloc_trim(0);
#endif
}

void FreedMemoryReuse::giveBackFreedMemory() const
{
    const QMutexLocker lock(&mutex);
    if (givenBack || living == 0)
        return;
    givenBack = true;
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, defaultThreshold);
    mallopt(M_TRIM_THRESHOLD, defaultThreshold);
    malloc_trim(0);
#endif
}
