#include "SettingsFixture.h"
#include "WindowProbe.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

using namespace settingsfixture;
using namespace windowprobe;

namespace {

const QString updatedLine = QStringLiteral("Configuración de salida y altitud actualizada.");

// Sets the dialog's fields as a user would, then presses OK.
std::function<int(SettingsDialog &)> acceptWith(const QString &provider, const QString &key, int quality)
{
    return [=](SettingsDialog &dialog) {
        dialog.findChild<QComboBox *>(QStringLiteral("providerCombo"))->setCurrentText(provider);
        dialog.findChild<QLineEdit *>(QStringLiteral("apiKeyEdit"))->setText(key);
        dialog.findChild<QSpinBox *>(QStringLiteral("jpegQualitySpin"))->setValue(quality);
        return int(QDialog::Accepted);
    };
}

} // namespace

class SettingsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void startsWithDefaults();
    void startsWithTheStoredValues_data();
    void startsWithTheStoredValues();
    void acceptedDialogStoresAndReloads();
    void keyTypedThenHiddenIsStored();
    void terrainModelChoiceIsStored();
    void acceptedDialogLogsEvenWithoutChanges();
    void cancelledDialogChangesNothing();
    void outOfRangeAndUnknownValuesAreCorrectedOnAccept();
    void clearTextKeyMovesToTheStoreOnAccept();
    void emptyKeyRemovesTheEntry();
    void unwritableSettingsAreReported();
};

void SettingsWindowTest::initTestCase()
{
    QVERIFY(enterTestMode());
}

void SettingsWindowTest::init()
{
    clearSettings();
    QVERIFY(clearStoredKey());
}

void SettingsWindowTest::terrainModelChoiceIsStored()
{
    Window window;
    window.dialogs->answer = [](SettingsDialog &dialog) {
        dialog.findChild<QComboBox *>(QStringLiteral("providerCombo"))
            ->setCurrentText(QStringLiteral("Modelo de elevación local (DEM)"));
        dialog.findChild<QLineEdit *>(QStringLiteral("demPathEdit"))
            ->setText(QStringLiteral(" /mdt/valle.tif "));
        return int(QDialog::Accepted);
    };
    window.gui->openSettingsDialog();
    QCOMPARE(stored(QStringLiteral("altitude/provider")).toString(),
             QStringLiteral("Modelo de elevación local (DEM)"));
    QCOMPARE(stored(QStringLiteral("altitude/demPath")).toString(), QStringLiteral("/mdt/valle.tif"));
    QCOMPARE(window.gui->currentAltitudeProvider(), QStringLiteral("Modelo de elevación local (DEM)"));
    QVERIFY(window.dialogs->boxes.isEmpty());
}

void SettingsWindowTest::cleanupTestCase()
{
    init();
}

void SettingsWindowTest::startsWithDefaults()
{
    Window window;
    QCOMPARE(window.gui->currentAltitudeProvider(), QStringLiteral("OpenTopoData"));
    QVERIFY(window.gui->currentApiKey().isEmpty());
    QCOMPARE(window.gui->currentJpegQuality(), 90);
    QCOMPARE(window.gui->collectOptions().jpegQuality, 90);
    // A reachable store with no key is nothing to warn about.
    QCOMPARE(window.logLines(), QStringList());

    bool keyRowHidden = false;
    QWidget *dialogParent = nullptr;
    window.dialogs->answer = [&](SettingsDialog &dialog) {
        dialogParent = dialog.parentWidget();
        keyRowHidden = dialog.findChild<QLabel *>(QStringLiteral("apiKeyLabel"))->isHidden() &&
                       dialog.findChild<QLineEdit *>(QStringLiteral("apiKeyEdit"))->isHidden();
        return int(QDialog::Rejected);
    };
    window.gui->openSettingsDialog();
    QCOMPARE(window.dialogs->settingsDialogs, 1);
    QCOMPARE(dialogParent, window.gui.get());
    QVERIFY(keyRowHidden);
}

void SettingsWindowTest::startsWithTheStoredValues_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QVariant>("quality");
    QTest::addColumn<QString>("keyInStore");
    QTest::addColumn<QString>("clearTextKey");
    QTest::addColumn<QString>("expectedKey");
    QTest::addColumn<int>("expectedQuality");

    QTest::newRow("google, key in the store")
        << "Google Elevation" << QVariant(80) << "store-key" << QString() << "store-key" << 80;
    QTest::newRow("store before clear text") << "Google Elevation" << QVariant(80) << "store-key"
                                             << "clear-key"
                                             << "store-key" << 80;
    QTest::newRow("clear text when the store has none")
        << "Google Elevation" << QVariant(80) << QString() << "clear-key"
        << "clear-key" << 80;
    QTest::newRow("unknown provider, quality out of range")
        << "Bing Maps" << QVariant(250) << QString() << QString() << QString() << 250;
    QTest::newRow("quality not a number")
        << "OpenTopoData" << QVariant("alta") << QString() << QString() << QString() << 0;
}

