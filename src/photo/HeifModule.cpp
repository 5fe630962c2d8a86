// The HEIF module's entry: the only code that links libheif, loaded by the
// first HEIF photo.
#include "photo/HeifLibrary.h"
#include "photo/LibheifDecoding.h"

namespace {

class LibheifLibrary final : public HeifLibrary
{
public:
    bool readMetadata(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error) override
    {
        return libheifReadMetadata(bytes, blocks, error);
    }
    QImage decodeImage(const QByteArray &bytes, QString *error) override
    {
        return libheifDecodeImage(bytes, error);
    }
    QSize imageSize(const QByteArray &bytes) override { return libheifImageSize(bytes); }
};

} // namespace

extern "C" Q_DECL_EXPORT HeifLibrary *cartofolioHeifLibrary(int revision)
{
    static LibheifLibrary library;
    return revision == heifLibraryRevision ? &library : nullptr;
}
