#pragma once

#include <QtGlobal>

// Whole numbers for what is written on a photo. Both are defined for every
// double: NaN gives 0 and values beyond the 64-bit range are clamped, so a
// stray table value cannot make the conversion undefined.

// Nearest integer, halves away from zero (2.5 gives 3, -3.5 gives -4).
qint64 roundHalfAwayFromZero(double value);

// Integer part, towards zero (-7.9 gives -7).
qint64 truncateTowardZero(double value);
