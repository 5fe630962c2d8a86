// The profile loader on any bytes, onto the window's defaults: it loads or
// refuses, the ratios stay within their fields' ranges, the compass style is
// one the window lists, and a loaded profile saved and loaded again gives the
// same profile.
#include "FuzzSupport.h"

#include "processing/DefaultOptions.h"
#include "processing/ProfileFile.h"

#include <QJsonDocument>

namespace {

bool within(double value, const RatioRange &range)
{
    return value >= range.minimum && value <= range.maximum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ProcessingOptions options = defaultProcessingOptions();
    QString error;
    if (!readProfileBytes(bytes, options, &error)) {
        fuzzCheck(!error.isEmpty(), "a refused profile says why");
        return 0;
    }
    fuzzCheck(within(options.fontSizeRatio, fontSizeRatioRange), "font size ratio within its range");
    fuzzCheck(within(options.logoRatio, logoRatioRange), "logo ratio within its range");
    fuzzCheck(within(options.compassRatio, compassRatioRange), "compass ratio within its range");
    fuzzCheck(options.compassStyle >= 0 && options.compassStyle < compassStyleNames().size(),
              "a listed compass style");

    const QJsonObject saved = profileToJson(options);
    ProcessingOptions reloaded = defaultProcessingOptions();
    applyProfile(saved, reloaded);
    fuzzCheck(profileToJson(reloaded) == saved, "a saved profile loads back the same");
    return 0;
}