void SettingsWindowTest::startsWithTheStoredValues()
{
    QFETCH(QString, provider);
    QFETCH(QVariant, quality);
    QFETCH(QString, keyInStore);
    QFETCH(QString, clearTextKey);
    QFETCH(QString, expectedKey);
    QFETCH(int, expectedQuality);

    setStored(QStringLiteral("altitude/provider"), provider);
    setStored(QStringLiteral("output/jpegQuality"), quality);
    if (!keyInStore.isEmpty())
        QVERIFY(writeCredential(credentialService(), kApiKeyCredential, keyInStore).ok());
    if (!clearTextKey.isEmpty())
        setStored(QStringLiteral("altitude/apiKey"), clearTextKey);

    Window window;
    QCOMPARE(window.gui->currentAltitudeProvider(), provider);
    QCOMPARE(window.gui->currentApiKey(), expectedKey);
    QCOMPARE(window.gui->currentJpegQuality(), expectedQuality);
    // Runs get the stored quality as it is.
    QCOMPARE(window.gui->collectOptions().jpegQuality, expectedQuality);
}

void SettingsWindowTest::acceptedDialogStoresAndReloads()
{
    const QString secret = QStringLiteral("AIzaSy-accepted-key-42");
    Window window;
    window.dialogs->answer = acceptWith(QStringLiteral("Google Elevation"), secret, 70);
    window.gui->openSettingsDialog();

    QCOMPARE(stored(QStringLiteral("altitude/provider")).toString(), QStringLiteral("Google Elevation"));
    QCOMPARE(stored(QStringLiteral("output/jpegQuality")).toInt(), 70);
    QVERIFY(!stored(QStringLiteral("altitude/apiKey")).isValid());
    const CredentialResult inStore = readCredential(credentialService(), kApiKeyCredential);
    QCOMPARE(inStore.status, CredentialStatus::Ok);
    QCOMPARE(inStore.secret, secret);

    QCOMPARE(window.gui->currentAltitudeProvider(), QStringLiteral("Google Elevation"));
    QCOMPARE(window.gui->currentApiKey(), secret);
    QCOMPARE(window.gui->currentJpegQuality(), 70);
    QCOMPARE(window.gui->collectOptions().jpegQuality, 70);

    QCOMPARE(window.logLines().last(), updatedLine);
    QVERIFY(!window.logLines().join(QLatin1Char('\n')).contains(secret));
    QVERIFY(window.dialogs->boxes.isEmpty());

    const QByteArray file = settingsFileBytes();
    QVERIFY(file.contains("Google Elevation"));
    QVERIFY(!file.contains(secret.toUtf8()));

    // The next start finds everything again.
    Window next;
    QCOMPARE(next.gui->currentAltitudeProvider(), QStringLiteral("Google Elevation"));
    QCOMPARE(next.gui->currentApiKey(), secret);
    QCOMPARE(next.gui->currentJpegQuality(), 70);
}

void SettingsWindowTest::keyTypedThenHiddenIsStored()
{
    Window window;
    window.dialogs->answer = [](SettingsDialog &dialog) {
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("providerCombo"));
        combo->setCurrentIndex(1);
        QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("apiKeyEdit")),
                         QStringLiteral("hidden-key"));
        combo->setCurrentIndex(0);
        return int(QDialog::Accepted);
    };
    window.gui->openSettingsDialog();

    QCOMPARE(stored(QStringLiteral("altitude/provider")).toString(), QStringLiteral("OpenTopoData"));
    QCOMPARE(readCredential(credentialService(), kApiKeyCredential).secret, QStringLiteral("hidden-key"));
    QCOMPARE(window.gui->currentApiKey(), QStringLiteral("hidden-key"));
}

void SettingsWindowTest::acceptedDialogLogsEvenWithoutChanges()
{
    Window window;
    const QStringList before = window.logLines();
    window.dialogs->answer = [](SettingsDialog &) { return int(QDialog::Accepted); };
    window.gui->openSettingsDialog();
    window.gui->openSettingsDialog();

    QCOMPARE(window.logLines(), QStringList{} << before << updatedLine << updatedLine);
    QCOMPARE(stored(QStringLiteral("altitude/provider")).toString(), QStringLiteral("OpenTopoData"));
    QCOMPARE(stored(QStringLiteral("output/jpegQuality")).toInt(), 90);
    QCOMPARE(readCredential(credentialService(), kApiKeyCredential).status, CredentialStatus::NotFound);
    QCOMPARE(window.gui->currentAltitudeProvider(), QStringLiteral("OpenTopoData"));
    QCOMPARE(window.gui->currentJpegQuality(), 90);
}

