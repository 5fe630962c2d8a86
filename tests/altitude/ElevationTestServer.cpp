#include "ElevationTestServer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Self-signed for IP 127.0.0.1, valid 2000-2100; a test fixture, not a secret.
const char certificatePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBXDCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABBt1zXM5dkeCw0qS
n5sVW5ufFw3ktby9dUh1Dvl/3gHDoI56W6+nJIpUxmZ7EQumezxBoCDJJfp7ftkD
RXRyg6OjQzBBMA8GA1UdEwEB/wQFMAMBAf8wDwYDVR0RBAgwBocEfwAAATAdBgNV
HQ4EFgQUVGZNNwoY3Kx8uLZYWK56xaGVQoMwCgYIKoZIzj0EAwIDSAAwRQIgTjR5
nW3km57zEhvb30x77V/+f/37fEeoGfYGmj6kvsoCIQCZC/jW2AmBKJsgZh2D4/vN
dEE4zXDl43KUXqTLYvmHtA==
-----END CERTIFICATE-----
)";

const char privateKeyPem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgDKi57Nh0MPuxEos9
9ASpsCWTOV7H5aPezHPPq0FnRXahRANCAAQbdc1zOXZHgsNKkp+bFVubnxcN5LW8
vXVIdQ75f94Bw6COeluvpySKVMZmexELpns8QaAgySX6e37ZA0V0coOj
-----END PRIVATE KEY-----
)";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

constexpr int closeDelayMs = 200;

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}

} // namespace

CannedResponse CannedResponse::json(const QByteArray &body, int status)
{
    CannedResponse r;
    r.status = status;
    r.body = body;
    return r;
}

CannedResponse CannedResponse::httpStatus(int status)
{
    return json("<html><body>" + reasonPhrase(status) + "</body></html>", status);
}

CannedResponse CannedResponse::neverAnswer()
{
    CannedResponse r;
    r.kind = Kind::NeverAnswer;
    return r;
}

CannedResponse CannedResponse::drip(int intervalMs)
{
    CannedResponse r;
    r.kind = Kind::Drip;
    r.dripIntervalMs = intervalMs;
    return r;
}

CannedResponse CannedResponse::oversized(qint64 bytes, bool sendContentLength)
{
    QByteArray body = R"({"status": "OK", "results": [{"elevation": 1.0}], "padding": ")";
    const QByteArray tail = "\"}";
    if (bytes > body.size() + tail.size())
        body.append(QByteArray(bytes - body.size() - tail.size(), 'x'));
    body.append(tail);
    CannedResponse r = json(body);
    r.sendContentLength = sendContentLength;
    return r;
}

CannedResponse CannedResponse::openTopoDataElevation(double metres)
{
    return json(R"({"results": [{"dataset": "srtm30m", "elevation": )" + QByteArray::number(metres, 'g', 17) +
                R"(, "location": {"lat": 0.0, "lng": 0.0}}], "status": "OK"})");
}

CannedResponse CannedResponse::googleElevation(double metres)
{
    return json(R"({"results": [{"elevation": )" + QByteArray::number(metres, 'g', 17) +
                R"(, "location": {"lat": 0.0, "lng": 0.0}, "resolution": 30.0}], "status": "OK"})");
}

struct ElevationTestServer::Private
{
    Transport transport = Transport::Http;
    QThread thread;
    QObject *context = nullptr; // lives on thread; parent of the server and its sockets
    QTcpServer *server = nullptr;
    quint16 port = 0;
    QElapsedTimer clock;

    mutable QMutex mutex;
    QQueue<CannedResponse> queue;
    CannedResponse defaultResponse = CannedResponse::openTopoDataElevation(100.0);
    QList<RecordedRequest> requests;

    // Server thread only.
    QHash<QTcpSocket *, QByteArray> pending;

    void accept();
    void read(QTcpSocket *socket);
    // False when the connection takes no further request.
    bool answer(QTcpSocket *socket, const CannedResponse &response);
};

