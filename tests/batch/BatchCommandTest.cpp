/*
 * Runs the command-line batch program as a separate process on small photo folders made on the
 * spot, and checks its exit code, its two output streams and what it leaves on disk. Helper
 * functions start a process without a display, gather its result, hash a folder and read the JSON
 * summary. The usual path is to write fixtures, take the hashes, run the command, then compare
 * hashes, names, tags or journals with what was expected. Tests that interrupt or limit a run, or
 * start several together, use the start and finish steps apart. Some results are also held against
 * the processing library called in this process, or read back through GDAL.
 */
#include "TestPhotos.h"
#include "TestTerrain.h"
#include "TestTracks.h"

#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"
#include "photo/FileDigest.h"
#include "processing/DefaultOptions.h"
#include "processing/PhotoProcessor.h"
#include "processing/ProfileFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "geo/GdalRegistration.h"
#include "geo/TxtData.h"
#include "geo/Utm.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

namespace {

// What one run of the command left behind. The exit code starts at -1, a value no test expects, so
// a result that was never filled in cannot pass for success.
struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Takes the caller's environment and removes the display settings, so that PATH, the temporary
// folder and the locale stay as the tests have them.
QProcessEnvironment headlessEnvironment()
{
    // No display of any kind: the command must not need one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform plugin chosen for the test run itself would be inherited by the command and could
    // hide that it needs a display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// Returns without waiting for the process to end. Whatever must hold from the start, such as the
// working directory or a child modifier, has to be set on the process before this call; signals
// and further processes can follow it.
void startBatch(QProcess &process, const QStringList &arguments)
{
    process.setProcessEnvironment(headlessEnvironment());
    process.start(QStringLiteral(CARTOFOLIO_BATCH), arguments);
}

// Waits up to 60 seconds for the process and then takes what is still unread on both streams.
// Output the caller has read earlier is not in the result, so such a caller must put it back
// itself.
Result finish(QProcess &process)
{
    Result result;
    if (!process.waitForFinished(60000))
        process.kill();
    // QProcess gives a meaningful exit code only after a normal exit. A run that died of a signal
    // is reported as -1, so it cannot be mistaken for one of the command's own codes.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The blocking form for runs that need no special set-up: the files can be examined as soon as it
// returns.
Result runBatch(const QStringList &arguments)
{
    QProcess process;
    startBatch(process, arguments);
    return finish(process);
}

// Every file under dir (hidden ones too) by relative path, with its SHA-256;
// the batch's own journal folder ".cartofolio" left out.
QMap<QString, QByteArray> fileHashes(const QString &dir)
{
    // Keyed by relative path and kept sorted, so two maps compare equal only if the same files
    // hold the same bytes. One comparison therefore catches a file added, removed, renamed or
    // changed, and folders at different places can be compared too.
    QMap<QString, QByteArray> hashes;
    // Hidden files are asked for explicitly because the iterator would otherwise pass over them,
    // and a leftover temporary file with a leading dot would go unseen. Empty folders give no
    // entry, so tests that care about a folder check for it separately.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A real run adds a journal here, which would make the maps differ even when no photo
        // changed. Tests for runs that must not write a journal look at this folder themselves.
        if (QDir(dir).relativeFilePath(path).startsWith(QLatin1String(".cartofolio/")))
            continue;
        QFile file(path);
        // An unreadable file still gets an entry, so that its presence and name count in the
        // comparison.
        if (!file.open(QIODevice::ReadOnly))
            hashes.insert(QDir(dir).relativeFilePath(path), "<unreadable>");
        else
            hashes.insert(QDir(dir).relativeFilePath(path),
                          QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return hashes;
}

// Looks at the folder itself and not below it, so the copies in Backup are not counted. Sorting by
// name gives lists that can be compared directly.
QStringList jpgNames(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

// Writes the picture first, since the tags are written into an existing file. The small default
// size keeps runs short; tests that depend on running time or file size pass a larger one.
bool photoWithGps(const QString &path, double latitude, double longitude, QSize size = QSize(64, 48))
{
    return testphotos::writePhoto(path, size) &&
           testphotos::writeTags(path, testphotos::cameraTags() + testphotos::gpsTags(latitude, longitude));
}

// A short write counts as a failure. An existing file is truncated, which one test uses to replace
// a processed photo with other content.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Accepts the output only if it has exactly one non-empty line, so stray text next to the summary
// is noticed. Otherwise the object is empty and its values read as 0, false or an empty string; a
// check against a non-default value is what proves that the summary was there.
QJsonObject lastJson(const QString &out)
{
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() != 1)
        return {};
    return QJsonDocument::fromJson(lines.first().toUtf8()).object();
}

} // namespace

// Qt Test calls the private slots in turn, and a slot whose name ends in _data supplies the rows
// for the slot of the same name. The tests share no fields and make their own temporary folders,
// so each can be run alone or in another order.
class BatchCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void helpAndVersionWithoutDisplay();
    void badArgumentsTouchNothing_data();
    void badArgumentsTouchNothing();
    void dryRunWritesNothingAndPlansTheRealNames();
    void shortOptionTakesAnAttachedValue_data();
    void shortOptionTakesAnAttachedValue();
    void profileGivesTheWindowsPhotos();
    void explicitOptionsOverrideTheProfile();
    void exitStatusesAndPlainProgress();
    void fileSizeLimitFailsThePhotoNotTheRun();
    void exitCodes_data();
    void exitCodes();
    void processedPhotosSkippedUnlessReprocesar();
    void recompressedOnlyWhenAsked_data();
    void recompressedOnlyWhenAsked();
    void interruptFinishesPhotosInFlight_data();
    void interruptFinishesPhotosInFlight();
    void partsRunTogetherTakeEachPhotoOnce();
    void partsSayWhatNoPartTakes();
    void namesFollowTheListingWhateverTheThreads();
    void partsSpelledDifferentlyTakeEachPhotoOnce();
    void trackPlacesPhotosByTheirTime();
    void undoPreviewedThenDone();
    void exportsTheRunsPhotoLog();
    void exportsPhotosAsTheyAre();
    void terrainModelGivesMissingAltitudes();
};

void BatchCommandTest::helpAndVersionWithoutDisplay()
{
    const Result help = runBatch({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // Both leading hyphens are part of each text, so --logo is not found inside --ratio-logo. The
    // option is also the failure message, which tells which one is missing.
    for (const char *option : {"--carpeta",
                               "--subcarpetas",
                               "--tabla",
                               "--renombrar",
                               "--prefijo",
                               "--salida",
                               "--respaldo",
                               "--esquina-fecha",
                               "--logo",
                               "--ratio-logo",
                               "--fuente",
                               "--color-fuente",
                               "--ratio-fuente",
                               "--estilo-rosa",
                               "--ratio-rosa",
                               "--esquina-rosa",
                               "--color-flecha",
                               "--rotar-rosa",
                               "--incrustar-tabla",
                               "--calidad",
                               "--perfil",
                               "--simular",
                               "--hilos",
                               "--parte",
                               "--silencioso",
                               "--json",
                               "--track",
                               "--zona-camara",
                               "--desfase",
                               "--hueco-maximo",
                               "--orientacion-track",
                               "--modelo-elevacion"})
        QVERIFY2(help.out.contains(QLatin1String(option)), option);
    QVERIFY(help.out.startsWith(QStringLiteral("Uso: cartofolio-batch")));
    // The help and version switches belong with the run's own options, not
    // under the last section's heading.
    const qsizetype running = help.out.indexOf(QStringLiteral("\nEjecución:\n"));
    // The heading searched for is 12 characters long: a newline, nine letters, a colon and a
    // newline. Starting after it matters, because its own colon and newline would otherwise be
    // found as the next section.
    const qsizetype nextSection = help.out.indexOf(QStringLiteral(":\n"), running + 12);
    for (const char *option : {"-h, --help", "-V, --version"}) {
        const qsizetype at = help.out.indexOf(QLatin1String(option));
        // indexOf gives -1 when a text is missing, and each such case fails here: no running
        // heading fails the first test, no switch the second, and no later heading the third.
        QVERIFY2(running > 0 && at > running && at < nextSection, option);
    }

    const Result version = runBatch({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // The form of the version is checked and the numbers are left open, so a new release does not
    // break the test.
    QVERIFY(QRegularExpression(QStringLiteral("^cartofolio-batch \\d+\\.\\d+\\.\\d+\\n$"))
                .match(version.out)
                .hasMatch());
}

// Each row pairs a faulty command line with the option that the error message must name. That is
// not always the option as typed, nor one that was given at all.
void BatchCommandTest::badArgumentsTouchNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@" stands for the photo folder
    QTest::addColumn<QString>("option");
    // The folder is required, so its absence is reported under the option that would have given
    // it.
    QTest::newRow("no folder") << QStringList() << "--carpeta";
    QTest::newRow("missing folder") << QStringList{"--carpeta", "@/no-existe"} << "--carpeta";
    QTest::newRow("unknown corner") << QStringList{"--carpeta", "@", "--esquina-logo", "centro"}
                                    << "--esquina-logo";
    QTest::newRow("ratio out of range")
        << QStringList{"--carpeta", "@", "--ratio-rosa", "0.9"} << "--ratio-rosa";
    // Text where a number is expected must be refused rather than read as zero.
    QTest::newRow("ratio not a number")
        << QStringList{"--carpeta", "@", "--ratio-fuente", "grande"} << "--ratio-fuente";
    QTest::newRow("unreadable table") << QStringList{"--carpeta", "@", "--tabla", "@/no.csv"} << "--tabla";
    QTest::newRow("logo that is no image")
        << QStringList{"--carpeta", "@", "--logo", "@/notas.txt"} << "--logo";
    QTest::newRow("font that is no font")
        << QStringList{"--carpeta", "@", "--fuente", "@/notas.txt"} << "--fuente";
    QTest::newRow("unknown colour") << QStringList{"--carpeta", "@", "--color-fuente", "verdoso"}
                                    << "--color-fuente";
    QTest::newRow("quality") << QStringList{"--carpeta", "@", "--calidad", "101"} << "--calidad";
    // A part number above the number of parts: there is no fourth part of three.
    QTest::newRow("part") << QStringList{"--carpeta", "@", "--parte", "4/3"} << "--parte";
    // Typed in the short form, but the message uses the long name.
    QTest::newRow("threads") << QStringList{"--carpeta", "@", "-j", "0"} << "--hilos";
    // The option stands last, so there is no argument left to be its value.
    QTest::newRow("value missing") << QStringList{"--carpeta", "@", "--tabla"} << "--tabla";
    QTest::newRow("unknown option") << QStringList{"--carpeta", "@", "--rapido"} << "--rapido";
    QTest::newRow("broken track") << QStringList{"--carpeta", "@", "--track", "@/notas.txt"} << "--track";
    QTest::newRow("missing track") << QStringList{"--carpeta", "@", "--track", "@/no.gpx"} << "--track";
    QTest::newRow("unknown camera zone")
        << QStringList{"--carpeta", "@", "--zona-camara", "Marte/Olimpo"} << "--zona-camara";
    QTest::newRow("offset not whole") << QStringList{"--carpeta", "@", "--desfase", "3.5"} << "--desfase";
    QTest::newRow("no gap") << QStringList{"--carpeta", "@", "--hueco-maximo", "0"} << "--hueco-maximo";
    QTest::newRow("profile no JSON") << QStringList{"--carpeta", "@", "--perfil", "@/notas.txt"}
                                     << "--perfil";
    // The profile itself is valid JSON, but the logo it names does not exist. The user gave the
    // profile and not the logo, so the message blames the profile.
    QTest::newRow("profile's logo missing")
        << QStringList{"--carpeta", "@", "--perfil", "@/logo-perdido.json"} << "--perfil";
    // The target exists and --sobrescribir is not given, so the export is refused before the batch
    // touches a photo.
    QTest::newRow("export over a file")
        << QStringList{"--carpeta", "@", "--exportar", "@/notas.txt", "--formato", "csv"} << "--exportar";
    // The file extension is one that another test exports to with success, so it is the explicit
    // format that must be refused, and named.
    QTest::newRow("export format") << QStringList{"--carpeta", "@",         "--exportar",
                                                  "@/r.gpkg",  "--formato", "dxf"}
                                   << "--formato";
    // Without --formato the format has to come from the extension, so an unknown extension or a
    // missing one, as in the next row, is an error of --exportar.
    QTest::newRow("export of unknown extension")
        << QStringList{"--carpeta", "@", "--exportar", "@/r.xyz"} << "--exportar";
    QTest::newRow("export without extension")
        << QStringList{"--carpeta", "@", "--exportar", "@/registro"} << "--exportar";
    QTest::newRow("export folder missing")
        << QStringList{"--carpeta", "@", "--exportar", "@/no-existe/r.gpkg"} << "--exportar";
    QTest::newRow("terrain model that is no raster")
        << QStringList{"--carpeta", "@", "--modelo-elevacion", "@/notas.txt"} << "--modelo-elevacion";
    // This profile asks for altitudes from a terrain model, but a profile does not name the model
    // file. Without --modelo-elevacion the run cannot do what the profile says and must stop.
    QTest::newRow("profile's terrain model not given")
        << QStringList{"--carpeta", "@", "--perfil", "@/con-modelo.json"} << "--perfil";
    // The switch is meaningless without an export, and is reported instead of being ignored.
    QTest::newRow("overwrite without export")
        << QStringList{"--carpeta", "@", "--sobrescribir"} << "--sobrescribir";
}

// Lays out one folder with everything the rows refer to, fills its path into the arguments, and
// expects exit code 2, a single error line, an empty standard output and unchanged files. The good
// photo is there so that a run that went ahead would leave a trace.
void BatchCommandTest::badArgumentsTouchNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);
    QTemporaryDir dir;
    QVERIFY(photoWithGps(dir.filePath("a.jpg"), -33.45, -70.66));
    QVERIFY(writeText(dir.filePath("notas.txt"), "no es una imagen"));
    // Both profiles start from the defaults and differ in one setting, so the refusal can come
    // only from that setting.
    ProcessingOptions lostLogo = defaultProcessingOptions();
    lostLogo.logoPath = dir.filePath("no-existe.png");
    QVERIFY(writeProfileFile(dir.filePath("logo-perdido.json"), lostLogo));
    ProcessingOptions withModel = defaultProcessingOptions();
    withModel.altitudeFromTerrainModel = true;
    QVERIFY(writeProfileFile(dir.filePath("con-modelo.json"), withModel));
    // Taken after the last fixture is written; any earlier and the profiles would show up as
    // changes.
    const auto before = fileHashes(dir.path());

    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), dir.path());
    const Result result = runBatch(arguments);
    QCOMPARE(result.exitCode, 2);
    // The message must begin with the program's name and the option at fault, so a row cannot pass
    // on an error raised for some other reason.
    QVERIFY2(result.err.startsWith(QStringLiteral("cartofolio-batch: ") + option), qPrintable(result.err));
    // One newline means one line: no usage text follows the message.
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(fileHashes(dir.path()), before);
}

// Makes a plan, then does the real run with the same arguments, and expects the same names and
// counts. The hashes taken at the start show that neither dry run changed the folder the real run
// begins with.
void BatchCommandTest::dryRunWritesNothingAndPlansTheRealNames()
{
    QTemporaryDir dir;
    // Two photos at one place, one elsewhere, one without a row.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        QVERIFY(testphotos::writePhoto(dir.filePath(QString::fromLatin1(name))));
    const QString table = dir.filePath("tabla.csv");
    // The photos carry no position of their own; it comes from this table. The first two rows are
    // equal, so the second photo must get a number after its name, and d.jpg has no row at all.
    QVERIFY(writeText(table,
                      "a.jpg;19;H;344846;6297700\nb.jpg;19;H;344846;6297700\nc.jpg;18;G;600000;5000000\n"));
    // With one thread the photos are taken in listing order, a.jpg before b.jpg, so it is certain
    // which of the two gets the plain name.
    const QStringList arguments{"--carpeta", dir.path(), "--tabla", table, "--prefijo", "P_", "-j", "1"};
    const auto before = fileHashes(dir.path());

    const Result dry = runBatch(arguments + QStringList{"--simular"});
    // Three photos can be placed and one cannot, which is a warning and not an error. The plan
    // gives the same code as the real run further down.
    QCOMPARE(dry.exitCode, 3);
    QCOMPARE(fileHashes(dir.path()), before);
    // Checked by itself because fileHashes leaves this folder out.
    QVERIFY(!QDir(dir.filePath(".cartofolio")).exists());
    QVERIFY2(
        dry.out.contains(QStringLiteral("a.jpg → P_19H 344846 6297700.jpg  (19H 344846 6297700, tabla)")),
        qPrintable(dry.out));
    QVERIFY(dry.out.contains(QStringLiteral("b.jpg → P_19H 344846 6297700 (1).jpg")));
    QVERIFY(dry.out.contains(QStringLiteral("c.jpg → P_18G 600000 5000000.jpg")));
    QVERIFY(dry.out.contains(QStringLiteral("d.jpg: se omitiría (sin posición): ")));
    QVERIFY2(dry.err.contains(QStringLiteral("4 fotos: 3 se procesarían, 0 con error, 1 sin posición")),
             qPrintable(dry.err));

    // The short form of --simular, here with the JSON summary, which marks itself as a dry run.
    const Result json = runBatch(arguments + QStringList{"-n", "--json"});
    QCOMPARE(fileHashes(dir.path()), before);
    const QJsonObject summary = lastJson(json.out);
    QCOMPARE(summary.value("dry_run").toBool(), true);
    QCOMPARE(summary.value("done").toInt(), 3);
    QCOMPARE(summary.value("without_position").toInt(), 1);

    // The real run, one photo at a time, gives the planned names and counts.
    const Result real = runBatch(arguments + QStringList{"--json"});
    QCOMPARE(real.exitCode, 3);
    // Sorted by character code: the space before "(1)" comes before the dot of the extension, so
    // the numbered name stands ahead of the plain one, and capitals come before d.jpg.
    QCOMPARE(jpgNames(dir.path()), QStringList({"P_18G 600000 5000000.jpg", "P_19H 344846 6297700 (1).jpg",
                                                "P_19H 344846 6297700.jpg", "d.jpg"}));
    const QJsonObject realSummary = lastJson(real.out);
    QCOMPARE(realSummary.value("done").toInt(), 3);
    QCOMPARE(realSummary.value("without_position").toInt(), 1);
    QCOMPARE(realSummary.value("failed").toInt(), 0);
    QCOMPARE(realSummary.value("total").toInt(), 4);

    // A folder with no photo says so, as a real run does.
    QTemporaryDir empty;
    // Nothing to do counts as success, so the code is 0, but the message must still be there to
    // tell an empty folder from a finished one.
    const Result nothing = runBatch({"--carpeta", empty.path(), "--simular"});
    QCOMPARE(nothing.exitCode, 0);
    QVERIFY2(nothing.err.contains(QStringLiteral("la carpeta no tiene fotos")), qPrintable(nothing.err));
}

// The three rows are a valid attached value, an attached value that is out of range, and a switch
// that takes no value but has text attached. In the last case the whole word is reported as
// unknown instead of being read as -n with something left over.
void BatchCommandTest::shortOptionTakesAnAttachedValue_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // the start of standard error
    QTest::newRow("-j2") << "-j2" << 0 << QString();
    QTest::newRow("-j0") << "-j0" << 2 << "cartofolio-batch: --hilos: ";
    QTest::newRow("switch with a tail") << "-nx" << 2 << "cartofolio-batch: -nx: opción desconocida";
}

