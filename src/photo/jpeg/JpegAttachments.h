#pragma once

#include <QByteArray>
#include <QtGlobal>

// What a JPEG file carries beyond its primary image: a multi-picture index
// (its further pictures: a gain map for HDR display, a depth map, a preview)
// and whatever follows the primary image's end, those pictures, a motion
// photo's video or a vendor's trailer among it. A stamped photo is a new
// primary image; these go with it unchanged.
struct JpegAttachments
{
    // The index's APP2 payload ("MPF\0" and its TIFF structure); empty when
    // the file has none.
    QByteArray multiPictureIndex;
    // Where the primary image ended, counted from the index's TIFF header:
    // the offsets of the pictures in tail are taken from there.
    qint64 tailFromIndex = 0;
    // Everything after the primary image's end-of-image marker.
    QByteArray tail;

    bool isEmpty() const { return multiPictureIndex.isEmpty() && tail.isEmpty(); }
};

// The byte after the primary image's end-of-image marker, found by walking
// its segments and scans; -1 when jpeg does not read that far.
qsizetype jpegPrimaryEnd(const QByteArray &jpeg);

// The attachments of jpeg; none when its primary image's end cannot be found.
JpegAttachments jpegAttachments(const QByteArray &jpeg);

// primary (a JPEG) cut after its own image, its own multi-picture index
// dropped, with attachments put back: the index after its APP0/APP1
// segments, giving the primary's new size and each further picture's offset
// where it now lies, and the tail after its end, byte for byte. A motion
// photo's offsets, counted from the end of the file, stay true so. primary as
// it is when it does not read as a JPEG or there is nothing to add.
QByteArray withAttachments(const QByteArray &primary, const JpegAttachments &attachments);
