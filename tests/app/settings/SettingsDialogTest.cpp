#include "SettingsFixture.h"

#include "app/SettingsDialog.h"
#include "app/UiDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

using namespace settingsfixture;

namespace {

struct Parts
{
    QComboBox *providerCombo;
    QLabel *apiKeyLabel;
    QLineEdit *apiKeyEdit;
    QLabel *jpegQualityLabel;
    QSpinBox *jpegQualitySpin;
    QDialogButtonBox *buttons;
};

Parts partsOf(const SettingsDialog &dialog)
{
    return {dialog.findChild<QComboBox *>(QStringLiteral("providerCombo")),
            dialog.findChild<QLabel *>(QStringLiteral("apiKeyLabel")),
            dialog.findChild<QLineEdit *>(QStringLiteral("apiKeyEdit")),
            dialog.findChild<QLabel *>(QStringLiteral("jpegQualityLabel")),
            dialog.findChild<QSpinBox *>(QStringLiteral("jpegQualitySpin")),
            dialog.findChild<QDialogButtonBox *>()};
}

bool keyRowShown(const Parts &parts)
{
    return !parts.apiKeyLabel->isHidden() && !parts.apiKeyEdit->isHidden();
}

bool keyRowHidden(const Parts &parts)
{
    return parts.apiKeyLabel->isHidden() && parts.apiKeyEdit->isHidden();
}

} // namespace

class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void buildsTheForm();
    void fillsFromTheStoredSettings_data();
    void fillsFromTheStoredSettings();
    void providerChoiceShowsAndHidesTheKeyRow();
    void terrainModelRow();
    void buttonsAcceptAndReject();
    void typedValuesAreReportedAndNothingIsStored();
};

void SettingsDialogTest::initTestCase()
{
    QVERIFY(enterTestMode());
}

void SettingsDialogTest::init()
{
    clearSettings();
    QVERIFY(clearStoredKey());
}

void SettingsDialogTest::cleanupTestCase()
{
    init();
}

void SettingsDialogTest::buildsTheForm()
{
    QWidget parent;
    SettingsDialog dialog(&parent);
    QCOMPARE(dialog.parentWidget(), &parent);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Configuración"));
    QVERIFY(dialog.isModal());

    const Parts parts = partsOf(dialog);
    QVERIFY(parts.providerCombo && parts.apiKeyLabel && parts.apiKeyEdit && parts.jpegQualityLabel &&
            parts.jpegQualitySpin && parts.buttons);

    QCOMPARE(parts.providerCombo->count(), 3);
    QCOMPARE(parts.providerCombo->itemText(0), QStringLiteral("OpenTopoData"));
    QCOMPARE(parts.providerCombo->itemText(1), QStringLiteral("Google Elevation"));
    QCOMPARE(parts.providerCombo->itemText(2), QStringLiteral("Modelo de elevación local (DEM)"));
    QCOMPARE(parts.apiKeyLabel->text(), QStringLiteral("Clave API Google Elevation:"));
    QCOMPARE(parts.apiKeyEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(parts.jpegQualityLabel->text(), QStringLiteral("Calidad JPEG (1-100):"));
    QCOMPARE(parts.jpegQualitySpin->minimum(), 1);
    QCOMPARE(parts.jpegQualitySpin->maximum(), 100);
    QCOMPARE(parts.jpegQualitySpin->suffix(), QStringLiteral("%"));
    QCOMPARE(parts.buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // Rows in order: provider, key, terrain model file, quality.
    auto *form = dialog.findChild<QFormLayout *>();
    QVERIFY(form);
    QCOMPARE(form->rowCount(), 4);
    auto *providerLabel = qobject_cast<QLabel *>(form->itemAt(0, QFormLayout::LabelRole)->widget());
    QVERIFY(providerLabel);
    QCOMPARE(providerLabel->text(), QStringLiteral("Proveedor de API de Altitud:"));
    QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), parts.providerCombo);
    QCOMPARE(form->itemAt(1, QFormLayout::LabelRole)->widget(), parts.apiKeyLabel);
    QCOMPARE(form->itemAt(1, QFormLayout::FieldRole)->widget(), parts.apiKeyEdit);
    QCOMPARE(form->itemAt(2, QFormLayout::LabelRole)->widget(),
             dialog.findChild<QLabel *>(QStringLiteral("demPathLabel")));
    QCOMPARE(form->itemAt(3, QFormLayout::LabelRole)->widget(), parts.jpegQualityLabel);
    QCOMPARE(form->itemAt(3, QFormLayout::FieldRole)->widget(), parts.jpegQualitySpin);
}

