#pragma once

#include <QByteArray>

#include <optional>

// The resolution a JPEG's JFIF header gives: unit 1 for dots per inch, 2 for
// dots per centimetre, 0 for an aspect ratio alone (no resolution at all).
// Many camera JPEGs have no such header (their EXIF says the resolution).
struct JfifDensity
{
    bool header = true; // false: the JPEG has no JFIF header
    int unit = 0;
    int x = 1;
    int y = 1;
};

// The density of the JPEG in bytes; nullopt for any other file.
std::optional<JfifDensity> readJfifDensity(const QByteArray &bytes);

// Gives the JPEG in bytes the density of another, in place of the one its
// encoder wrote from the pixels' dots per metre (a photo without one comes
// out at 96 dpi): into its JFIF header, or without that header when density
// has none. False, with bytes untouched, when bytes hold no JFIF header.
bool setJfifDensity(QByteArray &bytes, const JfifDensity &density);
