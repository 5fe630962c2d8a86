#pragma once

// Qt's thread pool hands each task to a worker, and blockingMap waits for
// the workers, through Qt's own locks. Qt is not built for ThreadSanitizer,
// which therefore cannot see those hand-offs and would report the batch's
// plain reads and writes around them as races. These calls tell it; in any
// other build they are nothing.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CARTOFOLIO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(CARTOFOLIO_THREAD_SANITIZER)
#define CARTOFOLIO_THREAD_SANITIZER 1
#endif

#ifdef CARTOFOLIO_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// What this thread wrote before handOff(token) is seen by a thread that then
// calls takeOver(token).
inline void handOff([[maybe_unused]] const void *token)
{
#ifdef CARTOFOLIO_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(token));
#endif
}

inline void takeOver([[maybe_unused]] const void *token)
{
#ifdef CARTOFOLIO_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(token));
#endif
}

// One pool task's whole run: takes over at the start, hands off at the end.
class PoolTaskScope
{
public:
    explicit PoolTaskScope(const void *token) : token(token) { takeOver(token); }
    ~PoolTaskScope() { handOff(token); }
    PoolTaskScope(const PoolTaskScope &) = delete;
    PoolTaskScope &operator=(const PoolTaskScope &) = delete;

private:
    const void *token;
};