namespace {

// Answers the file chooser with a fixed path and notes the folder it opened in.
class ChooserAnswer : public UiDialogs
{
public:
    QString answer;
    QStringList folders;
    QString openFileName(QWidget *, const QString &, const QString &, const QString &folder) override
    {
        folders << folder;
        return answer;
    }
};

} // namespace

void SettingsDialogTest::terrainModelRow()
{
    setStored(QStringLiteral("altitude/provider"), QStringLiteral("Modelo de elevación local (DEM)"));
    setStored(QStringLiteral("altitude/demPath"), QStringLiteral("/datos/mdt/valle.tif"));
    ChooserAnswer chooser;
    SettingsDialog dialog(nullptr, &chooser);
    const Parts parts = partsOf(dialog);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("demPathLabel"));
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("demPathEdit"));
    auto *browse = dialog.findChild<QPushButton *>(QStringLiteral("demBrowseButton"));
    QVERIFY(label && edit && browse);
    QCOMPARE(label->text(), QStringLiteral("Modelo de elevación (archivo):"));
    QCOMPARE(browse->text(), QStringLiteral("Examinar..."));

    // Shown only with its provider, which needs no key.
    QCOMPARE(parts.providerCombo->currentText(), QStringLiteral("Modelo de elevación local (DEM)"));
    QVERIFY(!label->isHidden() && !edit->isHidden() && !browse->isHidden());
    QVERIFY(keyRowHidden(parts));
    QCOMPARE(edit->text(), QStringLiteral("/datos/mdt/valle.tif"));
    parts.providerCombo->setCurrentIndex(0);
    QVERIFY(label->isHidden() && edit->isHidden() && browse->isHidden());
    parts.providerCombo->setCurrentIndex(2);
    QVERIFY(!edit->isHidden());

    // The chooser opens beside the current file; a cancelled choice keeps it.
    chooser.answer = QString();
    browse->click();
    QCOMPARE(chooser.folders, QStringList{QStringLiteral("/datos/mdt")});
    QCOMPARE(dialog.terrainModelPath(), QStringLiteral("/datos/mdt/valle.tif"));
    chooser.answer = QStringLiteral("/otra/carpeta/n45_w071.hgt");
    browse->click();
    QCOMPARE(dialog.terrainModelPath(), QStringLiteral("/otra/carpeta/n45_w071.hgt"));
    // Nothing is stored by the dialog itself.
    QCOMPARE(stored(QStringLiteral("altitude/demPath")).toString(), QStringLiteral("/datos/mdt/valle.tif"));
}

void SettingsDialogTest::fillsFromTheStoredSettings_data()
{
    QTest::addColumn<QVariant>("provider"); // invalid: not stored
    QTest::addColumn<QVariant>("quality");
    QTest::addColumn<QString>("keyInStore");
    QTest::addColumn<QString>("clearTextKey");
    QTest::addColumn<QString>("shownProvider");
    QTest::addColumn<int>("shownQuality");
    QTest::addColumn<QString>("shownKey");

    QTest::newRow("no settings at all")
        << QVariant() << QVariant() << QString() << QString() << "OpenTopoData" << 90 << QString();
    QTest::newRow("google with key in the store")
        << QVariant("Google Elevation") << QVariant(75) << "store-key" << QString() << "Google Elevation"
        << 75 << "store-key";
    QTest::newRow("store key before clear text")
        << QVariant("Google Elevation") << QVariant(75) << "store-key"
        << "clear-key"
        << "Google Elevation" << 75 << "store-key";
    QTest::newRow("clear text when the store has none")
        << QVariant("Google Elevation") << QVariant(75) << QString() << "clear-key"
        << "Google Elevation" << 75 << "clear-key";
    QTest::newRow("unknown provider") << QVariant("Bing Maps") << QVariant(90) << QString() << QString()
                                      << "OpenTopoData" << 90 << QString();
    QTest::newRow("provider in other case") << QVariant("google elevation") << QVariant(90) << QString()
                                            << QString() << "OpenTopoData" << 90 << QString();
    QTest::newRow("quality above range") << QVariant("OpenTopoData") << QVariant(250) << QString()
                                         << QString() << "OpenTopoData" << 100 << QString();
    QTest::newRow("quality zero") << QVariant("OpenTopoData") << QVariant(0) << QString() << QString()
                                  << "OpenTopoData" << 1 << QString();
    QTest::newRow("quality not a number") << QVariant("OpenTopoData") << QVariant("alta") << QString()
                                          << QString() << "OpenTopoData" << 1 << QString();
}

