#include "SettingsFixture.h"

#include "app/AppSettings.h"

#include <QApplication>
#include <QTest>

using namespace settingsfixture;

class AppSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void defaultsWithNoSettings();
    void storedValuesAreReadUnchanged_data();
    void storedValuesAreReadUnchanged();
    void writtenValuesAreReadBack();
    void keyComesFromTheCredentialStoreFirst();
    void clearTextKeyIsFoundWhenTheStoreHasNone();
    void writtenKeyNeverReachesTheSettingsFile();
    void emptyKeyRemovesTheEntry();
};

void AppSettingsTest::initTestCase()
{
    QVERIFY(enterTestMode());
    QCOMPARE(credentialService(), QStringLiteral("Cartofolio-test-test_app_settings"));
}

void AppSettingsTest::init()
{
    clearSettings();
    QVERIFY(clearStoredKey());
}

void AppSettingsTest::cleanupTestCase()
{
    init();
}

void AppSettingsTest::defaultsWithNoSettings()
{
    QCOMPARE(readAltitudeProvider(), QStringLiteral("OpenTopoData"));
    QCOMPARE(readJpegQuality(), 90);
    const StoredApiKey key = readApiKey();
    QVERIFY(key.storeReachable);
    QVERIFY(key.key.isEmpty());
}

void AppSettingsTest::storedValuesAreReadUnchanged_data()
{
    QTest::addColumn<QVariant>("provider");
    QTest::addColumn<QVariant>("quality");
    QTest::addColumn<QString>("expectedProvider");
    QTest::addColumn<int>("expectedQuality");

    QTest::newRow("google") << QVariant("Google Elevation") << QVariant(75) << "Google Elevation" << 75;
    QTest::newRow("unknown provider kept") << QVariant("Bing Maps") << QVariant(90) << "Bing Maps" << 90;
    QTest::newRow("other case kept") << QVariant("google elevation") << QVariant(90) << "google elevation"
                                     << 90;
    QTest::newRow("quality as text") << QVariant("OpenTopoData") << QVariant("42") << "OpenTopoData" << 42;
    QTest::newRow("quality above range")
        << QVariant("OpenTopoData") << QVariant(250) << "OpenTopoData" << 250;
    QTest::newRow("quality below range") << QVariant("OpenTopoData") << QVariant(-5) << "OpenTopoData" << -5;
    QTest::newRow("quality not a number")
        << QVariant("OpenTopoData") << QVariant("alta") << "OpenTopoData" << 0;
}

void AppSettingsTest::storedValuesAreReadUnchanged()
{
    QFETCH(QVariant, provider);
    QFETCH(QVariant, quality);
    QFETCH(QString, expectedProvider);
    QFETCH(int, expectedQuality);

    setStored(QStringLiteral("altitude/provider"), provider);
    setStored(QStringLiteral("output/jpegQuality"), quality);
    QCOMPARE(readAltitudeProvider(), expectedProvider);
    QCOMPARE(readJpegQuality(), expectedQuality);
}

void AppSettingsTest::writtenValuesAreReadBack()
{
    QVERIFY(writeAltitudeProvider(QStringLiteral("Google Elevation")));
    QVERIFY(writeJpegQuality(33));
    QCOMPARE(stored(QStringLiteral("altitude/provider")).toString(), QStringLiteral("Google Elevation"));
    QCOMPARE(stored(QStringLiteral("output/jpegQuality")).toInt(), 33);
    QCOMPARE(readAltitudeProvider(), QStringLiteral("Google Elevation"));
    QCOMPARE(readJpegQuality(), 33);

    // On disk, not only in this process's cache.
    const QByteArray file = settingsFileBytes();
    QVERIFY2(file.contains("Google Elevation"), file.constData());
    QVERIFY2(file.contains("jpegQuality=33"), file.constData());
}

void AppSettingsTest::keyComesFromTheCredentialStoreFirst()
{
    setStored(QStringLiteral("altitude/apiKey"), QStringLiteral("old-clear-text-key"));
    QVERIFY(writeCredential(credentialService(), kApiKeyCredential, QStringLiteral("key-in-the-store")).ok());

    const StoredApiKey key = readApiKey();
    QVERIFY(key.storeReachable);
    QCOMPARE(key.key, QStringLiteral("key-in-the-store"));
}

void AppSettingsTest::clearTextKeyIsFoundWhenTheStoreHasNone()
{
    setStored(QStringLiteral("altitude/apiKey"), QStringLiteral("old-clear-text-key"));
    StoredApiKey key = readApiKey();
    QVERIFY(key.storeReachable);
    QCOMPARE(key.key, QStringLiteral("old-clear-text-key"));

    // Reading leaves it where it is; only an accepted dialog moves it.
    QCOMPARE(stored(QStringLiteral("altitude/apiKey")).toString(), QStringLiteral("old-clear-text-key"));

    QVERIFY(removeClearTextApiKey());
    QVERIFY(!stored(QStringLiteral("altitude/apiKey")).isValid());
    QVERIFY(!settingsFileBytes().contains("old-clear-text-key"));
    key = readApiKey();
    QVERIFY(key.key.isEmpty());
}

void AppSettingsTest::writtenKeyNeverReachesTheSettingsFile()
{
    const QString secret = QStringLiteral("AIzaSy-secret-written-key");
    QVERIFY(writeAltitudeProvider(QStringLiteral("Google Elevation")));
    QVERIFY(writeApiKey(secret).ok());

    const CredentialResult inStore = readCredential(credentialService(), kApiKeyCredential);
    QCOMPARE(inStore.status, CredentialStatus::Ok);
    QCOMPARE(inStore.secret, secret);
    QCOMPARE(readApiKey().key, secret);

    const QByteArray file = settingsFileBytes();
    QVERIFY(!file.isEmpty());
    QVERIFY(!file.contains(secret.toUtf8()));
    QVERIFY(!file.contains("apiKey"));
}

void AppSettingsTest::emptyKeyRemovesTheEntry()
{
    QVERIFY(writeApiKey(QStringLiteral("to-be-removed")).ok());
    QVERIFY(writeApiKey(QString()).ok());
    QCOMPARE(readCredential(credentialService(), kApiKeyCredential).status, CredentialStatus::NotFound);
    QVERIFY(readApiKey().key.isEmpty());

    // Nothing to remove is fine too.
    QVERIFY(writeApiKey(QString()).ok());
}

QTEST_MAIN(AppSettingsTest)
#include "AppSettingsTest.moc"
