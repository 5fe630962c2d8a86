#include "app/CredentialStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace {

// Starts the job and waits for its answer. User input stays queued meanwhile,
// so no other slot of the window can start while the store is busy.
CredentialResult runJob(QKeychain::Job &job, const QString &key)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);

    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    CredentialResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = CredentialStatus::Ok;
        break;
    case QKeychain::EntryNotFound:
        result.status = CredentialStatus::NotFound;
        break;
    default:
        result.status = CredentialStatus::Failed;
        result.errorText = job.errorString().simplified();
        if (result.errorText.isEmpty())
            result.errorText = QStringLiteral("error %1").arg(int(job.error()));
        break;
    }
    return result;
}

} // namespace

CredentialResult readCredential(const QString &service, const QString &key)
{
    QKeychain::ReadPasswordJob job(service);
    CredentialResult result = runJob(job, key);
    if (result.ok())
        result.secret = job.textData();
    return result;
}

CredentialResult writeCredential(const QString &service, const QString &key, const QString &secret)
{
    QKeychain::WritePasswordJob job(service);
    job.setTextData(secret);
    return runJob(job, key);
}

CredentialResult removeCredential(const QString &service, const QString &key)
{
    QKeychain::DeletePasswordJob job(service);
    CredentialResult result = runJob(job, key);
    if (result.status == CredentialStatus::NotFound)
        result.status = CredentialStatus::Ok;
    return result;
}
