#include "photo/FileDigest.h"

#include "photo/StageTimes.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

// OpenSSL's SHA-256 runs several times faster than QCryptographicHash's
// portable one, and the journal hashes every photo twice.

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newSha256()
{
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        context.reset();
    return context;
}

QByteArray finishHex(EVP_MD_CTX *context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

} // namespace

QByteArray fileSha256(const QString &path)
{
    const StageTimer timer(Stage::Digest);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const DigestContext context = newSha256();
    if (!context)
        return {};
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(n)) != 1)
            return {};
    }
    return finishHex(context.get());
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    const StageTimer timer(Stage::Digest);
    const DigestContext context = newSha256();
    if (!context || EVP_DigestUpdate(context.get(), bytes.constData(), size_t(bytes.size())) != 1)
        return {};
    return finishHex(context.get());
}