void BatchCommandTest::shortOptionTakesAnAttachedValue()
{
    QFETCH(QString, argument);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(photoWithGps(dir.filePath("a.jpg"), -33.45, -70.66));
    const Result result = runBatch({"--carpeta", dir.path(), "--simular", argument});
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.err));
    // For -j2 the expected text is empty and fits whatever was written, so that row rests on the
    // exit code alone.
    QVERIFY2(result.err.startsWith(error), qPrintable(result.err));
}

// Gives two folders the same photos, processes one through the library in this process and the
// other with the command and a saved profile, and expects equal names, pixels, tags and backups. A
// profile setting that the command dropped would show up as a difference.
void BatchCommandTest::profileGivesTheWindowsPhotos()
{
    QTemporaryDir dir;
    const QString reference = dir.filePath("ventana");
    const QString command = dir.filePath("orden");
    QVERIFY(QDir().mkpath(reference));
    QVERIFY(QDir().mkpath(command));
    const QString logo = dir.filePath("logo.png");
    QVERIFY(testphotos::writePhoto(logo, QSize(16, 16), Qt::yellow));
    // One landscape and one portrait photo, since sizes given as ratios and corner positions can
    // come out differently for each. Their positions lie far apart, so the two names differ.
    for (const QString &folder : {reference, command}) {
        QVERIFY(photoWithGps(QDir(folder).filePath("norte.jpg"), -33.45, -70.66, QSize(320, 240)));
        QVERIFY(photoWithGps(QDir(folder).filePath("sur.jpg"), -41.47, -72.94, QSize(240, 320)));
    }

    // A look far from the defaults, saved as the window saves it.
    ProcessingOptions look = defaultProcessingOptions();
    look.logoPath = logo;
    look.logoRatio = 0.1;
    look.logoPosition = QStringLiteral("abajo-derecha");
    look.dtPosition = QStringLiteral("arriba-izquierda");
    look.coordsPosition = QStringLiteral("arriba-derecha");
    look.fontSizeRatio = 0.05;
    look.fontColor = QColor(0x12, 0x34, 0x56);
    look.compassStyle = 3;
    look.compassPosition = QStringLiteral("arriba-derecha");
    look.compassArrowColor = Qt::green;
    look.drawGeo = true;
    look.bgText = false;
    look.usePrefix = true;
    look.prefix = QStringLiteral("ABC_");
    const QString profile = dir.filePath("perfil.json");
    QVERIFY(writeProfileFile(profile, look));

    // The window's run: its defaults, the profile loaded, this folder.
    ProcessingOptions windowRun = defaultProcessingOptions();
    // The profile is read back over fresh defaults instead of reusing the options above, so this
    // side also goes through the saved file, as the command does.
    QVERIFY(readProfileFile(profile, windowRun));
    windowRun.jpegQuality = 80;
    windowRun.jpegQualityChosen = true; // as the window runs a quality other than the default
    // The progress callback ignores its messages; what counts is the files this run leaves in the
    // reference folder.
    PhotoProcessor(windowRun).renamePhotosWithUTM(reference, [](const QString &) {}, {});

    // The quality must equal the one set for the reference run, or the recompressed pixels would
    // differ for a reason that has nothing to do with the profile.
    const Result result = runBatch({"--carpeta", command, "--perfil", profile, "--calidad", "80"});
    QCOMPARE(result.exitCode, 0);

    const QStringList names = jpgNames(reference);
    QCOMPARE(names.size(), 2);
    QCOMPARE(jpgNames(command), names);
    for (const QString &name : names) {
        QVERIFY2(name.startsWith(QLatin1String("ABC_")), qPrintable(name));
        const QString a = QDir(reference).filePath(name);
        const QString b = QDir(command).filePath(name);
        const QImage imageA(a);
        const QImage imageB(b);
        QVERIFY(!imageA.isNull());
        // Both images are brought to one pixel format first, so the comparison is about colours
        // and not about how each was loaded.
        QCOMPARE(imageB.convertToFormat(QImage::Format_RGB32), imageA.convertToFormat(QImage::Format_RGB32));
        // The sets of keys are compared before the values, so a tag that one side lacks or has in
        // excess is found too.
        const QStringList keys = testphotos::allKeys(a);
        QCOMPARE(testphotos::allKeys(b), keys);
        for (const QString &key : keys)
            // The mark says when each run wrote the photo.
            if (key != QLatin1String("Xmp.cartofolio.processedAt"))
                QCOMPARE(testphotos::readTag(b, key), testphotos::readTag(a, key));
    }
    // Backups hold the photos as they were before processing, so no tag needs to be left out and
    // whole files can be compared.
    QCOMPARE(fileHashes(reference + "/Backup"), fileHashes(command + "/Backup"));
}

