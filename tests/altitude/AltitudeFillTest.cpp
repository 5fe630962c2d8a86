/*
 * Runs fillAltitudes on small coordinate tables and compares the file's bytes, the log, the
 * progress calls, the summary and the HTTP requests with what is expected. A test queues canned
 * answers on a local server, writes a table into a temporary folder, calls fill() and then
 * inspects what the job left behind. The server lives for the whole run and is reset before each
 * test, while the folder is made anew each time. Answers have to be queued before the fill, in the
 * order of the rows that will be queried. The terrain model tests go through the same helper but
 * expect the server to receive nothing.
 */
#include "ElevationTestServer.h"
#include "TestFaults.h"
#include "TestTerrain.h"

#include "altitude/AltitudeFill.h"
#include "altitude/ElevationClient.h"
#include "geo/TxtData.h"
#include "geo/Utm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <memory>

#include <unistd.h>

namespace {

const QString google = QStringLiteral("Google Elevation");
const QString openTopoData = QStringLiteral("OpenTopoData");
const QByteArray sampleHeader =
    "nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud\n";
const QString writeOpenError = QStringLiteral("Error: No se pudo abrir el archivo CSV para escribir: ");
const QString commitError = QStringLiteral("Error: No se pudo guardar los cambios en el CSV: ");

// Builds the expected query text with the program's own conversion, so a comparison against it
// checks which row was sent and in what form, not the accuracy of the conversion.
QString locationsFor(int zone, char letter, double easting, double northing)
{
    double latitude = 0.0;
    double longitude = 0.0;
    utmToLatLon(zone, letter, easting, northing, latitude, longitude);
    return elevationLocations(latitude, longitude);
}

// Also serves as a marker: rewritesTable takes this as the last line to mean that nothing was
// saved.
const QString unchanged = QStringLiteral("No se obtuvo ninguna altitud: el archivo CSV no se ha modificado.");

// total counts the lines after the header, blank ones included; without a header it counts every
// line.
QString completion(int updated, int total)
{
    return QStringLiteral("Proceso completado. Se actualizaron %1 de %2 registros.").arg(updated).arg(total);
}

// What one fill left behind, kept together so that a test can check log, progress and summary of
// the same job.
struct Run
{
    AltitudeFillSummary summary;
    QStringList log;
    // Pairs of rows done and rows in total, in the order they were reported.
    QList<QPair<int, int>> progress;
};

} // namespace

class AltitudeFillTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests; init() resets it, or the request counts would include those of earlier
    // tests.
    std::unique_ptr<ElevationTestServer> server;
    std::unique_ptr<QTemporaryDir> dir;

    // Written without the Text flag so that the line ends under test reach the disk unaltered.
    // qFatal stands in for QVERIFY, which returns without a value and so cannot be used in a
    // function that returns a path.
    QString writeTable(const QByteArray &content, const QString &name = QStringLiteral("tabla.csv"))
    {
        const QString path = dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the fixture table");
        return path;
    }

    // The marker keeps a file that cannot be opened from comparing equal to an expected empty
    // table.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    Run fill(const QString &path, const QString &provider = openTopoData, const QString &key = QString(),
             bool overwrite = false, const ElevationEndpoints &endpoints = ElevationEndpoints())
    {
        Run run;
        const ElevationEndpoints used = endpoints.openTopoData.host() == QLatin1String("127.0.0.1")
                                            ? endpoints
                                            : server->endpoints(); // never the public hosts
        run.summary = fillAltitudes(
            path, provider, key, overwrite, [&run](const QString &line) { run.log << line; },
            [&run](int done, int total) {
                run.progress.append({done, total});
            },
            used);
        return run;
    }

    // An entry such as "HTTP 500" becomes a bare status answer, its number read from the sixth
    // character on; anything else is sent as a JSON body.
    void enqueueBodies(const QByteArrayList &responses)
    {
        for (const QByteArray &response : responses) {
            if (response.startsWith("HTTP "))
                server->enqueue(CannedResponse::httpStatus(response.mid(5).toInt()));
            else
                server->enqueue(CannedResponse::json(response));
        }
    }

    // elevation is pasted in as raw JSON, so a case can pass a number, null or a quoted string:
    // otd("null") gives a result whose elevation is null.
    static QByteArray otd(const QByteArray &elevation)
    {
        return R"({"status": "OK", "results": [{"elevation": )" + elevation + "}]}";
    }

