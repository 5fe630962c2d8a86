/*
 * Asks a web elevation service for the height at one position and waits for the answer.
 * requestElevation picks the service from the provider text, builds the URL, sends the GET through
 * the caller's manager and runs a local event loop until the reply finishes or is aborted. Its
 * outcome starts as NotObtained and changes only when the answer parses as JSON with status OK and
 * a results array. Failed requests end in a log line with the key masked.
 */
#include "altitude/ElevationClient.h"

#include "altitude/KeyMasking.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QString openTopoDataPath = QStringLiteral("/v1/srtm30m");
const QString googleElevationPath = QStringLiteral("/maps/api/elevation/json");

// keyItem goes into the query as it stands, percent escapes included.
QUrl requestUrl(QUrl base, const QString &path, const QString &locations, bool google, const QString &keyItem)
{
    // Trailing slashes are dropped because the appended path starts with one: a base path of
    // "/topo/" gives "/topo/v1/srtm30m", and a bare "/" gives "/v1/srtm30m".
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    base.setPath(basePath + path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("locations"), locations);
    if (google)
        query.addQueryItem(QStringLiteral("key"), keyItem);
    base.setQuery(query);
    return base;
}

// The key may travel in the clear only to this machine (a local stand-in for
// the service); anywhere else it needs TLS.
bool keyTransportIsSafe(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

QString secondsText(int ms)
{
    return QString::number(ms / 1000.0);
}

// The answer's elevation only when it is a number: null (a point outside the
// service's data) or a text is no elevation, never 0 m.
ElevationOutcome firstElevation(const QJsonArray &results)
{
    if (results.isEmpty())
        return {ElevationStatus::NoData, 0.0};
    // An entry that isn't an object converts to an empty one, so its missing elevation also ends
    // as NoData.
    const QJsonValue elevation = results.first().toObject().value(QLatin1String("elevation"));
    if (!elevation.isDouble())
        return {ElevationStatus::NoData, 0.0};
    return {ElevationStatus::Obtained, elevation.toDouble()};
}

const QString invalidAnswer = QStringLiteral("respuesta no válida del servicio");

// The service's own words about a refused request, empty when it gave none.
QString serviceErrorText(const QJsonObject &answer, bool google)
{
    return answer.value(google ? QLatin1String("error_message") : QLatin1String("error"))
        .toString()
        .trimmed();
}

} // namespace

ElevationEndpoints ElevationEndpoints::fromSettings()
{
    ElevationEndpoints endpoints;
    const QSettings settings;
    const auto read = [&settings](const QString &key, QUrl &target) {
        const QString value = settings.value(key).toString().trimmed();
        // A malformed value is kept: its requests fail visibly instead of
        // quietly going to the public host.
        if (!value.isEmpty())
            target = QUrl(value);
    };
    read(QStringLiteral("altitude/openTopoDataUrl"), endpoints.openTopoData);
    read(QStringLiteral("altitude/googleElevationUrl"), endpoints.googleElevation);
    endpoints.terrainModelPath = settings.value(terrainModelPathSetting).toString();
    return endpoints;
}

QString elevationLocations(double latitude, double longitude)
{
    // The 'f' format rules out exponents, which the general format uses for small values: 0.00001
    // becomes "0.00001000" rather than "1e-05".
    return QString::number(latitude, 'f', 8) + QLatin1Char(',') + QString::number(longitude, 'f', 8);
}

