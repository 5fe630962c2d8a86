#pragma once

// WGS84 latitude/longitude in decimal degrees <-> UTM zone, band letter,
// easting and northing in metres. No validation, no rounding.
void latLonToUtm(double latitude, double longitude, int &zone, char &zoneLetter, double &easting,
                 double &northing);
void utmToLatLon(int zone, char zoneLetter, double easting, double northing, double &latitude,
                 double &longitude);
