/*
 * Hashes files, open devices and byte arrays through OpenSSL and returns the digest as hex. Each
 * hash takes a context from newContext, feeds it bytes and closes it with finishHex; a failure on
 * the way gives an empty array, never a digest of part of the data. journalDigest times both
 * algorithms on a small sample and keeps its choice for the life of the process.
 */
#include "photo/FileDigest.h"

#include "photo/StageTimes.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

// OpenSSL's digests run several times faster than QCryptographicHash's
// portable ones, and the journal hashes every photo twice.

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Gives a context ready for updates, or null when the allocation or the start fails or the
// algorithm is Unknown, so callers have one condition to test.
DigestContext newContext(DigestAlgorithm algorithm)
{
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context)
        return context;
    bool started = false;
    if (algorithm == DigestAlgorithm::Sha256) {
        started = EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    } else if (algorithm == DigestAlgorithm::Blake2b512) {
        // Whole: OpenSSL 3.0 cannot shorten BLAKE2b's output, and a cut one
        // would be no standard digest (b2sum gives this one).
        started = EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) == 1;
    }
    if (!started)
        context.reset();
    return context;
}

// Ends the digest, so the context takes no more bytes after this. OpenSSL reports the real length:
// the 32 bytes of SHA-256 become 64 hex characters.
QByteArray finishHex(EVP_MD_CTX *context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

double secondsToHash(DigestAlgorithm algorithm, const QByteArray &sample)
{
    // The best of three rounds counts, as a busy moment can only slow a round down. A failure
    // returns this same huge time, so an algorithm that does not work loses to one that does.
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const DigestContext context = newContext(algorithm);
        if (!context || EVP_DigestUpdate(context.get(), sample.constData(), size_t(sample.size())) != 1 ||
            finishHex(context.get()).isEmpty())
            return 1e9;
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// SHA-256 with the CPU's SHA instructions is about twice BLAKE2b's speed;
// without them, a quarter of it. A few milliseconds of both tell which.
DigestAlgorithm fasterHere()
{
    const QByteArray named = qgetenv("CARTOFOLIO_DIGEST");
    if (!named.isEmpty()) {
        const DigestAlgorithm algorithm = digestNamed(QString::fromLatin1(named));
        // An unrecognised name falls through to the measurement.
        if (algorithm != DigestAlgorithm::Unknown)
            return algorithm;
    }
    const QByteArray sample(256 * 1024, '\x5a');
    // The comparison is strict: on a tie, which includes both failing at 1e9, SHA-256 is taken.
    return secondsToHash(DigestAlgorithm::Blake2b512, sample) < secondsToHash(DigestAlgorithm::Sha256, sample)
               ? DigestAlgorithm::Blake2b512
               : DigestAlgorithm::Sha256;
}

} // namespace

QString digestName(DigestAlgorithm algorithm)
{
    switch (algorithm) {
    case DigestAlgorithm::Sha256:
        return QStringLiteral("sha256");
    case DigestAlgorithm::Blake2b512:
        return QStringLiteral("blake2b-512");
    case DigestAlgorithm::Unknown:
        break;
    }
    return {};
}

DigestAlgorithm digestNamed(const QString &name)
{
    for (const DigestAlgorithm algorithm : {DigestAlgorithm::Sha256, DigestAlgorithm::Blake2b512})
        if (name == digestName(algorithm))
            return algorithm;
    return DigestAlgorithm::Unknown;
}

DigestAlgorithm journalDigest()
{
    // Measured at the first call, and once even when several threads ask together; a later change
    // of the environment variable has no effect.
    static const DigestAlgorithm chosen = fasterHere();
    return chosen;
}

QByteArray fileDigest(DigestAlgorithm algorithm, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return deviceDigest(algorithm, file);
}

QByteArray deviceDigest(DigestAlgorithm algorithm, QIODevice &device)
{
    const StageTimer timer(Stage::Digest);
    const DigestContext context = newContext(algorithm);
    if (!context)
        return {};
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(chunk.data(), chunk.size());
        // A read error must not pass for the end of the data, or a partly read file would get a
        // plausible digest.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(n)) != 1)
            return {};
    }
    return finishHex(context.get());
}

QByteArray digestHex(DigestAlgorithm algorithm, const QByteArray &bytes)
{
    const StageTimer timer(Stage::Digest);
    const DigestContext context = newContext(algorithm);
    if (!context || EVP_DigestUpdate(context.get(), bytes.constData(), size_t(bytes.size())) != 1)
        return {};
    return finishHex(context.get());
}
