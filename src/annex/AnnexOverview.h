#pragma once

#include "annex/AnnexEntries.h"
#include "map/PhotoMapRender.h"
#include "map/PhotoMapScene.h"
#include "map/StillBasemap.h"

#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

// The overview map is drawn at this many of the map's pixels an inch of
// paper: its labels, points and lines keep the sizes they have on screen.
constexpr double annexMapPixelsPerInch = 110.0;

// The photos as the map shows them: numbered from 1 in the annex's order,
// finished.
PhotoMapScene annexMapScene(const QList<AnnexEntry> &photos);

// The view of the overview: every photo in size with a wide margin, so
// that points at the edge keep their direction and number in sight.
MapView annexMapView(const MappedPhotos &mapped, const QSizeF &size);

// The overview through the map's renderer: every photo numbered, the view
// fitted to them, the grid and the scale bar, on the chosen basemap (in its
// system; waited for, so not on the GUI thread). target is in the map's
// pixels. False with error set when the map's projection cannot be made
// (the GIS module missing): target then says so. A basemap that cannot be
// had leaves the plain UTM map and its reason in basemapError.
bool paintAnnexOverview(QPainter *painter, const QRectF &target, const QList<AnnexEntry> &photos,
                        QString *error = nullptr, const BasemapChoice &basemap = {},
                        const BasemapWait &wait = {}, QString *basemapError = nullptr);