private slots:
    void initTestCase()
    {
        // Keeps a proxy configured on the machine from getting between the job and the loopback
        // server.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        server = std::make_unique<ElevationTestServer>();
        QVERIFY(server->isListening());
    }

    // Assigning the new QTemporaryDir destroys the previous one, which removes that test's files.
    void init()
    {
        server->reset();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanupTestCase() { server.reset(); }

    // Each row gives a table, the answers in the order they will be asked for, and the exact bytes
    // expected afterwards. requests shows which rows were queried at all, and lastLine also
    // decides whether a save is expected.
    void rewritesTable_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArrayList>("responses");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("lastLine");

        // The rows have five cells and altitud is the eighth column, so two empty cells are added
        // before the value: "20.5" becomes "20.5;;;812.30". The altitude is rounded to two
        // decimals, 1234.567 to 1234.57.
        QTest::newRow("sample rows padded to eight cells")
            << false << sampleHeader + "IMG_1.jpg;19;H;300010.5;20.5\nIMG_2.jpg;19;H;344846.72;6297700.16\n"
            << QByteArrayList{otd("812.3"), otd("1234.567")}
            << sampleHeader +
                   "IMG_1.jpg;19;H;300010.5;20.5;;;812.30\nIMG_2.jpg;19;H;344846.72;6297700.16;;;1234.57\n"
            << 2 << completion(2, 2);
        // The coordinates keep their commas in the file: only the altitude cell is new, the rest
        // of the row is not reformatted.
        QTest::newRow("decimal commas read, altitude written with a point")
            << false << sampleHeader + "IMG_2.jpg;19;H;344846,72;6297700,16\n"
            << QByteArrayList{otd("796.5")} << sampleHeader + "IMG_2.jpg;19;H;344846,72;6297700,16;;;796.50\n"
            << 1 << completion(1, 1);
        // The new column is the sixth, so A gets its value straight after the northing. B has no
        // zone letter: it is not queried and stays at five cells, yet it counts in the total,
        // hence 1 of 2.
        QTest::newRow("header without altitud gains it")
            << false
            << QByteArray("nombre;zona;letra;easting;northing\nA.jpg;19;H;300001;2\nB.jpg;19;;300001;2\n")
            << QByteArrayList{otd("5")}
            << QByteArray("nombre;zona;letra;easting;northing;altitud\nA.jpg;19;H;300001;2;5.00\nB.jpg;19;;"
                          "300001;2\n")
            << 1 << completion(1, 2);
        // Without a header every row is a photo's, and its altitude goes
        // where the table reader takes it from: the eighth cell.
        QTest::newRow("no header: every row queried, altitude in the eighth cell")
            << false << QByteArray("A.jpg;19;H;300001;2\nB.jpg;19;H;300003;4;;;7\nC.jpg;19;H;300003;4;;;\n")
            << QByteArrayList{otd("12"), otd("13")}
            << QByteArray(
                   "A.jpg;19;H;300001;2;;;12.00\nB.jpg;19;H;300003;4;;;7\nC.jpg;19;H;300003;4;;;13.00\n")
            << 2 << completion(2, 3);
        // ALTITUD is the sixth column here. A already has seven cells, so the empty sixth is
        // filled and 2024 stays behind it; B has five and simply gains one.
        QTest::newRow("altitud found ignoring case, later cells kept")
            << false
            << QByteArray("nombre;z;l;e;zona;ALTITUD;fecha\nA.jpg;19;H;300001;2;;2024\nB.jpg;19;H;300001;2\n")
            << QByteArrayList{otd("1"), otd("2")}
            << QByteArray("nombre;z;l;e;zona;ALTITUD;fecha\nA.jpg;19;H;300001;2;1.00;2024\nB.jpg;19;H;300001;"
                          "2;2.00\n")
            << 2 << completion(2, 2);
        // " altitud" with its leading blank is not a match, so a seventh column is added and the x
        // under the other one survives.
        QTest::newRow("header cell with blanks is not altitud")
            << false << QByteArray("nombre;z;l;easting;n; altitud\nA.jpg;19;H;300001;2;x\n")
            << QByteArrayList{otd("3")}
            << QByteArray("nombre;z;l;easting;n; altitud;altitud\nA.jpg;19;H;300001;2;x;3.00\n") << 1
            << completion(1, 1);
        // Four lines follow the header: an empty one, the photo, one of three blanks and another
        // empty one. All count in the total, only the photo is queried, and 9.999 rounds up to
        // 10.00.
        QTest::newRow("blank lines kept")
            << false << sampleHeader + "\nA.jpg;19;H;300001;2\n   \n\n"
            << QByteArrayList{otd("9.999")} << sampleHeader + "\nA.jpg;19;H;300001;2;;;10.00\n   \n\n"
            << 1 << completion(1, 4);
        // A cell of blanks counts as having no altitude, while 0 is a real one: sea level must not
        // be taken for a gap.
        QTest::newRow("overwrite off: blank cell queried, zero kept")
            << false << sampleHeader + "A.jpg;19;H;300001;2;;;   \nB.jpg;19;H;300001;2;;;0\n"
            << QByteArrayList{otd("3")}
            << sampleHeader + "A.jpg;19;H;300001;2;;;3.00\nB.jpg;19;H;300001;2;;;0\n"
            << 1 << completion(1, 2);
        // The same zero that is kept with overwrite off is replaced here, by a negative altitude
        // with its sign.
        QTest::newRow("overwrite on replaces")
            << true << sampleHeader + "B.jpg;19;H;300001;2;;;0\n"
            << QByteArrayList{otd("-4.5")} << sampleHeader + "B.jpg;19;H;300001;2;;;-4.50\n"
            << 1 << completion(1, 1);
        // Overwrite is on, yet B keeps its 55: an old altitude is given up only for a new one. A
        // number in quotes does not count as an elevation either.
        QTest::newRow("no elevation in the answers: rows left as they were")
            << true << sampleHeader + "A.jpg;19;H;300001;2\nB.jpg;19;H;300001;2;;;55\nC.jpg;19;H;300001;2\n"
            << QByteArrayList{otd("null"), otd("\"812\""), R"({"status": "OK", "results": []})"}
            << sampleHeader + "A.jpg;19;H;300001;2\nB.jpg;19;H;300001;2;;;55\nC.jpg;19;H;300001;2\n"
            << 3 << unchanged;
        // Three different failures and three requests: a failed row does not stop the job, and
        // none is asked for a second time.
        QTest::newRow("failures leave their rows")
            << false << sampleHeader + "A.jpg;19;H;300001;2\nB.jpg;19;H;300001;2\nC.jpg;19;H;300001;2\n"
            << QByteArrayList{"HTTP 500", R"({"status": "OK", "results": []})",
                              R"({"status": "INVALID_REQUEST"})"}
            << sampleHeader + "A.jpg;19;H;300001;2\nB.jpg;19;H;300001;2\nC.jpg;19;H;300001;2\n"
            << 3 << unchanged;
        // Each row has something unusable: A no letter, B a zone that is no number, C an easting
        // with both a comma and a point, D a northing of nan. No answer is queued because none may
        // be queried.
        QTest::newRow("bad rows skipped unchanged")
            << true
            << sampleHeader + "A.jpg;x;;300001;2\nB.jpg;x;H;300001;2\nC.jpg;19;H;1,5.0;2\nD.jpg;19;H;1;nan\n"
            << QByteArrayList{}
            << sampleHeader + "A.jpg;x;;300001;2\nB.jpg;x;H;300001;2\nC.jpg;19;H;1,5.0;2\nD.jpg;19;H;1;nan\n"
            << 0 << unchanged;
        // As a Windows spreadsheet writes it.
        QTest::newRow("crlf kept, header gains altitud")
            << false
            << QByteArray(
                   "nombre;zona;letra;easting;northing\r\nA.jpg;19;H;300001;2\r\n\r\nB.jpg;19;H;300003;4\r\n")
            << QByteArrayList{otd("1"), otd("2")}
            << QByteArray(
                   "nombre;zona;letra;easting;northing;altitud\r\nA.jpg;19;H;300001;2;1.00\r\n\r\nB.jpg;19;H;"
                   "300003;4;2.00\r\n")
            << 2 << completion(2, 3);
        // B already has its altitude and no line end; rewriting the row above must not add one to
        // it.
        QTest::newRow("crlf and a missing final newline kept")
            << false
            << QByteArray("nombre;zona;letra;easting;northing;o;f;altitud\r\nA.jpg;19;H;300001;2\r\nB.jpg;19;"
                          "H;300001;2;;;8")
            << QByteArrayList{otd("1")}
            << QByteArray(
                   "nombre;zona;letra;easting;northing;o;f;altitud\r\nA.jpg;19;H;300001;2;;;1.00\r\nB.jpg;19;"
                   "H;300001;2;;;8")
            << 1 << completion(1, 2);
        // Line ends are kept per line and not settled once for the file: CRLF, LF and none stand
        // side by side in this table.
        QTest::newRow("each line keeps its own end")
            << false << sampleHeader + "A.jpg;19;H;300001;2\r\nB.jpg;19;H;300001;2\nC.jpg;19;H;300001;2"
            << QByteArrayList{otd("1"), otd("2"), otd("3")}
            << sampleHeader +
                   "A.jpg;19;H;300001;2;;;1.00\r\nB.jpg;19;H;300001;2;;;2.00\nC.jpg;19;H;300001;2;;;3.00"
            << 3 << completion(3, 3);
        // The byte FF is not valid UTF-8. With no row to query, the file must not pass through a
        // decode and encode that could change it.
        QTest::newRow("untouched lines kept byte for byte")
            << false << sampleHeader + "A.jpg;19;H;300001;2;;;7\r\nB\xFF.jpg;19;H;300001;2;;;8\r\n"
            << QByteArrayList{} << sampleHeader + "A.jpg;19;H;300001;2;;;7\r\nB\xFF.jpg;19;H;300001;2;;;8\r\n"
            << 0 << unchanged;
        // The mark stands before the header's first name and has to be neither lost nor doubled
        // when the table is written back.
        QTest::newRow("utf-8 and a byte order mark kept")
            << false << "\xEF\xBB\xBF" + sampleHeader + "Año ñandú.jpg;19;H;300001;2;;Día\n"
            << QByteArrayList{otd("2")}
            << "\xEF\xBB\xBF" + sampleHeader + "Año ñandú.jpg;19;H;300001;2;;Día;2.00\n"
            << 1 << completion(1, 1);
        QTest::newRow("only a header")
            << false << sampleHeader << QByteArrayList{} << sampleHeader << 0 << unchanged;
        // The missing altitud column is not added on its own: with no altitude obtained, even the
        // header stays as it was.
        QTest::newRow("only a header without altitud")
            << false << QByteArray("nombre;zona;c;d;e") << QByteArrayList{} << QByteArray("nombre;zona;c;d;e")
            << 0 << unchanged;
        // Not a header by the reader's rule: a row like any other.
        QTest::newRow("a first line without nombre is a row")
            << false << QByteArray("a;b;c;d;e") << QByteArrayList{} << QByteArray("a;b;c;d;e") << 0
            << unchanged;
    }

    // Runs each row through OpenTopoData. The bytes, the request count, the log's closing lines
    // and the saved flag are checked together, since a job could get the file right and still
    // report it wrongly.
    void rewritesTable()
    {
        QFETCH(bool, overwrite);
        QFETCH(QByteArray, input);
        QFETCH(QByteArrayList, responses);
        QFETCH(QByteArray, output);
        QFETCH(int, requests);
        QFETCH(QString, lastLine);

        enqueueBodies(responses);
        const QString path = writeTable(input);
        const Run run = fill(path, openTopoData, QString(), overwrite);
        QCOMPARE(readFile(path), output);
        QCOMPARE(server->requests().size(), requests);
        QVERIFY(!run.log.isEmpty());
        QCOMPARE(run.log.last(), lastLine);
        // Nothing learnt, nothing written: the file stays byte for byte.
        if (lastLine == unchanged)
            QVERIFY(!run.log.contains(QStringLiteral("DEBUG: CSV guardado correctamente")));
        else
            QCOMPARE(run.log.value(run.log.size() - 2), QStringLiteral("DEBUG: CSV guardado correctamente"));
        QCOMPARE(run.summary.saved, lastLine != unchanged);
        // No temporary or backup file may remain beside the table.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("tabla.csv")});
    }

    // The fill reads a table as the table reader does and writes it back in
    // the encoding and line ends it came in; the server answers 100 m.
    void keepsEncodingAndLineEnds_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("encodingLine");

        const QString header = QStringLiteral("nombre;zona;letra;easting;northing;orientacion;fecha;altitud");
        const QString row = QStringLiteral("Año ñandú.jpg;30;T;345922,5;4200000");
        const QString filled = row + QStringLiteral(";;;100.00");
        // The first row is the one to fill; B already has 7, so each of these tables costs a
        // single request and shows an untouched row in the same encoding.
        const auto table = [&](const QString &first, const QString &end) {
            return header + end + first + end + QStringLiteral("B.jpg;30;T;345922;4200000;;;7") + end;
        };
        // Latin1 can stand in for Windows-1252 here because the two differ only in bytes 80 to 9F,
        // and the letters of this row lie outside that range.
        const auto encode = [](QStringConverter::Encoding encoding, const QString &text) {
            QStringEncoder encoder(encoding);
            return QByteArray(encoder.encode(text));
        };
        const QString latin = QStringLiteral("Windows-1252");
        for (const char *end : {"\r\n", "\r", "\n"}) {
            const QString e = QString::fromLatin1(end);
            const QByteArray name = e == QLatin1String("\r\n") ? "CRLF"
                                    : e == QLatin1String("\r") ? "CR"
                                                               : "LF";
            QTest::addRow("Windows-1252, %s", name.constData())
                << encode(QStringConverter::Latin1, table(row, e))
                << encode(QStringConverter::Latin1, table(filled, e)) << latin;
            QTest::addRow("UTF-8 with BOM, %s", name.constData())
                << "\xEF\xBB\xBF" + table(row, e).toUtf8() << "\xEF\xBB\xBF" + table(filled, e).toUtf8()
                << QString();
            QTest::addRow("UTF-8, %s", name.constData())
                << table(row, e).toUtf8() << table(filled, e).toUtf8() << QString();
            QTest::addRow("UTF-16LE with BOM, %s", name.constData())
                << "\xFF\xFE" + encode(QStringConverter::Utf16LE, table(row, e))
                << "\xFF\xFE" + encode(QStringConverter::Utf16LE, table(filled, e))
                << QStringLiteral("UTF-16LE con BOM");
        }
        // Without a byte order mark the encoding and the byte order can only be told from the
        // content, and no mark may be added on writing.
        QTest::newRow("UTF-16BE without BOM, CRLF")
            << encode(QStringConverter::Utf16BE, table(row, QStringLiteral("\r\n")))
            << encode(QStringConverter::Utf16BE, table(filled, QStringLiteral("\r\n")))
            << QStringLiteral("UTF-16BE sin BOM");
        // Byte F1 of "Año " is swapped for 80, the euro sign in Windows-1252 and a control code in
        // Latin-1. The table has no B row here and its last line has no end, which has to stay so.
        QTest::newRow("Windows-1252 with a euro sign and no last line end")
            << encode(QStringConverter::Latin1, header + QStringLiteral("\r\n") + row)
                   .replace("\xF1o ", "\x80o ")
            << encode(QStringConverter::Latin1, header + QStringLiteral("\r\n") + filled)
                   .replace("\xF1o ", "\x80o ")
            << latin;
    }

    void keepsEncodingAndLineEnds()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QFETCH(QString, encodingLine);

        const QString path = writeTable(input);
        const Run run = fill(path);
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(readFile(path), output);
        QCOMPARE(run.summary.filled, 1);
        // The log names the encoding only where the case gives one; the UTF-8 cases leave
        // encodingLine empty.
        const QString said =
            QStringLiteral("Tabla de coordenadas leída como ") + encodingLine + QStringLiteral(": ") + path;
        QCOMPARE(run.log.contains(said), !encodingLine.isEmpty());
        // The table reader takes the altitude written from the same row.
        const TxtDataMap data = loadTxtData(path, LogCallback());
        QVERIFY(!data.isEmpty());
        // Reads the finished file back with loadTxtData, so the altitude must be both in the right
        // bytes and in the cell the reader looks at.
        for (auto it = data.cbegin(); it != data.cend(); ++it) {
            if (it.key() == QLatin1String("B.jpg")) {
                QCOMPARE(it.value().altitude, 7.0);
            } else {
                // Only the end of the name is compared, because in the euro case its second letter
                // is no longer ñ.
                QVERIFY2(it.key().endsWith(QStringLiteral("o ñandú.jpg")), qPrintable(it.key()));
                QCOMPARE(it.value().altitude, 100.0);
            }
        }
    }

    // A row the table reader refuses is not queried, and the log says why in
    // the words the reader uses.
    void refusedRowsNotQueried()
    {
        const QByteArray input = sampleHeader + "Z.jpg;61;T;345922;4200000\n"
                                                "I.jpg;30;I;345922;4200000\n"
                                                "E.jpg;30;T;50000;4200000\n"
                                                "N.jpg;30;T;345922;10000001\n"
                                                "A.jpg;30;T;345922;4200000\n";
        const QString path = writeTable(input);
        // The reader goes over the same file first, and its four lines then serve as the expected
        // wording, so the two cannot drift apart without this test noticing.
        QStringList readerLog;
        loadTxtData(path, [&readerLog](const QString &line) { readerLog << line; });
        QCOMPARE(readerLog.size(), 4);

        const Run run = fill(path);
        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 1);
        // Shows that the one request was for A and not for a refused row.
        QCOMPARE(requests[0].queryItems.value(0).second, locationsFor(30, 'T', 345922, 4200000));
        for (const QString &line : readerLog)
            QVERIFY2(run.log.contains(line), qPrintable(line));
        QVERIFY(readerLog.first().startsWith(QStringLiteral("Zona UTM inválida para Z.jpg: 61")));
        QCOMPARE(run.summary.skipped, 4);
        QCOMPARE(readFile(path), QByteArray(input).replace("A.jpg;30;T;345922;4200000",
                                                           "A.jpg;30;T;345922;4200000;;;100.00"));
    }

    // Fixes the whole log, line by line and in order, over one filled row, one with an altitude,
    // one without a letter and one with a bad easting. Adding, dropping or moving a log call in
    // the fill means changing the list here.
    void logsEveryStep()
    {
        const QByteArray body = otd("812.3");
        // One answer is enough: of the four rows only the first gets as far as a request.
        server->enqueue(CannedResponse::json(body));
        const QString path = writeTable(sampleHeader + "IMG_1.jpg;19;H;300010.5;20.5\n"
                                                       " IMG_2.jpg ;19;H;300001;2;;;500\n"
                                                       "IMG_3.jpg;x;;300001;2\n"
                                                       "IMG_4.jpg;19; h ;1.5.0;2\n");
        const Run run = fill(path);

        double latitude = 0.0;
        double longitude = 0.0;
        utmToLatLon(19, 'H', 300010.5, 20.5, latitude, longitude);
        const QString locations = locationsFor(19, 'H', 300010.5, 20.5);
        const QStringList expected{
            QStringLiteral("DEBUG: Abriendo CSV: ") + path,
            QStringLiteral("DEBUG: N° de líneas leídas: 5"),
            QStringLiteral(
                "DEBUG: Header columns: "
                "nombre_de_la_foto.jpg,zona,letra,easting,northing,orientacion,fecha_hora,altitud"),
            QStringLiteral("DEBUG: Índice de columna altitud: 7"),
            QStringLiteral("DEBUG: Procesando línea 1: IMG_1.jpg;19;H;300010.5;20.5"),
            QStringLiteral("DEBUG: Columnas en línea 1: size=5, IMG_1.jpg,19,H,300010.5,20.5"),
            QStringLiteral("DEBUG: Línea 1 tieneAltitud=false"),
            QStringLiteral("DEBUG: Parsed UTM - zone=19, zoneLetter=H, easting=300010.5, northing=20.5"),
            QStringLiteral("DEBUG UTM->LatLon: zone=19H, easting=300010.5, northing=20.5 -> lat=%1, lon=%2")
                .arg(QString::number(latitude, 'f', 8), QString::number(longitude, 'f', 8)),
            QStringLiteral("DEBUG locationsParam: ") + locations,
            QStringLiteral("Consultando altitud para IMG_1.jpg (Coords: %1)").arg(locations),
            QStringLiteral("DEBUG: URL de petición: %1/v1/srtm30m?locations=%2")
                .arg(server->baseUrl().toString(), locations),
            QStringLiteral("DEBUG: Respuesta cruda: ") + QString::fromUtf8(body),
            QStringLiteral("DEBUG: JSON recibido: ") + QString::fromUtf8(body),
            QStringLiteral("Altitud obtenida: 812.30 m"),
            QStringLiteral("DEBUG writing altitude: line 2 -> IMG_1.jpg;19;H;300010.5;20.5;;;812.30"),
            QStringLiteral("DEBUG: Procesando línea 2:  IMG_2.jpg ;19;H;300001;2;;;500"),
            QStringLiteral("DEBUG: Columnas en línea 2: size=8,  IMG_2.jpg ,19,H,300001,2,,,500"),
            QStringLiteral("DEBUG: Línea 2 tieneAltitud=true"),
            QStringLiteral("DEBUG: Omisión línea 2: ya tiene altitud y no se debe sobrescribir."),
            QStringLiteral("DEBUG: Procesando línea 3: IMG_3.jpg;x;;300001;2"),
            QStringLiteral("DEBUG: Columnas en línea 3: size=5, IMG_3.jpg,x,,300001,2"),
            QStringLiteral("DEBUG: Línea 3 tieneAltitud=false"),
            QStringLiteral("DEBUG: Omisión línea 3: letra de zona ausente"),
            QStringLiteral("DEBUG: Procesando línea 4: IMG_4.jpg;19; h ;1.5.0;2"),
            QStringLiteral("DEBUG: Columnas en línea 4: size=5, IMG_4.jpg,19, h ,1.5.0,2"),
            QStringLiteral("DEBUG: Línea 4 tieneAltitud=false"),
            QStringLiteral("Easting inválido para IMG_4.jpg: 1.5.0 (ejemplo de valor aceptado: 345922,5)"),
            QStringLiteral("DEBUG: Escritura CSV, total líneas: 5"),
            QStringLiteral("DEBUG: CSV guardado correctamente"),
            completion(1, 4),
        };
        QCOMPARE(run.log, expected);

        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 1);
        // OpenTopoData is sent the coordinates and nothing else, in contrast to the key that goes
        // along in googleKeyOnEveryRequest.
        QCOMPARE(requests[0].queryItems,
                 (QList<QPair<QString, QString>>{{QStringLiteral("locations"), locations}}));
        // The first call comes before any row, with 0 done; after that skipped rows advance the
        // count just as the filled one does.
        QCOMPARE(run.progress, (QList<QPair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    }

    // Zone, letter and numbers are read without their blanks, but the name is logged with them and
    // the cells go back to the file as they were: the blank after 4000000 is still there before
    // the new cells. The lower-case letter is accepted.
    void untrimmedNameAndLetterInLog()
    {
        const QString path = writeTable(sampleHeader + " IMG 5.jpg ; 19 ; s ; 500000 ; 4000000 \n");
        const Run run = fill(path);
        const QString locations = locationsFor(19, 's', 500000, 4000000);
        QVERIFY(run.log.contains(
            QStringLiteral("DEBUG: Parsed UTM - zone=19, zoneLetter=s, easting=500000, northing=4000000")));
        QVERIFY(run.log.contains(
            QStringLiteral("Consultando altitud para  IMG 5.jpg  (Coords: %1)").arg(locations)));
        QCOMPARE(readFile(path), sampleHeader + " IMG 5.jpg ; 19 ; s ; 500000 ; 4000000 ;;;100.00\n");
    }

    // The two rows have different coordinates so that each request can be matched to its row, in
    // table order.
    void googleKeyOnEveryRequest()
    {
        const QString key = QStringLiteral("AIzaSyJobKey_987");
        // 42.125 is exact in binary, a true tie: the expected 42.13 requires rounding it up, where
        // rounding to even would give 42.12.
        server->setDefaultResponse(CannedResponse::googleElevation(42.125));
        const QString path = writeTable(sampleHeader + "A.jpg;19;H;300001;2\nB.jpg;19;H;300003;4\n");
        const Run run = fill(path, google, key);
        QCOMPARE(readFile(path), sampleHeader + "A.jpg;19;H;300001;2;;;42.13\nB.jpg;19;H;300003;4;;;42.13\n");
        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        const QString locations[] = {locationsFor(19, 'H', 300001, 2), locationsFor(19, 'H', 300003, 4)};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(requests[i].path, QStringLiteral("/maps/api/elevation/json"));
            QCOMPARE(requests[i].queryItems,
                     (QList<QPair<QString, QString>>{{QStringLiteral("locations"), locations[i]},
                                                     {QStringLiteral("key"), key}}));
        }
        // The log contains the request's URL for other providers, so the whole log is searched for
        // the key and not just one line.
        for (const QString &line : run.log)
            QVERIFY2(!line.contains(key), qPrintable(line));
    }

    // The missing key is noticed before the first row: progress stops at 0 of 2, the error appears
    // once instead of once per row, and the header does not gain the altitud column it lacks.
    void missingKeyStopsWithoutWriting()
    {
        const QByteArray input =
            "nombre;zona;letra;easting;northing\nA.jpg;19;H;300001;2\nB.jpg;19;H;300001;2\n";
        const QString path = writeTable(input);
        const Run run = fill(path, google, QString());
        QCOMPARE(readFile(path), input);
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(run.log.last(),
                 QStringLiteral("Error: Se requiere una clave de API para Google Elevation."));
        QCOMPARE(run.log.count(QStringLiteral("Error: Se requiere una clave de API para Google Elevation.")),
                 1);
        QCOMPARE(run.progress, (QList<QPair<int, int>>{{0, 2}}));
    }

    void unreadableTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << QStringLiteral("no-such-table.csv");
        QTest::newRow("a folder") << QStringLiteral("folder.csv");
    }

    // The folder is created for both cases, so the final listing also shows that opening a missing
    // table did not create it.
    void unreadableTable()
    {
        QFETCH(QString, name);
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder.csv")));
        const QString path = dir->filePath(name);
        const Run run = fill(path);
        // The error is the only line: the usual "Abriendo CSV" is not logged when the table cannot
        // be opened.
        QCOMPARE(run.log.size(), 1);
        QVERIFY2(run.log[0].startsWith(QStringLiteral("Error: No se pudo abrir el archivo CSV para leer: ")),
                 qPrintable(run.log[0]));
        // Something has to follow the fixed text, namely the cause.
        QVERIFY(run.log[0].size() >
                QStringLiteral("Error: No se pudo abrir el archivo CSV para leer: ").size());
        QVERIFY(run.progress.isEmpty());
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("folder.csv")});
    }

    // Zero bytes count as zero lines, not as one empty line. The job ends with an error before any
    // progress is reported, and the file stays empty.
    void emptyTable()
    {
        const QString path = writeTable(QByteArray());
        const Run run = fill(path);
        QCOMPARE(run.log, (QStringList{QStringLiteral("DEBUG: Abriendo CSV: ") + path,
                                       QStringLiteral("DEBUG: N° de líneas leídas: 0"),
                                       QStringLiteral("Error: El archivo CSV está vacío.")}));
        QCOMPARE(readFile(path), QByteArray());
        QVERIFY(run.progress.isEmpty());
    }

    // altitud is the fifth column here, the cell the northing is read from. Overwrite is on so
    // that the refusal cannot be put down to the cell being filled already.
    void altitudeColumnAmongPositionRefused()
    {
        // Writing there would replace the northing the altitude came from.
        const QByteArray input = "nombre;zona;letra;easting;altitud\nA.jpg;19;H;300001;2\n";
        const QString path = writeTable(input);
        const Run run = fill(path, openTopoData, QString(), true);
        QCOMPARE(readFile(path), input);
        QVERIFY(server->requests().isEmpty());
        QVERIFY2(run.log.last().startsWith(QStringLiteral("Error: La columna altitud")),
                 qPrintable(run.log.last()));
    }

    void failedSaveLeavesTable()
    {
        // The filled table is longer than any file may grow: its write fails
        // halfway, as on a full disk, even for root.
        const QByteArray input = sampleHeader + "A.jpg;19;H;300001;2\n";
        const QString path = writeTable(input);
        Run run;
        {
            // The filled row grows by the nine characters of ";;;100.00", so two bytes of room let
            // the original through but not the result. The inner block lifts the limit again
            // before the checks run.
            const testfaults::FileSizeLimit limit(input.size() + 2);
            run = fill(path);
        }
        // The altitude had been obtained, so it was the saving that failed and not the query.
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(readFile(path), input);
        // The file and the cause are named.
        QCOMPARE(run.log.last(),
                 commitError + QStringLiteral("No se pudo escribir ") + path +
                     QStringLiteral(": el archivo es demasiado grande para el sistema de archivos"));
        QVERIFY(!run.log.last().contains(QStringLiteral("Unknown error")));
        QVERIFY(!run.log.contains(completion(1, 1)));
        // The half-written file must be gone too, leaving the table alone in the folder.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), 1);
    }

    // Without write permission on the folder no new file can be created in it, so a save that goes
    // through a second file has to fail and leave the table whole.
    void readOnlyFolderLeavesTable()
    {
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        const QByteArray input = sampleHeader + "A.jpg;19;H;300001;2\n";
        const QString path = writeTable(input);
        QFile::Permissions folder = QFile::permissions(dir->path());
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        const Run run = fill(path);
        // Restored before the checks, because a failing one returns at once and the temporary
        // folder could then not be removed.
        QFile::setPermissions(dir->path(), folder);
        QCOMPARE(readFile(path), input);
        // Either message will do: the failure may show on opening the file for writing or on
        // committing it.
        QVERIFY2(run.log.last().startsWith(writeOpenError) || run.log.last().startsWith(commitError),
                 qPrintable(run.log.last()));
    }

    // A save that swaps in a new file would give it default permissions; the table must come out
    // readable and writable by its owner alone, as it went in.
    void keepsFilePermissions()
    {
        const QString path = writeTable(sampleHeader + "A.jpg;19;H;300001;2\n");
        // QFile::permissions reports the current user's rights next to the owner's, so both pairs
        // are needed for the later comparison to hold.
        const QFile::Permissions owner =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        QVERIFY(QFile::setPermissions(path, owner));
        fill(path);
        QCOMPARE(readFile(path), sampleHeader + "A.jpg;19;H;300001;2;;;100.00\n");
        QCOMPARE(QFile::permissions(path), owner);
    }

    // Four ways for a well-formed answer with status OK to carry no usable elevation; all must end
    // the same way.
    void missingElevationReported_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("null") << otd("null");
        QTest::newRow("text") << otd("\"812.3\"");
        QTest::newRow("no elevation member") << QByteArray(R"({"status": "OK", "results": [{}]})");
        QTest::newRow("empty result list") << QByteArray(R"({"status": "OK", "results": []})");
    }

    void missingElevationReported()
    {
        QFETCH(QByteArray, answer);
        // The first row succeeds so that the table is saved, which shows that the second row's gap
        // survives an actual write.
        server->enqueue(CannedResponse::openTopoDataElevation(10));
        server->enqueue(CannedResponse::json(answer));
        const QByteArray input = sampleHeader + "A.jpg;19;H;300001;2\nB.jpg;19;H;300003;4\n";
        const QString path = writeTable(input);
        const Run run = fill(path);
        QCOMPARE(readFile(path), sampleHeader + "A.jpg;19;H;300001;2;;;10.00\nB.jpg;19;H;300003;4\n");
        QVERIFY2(run.log.contains(QStringLiteral("Sin dato de elevación para la línea 2")),
                 qPrintable(run.log.join(QLatin1Char('\n'))));
        // A missing elevation must not turn into a plausible altitude of 0 m.
        QVERIFY(!run.log.contains(QStringLiteral("Altitud obtenida: 0.00 m")));
        QCOMPARE(run.log.count(QStringLiteral("Sin dato de elevación para la línea 1")), 0);
        QCOMPARE(run.log.last(), completion(1, 2));
        QCOMPARE(run.summary.filled, 1);
        QCOMPARE(run.summary.failed, 1);
    }

    // No network at all: every request fails, the table (without a header,
    // as a field user types it) stays byte for byte, and the box says why.
    void noNetworkLeavesTableAndSaysWhy()
    {
        // Listening for a moment lets the system pick a free port, which after the close refuses
        // connections quickly instead of timing out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close(); // nothing listens there now: connections are refused
        // Copied from the server's so that the host stays local and fill() takes these endpoints
        // as given.
        ElevationEndpoints endpoints = server->endpoints();
        endpoints.openTopoData = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        endpoints.pauseMs = 0;
        const QByteArray input = "A.jpg;19;H;344846;6297700\nB.jpg;19;H;344900;6297800;;;\n";
        const QString path = writeTable(input);
        const Run run = fill(path, openTopoData, QString(), false, endpoints);
        QCOMPARE(readFile(path), input);
        QCOMPARE(run.summary.filled, 0);
        QCOMPARE(run.summary.failed, 2);
        QVERIFY(!run.summary.saved);
        const QString text = altitudeFillCompletionText(run.summary);
        // The text counts the rows queried, both of them here, and the cause on the next line
        // comes from the network error.
        QVERIFY2(text.contains(QStringLiteral("ninguna de las 2 filas consultadas devolvió una altitud")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nCausa: Error de red: ")), qPrintable(text));
        QVERIFY(altitudeFillCompletionTitle(run.summary) != QStringLiteral("Completado"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("tabla.csv")});
    }

    // The four answers go to A, B, C and G in that order. D has an altitude, the blank line has
    // nothing, E lacks its letter and F has a bad easting, which makes four skipped: 2 + 2 + 4 are
    // the eight lines after the header.
    void summaryCounts()
    {
        // Filled, failed (service error, no data) and skipped (has altitude,
        // blank line, no letter, bad number).
        enqueueBodies({otd("1"), "HTTP 500", otd("null"), otd("4")});
        const QString path = writeTable(
            sampleHeader +
            "A.jpg;19;H;300001;2\nB.jpg;19;H;300001;2\nC.jpg;19;H;300001;2\nD.jpg;19;H;300001;2;;;9\n\n"
            "E.jpg;19;;300001;2\nF.jpg;19;H;x;2\nG.jpg;19;H;300001;2\n");
        const Run run = fill(path);
        QCOMPARE(run.summary.filled, 2);
        QCOMPARE(run.summary.failed, 2);
        QCOMPARE(run.summary.skipped, 4);
        QVERIFY(run.summary.saved);
        // The cause is taken from the summary itself, so the sentence around it is fixed here and
        // its exact wording is not.
        QCOMPARE(
            altitudeFillCompletionText(run.summary),
            QStringLiteral("El proceso de relleno de altitud ha finalizado.\nEl archivo CSV ha sido "
                           "actualizado. Filas rellenadas: 2, fallidas: 2, omitidas: 4.\nNo todas las filas "
                           "recibieron altitud; los detalles están en el registro.\nCausa: ") +
                run.summary.firstError);
        // B's HTTP 500 comes before C's null, so it is the one kept as the first error.
        QVERIFY2(run.summary.firstError.startsWith(QStringLiteral("Error de")),
                 qPrintable(run.summary.firstError));
        QCOMPARE(altitudeFillCompletionTitle(run.summary), QStringLiteral("Relleno de altitud con errores"));
    }

    // The flag is raised inside the progress call that reports one row done, and the job looks at
    // it before asking for another. Three answers are queued but one request arrives: one row
    // filled, two not asked, and the altitude already obtained is still saved.
    void cancelStopsBetweenRowsAndWrites()
    {
        enqueueBodies({otd("11"), otd("22"), otd("33")});
        const QString path =
            writeTable(sampleHeader + "A.jpg;19;H;300001;2\nB.jpg;19;H;300001;2\nC.jpg;19;H;300001;2\n");
        std::atomic<bool> cancel{false};
        QStringList log;
        // Cancelled while the second row is under way: it finishes, the third is never asked.
        const AltitudeFillSummary summary = fillAltitudes(
            path, openTopoData, QString(), false, [&log](const QString &line) { log << line; },
            [&cancel](int done, int) {
                if (done == 1)
                    cancel.store(true);
            },
            server->endpoints(), &cancel);
        QVERIFY(summary.cancelled);
        QCOMPARE(summary.filled, 1);
        QCOMPARE(summary.notAsked, 2);
        QVERIFY(summary.saved);
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(readFile(path),
                 sampleHeader + "A.jpg;19;H;300001;2;;;11.00\nB.jpg;19;H;300001;2\nC.jpg;19;H;300001;2\n");
        QVERIFY(
            log.contains(QStringLiteral("Relleno de altitud cancelado: 2 filas quedaron sin consultar.")));
        QCOMPARE(altitudeFillCompletionText(summary),
                 QStringLiteral("El proceso de relleno de altitud ha finalizado.\nEl archivo CSV ha sido "
                                "actualizado. Filas rellenadas: 1, fallidas: 0, omitidas: 0.\nProceso "
                                "cancelado: 2 filas quedaron sin consultar."));
    }

    // These cases build the summary by hand, so the wording is tested without running a job.
    void completionText_data()
    {
        QTest::addColumn<int>("filled");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("text");
        const QString head = QStringLiteral("El proceso de relleno de altitud ha finalizado.\n");
        QTest::newRow("all filled") << 3 << 0 << 0 << true
                                    << head + QStringLiteral("El archivo CSV ha sido actualizado. Filas "
                                                             "rellenadas: 3, fallidas: 0, omitidas: 0.");
        // A skipped row is enough for the extra sentence, even when no query failed.
        QTest::newRow("some skipped")
            << 3 << 0 << 1 << true
            << head +
                   QStringLiteral("El archivo CSV ha sido actualizado. Filas rellenadas: 3, fallidas: 0, "
                                  "omitidas: 1.\nNo todas las filas recibieron altitud; los detalles están "
                                  "en el registro.");
        // A job that wrote nothing never claims the table was updated.
        QTest::newRow("not saved") << 2 << 0 << 0 << false
                                   << head +
                                          QStringLiteral("El archivo CSV no se ha modificado; los detalles "
                                                         "están en el registro.");
    }

    void completionText()
    {
        QFETCH(int, filled);
        QFETCH(int, failed);
        QFETCH(int, skipped);
        QFETCH(bool, saved);
        QFETCH(QString, text);
        AltitudeFillSummary summary;
        summary.filled = filled;
        summary.failed = failed;
        summary.skipped = skipped;
        summary.saved = saved;
        QCOMPARE(altitudeFillCompletionText(summary), text);
    }

    // Two jobs that end early, one without a table and one without a key, must both leave saved
    // false, since the completion text relies on it.
    void unsavedJobsSaySo()
    {
        QVERIFY(!fill(dir->filePath(QStringLiteral("missing.csv"))).summary.saved);
        const QString path = writeTable(sampleHeader + "A.jpg;19;H;300001;2\n");
        QVERIFY(!fill(path, google, QString()).summary.saved);
    }

    // Altitudes come from a small model file generated here. The five rows cover the outcomes: A
    // and E lie on the plane, B in the no-data cell, C far outside, and D already has an altitude.
    void fillsFromALocalTerrainModel()
    {
        // UTM 19 S, 30 m cells, a gentle plane, one no-data cell.
        testterrain::Grid grid;
        // The EPSG code of WGS 84 / UTM zone 19 south, which matches the 19 and H of the rows.
        grid.epsg = 32719;
        grid.width = 40;
        grid.height = 30;
        grid.left = 344000.0;
        grid.top = 6298000.0;
        grid.cellSize = 30.0;
        // Altitude rises 0.30 m per cell eastward and 0.60 m per cell southward. On a plane,
        // linear interpolation between cell centres returns the exact value, so this function also
        // supplies the expected altitudes.
        grid.value = [](double e, double n) {
            return 700.0 + 0.01 * (e - 344000.0) - 0.02 * (n - 6298000.0);
        };
        grid.noDataCell = std::make_pair(10, 10);
        // 40 by 30 cells are not a multiple of 16, so the tiles at the right and bottom edges are
        // only partly covered.
        grid.tileSide = 16;
        const QString model = dir->filePath(QStringLiteral("valle.tif"));
        QString error;
        QVERIFY2(testterrain::writeGeoTiff(model, grid, &error), qPrintable(error));

        // Fractional positions fall between cell centres, where taking the nearest cell would give
        // a visibly different second decimal. The point for B is the exact centre of the empty
        // cell.
        const auto [e1, n1] = testterrain::cellCentre(grid, 3.3, 20.6);
        const auto [e2, n2] = testterrain::cellCentre(grid, 10.0, 10.0);
        const auto [e3, n3] = testterrain::cellCentre(grid, 30.5, 2.25);
        const auto row = [](const char *name, double e, double n) {
            return QByteArray(name) + ";19;H;" + QByteArray::number(e, 'f', 2) + ";" +
                   QByteArray::number(n, 'f', 2);
        };
        // The grid spans eastings 344000 to 345200 and northings 6297100 to 6298000, so C at
        // 600000, 6200000 is well outside. D and E share one point and differ only in D's 12,
        // which must stay.
        const QByteArray input = "nombre;zona;letra;easting;northing;altitud\r\n" + row("A.jpg", e1, n1) +
                                 "\r\n" + row("B.jpg", e2, n2) + "\r\n" + row("C.jpg", 600000, 6200000) +
                                 "\r\n" + row("D.jpg", e3, n3) + ";12\r\n" + row("E.jpg", e3, n3) + "\r\n";
        const QString path = writeTable(input);

        ElevationEndpoints endpoints = server->endpoints();
        endpoints.pauseMs = 1100; // a web service's pause, which the model does without
        endpoints.terrainModelPath = model;
        QElapsedTimer timer;
        timer.start();
        const Run run = fill(path, terrainModelProvider, QString(), false, endpoints);
        // A single pause would already reach 1100 ms, so this fails if the model is treated like a
        // web service even once.
        QVERIFY(timer.elapsed() < 1100);

        const QByteArray value1 = QByteArray::number(grid.value(e1, n1), 'f', 2);
        const QByteArray value3 = QByteArray::number(grid.value(e3, n3), 'f', 2);
        QCOMPARE(readFile(path), "nombre;zona;letra;easting;northing;altitud\r\n" + row("A.jpg", e1, n1) +
                                     ";" + value1 + "\r\n" + row("B.jpg", e2, n2) + "\r\n" +
                                     row("C.jpg", 600000, 6200000) + "\r\n" + row("D.jpg", e3, n3) +
                                     ";12\r\n" + row("E.jpg", e3, n3) + ";" + value3 + "\r\n");
        QVERIFY(server->requests().isEmpty());
        QVERIFY(run.log.contains(
            QStringLiteral("Sin dato de elevación para la línea 2 (celda sin dato en el modelo)")));
        QVERIFY(run.log.contains(
            QStringLiteral("Sin dato de elevación para la línea 3 (fuera del área del modelo)")));
        QVERIFY(!run.log.join(QLatin1Char('\n')).contains(QStringLiteral("URL de petición")));
        // A and E are filled, B and C fail for different reasons that the log tells apart, and D
        // is skipped.
        QCOMPARE(run.summary.filled, 2);
        QCOMPARE(run.summary.failed, 2);
        QCOMPARE(run.summary.skipped, 1);
        QCOMPARE(run.log.last(), completion(2, 5));
    }

    // The last case offers the table itself as the model: a file that exists and can be read but
    // is no raster.
    void unusableTerrainModel_data()
    {
        QTest::addColumn<QString>("model"); // relative to the test folder; empty: none chosen
        QTest::newRow("none chosen") << QString();
        QTest::newRow("missing file") << QStringLiteral("no-such-model.tif");
        QTest::newRow("not a raster") << QStringLiteral("tabla.csv");
    }

    void unusableTerrainModel()
    {
        QFETCH(QString, model);
        const QByteArray input = sampleHeader + "A.jpg;19;H;300001;2\n";
        const QString path = writeTable(input);
        ElevationEndpoints endpoints = server->endpoints();
        // An empty name has to stay empty: joined to the folder it would become a path, and the
        // "none chosen" case would no longer be tested.
        endpoints.terrainModelPath = model.isEmpty() ? QString() : dir->filePath(model);
        const Run run = fill(path, terrainModelProvider, QString(), false, endpoints);
        // The model fails as a whole, so the table must stay as it was, with no fallback to the
        // web service.
        QCOMPARE(readFile(path), input);
        QVERIFY2(
            run.log.last().startsWith(QStringLiteral("Error: No se pudo abrir el modelo de elevación local")),
            qPrintable(run.log.last()));
        QVERIFY(!run.summary.saved);
        QVERIFY(server->requests().isEmpty());
    }

    void runsOnAPoolThread()
    {
        // As the window runs it: a pool thread with no event loop of its own.
        const QString path = writeTable(sampleHeader + "A.jpg;19;H;300001;2\nB.jpg;19;H;300001;2\n");
        const ElevationEndpoints endpoints = server->endpoints();
        QStringList log;
        // The log lines are appended on the pool thread while the list belongs to the test's.
        QMutex mutex;
        QFuture<void> job = QtConcurrent::run([&] {
            fillAltitudes(
                path, openTopoData, QString(), false,
                [&](const QString &line) {
                    QMutexLocker locker(&mutex);
                    log << line;
                },
                [](int, int) {}, endpoints);
        });
        // Blocks this thread without handling its events, so neither the job nor the server's
        // answers may depend on this thread's event loop. Once it returns, the log can be read
        // without the lock.
        job.waitForFinished();
        QCOMPARE(readFile(path),
                 sampleHeader + "A.jpg;19;H;300001;2;;;100.00\nB.jpg;19;H;300001;2;;;100.00\n");
        QCOMPARE(log.last(), completion(2, 2));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(AltitudeFillTest)
#include "AltitudeFillTest.moc"
