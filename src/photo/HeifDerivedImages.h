#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

// The derived images of a HEIF file (a grid of tiles, an overlay, an
// identity transform of another image), checked from the container's boxes
// alone, every field bounds-checked, before libheif decodes them: libheif
// 1.15 trusts what they declare.

// The canvas a grid or overlay declares in its own item data is allocated
// as it stands, whatever the image's 'ispe' says.

// The largest canvas any derived image declares (before rotation and
// cropping); an invalid size when one's description cannot be read;
// nothing when no image is derived or the container is unreadable.
std::optional<QSize> heifDerivedCanvas(const QByteArray &bytes);

// Whether every image a derived image is made of (its 'dimg' references) is
// an image item of the file; libheif 1.15 aborts the process on one that is
// not. True when the file has no such references.
bool heifDerivationsResolve(const QByteArray &bytes);