void BatchCommandTest::explicitOptionsOverrideTheProfile()
{
    QTemporaryDir dir;
    QVERIFY(photoWithGps(dir.filePath("a.jpg"), -33.45, -70.66));
    ProcessingOptions look = defaultProcessingOptions();
    look.usePrefix = true;
    look.prefix = QStringLiteral("PERFIL_");
    const QString profile = dir.filePath("perfil.json");
    QVERIFY(writeProfileFile(profile, look));

    // Plans the folder and returns the new name of its photo. The name ends at two spaces and a
    // bracket, where the position begins; a number such as " (1)" has one space and stays in the
    // name. Without a match the full output is returned, so the failed comparison shows what the
    // command said. Because nothing is written, the photo is still a.jpg for the next call.
    const auto plannedName = [&](const QStringList &arguments) {
        const Result result = runBatch(QStringList{"--carpeta", dir.path(), "-n"} + arguments);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^a\\.jpg → (.*)  \\(")).match(result.out);
        return match.hasMatch() ? match.captured(1) : result.out + result.err;
    };
    QCOMPARE(plannedName({"--perfil", profile}), QStringLiteral("PERFIL_19H 345713 6297592.jpg"));
    // Wherever the profile stands among the options, they win.
    QCOMPARE(plannedName({"--prefijo", "ORDEN_", "--perfil", profile}),
             QStringLiteral("ORDEN_19H 345713 6297592.jpg"));
    // An explicit switch can also take away what the profile turned on.
    QCOMPARE(plannedName({"--perfil", profile, "--sin-prefijo"}), QStringLiteral("19H 345713 6297592.jpg"));
    QCOMPARE(plannedName({"--perfil", profile, "--no-renombrar"}), QStringLiteral("a.jpg"));
}

// Follows the exit codes and the text on standard error through four situations: a complete run, a
// quiet run with a row missing from the table, and a plan and a run on a photo without GPS.
void BatchCommandTest::exitStatusesAndPlainProgress()
{
    QTemporaryDir dir;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(photoWithGps(dir.filePath(QString::fromLatin1(name)), -33.45, -70.66));
    const Result ok = runBatch({"--carpeta", dir.path(), "--json", "--sin-respaldo"});
    QCOMPARE(ok.exitCode, 0);
    // Not a terminal: one plain line per photo and the summary, nothing else.
    const QStringList lines = ok.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three photo lines, the summary, the journal and the report make six.
    QVERIFY2(lines.size() == 6, qPrintable(ok.err));
    for (int i = 0; i < 3; ++i)
        QVERIFY2(lines[i].startsWith(QStringLiteral("[%1/3] ").arg(i + 1)), qPrintable(lines[i]));
    QVERIFY2(lines[3].startsWith(QStringLiteral("Se procesaron 3 fotos en ")), qPrintable(lines[3]));
    QVERIFY(lines[3].contains(QStringLiteral("3 terminadas, 0 con error")));
    // A progress bar would redraw itself with carriage returns or escape sequences, which are
    // control characters and would spoil a log file.
    for (const QChar c : ok.err)
        QVERIFY2(c == QLatin1Char('\n') || c.category() != QChar::Other_Control, "control character");
    const QJsonObject summary = lastJson(ok.out);
    QCOMPARE(summary.value("total").toInt(), 3);
    QCOMPARE(summary.value("done").toInt(), 3);
    QCOMPARE(summary.value("failed").toInt(), 0);
    QCOMPARE(summary.value("cancelled").toBool(), false);
    QCOMPARE(summary.value("exit_status").toInt(), 0);
    // QJsonValue has a single number type, so this is true for whole numbers as well. The value
    // depends on the machine, so only its type is checked.
    QVERIFY(summary.value("duration_ms").isDouble());
    // The journal and the report, as the window writes them, named on both
    // outputs.
    const QString journal = summary.value("journal").toString();
    const QString report = summary.value("report").toString();
    QVERIFY(QFileInfo(journal).isFile());
    QVERIFY(QFileInfo(report).isFile());
    QVERIFY(journal.startsWith(QDir(dir.path()).filePath(".cartofolio/lote-")));
    // The same path in both places: someone reading the log and a script reading the JSON are led
    // to the same file.
    QCOMPARE(lines[4], QStringLiteral("Diario: ") + journal);
    QCOMPARE(lines[5], QStringLiteral("Informe: ") + report);

    // A photo whose table row is missing is left untouched, a warning;
    // quiet shows no line for it, only the summary.
    QTemporaryDir other;
    for (const char *name : {"con-fila.jpg", "sin-fila.jpg"})
        QVERIFY(testphotos::writePhoto(other.filePath(QString::fromLatin1(name))));
    QVERIFY(writeText(other.filePath("t.csv"), "con-fila.jpg;19;H;344846;6297700\n"));
    const Result failed =
        runBatch({"--carpeta", other.path(), "--tabla", other.filePath("t.csv"), "--silencioso"});
    QCOMPARE(failed.exitCode, 3);
    const QStringList quietLines = failed.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A single line also means that quiet leaves out the journal and report lines seen in the
    // first run.
    QVERIFY2(quietLines.size() == 1 && quietLines[0].startsWith(QStringLiteral("Se procesaron ")),
             qPrintable(failed.err));

    // In EXIF mode a photo without GPS has no position: planned and left so.
    QTemporaryDir exif;
    QVERIFY(testphotos::writePhoto(exif.filePath("sin-gps.jpg")));
    const auto before = fileHashes(exif.path());
    const Result plan = runBatch({"--carpeta", exif.path(), "-n"});
    QCOMPARE(plan.exitCode, 3);
    QVERIFY2(plan.out.startsWith(QStringLiteral("sin-gps.jpg: se omitiría (sin posición): ")),
             qPrintable(plan.out));
    // The real run must agree with the plan: the same code, one photo without a position, and not
    // a byte changed.
    const Result run = runBatch({"--carpeta", exif.path(), "--json"});
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(lastJson(run.out).value("without_position").toInt(), 1);
    QCOMPARE(fileHashes(exif.path()), before);
}

// The codes pinned here are 0 when there is nothing to report, 1 when some work failed, 2 for a
// wrong command line and 3 when a photo was left out with a warning. The folder column chooses the
// second photo or the special set-up made by the test.
void BatchCommandTest::exitCodes_data()
{
    QTest::addColumn<QString>("folder"); // what the folder holds besides one photo with a position
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard error, if not empty

    QTest::newRow("every photo done") << "" << QStringList() << 0 << QString();
    // Nothing is left to do, which a repeated job must see as success and not as a warning.
    QTest::newRow("already processed") << "processed" << QStringList() << 0 << QString();
    QTest::newRow("no position") << "no GPS" << QStringList() << 3 << "sin posición";
    // UTM covers latitudes from 80 S to 84 N. The photo has a valid position that cannot be
    // written in UTM, and the expected words come from the library so that both stay in step.
    QTest::newRow("beyond 84 N") << "85 N" << QStringList() << 3 << QString::fromUtf8(outOfUtmRangeWords);
    QTest::newRow("beyond 80 S") << "81 S" << QStringList() << 3 << QString::fromUtf8(outOfUtmRangeWords);
    QTest::newRow("not an image") << "text" << QStringList() << 3 << "no es una imagen";
    // The target is made a folder that has another one inside, so even --sobrescribir cannot put a
    // file there. The photos are processed, yet the code is 1 because the export was not made.
    QTest::newRow("export not made") << "export blocked"
                                     << QStringList{"--exportar", "@/r.kml", "--sobrescribir"} << 1
                                     << "--exportar";
    QTest::newRow("usage") << "" << QStringList{"--calidad", "0"} << 2 << "--calidad";
    QTest::newRow("undo left a photo alone") << "undo" << QStringList() << 1 << QString();
}

// A scheduler tells a finished part from a warning from a failure by the
// exit code alone.
void BatchCommandTest::exitCodes()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir dir;
    // The photos get a folder of their own so that the export target, which lies next to it, does
    // not enter the hashes.
    const QString photos = dir.filePath("fotos");
    QVERIFY(QDir().mkpath(photos));
    // A photo that can be processed is present in each row, so a code of 3 describes a run in
    // which other work was done.
    QVERIFY(photoWithGps(photos + "/a.jpg", -33.45, -70.66));
    const QString odd = photos + "/b.jpg";
    if (folder == "no GPS")
        QVERIFY(testphotos::writePhoto(odd));
    else if (folder == "85 N")
        QVERIFY(photoWithGps(odd, 85.0, 10.0));
    else if (folder == "81 S")
        QVERIFY(photoWithGps(odd, -81.0, 10.0));
    else if (folder == "text")
        QVERIFY(writeText(odd, "no es una imagen"));
    else if (folder == "export blocked")
        QVERIFY(QDir().mkpath(dir.filePath("r.kml/dentro")));
    for (QString &argument : extra)
        argument.replace('@', dir.path());
    const QStringList arguments = QStringList{"--carpeta", photos, "--sin-respaldo"} + extra;

    // An earlier run prepares the case, so the run under test finds the photo already stamped.
    if (folder == "processed")
        QCOMPARE(runBatch(arguments).exitCode, 0);
    const auto before = fileHashes(photos);
    // The rows with code 1 are left out because their trouble comes from real work: the export has
    // to be written, and the photo is changed only after a batch.
    if (exitCode != 1) {
        // The plan says the same.
        const Result plan = runBatch(arguments + QStringList{"--simular"});
        QVERIFY2(plan.exitCode == exitCode, qPrintable(plan.err + plan.out));
    }
    Result result = runBatch(arguments + QStringList{"--json"});
    // The batch must succeed here; the code under test is that of the undo, so the result is
    // replaced before the common checks.
    if (folder == "undo") {
        QCOMPARE(result.exitCode, 0);
        const QString journal = lastJson(result.out).value("journal").toString();
        // The photo changed after the batch: the undo leaves it as it is.
        const QStringList names = jpgNames(photos);
        QCOMPARE(names.size(), 1);
        // With other bytes in it, the photo no longer matches what the batch wrote, and restoring
        // it would throw away a later change.
        QVERIFY(writeText(photos + "/" + names[0], "otra cosa"));
        result = runBatch({"--deshacer", journal, "--json"});
    }
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.err + result.out));
    if (!said.isEmpty())
        QVERIFY2(result.err.contains(said), qPrintable(result.err));
    if (exitCode == 2)
        QCOMPARE(fileHashes(photos), before);
    // The odd photo keeps its name and bytes, while a.jpg is gone from its old name because it was
    // processed and renamed all the same.
    if (exitCode == 3) {
        // Left as it was.
        const auto after = fileHashes(photos);
        QCOMPARE(after.value("b.jpg"), before.value("b.jpg"));
        QVERIFY(!after.contains("a.jpg"));
    }
}

