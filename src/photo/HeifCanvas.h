#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

// The canvas a derived primary image of a HEIF file (a grid of tiles or an
// overlay) declares in its own item data, which libheif allocates as it
// stands whatever the image's 'ispe' says. Read from the container's boxes
// alone, every field bounds-checked.

// The declared canvas (before rotation and cropping); nothing when the
// primary image is coded directly or its description cannot be read.
std::optional<QSize> heifDerivedCanvas(const QByteArray &bytes);