ElevationOutcome requestElevation(const QString &provider, const QString &apiKey, const QString &locations,
                                  QNetworkAccessManager &manager, const LogCallback &log,
                                  const ElevationEndpoints &endpoints)
{
    // Logging in this function goes through say, so a line that quotes the request URL loses the
    // key before log sees it. log may be empty.
    const auto say = [&](const QString &line) {
        if (log)
            log(maskApiKey(line, apiKey));
    };
    const bool google = provider == googleElevationProvider;
    if (google && apiKey.isEmpty()) {
        say(QStringLiteral("Error: Se requiere una clave de API para Google Elevation."));
        return {ElevationStatus::MissingKey, 0.0};
    }

    const QUrl base = google ? endpoints.googleElevation : endpoints.openTopoData;
    const QString path = google ? googleElevationPath : openTopoDataPath;
    // Escaped in full: the query parser would otherwise take a '%' of the key
    // for an escape, and a service may read '+' as a space.
    const QUrl url =
        requestUrl(base, path, locations, google, QString::fromLatin1(QUrl::toPercentEncoding(apiKey)));
    say(QStringLiteral("DEBUG: URL de petición: %1")
            .arg(requestUrl(base, path, locations, google, QStringLiteral("***")).toString()));
    // Checked before get(), so a refused request sends nothing and skips the pause at the end.
    // OpenTopoData requests carry no key and may use plain HTTP.
    if (google && !keyTransportIsSafe(url)) {
        say(QStringLiteral(
            "Error de red: la clave de API solo se envía por HTTPS; no se envió la petición."));
        return {};
    }

    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    enum class Abort
    {
        None,
        Deadline,
        TooLarge
    } aborted = Abort::None;
    // The reason is stored before abort() because abort() emits finished at once. The first reason
    // wins, so a deadline that fires after the size limit can't relabel the failure.
    const auto abortFor = [&](Abort reason) {
        if (aborted == Abort::None && !reply->isFinished()) {
            aborted = reason;
            reply->abort();
        }
    };
    const auto checkSize = [&](qint64 bytes) {
        if (bytes > endpoints.maxBodyBytes)
            abortFor(Abort::TooLarge);
    };

    // loop is also the context object of the connections below. They capture locals by reference,
    // and the reply outlives this function until its deferred deletion, so they have to end when
    // loop is destroyed on return.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { abortFor(Abort::Deadline); });
    // A declared length past the limit ends the request before the whole body arrives; the two
    // connections below count bytes for answers that declare no length.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64) { checkSize(received); });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] { checkSize(reply->bytesAvailable()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Zero or a negative value means no deadline.
    if (endpoints.requestTimeoutMs > 0)
        deadline.start(endpoints.requestTimeoutMs);
    // A reply that has already finished won't emit finished again, so entering the loop then would
    // block for good.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    ElevationOutcome outcome;
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An HTTP error status still carries the service's body, which may say why.
    const bool answered = aborted == Abort::None && httpStatus != 0 &&
                          (reply->error() == QNetworkReply::NoError || httpStatus >= 400);
    // One byte past the limit is read so that the size check below can tell a body that is too
    // long from one that just fits.
    const QByteArray body = answered ? reply->read(endpoints.maxBodyBytes + 1) : QByteArray();
    const QString service = google ? QStringLiteral("Google") : QStringLiteral("OpenTopoData");
    const auto apiError = [&](const QString &detail) {
        say(QStringLiteral("Error de API ") + service + QStringLiteral(": ") + detail);
    };
    // The abort cases come first: an aborted reply also carries an error, and the general branch
    // would report a cancelled operation instead of the limit that was hit.
    if (aborted == Abort::Deadline) {
        say(QStringLiteral("Error de red: tiempo de espera agotado (%1 s)")
                .arg(secondsText(endpoints.requestTimeoutMs)));
    } else if (aborted == Abort::TooLarge || body.size() > endpoints.maxBodyBytes) {
        say(QStringLiteral("Error de red: respuesta demasiado grande (más de %1 bytes)")
                .arg(endpoints.maxBodyBytes));
    } else if (reply->error() != QNetworkReply::NoError) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        const QJsonObject answer = document.isObject() ? document.object() : QJsonObject();
        const QString detail = serviceErrorText(answer, google);
        if (!answered || detail.isEmpty()) {
            say(QStringLiteral("Error de red: ") + reply->errorString());
        } else {
            // The service's status word is preferred to the HTTP code; a 429 whose JSON holds only
            // an error text is logged as "HTTP 429 - " and that text.
            const QString status = answer.value(QLatin1String("status")).toString();
            apiError((status.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus) : status) +
                     QStringLiteral(" - ") + detail);
        }
    } else {
        const QString raw = QString::fromUtf8(body);
        say(QStringLiteral("DEBUG: Respuesta cruda: %1").arg(raw));
        const QJsonDocument document = QJsonDocument::fromJson(body);
        say(QStringLiteral("DEBUG: JSON recibido: %1").arg(raw));
        const QJsonObject answer = document.object();
        const QJsonValue status = answer.value(QLatin1String("status"));
        const QString detail = serviceErrorText(answer, google);
        const QJsonValue results = answer.value(QLatin1String("results"));
        if (!document.isObject() || !status.isString()) {
            apiError(detail.isEmpty() ? invalidAnswer : detail);
        } else if (status.toString() != QLatin1String("OK")) {
            apiError(status.toString() + QStringLiteral(" - ") +
                     (detail.isEmpty() ? QStringLiteral("Sin detalles") : detail));
        } else if (!results.isArray()) {
            apiError(invalidAnswer);
        } else {
            outcome = firstElevation(results.toArray());
        }
    }

    reply->deleteLater();
    // Failed requests pause too, so a run of errors is spaced out like a run of answers.
    if (endpoints.pauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(endpoints.pauseMs));
    return outcome;
}