void BatchCommandTest::fileSizeLimitFailsThePhotoNotTheRun()
{
    // Under a file-size limit (ulimit -f, a scheduler's limits) the photo
    // that cannot be written fails and keeps its name; the run goes on to
    // its summary instead of dying of SIGXFSZ between a rename and a save.
    QTemporaryDir dir;
    QVERIFY(photoWithGps(dir.filePath("a.jpg"), -33.45, -70.66, QSize(1200, 900)));
    const auto before = fileHashes(dir.path());
    const qint64 photoSize = QFileInfo(dir.filePath("a.jpg")).size();
    // The limit holds for each file the process writes, the journal among them. A photo above 16
    // KiB leaves at least 8 KiB for the small files, so it is the photo that does not fit.
    QVERIFY2(photoSize > 16 * 1024, qPrintable(QString::number(photoSize)));

    QProcess process;
    // Runs in the child between fork and exec, where few functions are safe to call; setrlimit and
    // _exit are. The limit survives exec, so it applies to the command and not to the test. The
    // size is captured by value.
    process.setChildProcessModifier([photoSize] {
        // Half the original is too little for the processed photo: one of 40 KiB gives a limit of
        // 20 KiB.
        const rlim_t limit = rlim_t(photoSize / 2);
        // Soft and hard limit are the same, so the command cannot raise the limit again.
        const struct rlimit fileSize
        {
            limit, limit
        };
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            _exit(3);
    });
    // Started after the modifier is set, since the modifier takes effect at the moment of the
    // start.
    startBatch(process, {"--carpeta", dir.path(), "--sin-respaldo", "--json"});
    const Result result = finish(process);
    QVERIFY2(result.exitCode == 1, qPrintable(result.err));
    const QJsonObject summary = lastJson(result.out);
    QCOMPARE(summary.value("failed").toInt(), 1);
    QCOMPARE(summary.value("done").toInt(), 0);
    // The failed photo still has its old name and content, and no partly written file stands
    // beside it.
    QCOMPARE(fileHashes(dir.path()), before);
}

