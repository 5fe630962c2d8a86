#include "processing/PhotoDestination.h"

#include "photo/CheckedFile.h"
#include "photo/FolderCreation.h"
#include "photo/NameClaim.h"
#include "photo/PhotoSaving.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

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

bool copyContent(QFile &source, CheckedFile &target)
{
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (!target.write(chunk))
            return false;
    }
    return source.error() == QFileDevice::NoError;
}

} // namespace

bool announceIntent(const PhotoContext &photo, PhotoIntent::Kind kind, const QString &path,
                    const QByteArray &sha256, QString *error)
{
    if (!photo.intents)
        return true;
    PhotoIntent intent;
    intent.kind = kind;
    intent.path = QFileInfo(path).absoluteFilePath();
    intent.sha256 = sha256;
    intent.backupPath = photo.backupPath;
    if (photo.intents(intent))
        return true;
    if (error)
        *error = QStringLiteral("no se pudo escribir el registro del proceso");
    return false;
}

namespace {

// Each name a new file may take is recorded before it is tried.
NameAttempt creatingAttempt(const PhotoContext &photo, const QByteArray &sha256)
{
    if (!photo.intents)
        return {};
    return [&photo, sha256](const QString &candidate) {
        return announceIntent(photo, PhotoIntent::Kind::Creating, candidate, sha256);
    };
}

} // namespace

QString relativePhotoFolder(const QString &batchFolder, const QString &listedPath)
{
    return QDir(batchFolder).relativeFilePath(QFileInfo(listedPath).absolutePath());
}

bool planOutputPlace(const QString &outputDir, const QString &rel, PhotoContext &photo, QStringList &lines)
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
    photo.outputPath = QFileInfo(destination).absoluteFilePath();
    return true;
}

bool copyUnchangedToOutput(PhotoContext &photo, QStringList &lines, int lineAt)
{
    const auto addLine = [&](const QString &line) {
        if (lineAt >= 0 && lineAt <= lines.size())
            lines.insert(lineAt, line);
        else
            lines << line;
    };
    // An older file at the destination is replaced only by a complete copy.
    // The copy may be saved over, so it must be writable.
    QFile source(photo.listedPath);
    QString error;
    const bool opened = source.open(QIODevice::ReadOnly);
    if (!opened)
        error = QStringLiteral("No se pudo leer ") + photo.listedPath;
    // The original's permissions, not those of an older file there.
    struct stat info;
    const unsigned mode =
        opened && ::fstat(source.handle(), &info) == 0 ? (info.st_mode & 07777) | S_IWUSR : 0644;
    if (!opened || !announceIntent(photo, PhotoIntent::Kind::Creating, photo.outputPath, {}, &error) ||
        !replaceFileAtomically(
            photo.outputPath, [&source](CheckedFile &target) { return copyContent(source, target); }, &error,
            mode, ExistingMode::Replace)) {
        addLine(QStringLiteral("Error: No se pudo copiar el archivo a la carpeta de salida: ") +
                photo.outputPath + (error.isEmpty() ? QString() : QStringLiteral(" (") + error + ')'));
        return false;
    }
    photo.workPath = photo.outputPath;
    addLine(QStringLiteral("Copiado a la carpeta de salida: ") + photo.outputPath);
    return true;
}

bool copyToOutputTree(const QString &outputDir, const QString &rel, PhotoContext &photo, QStringList &lines)
{
    return planOutputPlace(outputDir, rel, photo, lines) && copyUnchangedToOutput(photo, lines);
}

bool backUpOriginal(const QString &batchFolder, const QString &rel, PhotoContext &photo, QStringList &lines)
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

    QString error;
    QString backup;
    if (!makeFolderPath(backupDir, &photo.createdFolders))
        error = QStringLiteral("no se pudo crear la carpeta ") + backupDir;
    else
        backup = copyToFirstUnusedName(photo.listedPath, backupDir, nameFor, {}, &error,
                                       creatingAttempt(photo, {}));
    if (backup.isEmpty()) {
        // The copy the user asked for is the only way back: without it the
        // photo is not touched.
        lines << QStringLiteral("Error creando backup de ") + photo.fileName +
                     (error.isEmpty() ? QString() : QStringLiteral(": ") + error) +
                     QStringLiteral(". La foto no se modifica.");
        return false;
    }
    photo.backupPath = QFileInfo(backup).absoluteFilePath();
    lines << QStringLiteral("Backup creado: ") + backup;
    return true;
}

QString numberedPhotoName(const QString &baseName, int n)
{
    return n == 0 ? baseName + QStringLiteral(".jpg") : QStringLiteral("%1 (%2).jpg").arg(baseName).arg(n);
}

namespace {

// The name comes partly from the coordinate table: a separator in it would
// move the photo into another folder.
bool isPlainName(const QString &baseName)
{
    return !baseName.contains(QLatin1Char('/')) && !baseName.contains(QDir::separator()) &&
           !baseName.contains(QChar(0));
}

} // namespace

int photoNameNumber(const QString &baseName, const QString &fileName)
{
    if (fileName == numberedPhotoName(baseName, 0))
        return 0;
    const QString head = baseName + QStringLiteral(" (");
    const QString tail = QStringLiteral(").jpg");
    if (!fileName.startsWith(head) || !fileName.endsWith(tail))
        return -1;
    bool ok = false;
    const int n = fileName.mid(head.size(), fileName.size() - head.size() - tail.size()).toInt(&ok);
    return ok && n > 0 && numberedPhotoName(baseName, n) == fileName ? n : -1;
}

