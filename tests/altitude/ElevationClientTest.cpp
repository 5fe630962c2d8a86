/*
 * Runs the elevation request code against a loopback server and compares what it returns, what it
 * logs and what the server recorded. Network tests share one path: an answer is queued or the
 * server's default is left in place, call() runs a blocking request, and the outcome, log lines
 * and recorded requests are checked. The server lives for the whole run and is reset before each
 * test or data row, while the network manager is created anew each time. Answers must be queued
 * before the call, because the call returns only once the request is over. Key masking and the
 * reading of endpoints from settings are checked directly, without a request.
 */
#include "ElevationTestServer.h"

#include "altitude/ElevationClient.h"
#include "altitude/KeyMasking.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSettings>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using QueryItems = QList<QPair<QString, QString>>;

namespace {

// Latitude comes first, and the text must reach the query unchanged, trailing zeros and raw comma
// included.
const QString locations = QStringLiteral("-33.44890000,-70.66930000");
const QString google = QStringLiteral("Google Elevation");
const QString openTopoData = QStringLiteral("OpenTopoData");
const QString otdPath = QStringLiteral("/v1/srtm30m");
const QString googlePath = QStringLiteral("/maps/api/elevation/json");
const QString otdNoDetail = QStringLiteral("Error de API OpenTopoData:  - Sin detalles");

// Result of one request. The log keeps the order of emission, so for a request that was attempted
// index 0 is the URL line and the last entry tells how it failed, if it did.
struct Call
{
    ElevationOutcome outcome;
    QStringList log;
    qint64 elapsedMs = 0;
};

} // namespace

class ElevationClientTest : public QObject
{
    Q_OBJECT

private:
    // Its answer queue and its list of recorded requests are shared by the tests, so both must
    // start empty for the request counts to hold.
    std::unique_ptr<ElevationTestServer> server;
    // Replaced for each row, so that a connection kept alive by one row is not reused by the next.
    std::unique_ptr<QNetworkAccessManager> manager;

    // Blocks until the request is finished. The logging lambda writes into the local c, so it is
    // valid only during requestElevation. The elapsed time includes the pause that follows a sent
    // request, which the pause tests rely on.
    Call call(const QString &provider, const QString &key, const ElevationEndpoints &endpoints)
    {
        Call c;
        QElapsedTimer timer;
        timer.start();
        c.outcome = requestElevation(
            provider, key, locations, *manager, [&c](const QString &line) { c.log << line; }, endpoints);
        c.elapsedMs = timer.elapsed();
        return c;
    }

    // Builds the expected first log line. The query must be given as it is logged, with the key
    // already replaced by ***, and the result holds only for endpoints at the server's root,
    // without a base path.
    QString urlLine(const QString &path, const QString &query) const
    {
        return QStringLiteral("DEBUG: URL de petición: ") + server->baseUrl().toString() + path +
               QLatin1Char('?') + query;
    }

private slots:
    void initTestCase()
    {
        // The loopback server must be reached directly whatever the environment says.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        server = std::make_unique<ElevationTestServer>();
        // A failure in initTestCase makes Qt Test skip the test functions, so none runs without a
        // listening server.
        QVERIFY(server->isListening());
    }

    // Qt Test calls this before each data row, not just once per function, so answers left over
    // from a failed row cannot shift the next one.
    void init()
    {
        server->reset();
        manager = std::make_unique<QNetworkAccessManager>();
    }

    // The manager goes first, closing its connections while the server still exists.
    void cleanup() { manager.reset(); }

    void cleanupTestCase() { server.reset(); }

    // The rows separate three results: a numeric elevation, a well-formed answer that holds no
    // number (NoData, no error line), and a refusal or unreadable answer (NotObtained, with an
    // error line). Where there is no value the elevation is still expected to be 0.0.
    void answers_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ElevationStatus>("status");
        QTest::addColumn<double>("elevation");
        QTest::addColumn<QString>("apiError"); // the line after the two body lines; empty: none