// Runs the same folder four times: for real, as a plan, again for real, and with --reprocesar. The
// hashes after the first run are the reference: the next two must leave them alone and the last
// must change them.
void BatchCommandTest::processedPhotosSkippedUnlessReprocesar()
{
    QTemporaryDir dir;
    // The letter sets the longitude: a.jpg stays at -70.66 and b.jpg moves one degree east to
    // -69.66, so the two get different names without a number.
    for (const char *name : {"a.jpg", "b.jpg"})
        QVERIFY(photoWithGps(dir.filePath(QString::fromLatin1(name)), -33.45, -70.66 + (name[0] - 'a')));
    const QStringList arguments{"--carpeta", dir.path(), "--json", "--sin-respaldo"};
    QCOMPARE(runBatch(arguments).exitCode, 0);
    const auto before = fileHashes(dir.path());

    // Skipped photos are no failure: the run still succeeds.
    const Result dry = runBatch(arguments + QStringList{"--simular"});
    QCOMPARE(lastJson(dry.out).value("already_processed").toInt(), 2);
    const Result again = runBatch(arguments);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(fileHashes(dir.path()), before);
    const QJsonObject skipped = lastJson(again.out);
    QCOMPARE(skipped.value("already_processed").toInt(), 2);
    QCOMPARE(skipped.value("done").toInt(), 0);

    // Another quality makes sure that the files come out with different bytes, so a forced run can
    // be told from a skipped one.
    const Result forced = runBatch(arguments + QStringList{"--reprocesar", "--calidad", "70"});
    QCOMPARE(forced.exitCode, 0);
    QCOMPARE(lastJson(forced.out).value("done").toInt(), 2);
    // The positions have not changed, so the names must be the same as before: no second number is
    // added, and no file is left over.
    QCOMPARE(fileHashes(dir.path()).keys(), before.keys());
    QVERIFY(fileHashes(dir.path()) != before);
    QVERIFY(runBatch({"--help"}).out.contains(QStringLiteral("--reprocesar")));
}

void BatchCommandTest::recompressedOnlyWhenAsked_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("stamping");
    QTest::newRow("by default") << QStringList() << QStringLiteral("notRecompressed");
    QTest::newRow("--recomprimir") << QStringList{"--recomprimir"} << QStringLiteral("recompressed");
    // Giving the option counts as asking, even when its value is the default. Comparing the value
    // with the default would not be enough to tell the two cases apart.
    QTest::newRow("--calidad, even the default one")
        << QStringList{"--calidad", "90"} << QStringLiteral("recompressed");
}

// Reads how the photo was stamped from the run's journal instead of guessing it from the image.
void BatchCommandTest::recompressedOnlyWhenAsked()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, stamping);
    QTemporaryDir dir;
    QVERIFY(photoWithGps(dir.filePath(QStringLiteral("a.jpg")), -33.45, -70.66));
    const Result run = runBatch(QStringList{"--carpeta", dir.path(), "--json", "--sin-respaldo"} + extra);
    QCOMPARE(run.exitCode, 0);
    QFile journal(lastJson(run.out).value("journal").toString());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QByteArray text = journal.readAll();
    // Searches the raw text, so it relies on the journal being written without spaces around the
    // colon.
    QVERIFY2(text.contains("\"stamping\":\"" + stamping.toUtf8() + "\""), text.constData());
    QVERIFY(runBatch({"--help"}).out.contains(QStringLiteral("--recomprimir")));
}

void BatchCommandTest::interruptFinishesPhotosInFlight_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("times");
    // An impatient second Ctrl-C must not kill the run in the middle of a photo; the outcome has
    // to be the same as for one signal.
    QTest::newRow("Ctrl-C twice") << int(SIGINT) << 2;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1;
}

