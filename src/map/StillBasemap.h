#pragma once

#include "map/MapBasemap.h"
#include "map/MapProjection.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

struct MapView;

// Which basemap a picture of the map is drawn on, as the user chose it: the
// window's remembered one, or the command's option.
struct BasemapChoice
{
    enum class Kind
    {
        None,   // the UTM grid alone
        Raster, // a local raster read through the GIS module
        Tiles,  // an XYZ tile service
    };
    Kind kind = Kind::None;
    QString source; // the raster's path or the tile address template
    QString attribution;
};

// "ninguno" (or empty), "osm" (OpenStreetMap's tiles), an http(s) address
// template with {z}/{x}/{y} (checked as the map checks it), or a raster's
// path (an existing file). error says why not, in Spanish.
BasemapChoice basemapChoiceFromText(const QString &text, QString *error);

// The map's system under the basemap: Web Mercator under tiles, the
// raster's own (which is opened for it); invalid for none or with error.
MapProjection basemapProjection(const BasemapChoice &choice, QString *error);

// Where the tiles of online basemaps are cached on disk, shared by the
// window and the command.
QString mapTileCacheFolder();

struct BasemapWait
{
    QString cacheFolder;      // empty: mapTileCacheFolder()
    int timeoutMs = 20000;    // the longest wait for tiles in all
    double rasterScale = 1.0; // raster pixels per view pixel (sharper in print)
    std::function<bool()> cancelled;
};

// The basemap under view at size pixels, composed while the caller waits:
// the raster read at that resolution, or the tiles from the disk cache,
// else fetched (with the map's User-Agent, two at a time) until all have
// come or failed or the wait ends. What is missing is grey. For a thread
// that may block (never the GUI thread); view must be in
// basemapProjection's system. Null for none; null with error set when the
// raster cannot be read or the wait was cancelled.
QImage composeBasemap(const BasemapChoice &choice, const MapView &view, const QSize &size,
                      const BasemapWait &wait = {}, QString *error = nullptr);

// A basemap already composed for one view, for renderPhotoMap.
class StillBasemap : public MapBasemap
{
public:
    StillBasemap(const QImage &image, const QString &attribution) : image(image), credit(attribution) {}
    void paint(QPainter *painter, const QRectF &target, const MapView &view) const override;
    QString attribution() const override { return credit; }

private:
    QImage image;
    QString credit;
};
