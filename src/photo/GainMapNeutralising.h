#pragma once

#include "photo/jpeg/JpegAttachments.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>

#include <array>

// The 8-bit levels, per channel (red, green, blue; one for a grey map), at
// which the gain map picture gives no gain: an HDR viewer shows those pixels
// as the primary image has them. Read from its Ultra HDR (hdrgm) XMP, else
// its ISO 21496-1 description: a level v gives the log2 gain
// min + (max - min) v^(1/gamma), so no gain is v = (-min / (max - min))^gamma,
// 0 when min >= 0. False when picture is no gain map of those kinds.
bool gainMapNoGainLevels(const QByteArray &picture, std::array<int, 3> *levels);

// attachments with every gain map among their further pictures painted "no
// gain" where areas lie: areas are rectangles of the primary image's frame
// of primarySize, scaled to the gain map's pixels (rounded outwards). Stored
// (orientation 1), only the blocks under those areas are coded anew, the rest
// kept bit for bit; otherwise the gain map is turned upright as the EXIF
// orientation says, as the primary was, and coded anew with quality. A gain
// map that comes out no larger keeps its size (fill bytes before its end), so
// that a container's item lengths stay true; a larger one moves the index's
// offsets of the pictures after it.
JpegAttachments withNeutralGainMaps(const JpegAttachments &attachments, QSize primarySize,
                                    const QList<QRect> &areas, int orientation = 1, int quality = 90);