bool planOutputName(PhotoContext &photo, const QString &baseName, QStringList &lines)
{
    if (!isPlainName(baseName)) {
        lines << QStringLiteral("Error renombrando ") + photo.fileName;
        return false;
    }
    photo.outputBaseName = baseName;
    return true;
}

namespace {

NameSequence outputNames(const PhotoContext &photo)
{
    const QString baseName = photo.outputBaseName;
    const int own = photoNameNumber(baseName, photo.fileName);
    // From the planned number on, the listed name's own number skipped (the
    // plan already counted it as taken).
    const int first = photo.plannedNumber;
    return [baseName, own, first](int n) {
        const int k = first + n;
        return numberedPhotoName(baseName, own >= first && k >= own ? k + 1 : k);
    };
}

} // namespace

QString expectedResultName(const PhotoContext &photo)
{
    if (photo.outputBaseName.isEmpty())
        return QFileInfo(photo.outputPath.isEmpty() ? photo.finalPath : photo.outputPath).fileName();
    const NameSequence names = outputNames(photo);
    const QDir dir = QFileInfo(photo.outputPath).absoluteDir();
    for (int n = 0; n < 10000; ++n)
        if (!QFileInfo::exists(dir.filePath(names(n))))
            return names(n);
    return names(0);
}

QString storeInOutput(const QByteArray &bytes, PhotoContext &photo, QStringList &lines, int renameLineAt,
                      QString *error)
{
    if (photo.outputBaseName.isEmpty()) {
        if (!announceIntent(photo, PhotoIntent::Kind::Creating, photo.outputPath, photo.storingSha256,
                            error) ||
            !replaceFileContent(photo.outputPath, bytes, error))
            return {};
        photo.finalPath = photo.outputPath;
        return photo.finalPath;
    }
    const QString dir = QFileInfo(photo.outputPath).absolutePath();
    const QString target = writeToFirstUnusedName(bytes, dir, outputNames(photo), error,
                                                  creatingAttempt(photo, photo.storingSha256));
    if (target.isEmpty())
        return {};
    if (photo.replacedOlderFile)
        QFile::remove(photo.outputPath);
    photo.finalPath = target;
    const QString line = QStringLiteral("Renombrado: ") + photo.fileName + QStringLiteral(" a ") +
                         QFileInfo(target).fileName();
    if (renameLineAt >= 0 && renameLineAt <= lines.size())
        lines.insert(renameLineAt, line);
    else
        lines << line;
    return target;
}

bool renameWorkingFile(PhotoContext &photo, const QString &baseName, QStringList &lines)
{
    const QFileInfo work(photo.workPath);
    const QString oldName = work.fileName();
    const QString failure = QStringLiteral("Error renombrando ") + oldName;

    if (!isPlainName(baseName)) {
        lines << failure;
        return false;
    }

    const auto nameFor = [&](int n) { return numberedPhotoName(baseName, photo.plannedNumber + n); };
    // A photo stamped again already has its name: taking the next free one
    // would only add " (1)".
    if (photoNameNumber(baseName, oldName) >= 0) {
        photo.finalPath = work.absoluteFilePath();
        return true;
    }
    // The rename itself claims the name: it never replaces a file, so no
    // placeholder is needed and a kill leaves the photo under one of its
    // two names.
    NameAttempt beforeAttempt;
    if (photo.intents)
        beforeAttempt = [&photo](const QString &candidate) {
            return announceIntent(photo, PhotoIntent::Kind::Renaming, candidate, {});
        };
    const QString target =
        moveToFirstUnusedName(work.absoluteFilePath(), work.absolutePath(), nameFor, nullptr, beforeAttempt);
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

bool prepareKeptSourceFolder(const QString &outputDir, const QString &rel, PhotoContext &photo,
                             QStringList &lines)
{
    photo.keptSource = true;
    if (outputDir.isEmpty()) {
        photo.writeFolder = QFileInfo(photo.listedPath).absolutePath();
        return true;
    }
    const QString targetDir = QDir::cleanPath(QDir(outputDir).filePath(rel));
    if (!makeFolderPath(targetDir, &photo.createdFolders)) {
        lines << QStringLiteral("Error: No se pudo crear la estructura de directorios de salida: ") +
                     targetDir;
        return false;
    }
    photo.writeFolder = QFileInfo(targetDir).absoluteFilePath();
    return true;
}

QString storeKeptSourcePhoto(const QByteArray &bytes, const QString &baseName, bool replaceOlder,
                             PhotoContext &photo, QString *error)
{
    if (!isPlainName(baseName)) {
        *error = QStringLiteral("nombre no válido: ") + baseName;
        return {};
    }
    QString written;
    if (replaceOlder) {
        const QString target = QDir(photo.writeFolder).filePath(numberedPhotoName(baseName, 0));
        photo.replacedOlderFile = QFileInfo::exists(target);
        if (announceIntent(photo, PhotoIntent::Kind::Creating, target, photo.storingSha256, error) &&
            replaceFileContent(target, bytes, error))
            written = target;
        else
            photo.replacedOlderFile = false;
    } else {
        written = writeToFirstUnusedName(
            bytes, photo.writeFolder,
            [&](int n) { return numberedPhotoName(baseName, photo.plannedNumber + n); }, error,
            creatingAttempt(photo, photo.storingSha256));
    }
    if (!written.isEmpty())
        photo.finalPath = QFileInfo(written).absoluteFilePath();
    return written;
}
