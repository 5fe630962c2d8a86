#pragma once

#include <sys/resource.h>

// AddressSanitizer reserves terabytes of address space for its shadow memory
// when a program starts, so a build made with it cannot live under an
// address-space limit: its own allocator would fail at the first request.
#if defined(__SANITIZE_ADDRESS__)
#define CARTOFOLIO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CARTOFOLIO_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef CARTOFOLIO_ADDRESS_SANITIZER
inline constexpr bool addressSpaceCanBeLimited = false;
#else
inline constexpr bool addressSpaceCanBeLimited = true;
#endif

// Limits this process's address space to bytes (0: no limit). True when the
// limit holds, or when this build cannot take one.
inline bool limitAddressSpace(unsigned long long bytes)
{
    if (bytes == 0 || !addressSpaceCanBeLimited)
        return true;
    const struct rlimit limit
    {
        rlim_t(bytes), rlim_t(bytes)
    };
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}
