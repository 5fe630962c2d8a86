#pragma once

#include <QString>
#include <QUrl>

// An XYZ tile service's address, "https://{s}.tile.example.org/{z}/{x}/{y}.png":
// http or https only, a host, and no placeholder but {z}, {x}, {y} and {s}
// ({z}, {x} and {y} each once). Anything else is refused with why (in
// Spanish), so that no other scheme (file:, data:, ...) is ever fetched.
struct TileUrlTemplate
{
    QString text;

    // Empty when valid; else why not.
    QString problem() const;
    bool isValid() const { return problem().isEmpty(); }
    // The tile's address: {s} takes one of "a", "b", "c" by the tile.
    QUrl tileUrl(int z, int x, int y) const;
};

// OpenStreetMap's standard tiles, offered as the default online basemap,
// and the credit their licence asks for.
QString openStreetMapTileTemplate();
QString openStreetMapAttribution();
