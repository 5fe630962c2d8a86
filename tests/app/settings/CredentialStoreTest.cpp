#include "app/CredentialStore.h"

#include <QApplication>
#include <QTest>

// Runs against the Secret Service of the test session (an unlocked
// gnome-keyring of its own, see scripts/with-keyring.sh).
class CredentialStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void missingEntryIsNotAnError();
    void writeReadOverwriteRemove_data();
    void writeReadOverwriteRemove();
    void entriesAreSeparateByKeyAndService();

private:
    const QString service = QStringLiteral("CartofolioTest");
    const QString key = QStringLiteral("test/secret");
    const QString otherKey = QStringLiteral("test/other");
};

void CredentialStoreTest::init()
{
    QVERIFY(removeCredential(service, key).ok());
    QVERIFY(removeCredential(service, otherKey).ok());
    QVERIFY(removeCredential(QStringLiteral("CartofolioTestOther"), key).ok());
}

void CredentialStoreTest::cleanup()
{
    init();
}

void CredentialStoreTest::missingEntryIsNotAnError()
{
    const CredentialResult read = readCredential(service, key);
    QCOMPARE(read.status, CredentialStatus::NotFound);
    QVERIFY(read.reachable());
    QVERIFY(read.secret.isEmpty());

    // Removing what is not there succeeds.
    const CredentialResult removed = removeCredential(service, key);
    QCOMPARE(removed.status, CredentialStatus::Ok);
}

void CredentialStoreTest::writeReadOverwriteRemove_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("plain") << QStringLiteral("AIzaSyFirstKey-123") << QStringLiteral("AIzaSySecond_456");
    QTest::newRow("non-ASCII and spaces")
        << QStringLiteral("clave con ñ y espacios ") << QStringLiteral("€ büro ∑");
    QTest::newRow("shorter second") << QStringLiteral("a-rather-long-first-secret-value")
                                    << QStringLiteral("x");
}

void CredentialStoreTest::writeReadOverwriteRemove()
{
    QFETCH(QString, first);
    QFETCH(QString, second);

    QVERIFY(writeCredential(service, key, first).ok());
    CredentialResult read = readCredential(service, key);
    QCOMPARE(read.status, CredentialStatus::Ok);
    QCOMPARE(read.secret, first);

    QVERIFY(writeCredential(service, key, second).ok());
    read = readCredential(service, key);
    QCOMPARE(read.status, CredentialStatus::Ok);
    QCOMPARE(read.secret, second);

    QVERIFY(removeCredential(service, key).ok());
    read = readCredential(service, key);
    QCOMPARE(read.status, CredentialStatus::NotFound);
    QVERIFY(read.secret.isEmpty());
}

void CredentialStoreTest::entriesAreSeparateByKeyAndService()
{
    const QString otherService = QStringLiteral("CartofolioTestOther");
    QVERIFY(writeCredential(service, key, QStringLiteral("one")).ok());
    QVERIFY(writeCredential(service, otherKey, QStringLiteral("two")).ok());
    QVERIFY(writeCredential(otherService, key, QStringLiteral("three")).ok());

    QCOMPARE(readCredential(service, key).secret, QStringLiteral("one"));
    QCOMPARE(readCredential(service, otherKey).secret, QStringLiteral("two"));
    QCOMPARE(readCredential(otherService, key).secret, QStringLiteral("three"));

    QVERIFY(removeCredential(service, key).ok());
    QCOMPARE(readCredential(service, key).status, CredentialStatus::NotFound);
    QCOMPARE(readCredential(service, otherKey).secret, QStringLiteral("two"));
    QCOMPARE(readCredential(otherService, key).secret, QStringLiteral("three"));
}

QTEST_MAIN(CredentialStoreTest)
#include "CredentialStoreTest.moc"
