// The terrain model on any file GDAL may take for a raster, asked for
// heights over the seeds' area and around it: it opens or refuses, and every
// height it answers is a number.
#include "FuzzSupport.h"

#include "geo/GisModule.h"
#include "geo/TerrainModel.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    // Only the file itself: no listing of its folder for side-car files.
    qputenv("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    // Before the first input, so that the fuzzer counts the module's code
    // from the start.
    QString error;
    fuzzCheck(gisLibrary(&error) != nullptr, "the GIS module loads");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeFuzzFile(data, size, QStringLiteral("modelo.tif"));
    QString error;
    const std::unique_ptr<TerrainModel> model = TerrainModel::open(path, &error);
    if (!model) {
        fuzzCheck(!error.isEmpty(), "a refused model says why");
        return 0;
    }
    // The seeds cover latitude -34..-33 and longitude -71..-70.
    for (int i = 0; i <= 6; ++i) {
        for (int j = 0; j <= 6; ++j) {
            const TerrainSample sample = model->elevationAt(-34.2 + i * 0.2, -71.2 + j * 0.2);
            if (sample.status == TerrainStatus::Value)
                fuzzCheck(std::isfinite(sample.elevation), "a height is a number");
        }
    }
    model->elevationAt(90.0, 180.0);
    model->elevationAt(-90.0, -180.0);
    return 0;
}
