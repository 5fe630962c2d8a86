/*
 * Checks what is on disk after a photo has been saved, and above all after a save that failed.
 * Some tests run the batch in this process through the fixture, and one calls the photo steps
 * directly. The two that need another user or a file size limit start the runner program as a
 * child, so that those changes never touch the test process. Failure tests look for the error
 * line, for the absence of the metadata line, for unchanged bytes and for leftover files.
 */
#include "PipelineFixture.h"
#include "TestPhotos.h"

#include "processing/BatchState.h"
#include "processing/PhotoPipeline.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace pipelinefixture;

namespace {

// A photo that does not compress to almost nothing, with a GPS block.
bool writeNoisyPhoto(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed gives the same noise on each call, so file sizes can be compared between photos
    // of one size.
    QRandomGenerator random(7);
    // RGB32 expects the top byte of a pixel to be 0xFF, hence the OR on the random value.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    // With no format named, Qt takes it from the file's extension. The tags can only be written
    // once the file exists.
    return image.save(path, nullptr, 95) && testphotos::writeTags(path, testphotos::gpsTags(-36.1, -69.0));
}

// The runner's output, run with modifier applied in the child before it starts.
QString runInChild(const QString &folder, const std::function<void()> &modifier, int *exitCode,
                   const QString &runner = QStringLiteral(PIPELINE_BATCH_RUNNER),
                   const QStringList &extra = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the runner start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // The modifier runs in the child after the fork and before the runner is loaded. A changed
    // user or limit therefore holds for the runner and leaves the test as it was.
    child.setChildProcessModifier(modifier);
    // Error output goes straight to the test's own, so the returned text holds nothing but the
    // runner's standard output.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(runner, QStringList{folder} + extra);
    // After two minutes the child is killed and waited for, so it has ended before its output is
    // read. A child that did not exit normally is reported as -1.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return QString::fromUtf8(child.readAllStandardOutput());
}

// The unit and the two densities of the JFIF header that follows the start
// of the JPEG in bytes; empty when there is none there.
QList<int> jfifDensity(const QByteArray &bytes)
{
    // Bytes 2 and 3 are the marker, 4 and 5 the length, 6 to 10 the identifier, 11 and 12 the
    // version, 13 the unit and 14 to 17 the densities, so 18 bytes are needed. The explicit length
    // 5 keeps the zero byte in the comparison.
    if (bytes.size() < 18 || bytes.mid(2, 2) != "\xFF\xE0" || bytes.mid(6, 5) != QByteArray("JFIF\0", 5))
        return {};
    // A plain char may be signed, so a byte such as 0x96 would otherwise come out negative.
    const auto at = [&bytes](int i) { return int(static_cast<unsigned char>(bytes.at(i))); };
    // The densities are stored high byte first: 0x01 0x2C is 1 * 256 + 44 = 300.
    return {at(13), at(14) << 8 | at(15), at(16) << 8 | at(17)};
}

} // namespace

class PhotoSavingTest : public QObject
{
    Q_OBJECT

private slots:
    void portraitPhotoComesOutUpright_data();
    void portraitPhotoComesOutUpright();
    void formatWithoutWriterLeavesFileUntouched();
    void readOnlyFolderLeavesFileUntouched();
    void writeFailingPartWayLeavesOriginal_data();
    void writeFailingPartWayLeavesOriginal();
    void metadataFailureStillSavesImage();
    void jpegQualityIsApplied();
    void resolutionOfTheSourceIsKept_data();
    void resolutionOfTheSourceIsKept();
};

void PhotoSavingTest::portraitPhotoComesOutUpright_data()
{
    QTest::addColumn<bool>("recompress");
    QTest::addColumn<QSize>("storedSize");
    QTest::addColumn<QString>("orientation");
    // Recompressed, the pixels are stored upright; stamped without
    // recompressing, the frame stays and its tag still turns it.
    QTest::newRow("recompressed") << true << QSize(40, 60) << QStringLiteral("1");
    QTest::newRow("not recompressed") << false << QSize(60, 40) << QStringLiteral("6");
}