        const QString key = QStringLiteral("AIzaTestKey123");
        const auto ok = ElevationStatus::Obtained;
        const auto failed = ElevationStatus::NotObtained;
        const auto noData = ElevationStatus::NoData;
        const QString otdInvalid =
            QStringLiteral("Error de API OpenTopoData: respuesta no válida del servicio");
        QTest::newRow("otd elevation") << openTopoData << QString()
                                       << QByteArray(R"({"status": "OK", "results": [{"elevation": 812.3}]})")
                                       << ok << 812.3 << QString();
        // The elevation field is 0.0 here and in the NoData rows alike, so only the status tells
        // sea level from a missing value.
        QTest::newRow("otd zero is a value")
            << openTopoData << QString() << QByteArray(R"({"status": "OK", "results": [{"elevation": 0}]})")
            << ok << 0.0 << QString();
        // A point outside the dataset (the sea, a gap): no value, never 0 m.
        QTest::newRow("otd null elevation")
            << openTopoData << QString()
            << QByteArray(R"({"results": [{"dataset": "srtm30m", "elevation": null, "location": )"
                          R"({"lat": 0.0, "lng": -30.0}}], "status": "OK"})")
            << noData << 0.0 << QString();
        // Text is not converted to a number, yet the answer is not treated as invalid either:
        // "812" gives NoData and no error line.
        QTest::newRow("otd elevation as text")
            << openTopoData << QString()
            << QByteArray(R"({"status": "OK", "results": [{"elevation": "812"}]})") << noData << 0.0
            << QString();
        QTest::newRow("otd result without elevation")
            << openTopoData << QString() << QByteArray(R"({"status": "OK", "results": [{"location": {}}]})")
            << noData << 0.0 << QString();
        QTest::newRow("otd first result only")
            << openTopoData << QString()
            << QByteArray(R"({"status": "OK", "results": [{"elevation": -12.5}, {"elevation": 99}]})") << ok
            << -12.5 << QString();
        // An empty list is a valid answer without data. The next two rows, with the list missing
        // or of another type, are invalid answers instead.
        QTest::newRow("otd empty results")
            << openTopoData << QString() << QByteArray(R"({"status": "OK", "results": []})") << noData << 0.0
            << QString();
        QTest::newRow("otd no results member")
            << openTopoData << QString() << QByteArray(R"({"status": "OK"})") << failed << 0.0 << otdInvalid;
        QTest::newRow("otd results not a list")
            << openTopoData << QString() << QByteArray(R"({"status": "OK", "results": {"elevation": 3}})")
            << failed << 0.0 << otdInvalid;
        QTest::newRow("otd invalid request with detail")
            << openTopoData << QString()
            << QByteArray(R"({"error": "Invalid locations format.", "status": "INVALID_REQUEST"})") << failed
            << 0.0
            << QStringLiteral("Error de API OpenTopoData: INVALID_REQUEST - Invalid locations format.");
        // With a status but no error text, "Sin detalles" stands in for the detail.
        QTest::newRow("otd invalid request without detail")
            << openTopoData << QString() << QByteArray(R"({"status": "INVALID_REQUEST"})") << failed << 0.0
            << QStringLiteral("Error de API OpenTopoData: INVALID_REQUEST - Sin detalles");
        // Without a status the error text stands alone, with no dash before it. On an HTTP 400 the
        // code takes the place of the status instead, as the rows of httpErrors show.
        QTest::newRow("otd error without status")
            << openTopoData << QString() << QByteArray(R"({"error": "Dataset not found."})") << failed << 0.0
            << QStringLiteral("Error de API OpenTopoData: Dataset not found.");
        QTest::newRow("otd not json")
            << openTopoData << QString() << QByteArray("Service unavailable") << failed << 0.0 << otdInvalid;
        QTest::newRow("otd empty body")
            << openTopoData << QString() << QByteArray() << failed << 0.0 << otdInvalid;
        QTest::newRow("otd empty object")
            << openTopoData << QString() << QByteArray("{}") << failed << 0.0 << otdInvalid;
        // The top level must be an object, so even a good answer wrapped in an array is refused.
        QTest::newRow("otd json array")
            << openTopoData << QString() << QByteArray(R"([{"status": "OK", "results": [{"elevation": 5}]}])")
            << failed << 0.0 << otdInvalid;
        // The provider name is matched with its case. This spelling goes to OpenTopoData, so the
        // empty key does not stop the request and the path is the OpenTopoData one.
        QTest::newRow("lowercase google is otd")
            << QStringLiteral("google elevation") << QString()
            << QByteArray(R"({"status": "OK", "results": [{"elevation": 7}]})") << ok << 7.0 << QString();
        // The fraction equals 2613/4096, so a double holds the value exactly. The resolution
        // member does not affect the outcome.
        QTest::newRow("google elevation")
            << google << key
            << QByteArray(
                   R"({"results": [{"elevation": 1608.637939453125, "resolution": 4.7}], "status": "OK"})")
            << ok << 1608.637939453125 << QString();
        QTest::newRow("google null elevation")
            << google << key << QByteArray(R"({"results": [{"elevation": null}], "status": "OK"})") << noData
            << 0.0 << QString();
        QTest::newRow("google empty results")
            << google << key << QByteArray(R"({"results": [], "status": "OK"})") << noData << 0.0
            << QString();
        // The status outranks the list: empty results with REQUEST_DENIED are a failure, not
        // NoData. Google's detail is read from error_message, where OpenTopoData uses error.
        QTest::newRow("google request denied")
            << google << key
            << QByteArray(R"({"error_message": "The provided API key is invalid.", "results": [],)"
                          R"( "status": "REQUEST_DENIED"})")
            << failed << 0.0
            << QStringLiteral("Error de API Google: REQUEST_DENIED - The provided API key is invalid.");
        QTest::newRow("google status without message")
            << google << key << QByteArray(R"({"status": "OVER_QUERY_LIMIT"})") << failed << 0.0
            << QStringLiteral("Error de API Google: OVER_QUERY_LIMIT - Sin detalles");
        QTest::newRow("google not json")
            << google << key << QByteArray("<html></html>") << failed << 0.0
            << QStringLiteral("Error de API Google: respuesta no válida del servicio");
    }

    // Checks one answer from three sides: the outcome, the single request that was sent and the
    // complete log.
    void answers()
    {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(QByteArray, body);
        QFETCH(ElevationStatus, status);
        QFETCH(double, elevation);
        QFETCH(QString, apiError);

        server->enqueue(CannedResponse::json(body));
        const Call c = call(provider, key, server->endpoints());

        QCOMPARE(c.outcome.status, status);
        // QCOMPARE on doubles allows a relative error, which shrinks to nothing at zero, so rows
        // expecting 0.0 accept only zero.
        QCOMPARE(c.outcome.elevation, elevation);

        const bool isGoogle = provider == google;
        const QString path = isGoogle ? googlePath : otdPath;
        // The comparison is of lists, so order counts: locations first, then the key, which is
        // sent to Google only.
        QueryItems items{{QStringLiteral("locations"), locations}};
        if (isGoogle)
            items.append({QStringLiteral("key"), key});
        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].path, path);
        QCOMPARE(requests[0].queryItems, items);
        // The comma goes as is.
        QVERIFY(requests[0].rawQuery.startsWith("locations=-33.44890000,-70.66930000"));

        // The URL comes first, then the body twice, then the error if there is one. The body is
        // logged before it is judged: "Service unavailable" appears in both body lines although it
        // is not JSON, and an empty body leaves just the two prefixes.
        QStringList expected{urlLine(path, QStringLiteral("locations=") + locations +
                                               (isGoogle ? QStringLiteral("&key=***") : QString())),
                             QStringLiteral("DEBUG: Respuesta cruda: ") + QString::fromUtf8(body),
                             QStringLiteral("DEBUG: JSON recibido: ") + QString::fromUtf8(body)};
        if (!apiError.isEmpty())
            expected << apiError;
        QCOMPARE(c.log, expected);
    }

    // A failed HTTP status is reported as an API error only when the body is JSON with an error
    // text. Otherwise a network error line is expected.
    void httpErrors_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // empty: an HTML error page
        QTest::addColumn<QString>("message"); // empty: a network error line
        QTest::newRow("otd 500") << openTopoData << 500 << QByteArray() << QString();
        QTest::newRow("otd 429") << openTopoData << 429 << QByteArray() << QString();
        QTest::newRow("google 500") << google << 500 << QByteArray() << QString();
        // The service's own reason for refusing the request reaches the user.
        QTest::newRow("otd 400 with its error")
            << openTopoData << 400
            << QByteArray(R"({"error": "Too many locations provided (101), the limit is 100.", )"
                          R"("status": "INVALID_REQUEST"})")
            << QStringLiteral("Error de API OpenTopoData: INVALID_REQUEST - Too many locations provided "
                              "(101), the limit is 100.");
        // With no status in the body, "HTTP 400" fills its place before the dash.
        QTest::newRow("otd 400 error without status")
            << openTopoData << 400 << QByteArray(R"({"error": "Invalid locations format."})")
            << QStringLiteral("Error de API OpenTopoData: HTTP 400 - Invalid locations format.");
        QTest::newRow("google 400 with its message")
            << google << 400
            << QByteArray(R"({"error_message": "Invalid request. Invalid 'locations' parameter.", )"
                          R"("results": [], "status": "INVALID_REQUEST"})")
            << QStringLiteral(
                   "Error de API Google: INVALID_REQUEST - Invalid request. Invalid 'locations' parameter.");
        // A status alone is not enough here and gives the network error line, whereas the same
        // body in answers_data gives "INVALID_REQUEST - Sin detalles".
        QTest::newRow("otd 400 json without error")
            << openTopoData << 400 << QByteArray(R"({"status": "INVALID_REQUEST"})") << QString();
    }

    void httpErrors()
    {
        QFETCH(QString, provider);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        server->enqueue(body.isEmpty() ? CannedResponse::httpStatus(status)
                                       : CannedResponse::json(body, status));
        const Call c = call(provider, QStringLiteral("k-123"), server->endpoints());
        QCOMPARE(c.outcome.status, ElevationStatus::NotObtained);
        // Just the URL line and the error: the two body lines are not logged for a failed status,
        // even when its JSON was read.
        QCOMPARE(c.log.size(), 2);
        if (message.isEmpty()) {
            QVERIFY2(c.log[1].startsWith(QStringLiteral("Error de red: ")), qPrintable(c.log[1]));
            // The wording after the prefix is left open, but it must not be empty.
            QVERIFY(c.log[1].size() > QStringLiteral("Error de red: ").size());
        } else {
            QCOMPARE(c.log[1], message);
        }
        QCOMPARE(server->requests().size(), 1);
    }

    // The missing key is found before anything else happens: there is no URL line, no request and
    // no pause.
    void googleWithoutKeySendsNothing()
    {
        ElevationEndpoints endpoints = server->endpoints();
        endpoints.pauseMs = 1100; // the pause follows sent requests only
        const Call c = call(google, QString(), endpoints);
        QCOMPARE(c.outcome.status, ElevationStatus::MissingKey);
        QCOMPARE(c.log,
                 QStringList{QStringLiteral("Error: Se requiere una clave de API para Google Elevation.")});
        QVERIFY(server->requests().isEmpty());
        // Had the pause been applied, the call would have taken at least 1100 ms.
        QVERIFY2(c.elapsedMs < 1100, qPrintable(QString::number(c.elapsedMs)));
    }

    void keyIsOnlySentToGoogle()
    {
        // Nothing is queued, so the server's default answer supplies the elevation.
        const Call c = call(openTopoData, QStringLiteral("should-not-travel"), server->endpoints());
        QCOMPARE(c.outcome.status, ElevationStatus::Obtained);
        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].queryItems, QueryItems({{QStringLiteral("locations"), locations}}));
        // Looks at the whole request target, so the key would also be found outside the parsed
        // query items.
        QVERIFY(!requests[0].target.contains("should-not-travel"));
    }

    // Each row makes the request fail in a different way, since each failure builds its log text
    // from a different source.
    void keyNeverLogged_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("failure"); // 0 HTTP 500, 1 refused, 2 echoed in body, 3 deadline
        const QString plain = QStringLiteral("AIzaSyPlainTestKey_0123456789-abcdefgh");
        // Holds characters that encoders treat differently. The literal %2F would turn into a
        // slash if the key were decoded once too often.
        const QString special = QStringLiteral("k3y+with/odd=chars&more%2Fend é");
        QTest::newRow("http 500") << plain << 0;
        QTest::newRow("http 500, key needing escapes") << special << 0;
        QTest::newRow("connection refused") << plain << 1;
        QTest::newRow("key echoed by the server") << plain << 2;
        QTest::newRow("key echoed, needing escapes") << special << 2;
        QTest::newRow("deadline") << special << 3;
    }

    void keyNeverLogged()
    {
        QFETCH(QString, key);
        QFETCH(int, failure);
        // The short deadline is what ends the row whose server never answers.
        ElevationEndpoints endpoints = server->endpoints(1000);
        if (failure == 0)
            server->enqueue(CannedResponse::httpStatus(500));
        if (failure == 1) {
            QUrl closed = server->baseUrl();
            // Nothing listens on this port, so the connection is refused and the server records no
            // request.
            closed.setPort(ElevationTestServer::closedPort());
            endpoints.googleElevation = closed;
        }
        if (failure == 2) {
            // Echoed as typed, fully escaped, and as an encoder that leaves '/' raw writes it.
            const QByteArray echoed = QUrl::toPercentEncoding(key) + " " + QUrl::toPercentEncoding(key, "/");
            // The key goes into the JSON unescaped. That works because neither test key contains a
            // quote or a backslash, so the body stays valid.
            server->enqueue(
                CannedResponse::json("{\"status\": \"REQUEST_DENIED\", \"error_message\": \"bad key " +
                                     key.toUtf8() + " (" + echoed + ")\"}"));
        }
        if (failure == 3)
            server->enqueue(CannedResponse::neverAnswer());

        const Call c = call(google, key, endpoints);
        QCOMPARE(c.outcome.status, ElevationStatus::NotObtained);
        QVERIFY(c.log.size() >= 2);
        QVERIFY2(c.log[0].endsWith(QStringLiteral("&key=***")), qPrintable(c.log[0]));
        // The echoed key comes back in a readable answer, so that row does not end in a network
        // error.
        if (failure != 2)
            QVERIFY2(c.log.last().startsWith(QStringLiteral("Error de red: ")), qPrintable(c.log.last()));

        // The two short fragments catch a key that was masked only in part. Matching without case
        // also finds escapes written in lower hex, such as %2f.
        const QStringList forms{key, QString::fromLatin1(QUrl::toPercentEncoding(key)),
                                QString::fromLatin1(QUrl::toPercentEncoding(key, "/")),
                                QStringLiteral("AIzaSyPlainTestKey"), QStringLiteral("k3y")};
        for (const QString &line : c.log)
            for (const QString &form : forms)
                QVERIFY2(!line.contains(form, Qt::CaseInsensitive), qPrintable(line));

        // The key itself still reaches the service intact.
        if (failure != 1) {
            const QList<RecordedRequest> requests = server->requests();
            QCOMPARE(requests.size(), 1);
            // Item 1 is the key, after locations. It equals the key as typed, so the escaping
            // survived the trip without loss.
            QCOMPARE(requests[0].queryItems.value(1), qMakePair(QStringLiteral("key"), key));
        }
    }

    // Each of the three special characters in this key has several spellings: the plus may be %2B,
    // the slash raw or %2F, and the space %20 or a plus. Any mixture must be masked as one key.
    void maskingForms_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        const QString key = QStringLiteral("a+b/c d");
        QTest::newRow("as typed") << key << QStringLiteral("x a+b/c d y") << QStringLiteral("x *** y");
        QTest::newRow("fully encoded, upper hex")
            << key << QStringLiteral("x a%2Bb%2Fc%20d y") << QStringLiteral("x *** y");
        QTest::newRow("lower hex") << key << QStringLiteral("a%2bb%2fc%20d") << QStringLiteral("***");
        QTest::newRow("slash left raw, space as plus")
            << key << QStringLiteral("key=a%2Bb/c+d&x") << QStringLiteral("key=***&x");
        QTest::newRow("mixed hex case") << key << QStringLiteral("a%2bb%2Fc+d") << QStringLiteral("***");
        // Letters may be escaped as well: %61 is a, %62 is b and %63 is c.
        QTest::newRow("every character encoded")
            << key << QStringLiteral("%61%2B%62%2F%63%20%64") << QStringLiteral("***");
        // The percent sign is itself escaped the second time, so a plus goes from %2B to %252B.
        QTest::newRow("encoded twice")
            << key << QStringLiteral("a%252Bb%252Fc%2520d") << QStringLiteral("***");
        // JSON may write a slash as \/, and the backslash must vanish along with the key.
        QTest::newRow("slash escaped by json")
            << key << QStringLiteral(R"("a+b\/c d")") << QStringLiteral(R"("***")");
        // Escapes work on UTF-8 bytes: é is C3 A9, hence %C3%A9. Every occurrence in the text is
        // replaced, not just the first.
        QTest::newRow("non-ascii, utf-8 escapes")
            << QStringLiteral("clé/ñ") << QStringLiteral("clé/ñ cl%C3%A9/%c3%b1 cl%C3%A9%2F%C3%B1")
            << QStringLiteral("*** *** ***");
        QTest::newRow("part of the key stays")
            << key << QStringLiteral("nothing a+b") << QStringLiteral("nothing a+b");
        // Case is ignored in hex digits but not in letters: abc stays, while %41bC is masked
        // because %41 is A.
        QTest::newRow("letters keep their case")
            << QStringLiteral("AbC") << QStringLiteral("abc AbC %41bC") << QStringLiteral("abc *** ***");
        // Read as a pattern, this key would match axxb, so its characters must be taken literally.
        QTest::newRow("regex characters in the key")
            << QStringLiteral("a.*(b)") << QStringLiteral("axxb a.*(b)") << QStringLiteral("axxb ***");
        // An empty key must leave the text alone, although an empty string can be found at every
        // position.
        QTest::newRow("no key") << QString() << QStringLiteral("a+b/c") << QStringLiteral("a+b/c");
    }

    void maskingForms()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(maskApiKey(text, key), masked);
    }

    void deadline_data()
    {
        QTest::addColumn<int>("kind"); // 0 never answers, 1 drips a byte every 200 ms
        QTest::newRow("never answers") << 0;
        QTest::newRow("drips") << 1;
    }

    // The limit covers the whole request, not the silence between bytes. A byte every 200 ms would
    // keep restarting a 1000 ms idle timer, yet the call must still give up.
    void deadline()
    {
        QFETCH(int, kind);
        server->enqueue(kind == 0 ? CannedResponse::neverAnswer() : CannedResponse::drip(200));
        const Call c = call(openTopoData, QString(), server->endpoints(1000));
        QCOMPARE(c.outcome.status, ElevationStatus::NotObtained);
        QCOMPARE(c.log.size(), 2);
        // The limit is set in milliseconds but reported in seconds: 1000 becomes 1 s.
        QCOMPARE(c.log[1], QStringLiteral("Error de red: tiempo de espera agotado (1 s)"));
        QVERIFY(c.elapsedMs >= 1000);

        // The connection was given up: the next request is answered normally.
        QCOMPARE(call(openTopoData, QString(), server->endpoints()).outcome.status,
                 ElevationStatus::Obtained);
    }

    void oversizedBody_data()
    {
        QTest::addColumn<bool>("contentLength");
        QTest::addColumn<bool>("ends");
        QTest::newRow("announced") << true << true;
        QTest::newRow("unannounced") << false << true;
        // Refused while arriving, not after the deadline.
        QTest::newRow("unannounced, never ending") << false << false;
    }

    // The size limit must hold whether or not the length is announced in advance, and even if the
    // body never ends.
    void oversizedBody()
    {
        QFETCH(bool, contentLength);
        QFETCH(bool, ends);
        // 3 MiB is 3145728 bytes, three times the default cap of 1048576 named in the message.
        CannedResponse response = CannedResponse::oversized(3 * 1024 * 1024, contentLength);
        // When false, the connection stays open after the body, so the client cannot wait for the
        // end before refusing.
        response.closeAfterBody = ends;
        server->enqueue(response);
        // The deadline is far away, so a client that only stopped there would log the timeout text
        // and fail the comparison below.
        const Call c = call(openTopoData, QString(), server->endpoints(60000));
        QCOMPARE(c.outcome.status, ElevationStatus::NotObtained);
        QCOMPARE(c.log.size(), 2);
        QCOMPARE(c.log[1], QStringLiteral("Error de red: respuesta demasiado grande (más de 1048576 bytes)"));
    }

    // The cap is inclusive: 4096 bytes are read and give an elevation, 4097 are refused.
    void bodyAtTheCapIsRead()
    {
        ElevationEndpoints endpoints = server->endpoints();
        endpoints.maxBodyBytes = 4096;
        // Default answers, not queued ones: a client that sees the closing of
        // an unannounced body early resends its request, which would take the
        // next call's answer from the queue.
        server->setDefaultResponse(CannedResponse::oversized(4096, false));
        QCOMPARE(call(openTopoData, QString(), endpoints).outcome.status, ElevationStatus::Obtained);
        server->setDefaultResponse(CannedResponse::oversized(4097, false));
        QCOMPARE(call(openTopoData, QString(), endpoints).outcome.status, ElevationStatus::NotObtained);
    }

    // The pause is part of the call itself, so a caller that loops over points needs no delay of
    // its own.
    void pauseAfterEveryRequest()
    {
        ElevationEndpoints endpoints = server->endpoints();
        // Takes the default pause in place of the test server's setting. The next line pins its
        // value, on which the limits below depend.
        endpoints.pauseMs = ElevationEndpoints().pauseMs;
        QCOMPARE(endpoints.pauseMs, 1100);
        server->enqueue(CannedResponse::openTopoDataElevation(1));
        server->enqueue(CannedResponse::httpStatus(500)); // failures pause too
        server->enqueue(CannedResponse::openTopoDataElevation(3));
        for (int i = 0; i < 3; ++i)
            QVERIFY(call(openTopoData, QString(), endpoints).elapsedMs >= 1100);
        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 3);
        // Measured at the server, so it checks the actual spacing of requests and not only the
        // length of each call.
        QVERIFY(requests[1].receivedAtMs - requests[0].receivedAtMs >= 1100);
        QVERIFY(requests[2].receivedAtMs - requests[1].receivedAtMs >= 1100);
    }

    // The service path is appended to the configured one with exactly one slash between them,
    // whether the base ends in a slash (/mirror/) or not (/g).
    void basePathIsKept()
    {
        ElevationEndpoints endpoints = server->endpoints();
        endpoints.openTopoData.setPath(QStringLiteral("/mirror/"));
        endpoints.googleElevation.setPath(QStringLiteral("/g"));
        call(openTopoData, QString(), endpoints);
        // Queued only after the first call, which would otherwise have taken this answer.
        server->enqueue(CannedResponse::googleElevation(5));
        call(google, QStringLiteral("k"), endpoints);
        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QStringLiteral("/mirror/v1/srtm30m"));
        QCOMPARE(requests[1].path, QStringLiteral("/g/maps/api/elevation/json"));
    }

    void keyNeedsTlsOffThisMachine()
    {
        // 0.0.0.0 reaches this machine on Linux, so nothing could leave it even
        // if the request were sent; the key must not be sent in the clear anyway.
        ElevationEndpoints endpoints = server->endpoints();
        // Only the host changes. Scheme and port remain the server's, so a request sent by mistake
        // could be recorded and would fail the last check.
        endpoints.googleElevation.setHost(QStringLiteral("0.0.0.0"));
        const Call c = call(google, QStringLiteral("secret-key"), endpoints);
        QCOMPARE(c.outcome.status, ElevationStatus::NotObtained);
        // The URL line is still logged, and the refusal follows it as a network error.
        QCOMPARE(c.log.size(), 2);
        QVERIFY(c.log[1].startsWith(QStringLiteral("Error de red: ")));
        QVERIFY(server->requests().isEmpty());
    }

    void untrustedCertificateIsAFailure()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        // A second server, local to this test, so its recorded requests do not mix with those of
        // the shared one.
        ElevationTestServer tlsServer(ElevationTestServer::Transport::SelfSignedTls);
        QVERIFY(tlsServer.isListening());

        // The server itself works for a client that trusts its certificate...
        QSslSocket probe;
        QSslConfiguration trusting = probe.sslConfiguration();
        // The trust list is replaced by this single certificate. A successful handshake then shows
        // that the failures below come from trust and not from a broken server.
        trusting.setCaCertificates({ElevationTestServer::tlsCertificate()});
        probe.setSslConfiguration(trusting);
        probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), tlsServer.port());
        QVERIFY2(probe.waitForEncrypted(5000), qPrintable(probe.errorString()));
        probe.disconnectFromHost();

        // ...but the service client trusts only the system's authorities.
        for (const QString &provider : {openTopoData, google}) {
            const Call c = call(provider, QStringLiteral("tls-key-1"), tlsServer.endpoints());
            QCOMPARE(c.outcome.status, ElevationStatus::NotObtained);
            QCOMPARE(c.log.size(), 2);
            QVERIFY2(c.log[1].startsWith(QStringLiteral("Error de red: ")), qPrintable(c.log[1]));
            // The failure must come from the handshake. A timeout would also give NotObtained but
            // would prove nothing about the certificate.
            QVERIFY2(!c.log[1].contains(QStringLiteral("tiempo de espera")), qPrintable(c.log[1]));
            QVERIFY(!c.log[1].contains(QStringLiteral("tls-key-1")));
        }
        // No HTTP request arrived, so the key passed to the calls was not sent over the unverified
        // connection.
        QVERIFY(tlsServer.requests().isEmpty());
    }

    void endpointsFromSettings()
    {
        // Together with the temporary directory, this keeps the test from reading or changing the
        // user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Must come before the first QSettings is created, because existing objects keep their
        // path.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        // A QSettings built without arguments takes its file from these two names.
        QCoreApplication::setOrganizationName(QStringLiteral("CartofolioTest"));
        QCoreApplication::setApplicationName(QStringLiteral("CartofolioTest"));

        // Nothing is stored yet, so these are the built-in defaults.
        ElevationEndpoints endpoints = ElevationEndpoints::fromSettings();
        QCOMPARE(endpoints.openTopoData, QUrl(QStringLiteral("https://api.opentopodata.org")));
        QCOMPARE(endpoints.googleElevation, QUrl(QStringLiteral("https://maps.googleapis.com")));
        QCOMPARE(endpoints.requestTimeoutMs, 30000);
        QCOMPARE(endpoints.pauseMs, 1100);
        QCOMPARE(endpoints.maxBodyBytes, qint64(1024 * 1024));

        {
            // The inner block destroys the object, which writes out its values before fromSettings
            // reads them again.
            QSettings settings;
            // Checked before writing, so that values are stored only in the temporary directory.
            QVERIFY(settings.fileName().startsWith(dir.path()));
            settings.setValue(QStringLiteral("altitude/openTopoDataUrl"),
                              QStringLiteral("http://127.0.0.1:5000"));
            settings.setValue(QStringLiteral("altitude/googleElevationUrl"),
                              QStringLiteral("https://g.example/x"));
        }
        endpoints = ElevationEndpoints::fromSettings();
        QCOMPARE(endpoints.openTopoData, QUrl(QStringLiteral("http://127.0.0.1:5000")));
        QCOMPARE(endpoints.googleElevation, QUrl(QStringLiteral("https://g.example/x")));

        // An empty stored address counts as unset and gives the default again, not an empty URL.
        QSettings().setValue(QStringLiteral("altitude/openTopoDataUrl"), QString());
        QCOMPARE(ElevationEndpoints::fromSettings().openTopoData,
                 QUrl(QStringLiteral("https://api.opentopodata.org")));
    }
};

// Creates a QCoreApplication without a GUI, which the network classes need for their event loop.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(ElevationClientTest)
#include "ElevationClientTest.moc"
