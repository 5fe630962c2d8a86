#pragma once

#include <QList>
#include <QString>

#include <cstdint>

// An EXIF unsigned rational: numerator over denominator, both 32-bit.
struct UnsignedRational
{
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
};

// One EXIF tag to set, without any metadata library type: either a text that
// the library parses into the tag's standard type (rationals empty), or a
// list of unsigned rationals.
struct ExifTagValue
{
    QString key;
    QString text;
    QList<UnsignedRational> rationals;
};
