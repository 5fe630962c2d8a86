#pragma once

#include <QString>

// A photo's GPS block as plain numbers; 0.0 where a value is absent.
struct ExifGpsData
{
    double latitude = 0.0;
    double longitude = 0.0;
    double direction = 0.0;
    bool hasDirection = false;
    double altitude = 0.0;
    bool hasAltitude = false;
};

// True when both latitude and longitude were read. Reads only.
bool readExifGps(const QString &path, ExifGpsData &data);

class PhotoMetadata;

// The same from metadata already read.
bool readExifGps(const PhotoMetadata &metadata, ExifGpsData &data);