void SettingsDialogTest::fillsFromTheStoredSettings()
{
    QFETCH(QVariant, provider);
    QFETCH(QVariant, quality);
    QFETCH(QString, keyInStore);
    QFETCH(QString, clearTextKey);
    QFETCH(QString, shownProvider);
    QFETCH(int, shownQuality);
    QFETCH(QString, shownKey);

    if (provider.isValid())
        setStored(QStringLiteral("altitude/provider"), provider);
    if (quality.isValid())
        setStored(QStringLiteral("output/jpegQuality"), quality);
    if (!keyInStore.isEmpty())
        QVERIFY(writeCredential(credentialService(), kApiKeyCredential, keyInStore).ok());
    if (!clearTextKey.isEmpty())
        setStored(QStringLiteral("altitude/apiKey"), clearTextKey);

    SettingsDialog dialog;
    const Parts parts = partsOf(dialog);
    QCOMPARE(parts.providerCombo->currentText(), shownProvider);
    QCOMPARE(parts.jpegQualitySpin->value(), shownQuality);
    QCOMPARE(parts.apiKeyEdit->text(), shownKey);
    QCOMPARE(dialog.provider(), shownProvider);
    QCOMPARE(dialog.jpegQuality(), shownQuality);
    QCOMPARE(dialog.apiKey(), shownKey);
    // The key row is there from the start only for Google Elevation.
    if (shownProvider == QLatin1String("Google Elevation"))
        QVERIFY(keyRowShown(parts));
    else
        QVERIFY(keyRowHidden(parts));

    // Opening the dialog changes nothing stored.
    QCOMPARE(stored(QStringLiteral("altitude/provider")), provider);
    QCOMPARE(stored(QStringLiteral("output/jpegQuality")), quality);
}

void SettingsDialogTest::providerChoiceShowsAndHidesTheKeyRow()
{
    SettingsDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const Parts parts = partsOf(dialog);
    QVERIFY(keyRowHidden(parts));
    QVERIFY(!parts.apiKeyEdit->isVisible());

    parts.providerCombo->setCurrentIndex(1);
    QVERIFY(keyRowShown(parts));
    QVERIFY(parts.apiKeyEdit->isVisible());
    parts.apiKeyEdit->setFocus();
    QTest::keyClicks(parts.apiKeyEdit, QStringLiteral("typed-key"));
    QCOMPARE(parts.apiKeyEdit->text(), QStringLiteral("typed-key"));

    parts.providerCombo->setCurrentIndex(0);
    QVERIFY(keyRowHidden(parts));
    QVERIFY(!parts.apiKeyEdit->isVisible());
    // Hidden, not cleared: it is still there on OK.
    QCOMPARE(dialog.apiKey(), QStringLiteral("typed-key"));

    parts.providerCombo->setCurrentIndex(1);
    QVERIFY(keyRowShown(parts));
    QCOMPARE(parts.apiKeyEdit->text(), QStringLiteral("typed-key"));
}

void SettingsDialogTest::buttonsAcceptAndReject()
{
    for (const auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        SettingsDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(partsOf(dialog).buttons->button(button), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(),
                 button == QDialogButtonBox::Ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }
}

void SettingsDialogTest::typedValuesAreReportedAndNothingIsStored()
{
    SettingsDialog dialog;
    const Parts parts = partsOf(dialog);
    parts.providerCombo->setCurrentIndex(1);
    parts.apiKeyEdit->setText(QStringLiteral("typed-key"));
    parts.jpegQualitySpin->setValue(500);
    QCOMPARE(dialog.provider(), QStringLiteral("Google Elevation"));
    QCOMPARE(dialog.apiKey(), QStringLiteral("typed-key"));
    QCOMPARE(dialog.jpegQuality(), 100);

    dialog.setApiKey(QStringLiteral("session-key"));
    QCOMPARE(dialog.apiKey(), QStringLiteral("session-key"));

    dialog.accept();
    // Storing is the caller's business.
    QVERIFY(!stored(QStringLiteral("altitude/provider")).isValid());
    QVERIFY(!stored(QStringLiteral("output/jpegQuality")).isValid());
    QCOMPARE(readCredential(credentialService(), kApiKeyCredential).status, CredentialStatus::NotFound);
}

QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
