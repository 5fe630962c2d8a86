#include "geo/Utm.h"

#include <cmath>

namespace {

// WGS84 with the UTM scale factor. The derived values are held as literals so
// that every build produces the same digits.
constexpr double kPi = 3.141592653589793;
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165; // e^2 = 2f - f^2
constexpr double kEp2 = 0.006739496742276434; // e'^2 = e^2 / (1 - e^2)
constexpr double kK0 = 0.9996;
constexpr double kFalseEasting = 500000.0;
constexpr double kFalseNorthing = 10000000.0;

// Meridian arc series in e^2.
constexpr double kM1 = 0.9983242984527954;
constexpr double kM2 = 0.002514607060518705;
constexpr double kM3 = 2.6390465943376213e-6;
constexpr double kM4 = 3.4180460865957878e-9;

// Footprint latitude series in e1.
constexpr double kArcScale = 6367449.145960817; // a * m1
constexpr double kC1 = 0.002518826584390675;
constexpr double kC2 = 3.700949035620495e-06;
constexpr double kC3 = 7.447813767503831e-09;
constexpr double kC4 = 1.703599323859595e-11;
constexpr double kAOneMinusE2 = 6335439.3272928195; // a * (1 - e^2)

constexpr double kEp2x8 = 0.053915973938211466;
constexpr double kEp2x9 = 0.0606554706804879;
constexpr double kEp2x58 = 0.39089081105203316;
constexpr double kEp2x252 = 1.6983531790536612;
constexpr double kEp2x330 = 2.224033924951223;

double toRadians(double degrees)
{
    return degrees * kPi / 180.0;
}

double toDegrees(double radians)
{
    return radians * 180.0 / kPi;
}

double centralMeridian(int zone)
{
    // 64-bit so that no zone number can overflow the product.
    return toRadians(static_cast<double>(6LL * zone - 183));
}

char bandLetter(double latitude)
{
    // 8-degree bands from 80S, I and O left out; X is 12 degrees high and
    // anything beyond the UTM range keeps the outermost letter.
    static const struct
    {
        double from;
        char letter;
    } bands[] = {{72, 'X'},  {64, 'W'},  {56, 'V'},  {48, 'U'},  {40, 'T'},  {32, 'S'},  {24, 'R'},
                 {16, 'Q'},  {8, 'P'},   {0, 'N'},   {-8, 'M'},  {-16, 'L'}, {-24, 'K'}, {-32, 'J'},
                 {-40, 'H'}, {-48, 'G'}, {-56, 'F'}, {-64, 'E'}, {-72, 'D'}};
    for (const auto &band : bands) {
        if (latitude >= band.from)
            return band.letter;
    }
    return 'C';
}

} // namespace

bool isInUtmRange(double latitude)
{
    return latitude >= -80.0 && latitude <= 84.0;
}

int utmZoneOf(double latitude, double longitude)
{
    // Truncated toward zero. A longitude whose zone does not fit an int (or
    // is NaN) gets zone 0 instead of an undefined conversion.
    const double zoneNumber = std::trunc((longitude + 180.0) / 6.0) + 1.0;
    if (!(std::fabs(zoneNumber) < 2147483647.0))
        return 0;
    // The antimeridian closes zone 60 rather than opening a zone 61.
    if (longitude == 180.0)
        return 60;
    const int zone = static_cast<int>(zoneNumber);
    // Band V over south-west Norway: zone 32 widened west to 3° E.
    if (latitude >= 56.0 && latitude < 64.0 && longitude >= 3.0 && longitude < 12.0)
        return 32;
    // Band X over Svalbard: zones 31, 33, 35 and 37 widened, the even ones gone.
    if (latitude >= 72.0 && latitude <= 84.0 && longitude >= 0.0 && longitude < 42.0) {
        if (longitude < 9.0)
            return 31;
        if (longitude < 21.0)
            return 33;
        if (longitude < 33.0)
            return 35;
        return 37;
    }
    return zone;
}

