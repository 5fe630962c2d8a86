#pragma once

#include <QString>

// One secret string per (service, key) in the user's credential store of the
// platform (the Secret Service on Linux). Every call blocks until the store
// has answered; it runs a local event loop, so call it on the GUI thread.
// Secrets never go anywhere else: there is no clear-text fallback.

enum class CredentialStatus
{
    Ok,
    // The store answered, and it holds no entry under that key.
    NotFound,
    // The store could not be reached or refused the operation.
    Failed,
};

struct CredentialResult
{
    CredentialStatus status = CredentialStatus::Failed;
    // The secret, for a successful read.
    QString secret;
    // What the store said when status is Failed (never contains the secret).
    QString errorText;

    bool ok() const { return status == CredentialStatus::Ok; }
    bool reachable() const { return status != CredentialStatus::Failed; }
};

CredentialResult readCredential(const QString &service, const QString &key);
CredentialResult writeCredential(const QString &service, const QString &key, const QString &secret);
// Removing an entry that does not exist succeeds.
CredentialResult removeCredential(const QString &service, const QString &key);
