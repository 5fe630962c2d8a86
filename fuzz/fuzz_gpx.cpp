// The GPX reader on any file: it reads or refuses with a message, a refusal
// leaves the points already held alone, and every point read is a real
// position with a usable elevation.
#include "FuzzSupport.h"

#include "geo/GpxReader.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeFuzzFile(data, size, QStringLiteral("ruta.gpx"));
    TrackPoint held;
    held.timeMs = 1;
    QList<TrackPoint> points{held};
    QString error;
    if (!readGpxFile(path, points, error)) {
        fuzzCheck(!error.isEmpty(), "a refused file says why");
        fuzzCheck(points.size() == 1 && points.first().timeMs == 1, "a refused file adds no point");
        return 0;
    }
    fuzzCheck(points.size() > 1, "a file read adds points");
    for (const TrackPoint &point : points) {
        fuzzCheck(point.latitude >= -90.0 && point.latitude <= 90.0, "latitude within range");
        fuzzCheck(point.longitude >= -180.0 && point.longitude <= 180.0, "longitude within range");
        fuzzCheck(std::isfinite(point.elevation), "elevation is a number");
    }
    return 0;
}
