#include "annotation/Rounding.h"

#include <cmath>

namespace {
// Doubles at or beyond 2^62 are whole numbers already and would not fit a
// qint64 once rounded; nothing shown on a photo is ever that large.
constexpr double clampLimit = 4611686018427387904.0; // 2^62

qint64 toClampedInteger(double whole)
{
    if (std::isnan(whole))
        return 0;
    if (whole >= clampLimit)
        return qint64(clampLimit);
    if (whole <= -clampLimit)
        return -qint64(clampLimit);
    return qint64(whole);
}
} // namespace

qint64 roundHalfAwayFromZero(double value)
{
    return toClampedInteger(std::round(value));
}

qint64 truncateTowardZero(double value)
{
    return toClampedInteger(std::trunc(value));
}