void ElevationTestServer::Private::accept()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        pending.insert(socket, QByteArray());
        QObject::connect(socket, &QTcpSocket::readyRead, context, [this, socket] { read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, context, [this, socket] {
            pending.remove(socket);
            socket->deleteLater();
        });
        // A TLS socket is handed over after its handshake, maybe with the
        // request already buffered.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void ElevationTestServer::Private::read(QTcpSocket *socket)
{
    auto it = pending.find(socket);
    if (it == pending.end()) {
        socket->readAll(); // the connection is past its last request
        return;
    }
    it->append(socket->readAll());
    // Announced answers keep the connection open for the client's next request.
    for (int headerEnd = it->indexOf("\r\n\r\n"); headerEnd >= 0; headerEnd = it->indexOf("\r\n\r\n")) {
        const QByteArray head = it->left(headerEnd);
        it->remove(0, headerEnd + 4); // a GET has no body

        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        RecordedRequest request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const QUrl url = QUrl::fromEncoded(request.target);
        request.path = url.path(QUrl::FullyDecoded);
        request.rawQuery = url.query(QUrl::FullyEncoded).toLatin1();
        request.queryItems = QUrlQuery(url).queryItems(QUrl::FullyDecoded);

        CannedResponse response;
        {
            QMutexLocker locker(&mutex);
            request.receivedAtMs = clock.elapsed();
            requests.append(request);
            response = queue.isEmpty() ? defaultResponse : queue.dequeue();
        }
        if (!answer(socket, response)) {
            pending.erase(it);
            return;
        }
    }
}

bool ElevationTestServer::Private::answer(QTcpSocket *socket, const CannedResponse &response)
{
    switch (response.kind) {
    case CannedResponse::Kind::NeverAnswer:
        return false;
    case CannedResponse::Kind::Drip: {
        socket->write(statusLine(200) + "Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n");
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(response.dripIntervalMs);
        return false;
    }
    case CannedResponse::Kind::Complete:
        break;
    }
    QByteArray head = statusLine(response.status) + "Content-Type: application/json\r\n";
    if (response.sendContentLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    else
        head += "Connection: close\r\n";
    socket->write(head + "\r\n" + response.body);
    if (response.sendContentLength)
        return true;
    // The close ends the body. Not at once: a client that sees the close
    // before it has noted its request as sent resends the request.
    if (response.closeAfterBody)
        QTimer::singleShot(closeDelayMs, socket, [socket] { socket->disconnectFromHost(); });
    return false;
}

ElevationTestServer::ElevationTestServer(Transport transport) : d(std::make_unique<Private>())
{
    d->transport = transport;
    d->clock.start();
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    QMetaObject::invokeMethod(
        d->context,
        [p = d.get()] {
            if (p->transport == Transport::SelfSignedTls) {
                auto *tls = new QSslServer(p->context);
                QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
                configuration.setLocalCertificate(tlsCertificate());
                configuration.setPrivateKey(QSslKey(QByteArray(privateKeyPem), QSsl::Ec));
                configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
                tls->setSslConfiguration(configuration);
                p->server = tls;
            } else {
                p->server = new QTcpServer(p->context);
            }
            QObject::connect(p->server, &QTcpServer::newConnection, p->context, [p] { p->accept(); });
            if (p->server->listen(QHostAddress::LocalHost, 0))
                p->port = p->server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

ElevationTestServer::~ElevationTestServer()
{
    // The server, its sockets and their timers go on their own thread.
    QMetaObject::invokeMethod(
        d->context, [p = d.get()] { delete p->context; }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

bool ElevationTestServer::isListening() const
{
    return d->port != 0;
}

quint16 ElevationTestServer::port() const
{
    return d->port;
}

QUrl ElevationTestServer::baseUrl() const
{
    QUrl url;
    url.setScheme(d->transport == Transport::SelfSignedTls ? QStringLiteral("https")
                                                           : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(d->port);
    return url;
}

ElevationEndpoints ElevationTestServer::endpoints(int requestTimeoutMs, int pauseMs) const
{
    ElevationEndpoints endpoints;
    endpoints.openTopoData = baseUrl();
    endpoints.googleElevation = baseUrl();
    endpoints.requestTimeoutMs = requestTimeoutMs;
    endpoints.pauseMs = pauseMs;
    return endpoints;
}

void ElevationTestServer::enqueue(const CannedResponse &response)
{
    QMutexLocker locker(&d->mutex);
    d->queue.enqueue(response);
}

void ElevationTestServer::setDefaultResponse(const CannedResponse &response)
{
    QMutexLocker locker(&d->mutex);
    d->defaultResponse = response;
}

QList<RecordedRequest> ElevationTestServer::requests() const
{
    QMutexLocker locker(&d->mutex);
    return d->requests;
}

void ElevationTestServer::reset()
{
    QMutexLocker locker(&d->mutex);
    d->requests.clear();
    d->queue.clear();
    d->defaultResponse = CannedResponse::openTopoDataElevation(100.0);
}

quint16 ElevationTestServer::closedPort()
{
    // The port was free a moment ago and nobody here listens on it now.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QSslCertificate ElevationTestServer::tlsCertificate()
{
    return QSslCertificate(QByteArray(certificatePem));
}
