#include "processing/PhotoDestination.h"

#include "processing/FolderCreation.h"
#include "processing/NameClaim.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool isDirectlyInBatchFolder(const QString &rel)
{
    return rel.isEmpty() || rel == QLatin1String(".");
}

bool isSameFile(const QString &a, const QString &b)
{
    const QFileInfo infoA(a);
    const QFileInfo infoB(b);
    if (QDir::cleanPath(infoA.absoluteFilePath()) == QDir::cleanPath(infoB.absoluteFilePath()))
        return true;
    return infoA.exists() && infoB.exists() && infoA.canonicalFilePath() == infoB.canonicalFilePath();
}

bool copyContent(const QString &sourcePath, QFileDevice &target,
                 QFileDevice::Permissions extraPermissions = QFileDevice::Permissions())
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (target.write(chunk) != chunk.size())
            return false;
    }
    if (source.error() != QFileDevice::NoError)
        return false;
    target.setPermissions(source.permissions() | extraPermissions);
    return true;
}

} // namespace

QString relativePhotoFolder(const QString &batchFolder, const QString &listedPath)
{
    return QDir(batchFolder).relativeFilePath(QFileInfo(listedPath).absolutePath());
}

bool copyToOutputTree(const QString &outputDir, const QString &rel, PhotoContext &photo, QStringList &lines)
{
    const QString targetDir = QDir::cleanPath(QDir(outputDir).filePath(rel));
    if (!makeFolderPath(targetDir, &photo.createdFolders)) {
        lines << QStringLiteral("Error: No se pudo crear la estructura de directorios de salida: ") +
                     targetDir;
        return false;
    }
    const QString destination = QDir(targetDir).filePath(photo.fileName);
    if (isSameFile(destination, photo.listedPath)) {
        lines << QStringLiteral("Omitiendo archivo, la ruta de origen y destino son la misma.");
        return false;
    }

    photo.replacedOlderFile = QFileInfo::exists(destination);
    // An older file at the destination is replaced only by a complete copy.
    // The copy is the one the batch saves over, so it must be writable.
    QSaveFile copy(destination);
    if (!copy.open(QIODevice::WriteOnly) ||
        !copyContent(photo.listedPath, copy, QFileDevice::WriteOwner | QFileDevice::WriteUser) ||
        !copy.commit()) {
        copy.cancelWriting();
        lines << QStringLiteral("Error: No se pudo copiar el archivo a la carpeta de salida: ") + destination;
        return false;
    }
    photo.workPath = QFileInfo(destination).absoluteFilePath();
    lines << QStringLiteral("Copiado a la carpeta de salida: ") + destination;
    return true;
}

void backUpOriginal(const QString &batchFolder, const QString &rel, PhotoContext &photo, QStringList &lines)
{
    const QString backupDir =
        QDir::cleanPath(QDir(batchFolder)
                            .filePath(isDirectlyInBatchFolder(rel) ? QStringLiteral("Backup")
                                                                   : QStringLiteral("Backup/") + rel));
    const QString base = photo.fileName.section(QLatin1Char('.'), 0, 0);
    const QString ext = photo.fileName.section(QLatin1Char('.'), -1);
    const auto nameFor = [&](int n) {
        return n == 0 ? QStringLiteral("%1_backup.%2").arg(base, ext)
                      : QStringLiteral("%1_backup(%2).%3").arg(base).arg(n).arg(ext);
    };

    const QString backup = makeFolderPath(backupDir, &photo.createdFolders)
                               ? copyToFirstUnusedName(photo.listedPath, backupDir, nameFor)
                               : QString();
    if (backup.isEmpty()) {
        lines << QStringLiteral("Error creando backup de ") + photo.fileName;
        return;
    }
    photo.backupPath = QFileInfo(backup).absoluteFilePath();
    lines << QStringLiteral("Backup creado: ") + backup;
}

QString numberedPhotoName(const QString &baseName, int n)
{
    return n == 0 ? baseName + QStringLiteral(".jpg") : QStringLiteral("%1 (%2).jpg").arg(baseName).arg(n);
}

bool renameWorkingFile(PhotoContext &photo, const QString &baseName, QStringList &lines)
{
    const QFileInfo work(photo.workPath);
    const QString oldName = work.fileName();
    const QString failure = QStringLiteral("Error renombrando ") + oldName;

    // The name comes partly from the coordinate table: a separator in it
    // would move the photo into another folder.
    if (baseName.contains(QLatin1Char('/')) || baseName.contains(QDir::separator()) ||
        baseName.contains(QChar(0))) {
        lines << failure;
        return false;
    }

    const auto nameFor = [&](int n) { return numberedPhotoName(baseName, n); };
    // The rename itself claims the name: it never replaces a file, so no
    // placeholder is needed and a kill leaves the photo under one of its
    // two names.
    const QString target = moveToFirstUnusedName(work.absoluteFilePath(), work.absolutePath(), nameFor);
    if (target.isEmpty()) {
        lines << failure;
        return false;
    }
    photo.finalPath = target;
    lines << QStringLiteral("Renombrado: ") + oldName + QStringLiteral(" a ") + QFileInfo(target).fileName();
    return true;
}

bool restoreWorkingName(PhotoContext &photo, QStringList &lines)
{
    if (photo.finalPath == photo.workPath)
        return true;
    QString error;
    if (moveToUnusedName(photo.finalPath, photo.workPath, &error) != ClaimResult::Claimed) {
        lines << QStringLiteral("Error devolviendo el nombre original a ") +
                     QFileInfo(photo.finalPath).fileName() +
                     (error.isEmpty() ? QString() : QStringLiteral(": ") + error);
        return false;
    }
    lines << QStringLiteral("Nombre original devuelto: ") + QFileInfo(photo.finalPath).fileName() +
                 QStringLiteral(" a ") + QFileInfo(photo.workPath).fileName();
    photo.finalPath = photo.workPath;
    return true;
}
