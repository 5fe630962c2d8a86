// The coordinate table reader on any bytes: every row is either a record or
// one logged line, never a crash.
#include "FuzzSupport.h"

#include "geo/TxtData.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeFuzzFile(data, size, QStringLiteral("tabla.csv"));
    int lines = 0;
    const TxtDataMap map = loadTxtData(path, [&lines](const QString &) { ++lines; });
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const TxtPhotoRecord &record = it.value();
        fuzzCheck(!record.hasDateTime || record.dateTime.isValid(), "a row's date is kept only when valid");
    }
    return 0;
}
