#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

// The canvas a derived image of a HEIF file (a grid of tiles or an overlay)
// declares in its own item data, which libheif allocates as it stands
// whatever the image's 'ispe' says. Read from the container's boxes alone,
// every field bounds-checked.

// The largest canvas any derived image declares (before rotation and
// cropping); an invalid size when one's description cannot be read;
// nothing when no image is derived or the container is unreadable.
std::optional<QSize> heifDerivedCanvas(const QByteArray &bytes);