// Stops a run of 30 photos after the first is done, then checks that the summary, the journal and
// the folder tell the same story: finished photos are complete, the others untouched.
void BatchCommandTest::interruptFinishesPhotosInFlight()
{
    QFETCH(int, signalNumber);
    QFETCH(int, times);
    QTemporaryDir dir;
    const int count = 30;
    // Large photos and a single thread keep the run busy long enough for the signal to arrive
    // while photos are still waiting. The others are byte copies of this one, so a single hash
    // later serves for all the originals.
    QVERIFY(photoWithGps(dir.filePath("p00.jpg"), -33.45, -70.66, QSize(2000, 1500)));
    for (int i = 1; i < count; ++i)
        QVERIFY(QFile::copy(dir.filePath("p00.jpg"),
                            dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')))));

    QProcess process;
    startBatch(process, {"--carpeta", dir.path(), "-j", "1", "--json"});
    QVERIFY(process.waitForStarted());
    // Interrupted once the first photo is done, twice over.
    process.setReadChannel(QProcess::StandardError);
    // Collected here because finish reads only what arrives later. The read channel was set to
    // standard error, since waitForReadyRead watches the current channel and would otherwise wait
    // for standard output. The loop also ends if the process does, so an early exit fails a check
    // below instead of hanging.
    QByteArray err;
    while (!err.contains("[1/") && process.state() == QProcess::Running) {
        process.waitForReadyRead(5000);
        err += process.readAllStandardError();
    }
    for (int i = 0; i < times; ++i)
        ::kill(pid_t(process.processId()), signalNumber);
    Result result = finish(process);
    // The part already read goes back in front, so the checks see the whole of standard error.
    result.err.prepend(QString::fromUtf8(err));
    // 130 is 128 plus 2, the number of SIGINT, as shells report it. The command gives the same
    // code for SIGTERM.
    QVERIFY2(result.exitCode == 130, qPrintable(result.err + result.out));
    QVERIFY(result.err.contains(QStringLiteral("Interrumpido: no se empiezan más fotos")));

    const QJsonObject summary = lastJson(result.out);
    QCOMPARE(summary.value("cancelled").toBool(), true);
    const int done = summary.value("done").toInt();
    const int untouched = summary.value("untouched").toInt();
    // At least one photo on each side shows that the signal came during the run; otherwise the
    // checks below would prove little.
    QVERIFY2(done >= 1 && untouched >= 1, qPrintable(result.out));
    QVERIFY2(result.err.contains(QStringLiteral("Proceso cancelado: %1 de %2 fotos quedaron sin tocar.")
                                     .arg(untouched)
                                     .arg(count)),
             qPrintable(result.err));
    // Each photo must be counted exactly once: for example 2 done, none failed, none without a
    // position and 28 untouched make 30.
    QCOMPARE(done + summary.value("failed").toInt() + summary.value("without_position").toInt() + untouched,
             count);

    // What the summary says is what the folder holds: the photos done are
    // renamed and backed up, every other one is as it was, and nothing is
    // left half-written.
    // The journal holds a line for every photo started, true to the disk.
    BatchJournal journal;
    QVERIFY(readJournal(summary.value("journal").toString(), journal));
    int journalDone = 0;
    for (const JournalEntry &entry : std::as_const(journal.entries)) {
        // For a finished photo the new file and the backup must match the digests noted after and
        // before the work, and the old name must be gone. These are the facts an undo depends on.
        if (entry.status == journalstatus::done) {
            ++journalDone;
            QCOMPARE(fileDigest(journalDigest(), entry.finalPath), entry.sha256After);
            QVERIFY(!QFile::exists(entry.sourcePath));
            QCOMPARE(fileDigest(journalDigest(), entry.backupPath), entry.sha256Before);
        } else {
            // No entry may be left in a state between the two: a photo that was not finished still
            // has its old name and no new one.
            QCOMPARE(entry.status, journalstatus::leftUntouched);
            QVERIFY(QFile::exists(entry.sourcePath));
            QVERIFY(entry.finalPath.isEmpty());
        }
    }
    QCOMPARE(journalDone, done);

    const QStringList names = jpgNames(dir.path());
    // Processing renames photos and does not add or remove any, so the folder still holds 30.
    QCOMPARE(names.size(), count);
    QCOMPARE(names.filter(QRegularExpression(QStringLiteral("^p\\d\\d\\.jpg$"))).size(), count - done);
    QCOMPARE(QDir(dir.filePath("Backup")).entryList(QDir::Files).size(), done);
    const auto hashes = fileHashes(dir.path());
    // The first photo may or may not have been processed. Its original content is taken from the
    // backup if there is one, and otherwise from the photo itself.
    const QByteArray original = hashes.value("Backup/p00_backup.jpg", hashes.value("p00.jpg"));
    // The names p00 to p29 must have the original bytes. The remaining files are processed photos
    // and backups, and each must load as an image, which an unrelated leftover would not.
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it) {
        if (QRegularExpression(QStringLiteral("^p\\d\\d\\.jpg$")).match(it.key()).hasMatch())
            QCOMPARE(it.value(), original);
        else
            QVERIFY2(!QImage(dir.filePath(it.key())).isNull(), qPrintable(it.key()));
    }
}

void BatchCommandTest::partsRunTogetherTakeEachPhotoOnce()
{
    QTemporaryDir dir;
    // Nine photos at three places: every part competes for the same names.
    const double places[3][2] = {{-33.45, -70.66}, {-33.46, -70.67}, {-33.47, -70.68}};
    // The index modulo 3 chooses the place, so foto0, foto3 and foto6 share one, and each place
    // has three photos.
    for (int i = 0; i < 9; ++i)
        QVERIFY(photoWithGps(dir.filePath(QStringLiteral("foto%1.jpg").arg(i)), places[i % 3][0],
                             places[i % 3][1]));

    QProcess parts[3];
    // All three are started before any is waited for; running them one after the other would not
    // test how they compete.
    for (int k = 0; k < 3; ++k)
        startBatch(parts[k],
                   {"--carpeta", dir.path(), "--parte", QStringLiteral("%1/3").arg(k + 1), "--json"});
    int done = 0;
    for (QProcess &part : parts) {
        const Result result = finish(part);
        QCOMPARE(result.exitCode, 0);
        const QJsonObject summary = lastJson(result.out);
        QCOMPARE(summary.value("failed").toInt(), 0);
        // The sum must be 9: a photo taken twice would raise it and one that no part took would
        // lower it.
        done += summary.value("done").toInt();
    }
    QCOMPARE(done, 9);
    // Each part its own journal.
    QCOMPARE(QDir(dir.filePath(".cartofolio")).entryList({"lote-*.jsonl"}, QDir::Files).size(), 3);

    // Each photo was processed once: one backup each, never a backup of a
    // stamped photo, and nine distinct position names.
    const QStringList backups = QDir(dir.filePath("Backup")).entryList(QDir::Files, QDir::Name);
    // A photo processed a second time from its new name would leave a backup under that name, and
    // the list would no longer match.
    QStringList expectedBackups;
    for (int i = 0; i < 9; ++i)
        expectedBackups << QStringLiteral("foto%1_backup.jpg").arg(i);
    QCOMPARE(backups, expectedBackups);
    const QStringList names = jpgNames(dir.path());
    QCOMPARE(names.size(), 9);
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 9);
    // With three photos at a place the names are the plain one, (1) and (2); a higher number would
    // mean that a name was used up without need.
    for (const QString &name : names)
        QVERIFY2(
            QRegularExpression(QStringLiteral("^19H \\d+ \\d+( \\([12]\\))?\\.jpg$")).match(name).hasMatch(),
            qPrintable(name));
}

void BatchCommandTest::partsSpelledDifferentlyTakeEachPhotoOnce()
{
    // Four parts at once, the folder spelled four ways (and linked): each
    // photo is processed by exactly one of them.
    QTemporaryDir tmp;
    // The temporary folder may itself be reached through a link. The resolved path is needed
    // because the journals' canonical folder is compared with it below.
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    const QString fotos = base + QStringLiteral("/x/fotos");
    QVERIFY(QDir().mkpath(fotos));
    QVERIFY(QFile::link(fotos, base + QStringLiteral("/enlace")));
    const int count = 24;
    // Steps of 0.001 degrees of latitude are about 111 metres, so each photo gets its own name and
    // the pattern below can rule out numbers.
    for (int i = 0; i < count; ++i)
        QVERIFY(photoWithGps(fotos + QStringLiteral("/foto%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
                             -33.45 - i * 0.001, -70.66));
    // An absolute path, two relative ones that start from the folder x, and a link. If the split
    // depended on the path as typed, the parts would disagree about which photos are theirs.
    const QStringList spellings{fotos, QStringLiteral("fotos"), QStringLiteral("../x/fotos"),
                                base + QStringLiteral("/enlace")};
    QProcess parts[4];
    for (int k = 0; k < 4; ++k) {
        // The relative spellings lead to the folder only from here, and the directory must be set
        // before the process starts.
        parts[k].setWorkingDirectory(base + QStringLiteral("/x"));
        startBatch(parts[k], {"--carpeta", spellings[k], "--parte", QStringLiteral("%1/4").arg(k + 1),
                              "--sin-respaldo", "--json"});
    }
    int done = 0;
    for (QProcess &part : parts) {
        const Result result = finish(part);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QJsonObject summary = lastJson(result.out);
        QCOMPARE(summary.value("failed").toInt(), 0);
        done += summary.value("done").toInt();
    }
    QCOMPARE(done, count);
    const QStringList names = jpgNames(fotos);
    QCOMPARE(names.size(), count);
    for (const QString &name : names)
        QVERIFY2(QRegularExpression(QStringLiteral("^19H \\d+ \\d+\\.jpg$")).match(name).hasMatch(),
                 qPrintable(name));

    // Each journal says which part it was, where and of which folder.
    QSet<QString> partsSeen;
    // The folder is stored in its resolved form whichever spelling was given, so journals from the
    // four runs can be recognised as belonging together.
    for (const QString &path : batchJournals(fotos)) {
        JournalHeader header;
        QVERIFY(readJournalHeader(path, header));
        partsSeen.insert(header.part);
        QCOMPARE(header.canonicalFolder, fotos);
        QCOMPARE(header.host, QSysInfo::machineHostName());
    }
    QCOMPARE(partsSeen, QSet<QString>({"1/4", "2/4", "3/4", "4/4"}));

    // A part of another split says it does not agree with them.
    const Result other = runBatch({"--carpeta", fotos, "--parte", "1/3", "--simular"});
    QVERIFY2(other.err.contains(QStringLiteral("Aviso: la carpeta ya tiene el diario de la parte ")) &&
                 other.err.contains(QStringLiteral("esta es la parte 1/3")),
             qPrintable(other.err));
    const Result same = runBatch({"--carpeta", fotos, "--parte", "1/4", "--simular"});
    QVERIFY2(!same.err.contains(QStringLiteral("Aviso")), qPrintable(same.err));
}

namespace {

// "name → new name" of each line of a plan or a run.
QMap<QString, QString> namesGiven(const QString &output)
{
    // Keyed by the old name, so outputs compare equal even when photos finished in another order.
    QMap<QString, QString> names;
    // The optional counter in brackets lets one pattern read both the lines of a plan and the
    // progress lines of a run. The old name may hold no spaces; the new one may, and ends at the
    // first .jpg. Lines without an arrow, such as the summary, do not match.
    const QRegularExpression line(QStringLiteral("^(?:\\[\\d+/\\d+\\] )?(\\S+\\.jpg) → (.+?\\.jpg)"),
                                  QRegularExpression::MultilineOption);
    auto it = line.globalMatch(output);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        names.insert(match.captured(1), match.captured(2));
    }
    return names;
}

} // namespace

