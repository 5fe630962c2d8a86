#pragma once

#include "geo/PointLayer.h"

#include <QList>
#include <QString>

// A point layer written through GDAL (part of the GIS module); see
// GisLibrary::writePointLayer.
bool writeGdalPointLayer(const PointLayer &layer, const QList<PointLayerDriver> &drivers, const QString &path,
                         QString *error);
