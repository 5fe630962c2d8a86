#include "TestFiles.h"
#include "TestPhotos.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

struct Result
{
    int exitCode = -1;
    QString err;
};

Result runBatch(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(CARTOFOLIO_BATCH), arguments);
    Result result;
    if (!process.waitForFinished(60000))
        process.kill();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString pdfText(const QString &pdf, int page = 0)
{
    QStringList arguments;
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    QProcess process;
    process.start(QStringLiteral("pdftotext"), arguments << pdf << QStringLiteral("-"));
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pdfPages(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    process.waitForFinished(30000);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                          .match(QString::fromUtf8(process.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class AnnexCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("pdftotext or pdfinfo missing (poppler-utils): the annex is not read back");
    }

    // A batch from a coordinate table with a "descripcion" column, then its
    // annex from the batch's journal: renamed photos with their notes, the
    // photo the table does not place listed at the end.
    void annexOfABatch()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("fotos"));
        QDir().mkpath(folder);
        for (const char *name : {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"})
            QVERIFY(testphotos::writePhoto(QDir(folder).filePath(QLatin1String(name)), QSize(320, 240)));
        // Turned by its tag: stamped without recompressing, it must stay so
        // with the table's new EXIF, and stand upright in the annex.
        QVERIFY(testphotos::writeTags(QDir(folder).filePath(QStringLiteral("IMG_0001.jpg")),
                                      {{QStringLiteral("Exif.Image.Orientation"), QStringLiteral("6"), {}}}));
        const QString table = dir.filePath(QStringLiteral("tabla.csv"));
        QVERIFY(testfiles::writeBytes(
            table, "nombre;zona;letra;easting;northing;orientacion;fecha_hora;altitud;descripcion\n"
                   "IMG_0001.jpg;19;H;344569;6297345;90;2024-05-02 10:00:00;560;Pozo PM-1, vista al este\n"
                   "IMG_0002.jpg;19;H;344700;6297400;180;2024-05-01 09:00:00;565;Acceso norte\n"));
        const QString pdf = dir.filePath(QStringLiteral("anexo.pdf"));
        const Result result = runBatch({QStringLiteral("--carpeta"), folder, QStringLiteral("--tabla"), table,
                                        QStringLiteral("--anexo"), pdf, QStringLiteral("--proyecto"),
                                        QStringLiteral("Línea base"), QStringLiteral("--autor"),
                                        QStringLiteral("Equipo de terreno")});
        // One photo had no position: left untouched.
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.err.contains(QStringLiteral("Anexo fotográfico: ")), qPrintable(result.err));
        // Cover, map, one page of two photos, the unplaced one.
        QCOMPARE(pdfPages(pdf), 4);
        const QString cover = pdfText(pdf, 1);
        QVERIFY(cover.contains(QStringLiteral("Línea base")));
        QVERIFY(cover.contains(QStringLiteral("Equipo de terreno")));
        QVERIFY(cover.contains(QStringLiteral("Número de fotos: 3")));
        const QString photos = pdfText(pdf, 3);
        // By capture date: IMG_0002's row is the earlier one.
        const int first = int(photos.indexOf(QStringLiteral("Nota: Acceso norte")));
        const int second = int(photos.indexOf(QStringLiteral("Nota: Pozo PM-1, vista al este")));
        QVERIFY2(first >= 0 && second > first, qPrintable(photos));
        QVERIFY(photos.contains(QStringLiteral("UTM 19H E 344569 N 6297345")));
        QVERIFY(photos.contains(QStringLiteral("Altitud: 560 m")));
        // The names the batch gave them.
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*19H*.jpg")}, QDir::Files))
            QVERIFY(photos.contains(name));
        QVERIFY(pdfText(pdf, 4).contains(QStringLiteral("IMG_0003.jpg")));

        const QStringList turned = QDir(folder).entryList({QStringLiteral("*344569*.jpg")}, QDir::Files);
        QCOMPARE(turned.size(), 1);
        QCOMPARE(testphotos::readTag(QDir(folder).filePath(turned.first()),
                                     QStringLiteral("Exif.Image.Orientation"))
                     .value_or(QString()),
                 QStringLiteral("6"));
        if (!QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty()) {
            QProcess images;
            images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
            images.waitForFinished(30000);
            // By date IMG_0002 comes first; IMG_0001, second, stands upright.
            const QStringList lines = QString::fromUtf8(images.readAllStandardOutput()).split('\n');
            QVERIFY(lines.size() >= 4);
            const QStringList second = lines[3].split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QVERIFY2(second.size() > 4 && second[3].toInt() < second[4].toInt(), qPrintable(lines[3]));
        }
    }

    // From a folder as it is: photos with GPS, no batch; the options of the
    // annex as given.
    void annexOfAFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("fotos"));
        QDir().mkpath(folder);
        for (int i = 1; i <= 5; ++i) {
            const QString path = QDir(folder).filePath(QStringLiteral("F%1.jpg").arg(i));
            QVERIFY(testphotos::writePhoto(path, QSize(200, 150)));
            QVERIFY(testphotos::writeTags(path, testphotos::cameraTags() +
                                                    testphotos::gpsTags(-33.44 - i * 0.001, -70.66)));
        }
        const QString before = testfiles::fileBytes(QDir(folder).filePath(QStringLiteral("F1.jpg"))).toHex();
        const QString pdf = dir.filePath(QStringLiteral("anexo.pdf"));
        const Result result = runBatch(
            {QStringLiteral("--carpeta"), folder, QStringLiteral("--solo-exportar"),
             QStringLiteral("--anexo"), pdf, QStringLiteral("--fotos-por-pagina"), QStringLiteral("4"),
             QStringLiteral("--titulo"), QStringLiteral("Registro fotográfico"), QStringLiteral("--latlon"),
             QStringLiteral("--papel"), QStringLiteral("carta"), QStringLiteral("--apaisado")});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(pdfPages(pdf), 2 + 2);
        QVERIFY(pdfText(pdf, 1).contains(QStringLiteral("Registro fotográfico")));
        QVERIFY(pdfText(pdf, 3).contains(QStringLiteral("Lat. -33.441000°")));
        // Letter, landscape: 792 × 612 points.
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        info.waitForFinished();
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("792 x 612 pts")));
        // The photos themselves are left as they were.
        QCOMPARE(testfiles::fileBytes(QDir(folder).filePath(QStringLiteral("F1.jpg"))).toHex(), before);

        // An existing annex is kept unless --sobrescribir.
        const Result kept = runBatch({QStringLiteral("--carpeta"), folder, QStringLiteral("--solo-exportar"),
                                      QStringLiteral("--anexo"), pdf});
        QCOMPARE(kept.exitCode, 2);
        QVERIFY(kept.err.contains(QStringLiteral("--sobrescribir")));
        QCOMPARE(runBatch({QStringLiteral("--carpeta"), folder, QStringLiteral("--solo-exportar"),
                           QStringLiteral("--anexo"), pdf, QStringLiteral("--sobrescribir")})
                     .exitCode,
                 0);
    }

    void refusedOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addRow("three a page") << QStringList{"--anexo", "a.pdf", "--fotos-por-pagina", "3"}
                                      << "--fotos-por-pagina: se espera 1, 2, 4 o 6";
        QTest::addRow("72 dpi") << QStringList{"--anexo", "a.pdf", "--ppp", "72"}
                                << "--ppp: se espera 150 o 300";
        QTest::addRow("paper") << QStringList{"--anexo", "a.pdf", "--papel", "a3"}
                               << "--papel: se espera a4 o carta";
        QTest::addRow("order") << QStringList{"--anexo", "a.pdf", "--orden", "tamaño"}
                               << "--orden: se espera fecha o nombre";
        QTest::addRow("basemap scheme")
            << QStringList{"--anexo", "a.pdf", "--mapa-base", "file:///t/{z}/{x}/{y}.png"} << "--mapa-base: ";
        QTest::addRow("basemap raster") << QStringList{"--anexo", "a.pdf", "--mapa-base", "no-existe.tif"}
                                        << "--mapa-base: no existe el ráster";
        QTest::addRow("basemap alone") << QStringList{"--mapa-base", "osm"} << "van con --anexo";
        QTest::addRow("title alone") << QStringList{"--titulo", "Anexo"} << "van con --anexo";
        QTest::addRow("dry run") << QStringList{"--anexo", "a.pdf", "--simular"} << "no se combina con";
        QTest::addRow("no folder for it")
            << QStringList{"--anexo", "no/existe/a.pdf"} << "no existe la carpeta";
    }

    // Ctrl-C while the annex waits for its basemap's tiles (from a service
    // that never answers): it stops at once, with nothing left behind.
    void interruptLeavesNothing()
    {
        QTemporaryDir dir;
        for (const char *name : {"a.jpg", "b.jpg"})
            QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QLatin1String(name))));
        const QStringList before =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QTcpServer silent; // connections wait in its backlog, unanswered
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        process.setProcessEnvironment(env);
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(CARTOFOLIO_BATCH),
                      {QStringLiteral("--carpeta"), dir.path(), QStringLiteral("--solo-exportar"),
                       QStringLiteral("--anexo"), dir.filePath(QStringLiteral("anexo.pdf")),
                       QStringLiteral("--mapa-base"),
                       QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(silent.serverPort())});
        QByteArray err;
        while (!err.contains("Creando el anexo") && process.waitForReadyRead(10000))
            err += process.readAllStandardError();
        QVERIFY2(err.contains("Creando el anexo"), err.constData());
        QTest::qWait(300); // the map page is being drawn
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(10000));
        err += process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        QVERIFY2(err.contains("Interrumpido"), err.constData());
        QDir(dir.filePath(QStringLiteral("cache"))).removeRecursively();
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    // Refused before anything is read or written.
    void refusedOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("a.jpg"))));
        const QString before = testfiles::fileBytes(dir.filePath(QStringLiteral("a.jpg"))).toHex();
        QStringList args{QStringLiteral("--carpeta"), dir.path()};
        for (const QString &argument : arguments)
            args << (argument.endsWith(QLatin1String(".pdf")) ? dir.filePath(argument) : argument);
        const Result result = runBatch(args);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QCOMPARE(testfiles::fileBytes(dir.filePath(QStringLiteral("a.jpg"))).toHex(), before);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a.pdf"))));
    }
};

QTEST_MAIN(AnnexCommandTest)
#include "AnnexCommandTest.moc"