void BatchCommandTest::namesFollowTheListingWhateverTheThreads()
{
    // Twenty photos at one place (the first ones the largest, so that later
    // ones finish first on many threads) and a few elsewhere.
    QTemporaryDir dir;
    const QString original = dir.filePath("original");
    QVERIFY(QDir().mkpath(original));
    for (int i = 0; i < 24; ++i) {
        // Every sixth photo, that is 5, 11, 17 and 23, lies elsewhere, which leaves 20 at the
        // common place.
        const bool here = i % 6 != 5;
        QVERIFY(photoWithGps(original + QStringLiteral("/f%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
                             here ? -33.45 : -33.46 - i * 0.001, -70.66,
                             i < 4 ? QSize(1600, 1200) : QSize(64, 48)));
    }
    // Each run gets a fresh copy because it renames and stamps its photos; a second run on the
    // same folder would find them already processed.
    const auto copyOf = [&](const QString &name) {
        const QString copy = dir.filePath(name);
        QDir().mkpath(copy);
        for (const QString &file : QDir(original).entryList(QDir::Files))
            QFile::copy(original + QLatin1Char('/') + file, copy + QLatin1Char('/') + file);
        return copy;
    };

    const Result plan = runBatch({"--carpeta", original, "--simular"});
    QCOMPARE(plan.exitCode, 0);
    const QMap<QString, QString> planned = namesGiven(plan.out);
    QCOMPARE(planned.size(), 24);
    QCOMPARE(planned.value("f00.jpg"), QStringLiteral("19H 345713 6297592.jpg"));
    QCOMPARE(planned.value("f01.jpg"), QStringLiteral("19H 345713 6297592 (1).jpg"));
    // Before f22 come 22 photos, of which f05, f11 and f17 lie elsewhere. That leaves 19 at this
    // place, so f00 has the plain name and f22 ends in (19).
    QCOMPARE(planned.value("f22.jpg"), QStringLiteral("19H 345713 6297592 (19).jpg"));
    for (const char *threads : {"1", "16"}) {
        const QString folder = copyOf(QStringLiteral("j%1").arg(threads));
        const Result run = runBatch({"--carpeta", folder, "-j", threads, "--sin-respaldo"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The plan speaks on standard output and the run on standard error, but old and new names
        // must pair up exactly, with 1 thread as with 16.
        QCOMPARE(namesGiven(run.err), planned);
    }
}

void BatchCommandTest::partsSayWhatNoPartTakes()
{
    // A photo renamed after its position but never stamped (an interrupted
    // run) is in no part: every part says so.
    QTemporaryDir dir;
    // The name has the form the command gives to processed photos, but the file carries no stamp.
    // The other photo has an ordinary name and belongs to one of the parts.
    QVERIFY(photoWithGps(dir.filePath("19H 346643 6297607.jpg"), -33.45, -70.65));
    QVERIFY(photoWithGps(dir.filePath("a.jpg"), -33.46, -70.66));
    for (const QString &part : {QStringLiteral("1/2"), QStringLiteral("2/2")}) {
        const Result result = runBatch({"--carpeta", dir.path(), "--parte", part, "--simular"});
        QVERIFY2(result.err.contains(
                     QStringLiteral("Con --parte se omiten 1 archivos ya nombrados por su posición")),
                 qPrintable(result.err));
    }
    // Without a split there are no parts to leave the file out, so the warning must not appear.
    const Result whole = runBatch({"--carpeta", dir.path(), "--simular"});
    QVERIFY(!whole.err.contains(QStringLiteral("--parte")));
}

// A camera 37 s slow set to UTC-4, two GPX files of one walk: the photo on
// the track gets its name, the one before it is left as it was; the dry run
// says the same.
void BatchCommandTest::trackPlacesPhotosByTheirTime()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("fotos");
    QVERIFY(QDir().mkpath(folder));
    // Midday in the camera's zone does not matter here: the tracks are in UTC, and the camera
    // times below are four hours behind it.
    const QDateTime start(QDate(2024, 5, 1), QTime(14, 0), Qt::UTC);
    const QString first = dir.filePath("a.gpx");
    const QString second = dir.filePath("b.gpx");
    QVERIFY(testtracks::writeFile(
        first, testtracks::gpx11(testtracks::straightTrack(start, 4, 10, -33.45, -70.66, 0.0001, 0.0))));
    // The first file has fixes from 14:00:00 to 14:00:30, ten seconds apart, and this one goes on
    // at 14:00:40. Its first latitude, -33.4496, is four steps of 0.0001 from the start, so
    // together they form one even walk.
    QVERIFY(testtracks::writeFile(second, testtracks::gpx11(testtracks::straightTrack(
                                              start.addSecs(40), 4, 10, -33.4496, -70.66, 0.0001, 0.0))));
    QVERIFY(testphotos::writePhoto(folder + "/en.jpg"));
    QVERIFY(testphotos::writeTags(folder + "/en.jpg", testphotos::cameraTags("2024:05:01 09:59:58")));
    QVERIFY(testphotos::writePhoto(folder + "/antes.jpg"));
    // 09:59:00 becomes 13:59:37 in UTC once the 37 seconds are added, 23 seconds before the first
    // fix, so this photo has no place on the track.
    QVERIFY(testphotos::writeTags(folder + "/antes.jpg", testphotos::cameraTags("2024:05:01 09:59:00")));
    const QStringList arguments{"--carpeta",     folder,      "--track",   first, "--track", second,
                                "--zona-camara", "UTC-04:00", "--desfase", "37",  "-j",      "1"};
    const auto before = fileHashes(folder);

    const Result dry = runBatch(arguments + QStringList{"--simular"});
    QCOMPARE(fileHashes(folder), before);
    QVERIFY2(dry.out.contains(QStringLiteral("track GPS)")), qPrintable(dry.out));
    QVERIFY2(dry.out.contains(QStringLiteral("antes.jpg: se omitiría (sin posición): Foto fuera del track")),
             qPrintable(dry.out));

    const Result real = runBatch(arguments + QStringList{"--json"});
    const QStringList names = jpgNames(folder);
    QCOMPARE(names.size(), 2);
    QVERIFY2(names.contains("antes.jpg"), qPrintable(names.join(", ")));
    // Of the two names, the one that is not antes.jpg is the placed photo; its full name is not
    // needed for the checks that follow.
    const QString placed = names.at(names.indexOf("antes.jpg") == 0 ? 1 : 0);
    QVERIFY2(placed.startsWith("19H "), qPrintable(placed));
    QCOMPARE(fileHashes(folder).value("antes.jpg"), before.value("antes.jpg"));
    // 09:59:58 at UTC-4, 37 s slow: 14:00:35, between the last fix of one
    // file and the first of the other.
    QCOMPARE(testphotos::readTag(folder + "/" + placed, "Exif.GPSInfo.GPSTimeStamp").value_or(QString()),
             QStringLiteral("14/1 0/1 35/1"));
    QCOMPARE(testphotos::readTag(folder + "/" + placed, "Exif.GPSInfo.GPSMapDatum").value_or(QString()),
             QStringLiteral("WGS-84"));
    QCOMPARE(lastJson(real.out).value("done").toInt(), 1);
}

void BatchCommandTest::undoPreviewedThenDone()
{
    QTemporaryDir dir;
    for (const char *name : {"a.jpg", "b.jpg"})
        QVERIFY(photoWithGps(dir.filePath(QString::fromLatin1(name)), -33.45, -70.66));
    // Taken before the batch, this is the state that the undo must bring back byte for byte.
    const auto original = fileHashes(dir.path());
    const Result batch = runBatch({"--carpeta", dir.path(), "--json"});
    QCOMPARE(batch.exitCode, 0);
    const QString journal = lastJson(batch.out).value("journal").toString();
    QVERIFY(QFileInfo(journal).isFile());

    const auto processed = fileHashes(dir.path());
    // The journals are listed separately because the hashes leave their folder out, and a preview
    // may not add one there either.
    const QStringList journals = QDir(dir.filePath(".cartofolio")).entryList(QDir::Files);
    const Result preview = runBatch({"--deshacer", journal, "--simular"});
    QCOMPARE(preview.exitCode, 0);
    QVERIFY(!preview.out.isEmpty());
    QCOMPARE(fileHashes(dir.path()), processed);
    QCOMPARE(QDir(dir.filePath(".cartofolio")).entryList(QDir::Files), journals);

    const Result undo = runBatch({"--deshacer", journal, "--json"});
    QVERIFY2(undo.exitCode == 0, qPrintable(undo.err));
    QCOMPARE(lastJson(undo.out).value("restored").toInt(), 2);
    // Equal hashes mean that names and content are back and that the backup files are gone.
    QCOMPARE(fileHashes(dir.path()), original);
    // An empty folder would not show in the hashes, so its removal is checked by itself.
    QVERIFY(!QDir(dir.filePath("Backup")).exists());

    const Result missing = runBatch({"--deshacer", dir.filePath("no-existe.jsonl")});
    // A journal that cannot be found is a mistake in the command line, unlike an undo that leaves
    // a photo alone, which gives 1.
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(missing.err.startsWith(QStringLiteral("cartofolio-batch: --deshacer: ")));
}

// Exports the log of a batch, checks that a second run refuses to replace the file, then lets it
// do so. The target lies outside the photo folder, so it does not disturb the hashes.
void BatchCommandTest::exportsTheRunsPhotoLog()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(photoWithGps(dir.filePath("a.jpg"), -33.45, -70.66));
    QVERIFY(photoWithGps(dir.filePath("b.jpg"), -33.46, -70.67));
    const QString target = elsewhere.filePath("fotos.gpkg");
    Result result = runBatch({"--carpeta", dir.path(), "--exif", "--exportar", target});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("Registro de fotos: ")), qPrintable(result.err));

    // The file is opened in this process, where GDAL knows no formats until its drivers are
    // registered.
    registerGdalDriversOnce();
    {
        // Held in a block of its own so that the dataset is closed before later runs read or
        // replace the file. The layer belongs to the dataset and must not be used after it.
        std::unique_ptr<GDALDataset> dataset(
            GDALDataset::Open(QFile::encodeName(target).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        QVERIFY(dataset);
        OGRLayer *layer = dataset->GetLayerByName("registro_fotos");
        QVERIFY(layer);
        QCOMPARE(layer->GetFeatureCount(), GIntBig(2));
        // The caller owns a feature it gets from GetNextFeature, so it needs its own pointer.
        // Being declared later, it is released before the dataset.
        std::unique_ptr<OGRFeature> first(layer->GetNextFeature());
        QCOMPARE(QString::fromUtf8(first->GetFieldAsString("original")), QStringLiteral("a.jpg"));
        // One field keeps the name before the run and the other the name after it, which must be a
        // file now in the folder.
        QVERIFY(jpgNames(dir.path()).contains(QString::fromUtf8(first->GetFieldAsString("archivo"))));
    }

    // A second run may not replace it unasked, and then runs no batch.
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // A fresh photo gives the refused run something to do. Without it, unchanged hashes would not
    // show that the batch was held back.
    QVERIFY(photoWithGps(dir.filePath("c.jpg"), -33.47, -70.68));
    const auto photos = fileHashes(dir.path());
    result = runBatch({"--carpeta", dir.path(), "--exif", "--exportar", target});
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.err.contains(QStringLiteral("--sobrescribir")));
    QCOMPARE(fileHashes(dir.path()), photos);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();

    result = runBatch({"--carpeta", dir.path(), "--exif", "--exportar", target, "--sobrescribir"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() != before);
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(QFile::encodeName(target).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    QVERIFY(dataset);
    // At least c.jpg, which this run processed, must be in the new log; the count is left open for
    // the photos processed earlier.
    QVERIFY(dataset->GetLayer(0)->GetFeatureCount() >= 1);
}

void BatchCommandTest::exportsPhotosAsTheyAre()
{
    QTemporaryDir dir;
    QVERIFY(photoWithGps(dir.filePath("a.jpg"), -33.45, -70.66));
    QVERIFY(testphotos::writePhoto(dir.filePath("sin-gps.jpg")));
    // Listed as a photo, refused by the metadata reader.
    QVERIFY(writeText(dir.filePath("notas.jpg"), "no es una imagen"));
    // Taken before the export, so the table it writes into the same folder has to be removed from
    // the later map.
    const auto before = fileHashes(dir.path());
    const QString table = dir.filePath("tabla.csv");
    const Result result = runBatch({"--carpeta", dir.path(), "--solo-exportar", "--exportar", table});
    // Two of the three files cannot be placed, yet the export succeeds; they are named on standard
    // error instead.
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(result.err.contains(QStringLiteral("sin-gps.jpg")));
    QVERIFY(result.err.contains(QStringLiteral("notas.jpg")));
    // No batch was run, so there must be no journal folder.
    QVERIFY(!QFileInfo::exists(dir.filePath(".cartofolio")));
    QMap<QString, QByteArray> after = fileHashes(dir.path());
    after.remove(QStringLiteral("tabla.csv"));
    QCOMPARE(after, before);

    // The exported table is read with the library's own table reader, which shows that its columns
    // keep to that format. The photo without GPS and the file that is no image have no row.
    const TxtDataMap rows = loadTxtData(table, nullptr);
    QCOMPARE(rows.keys(), QStringList{"a.jpg"});
    QCOMPARE(rows.value("a.jpg").zone, 19);
    QCOMPARE(rows.value("a.jpg").zoneLetter, 'H');

    // A photo a batch stamped says so by its mark.
    QVERIFY(photoWithGps(dir.filePath("b.jpg"), -33.46, -70.67));
    // The code is 3 because those two files still have no position. The names are kept so that the
    // states can be looked up under a.jpg and b.jpg.
    QCOMPARE(runBatch({"--carpeta", dir.path(), "--no-renombrar", "--sin-respaldo"}).exitCode, 3);
    const QString layer = dir.filePath("fotos.geojson");
    QVERIFY(runBatch({"--carpeta", dir.path(), "--solo-exportar", "--exportar", layer}).exitCode == 0);
    registerGdalDriversOnce();
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(QFile::encodeName(layer).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    QVERIFY(dataset);
    QMap<QString, QString> states;
    for (auto &feature : *dataset->GetLayer(0))
        states.insert(QString::fromUtf8(feature->GetFieldAsString("archivo")),
                      QString::fromUtf8(feature->GetFieldAsString("estado")));
    QCOMPARE(states.value("a.jpg"), QStringLiteral("procesada"));
    QCOMPARE(states.value("b.jpg"), QStringLiteral("procesada"));
}

void BatchCommandTest::terrainModelGivesMissingAltitudes()
{
    QTemporaryDir dir;
    // Heights on a plane: bilinear interpolation is exact.
    testterrain::Grid grid = testterrain::santiagoPlane();
    const QString model = dir.filePath("valle.tif");
    QString error;
    QVERIFY2(testterrain::writeGeoTiff(model, grid, &error), qPrintable(error));

    const QString folder = dir.filePath("fotos");
    QVERIFY(QDir().mkpath(folder));
    // The pair comes back as longitude and latitude, while photoWithGps takes latitude first,
    // hence the changed order in the calls below.
    const auto [lon, lat] = testterrain::cellCentre(grid, 12.0, 4.0);
    QVERIFY(photoWithGps(folder + "/sin.jpg", lat, lon));
    QVERIFY(photoWithGps(folder + "/con.jpg", lat, lon));
    QVERIFY(testphotos::writeTags(folder + "/con.jpg", {{"Exif.GPSInfo.GPSAltitude", "812/1", {}}}));
    // A profile saved by the window with the option on names no model.
    ProcessingOptions profile = defaultProcessingOptions();
    profile.altitudeFromTerrainModel = true;
    // Keeping the names lets the test find the photos again under the paths it wrote them to.
    profile.renamePhotos = false;
    const QString profilePath = dir.filePath("perfil.json");
    QVERIFY(writeProfileFile(profilePath, profile));

    // Gives NAN when the tag is missing or its denominator is zero. Comparisons with NAN are
    // false, so a missing altitude cannot slip through the checks on values below.
    const auto altitude = [](const QString &path) {
        const QList<QPair<qint64, qint64>> parts =
            testphotos::readRationals(path, QStringLiteral("Exif.GPSInfo.GPSAltitude"));
        return parts.size() == 1 && parts[0].second != 0 ? double(parts[0].first) / double(parts[0].second)
                                                         : NAN;
    };

    // Without the model, as the flag turns the profile's option off.
    QTemporaryDir plain;
    // Copied before the main run, which writes an altitude into the original.
    QVERIFY(QFile::copy(folder + "/sin.jpg", plain.filePath("sin.jpg")));
    // The same kind of profile without a model stops a run with code 2; this switch turns the
    // option off, so the run succeeds and the photo stays without an altitude.
    const Result without =
        runBatch({"--carpeta", plain.path(), "--perfil", profilePath, "--sin-modelo-elevacion", "--json"});
    QCOMPARE(without.exitCode, 0);
    QVERIFY(std::isnan(altitude(plain.filePath("sin.jpg"))));

    const Result run = runBatch({"--carpeta", folder, "--perfil", profilePath, "--modelo-elevacion", model,
                                 "--json", "--registro", dir.filePath("registro.txt")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(lastJson(run.out).value("done").toInt(), 2);
    // Half a metre leaves room for the rounding of the stored coordinates and of the altitude
    // itself.
    QVERIFY(std::abs(altitude(folder + "/sin.jpg") - grid.value(lon, lat)) < 0.5);
    // The photo's own altitude wins over the model.
    QCOMPARE(altitude(folder + "/con.jpg"), 812.0);
    // The log must name the model file, so that a reader can tell where the added altitudes came
    // from.
    QFile log(dir.filePath("registro.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(
        QString::fromUtf8(log.readAll())
            .contains(QStringLiteral("Altitud desde el modelo local cuando la foto no la tiene: ") + model));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the code moc
// generates for it has to be included here, after the class.
QTEST_MAIN(BatchCommandTest)
#include "BatchCommandTest.moc"
