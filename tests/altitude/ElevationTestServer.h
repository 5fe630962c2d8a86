#pragma once

#include "altitude/ElevationClient.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>

// One request as the server received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // request target exactly as sent, e.g. /v1/srtm30m?locations=1.0,2.0
    QString path;      // decoded path
    QByteArray rawQuery;
    QList<QPair<QString, QString>> queryItems; // fully decoded, in the order sent
    qint64 receivedAtMs = 0;                   // monotonic, since the server started
};

// How the server answers one request.
struct CannedResponse
{
    enum class Kind
    {
        Complete,    // status line, headers and the whole body
        NeverAnswer, // keeps the connection open and says nothing
        Drip,        // headers announcing a long body, then one byte per interval
    };
    Kind kind = Kind::Complete;
    int status = 200;
    QByteArray body;
    // An announced body leaves the connection open for the client's next
    // request; an unannounced one ends when the server closes the connection,
    // shortly after the body, or never when closeAfterBody is false.
    bool sendContentLength = true;
    bool closeAfterBody = true;
    int dripIntervalMs = 1000;

    static CannedResponse json(const QByteArray &body, int status = 200);
    static CannedResponse httpStatus(int status); // an error page, not JSON
    static CannedResponse neverAnswer();
    static CannedResponse drip(int intervalMs = 1000);
    // A well-formed OK answer padded to at least bytes long.
    static CannedResponse oversized(qint64 bytes, bool sendContentLength = true);

    // The services' documented success forms.
    static CannedResponse openTopoDataElevation(double metres);
    static CannedResponse googleElevation(double metres);
};

// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) that
// stands in for both elevation services. It runs on a thread of its own, so
// a client may block the test thread in a local event loop while it answers.
// Requests are answered from the queue, in order, then with the default
// (an OpenTopoData answer of 100 m). All members are thread-safe.
class ElevationTestServer
{
public:
    enum class Transport
    {
        Http,
        // HTTPS with a self-signed certificate for 127.0.0.1 that nobody
        // trusts unless told to (tlsCertificate()).
        SelfSignedTls,
    };

    explicit ElevationTestServer(Transport transport = Transport::Http);
    ~ElevationTestServer();
    ElevationTestServer(const ElevationTestServer &) = delete;
    ElevationTestServer &operator=(const ElevationTestServer &) = delete;

    bool isListening() const;
    quint16 port() const;
    QUrl baseUrl() const; // http(s)://127.0.0.1:<port>

    // Both services pointed at this server, with the given limits.
    ElevationEndpoints endpoints(int requestTimeoutMs = 5000, int pauseMs = 0) const;

    void enqueue(const CannedResponse &response);
    void setDefaultResponse(const CannedResponse &response);

    QList<RecordedRequest> requests() const;
    // Forgets the recorded requests and the queue; restores the default.
    void reset();

    // A loopback port on which nothing listens (connections are refused).
    static quint16 closedPort();

    // The certificate SelfSignedTls presents.
    static QSslCertificate tlsCertificate();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