void PhotoSavingTest::portraitPhotoComesOutUpright()
{
    QFETCH(bool, recompress);
    QFETCH(QSize, storedSize);
    QFETCH(QString, orientation);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("portrait.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo, QSize(60, 40)));
    // Orientation 6 tells a viewer to turn the picture by 90 degrees clockwise, so the stored 60
    // by 40 is shown as 40 by 60.
    QVERIFY(
        testphotos::writeTags(photo, {{QStringLiteral("Exif.Image.Orientation"), QStringLiteral("6"), {}}}));
    // Confirms the starting point: the tag has been added and the stored frame is still lying on
    // its side.
    QCOMPARE(QImageReader(photo).size(), QSize(60, 40));

    ProcessingOptions options = exifOptions();
    options.keepJpegQuality = !recompress;
    const QStringList lines = runBatch(dir.path(), options);
    QVERIFY2(lines.contains(QStringLiteral("Metadatos escritos para portrait.jpg")),
             qPrintable(lines.join('\n')));

    QImageReader stored(photo);
    // Without the automatic turn the reader gives the pixels as they are stored, which is where
    // the two rows differ.
    stored.setAutoTransform(false);
    QCOMPARE(stored.read().size(), storedSize);
    QCOMPARE(testphotos::readTag(photo, QStringLiteral("Exif.Image.Orientation")), orientation);
    QImageReader shown(photo);
    // With the tag applied, both rows must look the same. Pixels already stored upright with the
    // tag still at 6 would be turned a second time, which is why the recompressed photo must carry
    // 1.
    shown.setAutoTransform(true);
    QCOMPARE(shown.read().size(), QSize(40, 60));
}

void PhotoSavingTest::formatWithoutWriterLeavesFileUntouched()
{
    // Only the preview or a caller of the steps can hand the pipeline such a
    // name: the batch lists JPEG, PNG and TIFF names only. The toolkit reads
    // GIF files but cannot write them; the content here is JPEG, which the
    // reader finds by content.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("photo.gif"));
    // The format is named because the extension would otherwise make Qt look for a GIF writer, and
    // the test photo itself could not be created.
    QVERIFY(testphotos::writeGpsPhoto(photo, QSize(32, 24), Qt::blue, "jpg"));
    const QByteArray before = fileBytes(photo);

    const ProcessingOptions options = exifOptions();
    const QString folder = dir.path();
    // These are named and declared before the batch state, so they live longer than it does.
    const LogCallback log = [](const QString &) {};
    const ProgressCallback progress;
    BatchState batch(options, folder, log, progress);
    QStringList lines;
    PhotoOutcome outcome;
    // The steps return true although the photo fails. The failure is reported in the outcome's
    // status, not in the return value.
    QVERIFY(runPhotoSteps(batch, photo, lines, outcome));
    QCOMPARE(outcome.status, PhotoStatus::Failed);
    QVERIFY(outcome.finalPath.isEmpty());

    QVERIFY2(lines.filter(QStringLiteral("Error guardando la imagen: ")).size() == 1,
             qPrintable(lines.join('\n')));
    // After a failed save the metadata step must not report success either.
    QVERIFY(lines.filter(QStringLiteral("Metadatos escritos")).isEmpty());
    QCOMPARE(fileBytes(photo), before);
    QCOMPARE(filesBelow(dir.path()), QStringList{QStringLiteral("photo.gif")});
}

void PhotoSavingTest::readOnlyFolderLeavesFileUntouched()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("photos")));
    const QString folder = dir.filePath(QStringLiteral("photos"));
    const QString photo = QDir(folder).filePath(QStringLiteral("IMG_1.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo));
    const QByteArray before = fileBytes(photo);

    // The journal's folder is writable, so that the batch may start.
    const QString journals = QDir(folder).filePath(QStringLiteral(".cartofolio"));
    // Made while the folder still accepts new entries; once its write permission is gone below,
    // this would fail for an ordinary user.
    QVERIFY(QDir(folder).mkdir(QStringLiteral(".cartofolio")));
    QVERIFY(QFile::setPermissions(journals, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    // The file itself stays writable: only a save that writes beside it and
    // moves the result over it is stopped by the folder.
    QVERIFY(QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                             QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    // Without write permission on the folder no file can be created or renamed in it. The photo
    // and the journal's folder must be in place by now.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // A temporary folder is open to its owner alone, so other users need permission to pass
    // through it to reach the photos and the runner.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
    // Permissions do not bind the superuser, so the batch runs as another
    // user, from a copy of the runner that user can reach (the build tree
    // may lie in a folder only its owner may enter).
    const bool asOtherUser = geteuid() == 0;
    QString runner = QStringLiteral(PIPELINE_BATCH_RUNNER);
    if (asOtherUser) {
        // The copy lies beside photos and not in it, so it does not appear among the files checked
        // at the end.
        const QString reachable = dir.filePath(QStringLiteral("runner"));
        QVERIFY(QFile::copy(runner, reachable));
        QVERIFY(QFile::setPermissions(reachable, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
        runner = reachable;
    }
    int exitCode = 0;
    const QString output = runInChild(
        folder,
        [asOtherUser] {
            // The order matters: after setuid the process no longer has the right to change its
            // groups. If a call fails, _exit ends the child at once without running the exit
            // handlers it inherited from the test, and the code 3 fails the check below.
            if (asOtherUser && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
        },
        &exitCode, runner);
    // Done before the checks, because a failed check returns at once and the temporary folder
    // could not be emptied while photos is read-only.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(exitCode, 0);
    QVERIFY2(output.contains(QStringLiteral("\nError guardando la imagen: ")), qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("Metadatos escritos")));
    QCOMPARE(fileBytes(photo), before);
    // The single entry shows that no half-written file was left beside the photo.
    QCOMPARE(filesBelow(folder), QStringList{QStringLiteral("IMG_1.jpg")});
}

void PhotoSavingTest::writeFailingPartWayLeavesOriginal_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("in place") << false;
    QTest::newRow("renaming: the original name comes back") << true;
}

void PhotoSavingTest::writeFailingPartWayLeavesOriginal()
{
    QFETCH(bool, rename);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("IMG_1.jpg"));
    // Noise compresses badly, which makes the file large enough for the write to run into the
    // limit.
    QVERIFY(writeNoisyPhoto(photo, QSize(320, 240)));
    QVERIFY(testphotos::writeTags(photo, testphotos::cameraTags()));
    const QByteArray before = fileBytes(photo);
    constexpr rlim_t limit = 16 * 1024;
    // The photo is more than 64 KiB, four times the limit, so a result of about that size cannot
    // be written in full.
    QVERIFY(before.size() > qsizetype(4 * limit));

    // The child may write no file beyond 16 KiB; the write fails with EFBIG
    // instead of killing it.
    int exitCode = 0;
    const QString output = runInChild(
        dir.path(),
        [] {
            const struct rlimit fileSize
            {
                limit, limit
            };
            // By default this signal ends the process. An ignored signal stays ignored when the
            // runner is loaded, and the size limit is inherited as well.
            std::signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                _exit(3);
        },
        &exitCode, QStringLiteral(PIPELINE_BATCH_RUNNER),
        rename ? QStringList{QStringLiteral("rename")} : QStringList());

    // A photo that fails does not make the runner itself fail; the error is found in its output.
    QCOMPARE(exitCode, 0);
    QVERIFY2(output.contains(QStringLiteral("\nError guardando la imagen: ")), qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("Metadatos escritos")));
    QCOMPARE(fileBytes(photo), before);
    QCOMPARE(filesBelow(dir.path()), QStringList{QStringLiteral("IMG_1.jpg")});
    // The photo had already been given its new name when the write failed, so that name has to be
    // undone. The pattern leaves the intermediate name open and fixes the original one.
    if (rename)
        QVERIFY2(output.contains(QRegularExpression(
                     QStringLiteral("\nNombre original devuelto: .+\\.jpg a IMG_1\\.jpg\n"))),
                 qPrintable(output));
    // Counted as failed, never as done.
    QVERIFY2(output.contains(QStringLiteral(": 0 terminadas, 1 con error, 0 sin posición")),
             qPrintable(output));
}

void PhotoSavingTest::metadataFailureStillSavesImage()
{
    // A PNG carries XMP of any size; a JPEG holds at most 64 KiB of it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("big.png"));
    QVERIFY(testphotos::writeGpsPhoto(source, QSize(32, 24), Qt::red));
    QList<testphotos::Tag> tags = testphotos::cameraTags();
    // 70000 characters are more than the 65536 bytes of 64 KiB, so the text fits the PNG but not
    // the JPEG made from it.
    tags << testphotos::Tag{QStringLiteral("Xmp.dc.description"), QString(70000, QLatin1Char('x')), {}};
    QVERIFY(testphotos::writeTags(source, tags));

    ProcessingOptions options = exifOptions();
    // Renaming is what turns the PNG into a JPEG; without it the tags would go back into a PNG,
    // which has room for them.
    options.renamePhotos = true;
    const QStringList lines = runBatch(dir.path(), options);

    const QString result = dir.filePath(QStringLiteral("19H 500000 6000000.jpg"));
    QVERIFY2(lines.filter(QStringLiteral("Error escribiendo metadatos en 19H 500000 6000000.jpg: ")).size() ==
                 1,
             qPrintable(lines.join('\n')));
    QVERIFY(lines.filter(QStringLiteral("Metadatos escritos")).isEmpty());
    QVERIFY(fileBytes(result).startsWith("\xFF\xD8\xFF"));
    const QImage saved(result);
    QCOMPARE(saved.size(), QSize(32, 24));
    // The middle of the 32 by 24 picture. JPEG is lossy, so red is checked against a lower bound
    // and not for its exact value.
    QVERIFY(qRed(saved.pixel(16, 12)) > 200);
    // The camera make would have fitted by itself, but the tags were not written at all, so it is
    // missing too.
    QVERIFY(!testphotos::readTag(result, QStringLiteral("Exif.Image.Make")));
}

// Both sources hold the same noise, so a difference in size between the results comes from the
// quality setting.
void PhotoSavingTest::jpegQualityIsApplied()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QMap<int, qsizetype> sizes;
    for (int quality : {10, 95}) {
        // One folder per quality, since a batch takes the photos of the folder it is given.
        const QString folder = dir.filePath(QString::number(quality));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeNoisyPhoto(QDir(folder).filePath(QStringLiteral("IMG_1.jpg")), QSize(200, 150)));
        ProcessingOptions options = exifOptions();
        options.jpegQuality = quality;
        options.jpegQualityChosen = true;
        runBatch(folder, options);
        sizes[quality] = fileBytes(QDir(folder).filePath(QStringLiteral("IMG_1.jpg"))).size();
    }
    // The factor of three leaves room for differences between encoders while still showing that
    // the setting took effect.
    QVERIFY2(sizes[95] > 3 * sizes[10], qPrintable(QStringLiteral("%1 %2").arg(sizes[10]).arg(sizes[95])));
}

void PhotoSavingTest::resolutionOfTheSourceIsKept_data()
{
    // The unit and densities of the source's JFIF header; an empty list: the
    // photo has none. Encoded anew or stamped through its blocks alike.
    QTest::addColumn<QList<int>>("density");
    QTest::addColumn<bool>("recompress");
    // Four kinds of header times two ways of saving give eight rows.
    for (const bool recompress : {true, false}) {
        const char *path = recompress ? "encoded anew" : "blocks kept";
        QTest::addRow("aspect ratio only, %s", path) << QList<int>{0, 2, 3} << recompress;
        QTest::addRow("dots per inch, %s", path) << QList<int>{1, 300, 150} << recompress;
        QTest::addRow("dots per centimetre, %s", path) << QList<int>{2, 118, 118} << recompress;
        QTest::addRow("no JFIF header, %s", path) << QList<int>{} << recompress;
    }
}

void PhotoSavingTest::resolutionOfTheSourceIsKept()
{
    QFETCH(QList<int>, density);
    QFETCH(bool, recompress);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("IMG_1.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo, QSize(48, 32)));
    // The EXIF resolution of 240 differs from each density in the rows, so a result that mixed up
    // the two sources would be noticed.
    QVERIFY(testphotos::writeTags(photo,
                                  {{QStringLiteral("Exif.Image.XResolution"), QStringLiteral("240/1"), {}},
                                   {QStringLiteral("Exif.Image.ResolutionUnit"), QStringLiteral("2"), {}}}));
    // Read after the tags are in, because writing them changes the file and the header must be
    // altered in its last state.
    QByteArray bytes = fileBytes(photo);
    // The changes below write to fixed positions and are only valid if a JFIF header is really
    // there.
    QCOMPARE(jfifDensity(bytes).size(), 3);
    if (density.isEmpty()) {
        // Cuts out the whole header right after the two start bytes: 2 bytes of marker and 16 of
        // segment.
        bytes.remove(2, 18);
    } else {
        bytes[13] = char(density[0]);
        // The two densities take bytes 14 and 15, then 16 and 17, high byte first. For 300 that is
        // 300 >> 8 = 1 and 300 & 0xFF = 44.
        for (int i = 0; i < 2; ++i) {
            bytes[14 + 2 * i] = char(density[1 + i] >> 8);
            bytes[15 + 2 * i] = char(density[1 + i] & 0xFF);
        }
    }
    QFile file(photo);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    ProcessingOptions options = exifOptions();
    options.keepJpegQuality = !recompress;
    const QStringList lines = runBatch(dir.path(), options);
    QVERIFY2(lines.contains(QStringLiteral("Metadatos escritos para IMG_1.jpg")),
             qPrintable(lines.join('\n')));
    const QByteArray result = fileBytes(photo);
    QVERIFY(!QImage::fromData(result).isNull());
    // For the row without a header both sides are empty, so the batch must not add a header the
    // source did not have.
    QCOMPARE(jfifDensity(result), density);
    QCOMPARE(testphotos::readTag(photo, QStringLiteral("Exif.Image.XResolution")), QStringLiteral("240/1"));
    QCOMPARE(testphotos::readTag(photo, QStringLiteral("Exif.Image.ResolutionUnit")), QStringLiteral("2"));
}

QTEST_GUILESS_MAIN(PhotoSavingTest)
#include "PhotoSavingTest.moc"
