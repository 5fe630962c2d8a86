#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// The digests a journal keeps of sources and results. New journals name
// theirs; one that names none is SHA-256.
enum class DigestAlgorithm
{
    Sha256,
    Blake2b512,
    Unknown, // named by a journal this build cannot check: no digest matches
};

// "sha256", "blake2b-512"; empty for Unknown.
QString digestName(DigestAlgorithm algorithm);
// Unknown for a name not listed above.
DigestAlgorithm digestNamed(const QString &name);

// The algorithm new journals use: the faster of the two in this process (the
// CPU's SHA instructions decide), unless CARTOFOLIO_DIGEST names one.
DigestAlgorithm journalDigest();

// The digest of the file's bytes as lowercase hex; empty when it cannot be
// read to the end, or for Unknown.
QByteArray fileDigest(DigestAlgorithm algorithm, const QString &path);
// What is left to read of an open device.
QByteArray deviceDigest(DigestAlgorithm algorithm, QIODevice &device);
// The same for bytes already in memory.
QByteArray digestHex(DigestAlgorithm algorithm, const QByteArray &bytes);

inline QByteArray fileSha256(const QString &path)
{
    return fileDigest(DigestAlgorithm::Sha256, path);
}
inline QByteArray sha256Hex(const QByteArray &bytes)
{
    return digestHex(DigestAlgorithm::Sha256, bytes);
}
