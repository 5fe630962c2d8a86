#pragma once

// The one place that knows which Exiv2 it is built against. Code elsewhere is
// written for the 0.28 interface and goes through these names where 0.27
// differs: the error type, the image pointer and the integer conversions.

#include "photo/MetadataLibrary.h"

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The warnings and errors the library gave on this thread since the last
// call, which empties them.
std::vector<std::string> takeMetadataLibraryMessages();

#ifndef EXIV2_TEST_VERSION
#define EXIV2_TEST_VERSION(major, minor, patch) (EXIV2_VERSION >= EXIV2_MAKE_VERSION(major, minor, patch))
#endif

namespace exivcompat {

#if EXIV2_TEST_VERSION(0, 28, 0)
using Error = Exiv2::Error;
using ImagePtr = Exiv2::Image::UniquePtr;
using ValuePtr = Exiv2::Value::UniquePtr;

inline uint32_t toUint32(const Exiv2::Metadatum &m, size_t n = 0)
{
    return m.toUint32(n);
}
inline int64_t toInt64(const Exiv2::Value &v, size_t n = 0)
{
    return v.toInt64(n);
}
inline ImagePtr openMemory(const Exiv2::byte *data, size_t size)
{
    return Exiv2::ImageFactory::open(data, size);
}
// Unchecked: a profile is written as the source held it.
inline void setIccProfile(Exiv2::Image &image, const Exiv2::byte *data, size_t size)
{
    image.setIccProfile(Exiv2::DataBuf(data, size), false);
}
inline std::string bytesOf(const Exiv2::DataBuf &buffer)
{
    return std::string(reinterpret_cast<const char *>(buffer.c_data()), buffer.size());
}
inline void setJpegThumbnail(Exiv2::ExifThumb &thumb, const std::string &jpeg)
{
    thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(jpeg.data()), jpeg.size());
}
#else
// 0.27 throws BasicError<char>, typedef'd as Exiv2::Error; catching AnyError
// also covers the wide-character variant.
using Error = Exiv2::AnyError;
using ImagePtr = Exiv2::Image::AutoPtr;
using ValuePtr = Exiv2::Value::AutoPtr;

inline uint32_t toUint32(const Exiv2::Metadatum &m, size_t n = 0)
{
    return static_cast<uint32_t>(m.toLong(static_cast<long>(n)));
}
inline int64_t toInt64(const Exiv2::Value &v, size_t n = 0)
{
    return v.toLong(static_cast<long>(n));
}
inline ImagePtr openMemory(const Exiv2::byte *data, size_t size)
{
    return Exiv2::ImageFactory::open(data, static_cast<long>(size));
}
inline void setIccProfile(Exiv2::Image &image, const Exiv2::byte *data, size_t size)
{
    Exiv2::DataBuf profile(data, static_cast<long>(size));
    image.setIccProfile(profile, false);
}
inline std::string bytesOf(const Exiv2::DataBuf &buffer)
{
    return buffer.size_ > 0 ? std::string(reinterpret_cast<const char *>(buffer.pData_), size_t(buffer.size_))
                            : std::string();
}
inline void setJpegThumbnail(Exiv2::ExifThumb &thumb, const std::string &jpeg)
{
    thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(jpeg.data()),
                           static_cast<long>(jpeg.size()));
}
#endif

} // namespace exivcompat