void latLonToUtm(double latitude, double longitude, int &zone, char &zoneLetter, double &easting,
                 double &northing)
{
    zone = utmZoneOf(latitude, longitude);
    zoneLetter = bandLetter(latitude);

    const double phi = toRadians(latitude);
    const double lambda = toRadians(longitude);
    const double lambda0 = centralMeridian(zone);

    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double tanPhi = std::tan(phi);
    const double n = kA / std::sqrt(1.0 - kE2 * sinPhi * sinPhi);
    const double t = tanPhi * tanPhi;
    const double c = kEp2 * cosPhi * cosPhi;
    const double a = cosPhi * (lambda - lambda0);
    const double m =
        kA * (kM1 * phi - kM2 * std::sin(2.0 * phi) + kM3 * std::sin(4.0 * phi) - kM4 * std::sin(6.0 * phi));

    const double a2 = a * a;
    const double a3 = a2 * a;
    const double a4 = a3 * a;
    const double a5 = a4 * a;
    const double a6 = a5 * a;

    easting =
        kK0 * n *
            (a + (1.0 - t + c) * a3 / 6.0 + (5.0 - 18.0 * t + t * t + 72.0 * c - kEp2x58) * a5 / 120.0) +
        kFalseEasting;
    northing = kK0 * (m + n * tanPhi *
                              (a2 / 2.0 + (5.0 - t + 9.0 * c + 4.0 * c * c) * a4 / 24.0 +
                               (61.0 - 58.0 * t + t * t + 600.0 * c - kEp2x330) * a6 / 720.0));
    if (latitude < 0.0)
        northing += kFalseNorthing;
}

void utmToLatLon(int zone, char zoneLetter, double easting, double northing, double &latitude,
                 double &longitude)
{
    // Compared as a signed byte on every platform: NUL and codes above 127
    // count as southern, lowercase letters as northern.
    const bool southern = static_cast<signed char>(zoneLetter) < 'N';
    const double x = easting - kFalseEasting;
    const double y = southern ? northing - kFalseNorthing : northing;

    const double mu = y / kK0 / kArcScale;
    const double phi1 = mu + kC1 * std::sin(2.0 * mu) + kC2 * std::sin(4.0 * mu) + kC3 * std::sin(6.0 * mu) +
                        kC4 * std::sin(8.0 * mu);

    const double sinPhi1 = std::sin(phi1);
    const double cosPhi1 = std::cos(phi1);
    const double tanPhi1 = std::tan(phi1);
    const double s = 1.0 - kE2 * sinPhi1 * sinPhi1;
    const double n1 = kA / std::sqrt(s);
    const double r1 = kAOneMinusE2 / std::pow(s, 1.5);
    const double t1 = tanPhi1 * tanPhi1;
    const double c1 = kEp2 * cosPhi1 * cosPhi1;
    const double d = x / (n1 * kK0);

    const double d2 = d * d;
    const double d3 = d2 * d;
    const double d4 = d3 * d;
    const double d5 = d4 * d;
    const double d6 = d5 * d;

    const double phi =
        phi1 - (n1 * tanPhi1 / r1) *
                   (d2 / 2.0 - (5.0 + 3.0 * t1 + 10.0 * c1 - 4.0 * c1 * c1 - kEp2x9) * d4 / 24.0 +
                    (61.0 + 90.0 * t1 + 298.0 * c1 + 45.0 * t1 * t1 - kEp2x252 - 3.0 * c1 * c1) * d6 / 720.0);
    const double lambda =
        centralMeridian(zone) +
        (d - (1.0 + 2.0 * t1 + c1) * d3 / 6.0 +
         (5.0 - 2.0 * c1 + 28.0 * t1 - 3.0 * c1 * c1 + kEp2x8 + 24.0 * t1 * t1) * d5 / 120.0) /
            cosPhi1;

    latitude = toDegrees(phi);
    longitude = toDegrees(lambda);
}
