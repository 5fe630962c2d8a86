// The EXIF GPS reader and the capture-date reader on any file: they answer
// or decline, never crash, and a position they return is a real one.
#include "FuzzSupport.h"

#include "photo/CaptureDate.h"
#include "photo/ExifGps.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeFuzzFile(data, size, QStringLiteral("foto.jpg"));
    ExifGpsData gps;
    if (readExifGps(path, gps)) {
        fuzzCheck(std::isfinite(gps.latitude) && std::isfinite(gps.longitude), "a GPS position is finite");
        fuzzCheck(std::isfinite(gps.direction) && std::isfinite(gps.altitude),
                  "GPS direction and altitude are finite");
    }
    QDateTime captured;
    if (readCaptureDateTime(path, captured))
        fuzzCheck(captured.isValid(), "a capture date read is valid");
    return 0;
}