void SettingsWindowTest::cancelledDialogChangesNothing()
{
    setStored(QStringLiteral("altitude/provider"), QStringLiteral("Google Elevation"));
    setStored(QStringLiteral("output/jpegQuality"), 60);
    setStored(QStringLiteral("altitude/apiKey"), QStringLiteral("clear-key"));
    QVERIFY(writeCredential(credentialService(), kApiKeyCredential, QStringLiteral("store-key")).ok());

    Window window;
    const QStringList logBefore = window.logLines();
    const QByteArray fileBefore = settingsFileBytes();
    window.dialogs->answer = [](SettingsDialog &dialog) {
        acceptWith(QStringLiteral("OpenTopoData"), QStringLiteral("typed-key"), 10)(dialog);
        return int(QDialog::Rejected);
    };
    window.gui->openSettingsDialog();

    QCOMPARE(window.dialogs->settingsDialogs, 1);
    QCOMPARE(window.logLines(), logBefore);
    QCOMPARE(settingsFileBytes(), fileBefore);
    QCOMPARE(readCredential(credentialService(), kApiKeyCredential).secret, QStringLiteral("store-key"));
    QCOMPARE(window.gui->currentAltitudeProvider(), QStringLiteral("Google Elevation"));
    QCOMPARE(window.gui->currentApiKey(), QStringLiteral("store-key"));
    QCOMPARE(window.gui->currentJpegQuality(), 60);
}

void SettingsWindowTest::outOfRangeAndUnknownValuesAreCorrectedOnAccept()
{
    setStored(QStringLiteral("altitude/provider"), QStringLiteral("Bing Maps"));
    setStored(QStringLiteral("output/jpegQuality"), 250);

    Window window;
    QCOMPARE(window.gui->currentAltitudeProvider(), QStringLiteral("Bing Maps"));
    QCOMPARE(window.gui->currentJpegQuality(), 250);

    QString shownProvider;
    int shownQuality = 0;
    window.dialogs->answer = [&](SettingsDialog &dialog) {
        shownProvider = dialog.findChild<QComboBox *>(QStringLiteral("providerCombo"))->currentText();
        shownQuality = dialog.findChild<QSpinBox *>(QStringLiteral("jpegQualitySpin"))->value();
        return int(QDialog::Accepted);
    };
    window.gui->openSettingsDialog();

    QCOMPARE(shownProvider, QStringLiteral("OpenTopoData"));
    QCOMPARE(shownQuality, 100);
    QCOMPARE(stored(QStringLiteral("altitude/provider")).toString(), QStringLiteral("OpenTopoData"));
    QCOMPARE(stored(QStringLiteral("output/jpegQuality")).toInt(), 100);
    QCOMPARE(window.gui->currentAltitudeProvider(), QStringLiteral("OpenTopoData"));
    QCOMPARE(window.gui->currentJpegQuality(), 100);
}

void SettingsWindowTest::clearTextKeyMovesToTheStoreOnAccept()
{
    const QString legacy = QStringLiteral("AIzaSy-legacy-clear-text");
    setStored(QStringLiteral("altitude/provider"), QStringLiteral("Google Elevation"));
    setStored(QStringLiteral("altitude/apiKey"), legacy);

    Window window;
    QCOMPARE(window.gui->currentApiKey(), legacy);
    QString shownKey;
    window.dialogs->answer = [&](SettingsDialog &dialog) {
        shownKey = dialog.apiKey();
        return int(QDialog::Accepted);
    };
    window.gui->openSettingsDialog();

    QCOMPARE(shownKey, legacy);
    QVERIFY(!stored(QStringLiteral("altitude/apiKey")).isValid());
    QVERIFY(!settingsFileBytes().contains(legacy.toUtf8()));
    QCOMPARE(readCredential(credentialService(), kApiKeyCredential).secret, legacy);
    QCOMPARE(window.gui->currentApiKey(), legacy);
    QVERIFY(!window.logLines().join(QLatin1Char('\n')).contains(legacy));
}

void SettingsWindowTest::emptyKeyRemovesTheEntry()
{
    QVERIFY(writeCredential(credentialService(), kApiKeyCredential, QStringLiteral("old-key")).ok());
    setStored(QStringLiteral("altitude/apiKey"), QStringLiteral("clear-key"));
    Window window;
    window.dialogs->answer = acceptWith(QStringLiteral("Google Elevation"), QString(), 90);
    window.gui->openSettingsDialog();

    QCOMPARE(readCredential(credentialService(), kApiKeyCredential).status, CredentialStatus::NotFound);
    QVERIFY(!stored(QStringLiteral("altitude/apiKey")).isValid());
    QVERIFY(window.gui->currentApiKey().isEmpty());
    QCOMPARE(window.logLines().last(), updatedLine);
}

void SettingsWindowTest::unwritableSettingsAreReported()
{
    Window window;
    // A folder where the settings file belongs: the file cannot be written,
    // even by root.
    const QString path = settingsFileName();
    QVERIFY(QFile::remove(path) || !QFile::exists(path));
    QVERIFY(QDir().mkpath(path));
    window.dialogs->answer = acceptWith(QStringLiteral("Google Elevation"), QStringLiteral("key"), 55);
    window.gui->openSettingsDialog();
    const QStringList lines = window.logLines();
    QVERIFY(QDir(path).removeRecursively());

    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("Error: no se pudo guardar la configuración en ") + path);
    QCOMPARE(lines.at(1), updatedLine);
}

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
