#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>

// Memory for a frame of bytes (rows of 32-bit pixels, suitably aligned), and
// how the image over it gives it back once its last copy is gone: cleanup is
// called with cleanupInfo then. Null when none is to be had.
using FrameAllocator =
    std::function<uchar *(qsizetype bytes, QImageCleanupFunction *cleanup, void **cleanupInfo)>;

// Decodes a JPEG of three 8-bit components straight into a 32-bit RGB frame
// with libjpeg-turbo, with the pixels, colour profile and resolution the
// toolkit's reader gives it, but without its row-by-row conversion. The frame
// comes from allocate when given, else it is a fresh image. Stored as it is:
// the EXIF orientation is not applied. Null for any other JPEG (grey, CMYK,
// 12-bit), for other files and when the decoder fails: the toolkit's reader
// then has its say.
// Damaged data (a premature end, corrupt data, bad restart markers) is
// never decoded into made-up pixels: null, with damage saying how, so that
// the photo is refused rather than handed to a more forgiving reader.
QImage decodeJpeg(const QByteArray &bytes, const FrameAllocator &allocate = {}, QString *damage = nullptr);
