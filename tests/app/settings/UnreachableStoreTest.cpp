#include "SettingsFixture.h"
#include "WindowProbe.h"

#include "app/SettingsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace settingsfixture;
using namespace windowprobe;

namespace {

const QString warningStart =
    QStringLiteral("Aviso: no se pudo acceder al llavero del sistema; la clave API de "
                   "Google Elevation se conservará solo durante esta sesión: ");
const QString updatedLine = QStringLiteral("Configuración de salida y altitud actualizada.");

std::function<int(SettingsDialog &)> acceptWith(const QString &key)
{
    return [=](SettingsDialog &dialog) {
        dialog.findChild<QComboBox *>(QStringLiteral("providerCombo"))->setCurrentIndex(1);
        dialog.findChild<QLineEdit *>(QStringLiteral("apiKeyEdit"))->setText(key);
        return int(QDialog::Accepted);
    };
}

} // namespace

// Runs with a session bus address that leads nowhere (see CMakeLists.txt), as
// on a desktop without a credential store.
class UnreachableStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void everyOperationFailsWithAReason();
    void clearTextKeyIsStillRead();
    void failedWriteLeavesNothingInClearText();
    void startupWarnsOnceAndUsesTheClearTextKey();
    void typedKeyIsKeptForThisSessionOnly();
};

void UnreachableStoreTest::initTestCase()
{
    QVERIFY2(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(QStringLiteral("/nonexistent")),
             "run through CTest, which points the session bus nowhere");
    QVERIFY(enterTestMode());
}

void UnreachableStoreTest::init()
{
    clearSettings();
}

void UnreachableStoreTest::cleanupTestCase()
{
    clearSettings();
}

void UnreachableStoreTest::everyOperationFailsWithAReason()
{
    const CredentialResult results[] = {
        readCredential(credentialService(), kApiKeyCredential),
        writeCredential(credentialService(), kApiKeyCredential, QStringLiteral("never-stored")),
        removeCredential(credentialService(), kApiKeyCredential),
    };
    for (const CredentialResult &result : results) {
        // Not "no entry": the store never answered.
        QCOMPARE(result.status, CredentialStatus::Failed);
        QVERIFY(!result.reachable());
        QVERIFY(!result.errorText.isEmpty());
        QVERIFY(!result.errorText.contains(QStringLiteral("never-stored")));
        QVERIFY(result.secret.isEmpty());
    }
}

void UnreachableStoreTest::clearTextKeyIsStillRead()
{
    setStored(QStringLiteral("altitude/apiKey"), QStringLiteral("old-clear-text-key"));
    const StoredApiKey key = readApiKey();
    QVERIFY(!key.storeReachable);
    QVERIFY(!key.storeError.isEmpty());
    QCOMPARE(key.key, QStringLiteral("old-clear-text-key"));

    setStored(QStringLiteral("altitude/provider"), QStringLiteral("Google Elevation"));
    SettingsDialog dialog;
    QCOMPARE(dialog.apiKey(), QStringLiteral("old-clear-text-key"));
}

void UnreachableStoreTest::failedWriteLeavesNothingInClearText()
{
    const QString secret = QStringLiteral("AIzaSy-unkept-key");
    QVERIFY(writeAltitudeProvider(QStringLiteral("Google Elevation")));
    QCOMPARE(writeApiKey(secret).status, CredentialStatus::Failed);
    QVERIFY(!settingsFileBytes().contains(secret.toUtf8()));
    QVERIFY(!readApiKey().key.contains(secret));
}

void UnreachableStoreTest::startupWarnsOnceAndUsesTheClearTextKey()
{
    const QString legacy = QStringLiteral("AIzaSy-legacy-clear-text");
    setStored(QStringLiteral("altitude/provider"), QStringLiteral("Google Elevation"));
    setStored(QStringLiteral("altitude/apiKey"), legacy);

    Window window;
    const QStringList lines = window.logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(warningStart), qPrintable(lines.first()));
    QVERIFY(!lines.first().contains(legacy));
    QCOMPARE(window.gui->currentApiKey(), legacy);
    QCOMPARE(window.gui->currentAltitudeProvider(), QStringLiteral("Google Elevation"));
}

void UnreachableStoreTest::typedKeyIsKeptForThisSessionOnly()
{
    const QString first = QStringLiteral("AIzaSy-first-session-key");
    const QString second = QStringLiteral("AIzaSy-second-session-key");
    setStored(QStringLiteral("altitude/apiKey"), QStringLiteral("clear-key"));

    Window window;
    QStringList expectedLog = window.logLines();
    QCOMPARE(expectedLog.size(), 1);

    window.dialogs->answer = acceptWith(first);
    window.gui->openSettingsDialog();
    QStringList lines = window.logLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(1).startsWith(warningStart), qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), updatedLine);
    QCOMPARE(window.gui->currentApiKey(), first);
    QCOMPARE(window.gui->currentAltitudeProvider(), QStringLiteral("Google Elevation"));
    QCOMPARE(stored(QStringLiteral("altitude/provider")).toString(), QStringLiteral("Google Elevation"));
    // Neither the old clear-text key nor the new one is on disk.
    QVERIFY(!stored(QStringLiteral("altitude/apiKey")).isValid());
    QByteArray file = settingsFileBytes();
    QVERIFY(!file.contains(first.toUtf8()));
    QVERIFY(!file.contains("clear-key"));

    // The dialog shows the session's key, and a new one replaces it.
    QString shown;
    window.dialogs->answer = [&](SettingsDialog &dialog) {
        shown = dialog.apiKey();
        return acceptWith(second)(dialog);
    };
    window.gui->openSettingsDialog();
    QCOMPARE(shown, first);
    QCOMPARE(window.gui->currentApiKey(), second);
    lines = window.logLines();
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.at(3).startsWith(warningStart));
    QCOMPARE(lines.at(4), updatedLine);
    const QString log = lines.join(QLatin1Char('\n'));
    QVERIFY(!log.contains(first));
    QVERIFY(!log.contains(second));
    file = settingsFileBytes();
    QVERIFY(!file.contains(second.toUtf8()));
    QVERIFY(window.dialogs->boxes.isEmpty());

    // Gone with the session.
    Window next;
    QVERIFY(next.gui->currentApiKey().isEmpty());
}

QTEST_MAIN(UnreachableStoreTest)
#include "UnreachableStoreTest.moc"
