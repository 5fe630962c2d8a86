// The elevation client on any answer from either service. No socket: the
// network access manager hands the input back as the reply. Whatever the
// answer, the request ends, and no logged line shows the key.
#include "FuzzSupport.h"

#include "altitude/ElevationClient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstring>

namespace {

// Holds characters that percent-encoding changes ('+' becomes %2B, '/' becomes %2F, '%' becomes
// %25), so the plain and encoded forms differ and the leak check has to look for both.
const QString apiKey = QStringLiteral("clave+de/prueba%20");

// A finished-on-arrival reply whose body is the input.
class CannedReply : public QNetworkReply
{
public:
    CannedReply(const QNetworkRequest &request, const QByteArray &body, bool failed, bool announceLength,
                QObject *parent)
        : QNetworkReply(parent), body(body), failed(failed)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (announceLength)
            setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, failed ? 500 : 200);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Queued, so that no signal is emitted inside the constructor: whoever asked for the reply
        // can connect to it first, and delivery starts when events are processed.
        QMetaObject::invokeMethod(this, &CannedReply::deliver, Qt::QueuedConnection);
    }

    void abort() override
    {
        // A reply ends once: aborting one already finished must not emit finished() a second time.
        if (isFinished())
            return;
        end(OperationCanceledError);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return body.size() - offset + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 count = qMin(max, qint64(body.size()) - offset);
        // Before the reply finishes, 0 means nothing to read for now; afterwards -1 marks the end
        // of the data.
        if (count <= 0)
            return isFinished() ? -1 : 0;
        std::memcpy(out, body.constData() + offset, size_t(count));
        offset += count;
        return count;
    }

private:
    void deliver()
    {
        // Tested again after each signal below, because a connected slot may call abort(), which
        // finishes the reply on the spot. Going on would emit further signals and a second
        // finished().
        if (isFinished())
            return;
        emit metaDataChanged();
        if (isFinished())
            return;
        emit readyRead();
        if (isFinished())
            return;
        emit downloadProgress(body.size(), body.size());
        if (isFinished())
            return;
        end(failed ? InternalServerError : NoError);
    }

    void end(NetworkError code)
    {
        if (code != NoError) {
            // The message includes the whole request URL, so whatever the URL carries also reaches
            // any client that logs the error text. The check on logged lines relies on this.
            setError(code, QStringLiteral("fallo simulado en %1").arg(url().toString()));
            emit errorOccurred(code);
        }
        // Set before the signal, so that slots of finished() already see isFinished() as true.
        setFinished(true);
        emit finished();
    }

    QByteArray body;
    qint64 offset = 0;
    bool failed = false;
};

// Overrides the one point where the manager creates replies, so nothing reaches the network. Each
// request made through it gets the same body and flags, and the manager owns the replies as their
// parent.
class CannedNetwork : public QNetworkAccessManager
{
public:
    CannedNetwork(const QByteArray &body, bool failed, bool announceLength)
        : body(body), failed(failed), announceLength(announceLength)
    {
    }

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        return new CannedReply(request, body, failed, announceLength, this);
    }

private:
    QByteArray body;
    bool failed;
    bool announceLength;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

// First byte: bit 0 asks Google instead of OpenTopoData, bit 1 makes the
// reply fail, bit 2 announces the body's length. The rest is the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without a first byte there are no flags to read, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    // For example, 5 (bits 0 and 2) asks Google and gets a successful reply with its length
    // announced; 2 asks OpenTopoData and gets a 500.
    const uint8_t flags = data[0];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    ElevationEndpoints endpoints;
    endpoints.openTopoData = QUrl(QStringLiteral("https://opentopodata.invalid"));
    endpoints.googleElevation = QUrl(QStringLiteral("https://google.invalid"));
    endpoints.pauseMs = 0;
    endpoints.requestTimeoutMs = 10000;
    // Small enough that the inputs reach the refusal of oversized answers.
    endpoints.maxBodyBytes = 2048;

    const QString provider = (flags & 1) ? googleElevationProvider : QStringLiteral("OpenTopoData");
    QStringList lines;
    {
        // The log callback refers to lines, which is declared outside this block and so outlives
        // the manager and its replies.
        CannedNetwork network(body, flags & 2, flags & 4);
        const ElevationOutcome outcome = requestElevation(
            provider, apiKey, elevationLocations(-33.4489, -70.6693), network,
            [&lines](const QString &line) { lines << line; }, endpoints);
        fuzzCheck(outcome.status != ElevationStatus::MissingKey, "a key was given");
        // Objects released with deleteLater() wait for an event loop to destroy them, and none
        // runs between inputs, so they are destroyed here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const QString encodedKey = QString::fromLatin1(QUrl::toPercentEncoding(apiKey));
    for (const QString &line : lines)
        fuzzCheck(!line.contains(apiKey) && !line.contains(encodedKey), "no logged line shows the key");
    return 0;
}
