#include "processing/BatchParts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

int partOfPhoto(const QString &relativePath, int parts)
{
    // A digest, not qHash: the same on every machine and every run.
    const QByteArray digest = QCryptographicHash::hash(relativePath.toUtf8(), QCryptographicHash::Sha1);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest[i]);
    return int(value % quint64(std::max(parts, 1))) + 1;
}

namespace {

// The folder as the file system resolves it (symlinks, "..", "./"); as
// spelled, made absolute, when it cannot be resolved.
QString resolvedFolder(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// A photo's path through its resolved folder, with its own name as listed: a
// photo that is itself a link stays the name it has in the folder.
QString resolvedPhotoPath(const QString &path)
{
    const QFileInfo info(path);
    return resolvedFolder(info.absolutePath()) + QLatin1Char('/') + info.fileName();
}

} // namespace

QString partKeyOf(const QString &folder, const QString &path)
{
    return QDir::cleanPath(QDir(resolvedFolder(folder)).relativeFilePath(resolvedPhotoPath(path)));
}

bool isPositionName(const ProcessingOptions &options, const QString &fileName)
{
    const QString prefix = options.usePrefix ? QRegularExpression::escape(options.prefix) : QString();
    const QRegularExpression pattern(
        QStringLiteral("^%1\\d{1,2}[A-Z] -?\\d+ -?\\d+( \\(\\d+\\))?\\.jpg$").arg(prefix));
    return pattern.match(fileName).hasMatch();
}

QStringList photosOfPart(const ProcessingOptions &options, const QString &folder, const QStringList &paths,
                         int part, int parts)
{
    const QDir root(resolvedFolder(folder));
    const QString outputRel = options.useOutputDir
                                  ? QDir::cleanPath(root.relativeFilePath(resolvedFolder(options.outputDir)))
                                  : QString();
    const auto isUnder = [](const QString &rel, const QString &dir) {
        return !dir.isEmpty() && !dir.startsWith(QLatin1String("..")) &&
               (rel == dir || rel.startsWith(dir + QLatin1Char('/')));
    };

    QList<QPair<QString, QString>> chosen; // relative path, path
    for (const QString &path : paths) {
        const QString rel = partKeyOf(folder, path);
        if (options.renamePhotos && isPositionName(options, rel.section(QLatin1Char('/'), -1)))
            continue;
        if (isUnder(rel, QStringLiteral("Backup")) && !options.useOutputDir && options.makeBackup)
            continue;
        if (isUnder(rel, outputRel))
            continue;
        if (partOfPhoto(rel, parts) == part)
            chosen.append({rel, path});
    }
    std::sort(chosen.begin(), chosen.end());
    QStringList result;
    for (const auto &entry : std::as_const(chosen))
        result << entry.second;
    return result;
}
