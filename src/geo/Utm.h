#pragma once

// WGS84 latitude/longitude in decimal degrees <-> UTM zone, band letter,
// easting and northing in metres. No rounding.

// UTM covers 80 S to 84 N; beyond, the polar grid (UPS) takes over and a
// UTM name would be no position anyone can find.
bool isInUtmRange(double latitude);

// The words a photo outside that range is reported with.
inline constexpr const char *outOfUtmRangeWords = "fuera del rango UTM (84° N – 80° S)";

// The grid's zone: 6° wide from 180° W, 180° itself in zone 60, with the
// Norway (32V over 3°–12° E) and Svalbard (31X, 33X, 35X, 37X) exceptions.
int utmZoneOf(double latitude, double longitude);

// Forward in utmZoneOf's zone; a latitude outside isInUtmRange still gets
// the formulas' numbers, which callers are to refuse first.
void latLonToUtm(double latitude, double longitude, int &zone, char &zoneLetter, double &easting,
                 double &northing);
void utmToLatLon(int zone, char zoneLetter, double easting, double northing, double &latitude,
                 double &longitude);
