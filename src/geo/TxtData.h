#pragma once

#include "photo/Callbacks.h"

#include <QDateTime>
#include <QMap>
#include <QString>

// One row of a coordinate table.
struct TxtPhotoRecord
{
    int zone = 0;
    char zoneLetter = 'N';
    double easting = 0.0;
    double northing = 0.0;
    double orientation = 0.0;
    bool hasOrientation = false;
    QDateTime dateTime;
    bool hasDateTime = false;
    double altitude = 0.0;
    bool hasAltitude = false;
};

// Photo file name, exactly as spelled (case-sensitive), to its row.
using TxtDataMap = QMap<QString, TxtPhotoRecord>;

// Reads a ';'-separated coordinate table. Every problem becomes one line
// through log; the map holds the valid rows (the last one of a name wins).
TxtDataMap loadTxtData(const QString &path, LogCallback log);
