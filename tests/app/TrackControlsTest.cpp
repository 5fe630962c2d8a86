/*
 * Exercises the controls for placing photos by GPX track: choosing the files, working out the
 * camera's clock offset, refusing a run without tracks and restoring the settings. Values are
 * entered through the widgets and read back from collectOptions(), the fields, the log or the
 * recorded boxes. Answers for file dialogs are queued before the button that opens them is
 * clicked. The offset has an order of its own: a photo with a capture time must be picked before
 * the compute button is enabled, and the result then goes into the offset field.
 */
#include "TestPhotos.h"
#include "TestTracks.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

using windowtest::TestWindow;

class TrackControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void trackModeGivesItsOptions();
    void offsetFromAPhotoOfTheGpsScreen_data();
    void offsetFromAPhotoOfTheGpsScreen();
    void photoWithoutTimeIsRefused();
    void runNeedsExistingTracks();
    void trackSettingsSurviveARestart();
};

// Follows the options from their defaults to changed values and then out of track mode. The
// changed values all differ from the defaults, so a widget that is not read shows up.
void TrackControlsTest::trackModeGivesItsOptions()
{
    QTemporaryDir dir;
    TestWindow t;
    const QString a = dir.filePath(QStringLiteral("a.gpx"));
    const QString b = dir.filePath(QStringLiteral("b.gpx"));
    t.get<QRadioButton>("trackModeRadio")->setChecked(true);
    // isVisible() also requires the window itself to be shown, while isHidden() looks only at the
    // group's own state.
    QVERIFY(t.get<QGroupBox>("trackGroupBox")->isVisible());
    QVERIFY(t.get<QGroupBox>("txtGroupBox")->isHidden());

    t.dialogs().openFileLists.append({a, b});
    t.get<QPushButton>("selectTrackButton")->click();
    QCOMPARE(t.dialogs().requests.last().kind, QStringLiteral("openMany"));
    QCOMPARE(t.get<QLineEdit>("trackPathsEdit")->text(), a + QStringLiteral("; ") + b);

    auto *zones = t.get<QComboBox>("cameraZoneCombo");
    // Empty data stands for the computer's own zone, so the entry is recognised by its data and by
    // the start of its label.
    QCOMPARE(zones->currentData().toString(), QString());
    QVERIFY(zones->currentText().startsWith(QStringLiteral("Zona del equipo")));
    QCOMPARE(t.get<QSpinBox>("clockOffsetSpin")->value(), 0);
    QCOMPARE(t.get<QSpinBox>("trackMaxGapSpin")->value(), 60);
    QVERIFY(!t.get<QCheckBox>("orientationFromTrackCheck")->isChecked());

    // findData() gives -1 for an unknown zone, which would clear the selection. The comparison of
    // cameraTimeZone below would then fail.
    zones->setCurrentIndex(zones->findData(QStringLiteral("UTC-04:00")));
    t.get<QSpinBox>("clockOffsetSpin")->setValue(37);
    t.get<QSpinBox>("trackMaxGapSpin")->setValue(120);
    t.get<QCheckBox>("orientationFromTrackCheck")->setChecked(true);
    const ProcessingOptions options = t.window()->collectOptions();
    QVERIFY(options.useTrack);
    QVERIFY(!options.useExif);
    QCOMPARE(options.trackPaths, (QStringList{a, b}));
    QCOMPARE(options.cameraTimeZone, QStringLiteral("UTC-04:00"));
    QCOMPARE(options.clockOffsetSeconds, qint64(37));
    QCOMPARE(options.trackMaxGapSeconds, 120);
    QVERIFY(options.orientationFromTrack);

    // The test does not clear the path field, yet the collected paths must be empty: they count
    // only in track mode.
    t.get<QRadioButton>("exifModeRadio")->setChecked(true);
    QVERIFY(t.get<QGroupBox>("trackGroupBox")->isHidden());
    QVERIFY(!t.window()->collectOptions().useTrack);
    QVERIFY(t.window()->collectOptions().trackPaths.isEmpty());
}

// The offset is GPS time minus camera time, positive when the camera is slow. The tag column holds
// one or two values split by a bar.
void TrackControlsTest::offsetFromAPhotoOfTheGpsScreen_data()
{
    QTest::addColumn<QString>("exifTags"); // DateTimeOriginal[|OffsetTimeOriginal]
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("gpsShows");
    QTest::addColumn<bool>("gpsInUtc");
    QTest::addColumn<int>("offset");

    // Both clocks are read in the same zone, so 10:00:37 - 10:00:00 gives 37.
    QTest::newRow("GPS in the camera's zone, camera slow")
        << QStringLiteral("2024:05:01 10:00:00") << QStringLiteral("UTC-04:00")
        << QDateTime(QDate(2024, 5, 1), QTime(10, 0, 37)) << false << 37;
    // 10:00:00 at UTC-04:00 is 14:00:00 UTC, and the GPS shows 13:59:00, so the camera is 60
    // seconds ahead.
    QTest::newRow("GPS showing UTC") << QStringLiteral("2024:05:01 10:00:00") << QStringLiteral("UTC-04:00")
                                     << QDateTime(QDate(2024, 5, 1), QTime(13, 59, 0)) << true << -60;
    // The photo's own +02:00 must win over the selected zone: 12:00:00 becomes 10:00:00 UTC and
    // the difference is 5. With UTC-04:00 it would be 16:00:00 UTC and -21595.
    QTest::newRow("camera's own offset")
        << QStringLiteral("2024:05:01 12:00:00|+02:00") << QStringLiteral("UTC-04:00")
        << QDateTime(QDate(2024, 5, 1), QTime(10, 0, 5)) << true << 5;
}

// Pick the photo of the GPS screen, type what the screen shows, and the
// offset field takes the difference.
void TrackControlsTest::offsetFromAPhotoOfTheGpsScreen()
{
    QFETCH(QString, exifTags);
    QFETCH(QString, zone);
    QFETCH(QDateTime, gpsShows);
    QFETCH(bool, gpsInUtc);
    QFETCH(int, offset);
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("pantalla.jpg"));
    QVERIFY(testphotos::writePhoto(photo));
    // The capture time must stay first in the list, since tags.first() is later compared with the
    // time field.
    QList<testphotos::Tag> tags{
        {"Exif.Photo.DateTimeOriginal", exifTags.section(QLatin1Char('|'), 0, 0), {}}};
    if (exifTags.contains(QLatin1Char('|')))
        tags.append({"Exif.Photo.OffsetTimeOriginal", exifTags.section(QLatin1Char('|'), 1, 1), {}});
    QVERIFY(testphotos::writeTags(photo, tags));

    TestWindow t;
    t.get<QRadioButton>("trackModeRadio")->setChecked(true);
    auto *zones = t.get<QComboBox>("cameraZoneCombo");
    zones->setCurrentIndex(zones->findData(zone));
    QVERIFY(!t.get<QPushButton>("computeOffsetButton")->isEnabled());

    t.dialogs().openFiles.append(photo);
    t.get<QPushButton>("offsetPhotoButton")->click();
    QVERIFY(t.get<QPushButton>("computeOffsetButton")->isEnabled());
    QVERIFY(t.get<QLabel>("offsetPhotoLabel")->text().startsWith(QStringLiteral("pantalla.jpg (cámara: ")));
    auto *gpsTime = t.get<QDateTimeEdit>("gpsTimeEdit");
    // Picking the photo fills the field with the camera's time, so the user only corrects what
    // differs from the GPS screen.
    QCOMPARE(gpsTime->dateTime().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")), tags.first().value);
    gpsTime->setDateTime(gpsShows);
    t.get<QCheckBox>("gpsTimeUtcCheck")->setChecked(gpsInUtc);
    t.get<QPushButton>("computeOffsetButton")->click();

    QCOMPARE(t.get<QSpinBox>("clockOffsetSpin")->value(), offset);
    QVERIFY2(t.logText().contains(
                 QStringLiteral("Desfase del reloj calculado desde pantalla.jpg: %1 s").arg(offset)),
             qPrintable(t.logText()));
}

// The offset is set to 12 beforehand to show that a refused photo leaves an earlier value alone
// and the compute button disabled.
void TrackControlsTest::photoWithoutTimeIsRefused()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("sinhora.jpg"));
    QVERIFY(testphotos::writePhoto(photo));
    TestWindow t;
    t.get<QRadioButton>("trackModeRadio")->setChecked(true);
    t.get<QSpinBox>("clockOffsetSpin")->setValue(12);
    t.dialogs().openFiles.append(photo);
    t.get<QPushButton>("offsetPhotoButton")->click();
    QCOMPARE(t.dialogs().boxes.size(), 1);
    QCOMPARE(t.dialogs().boxes.first().text,
             QStringLiteral("La foto no tiene fecha de captura en EXIF: sinhora.jpg"));
    QVERIFY(!t.get<QPushButton>("computeOffsetButton")->isEnabled());
    QCOMPARE(t.get<QSpinBox>("clockOffsetSpin")->value(), 12);
}

// The photo folder exists and the logo is off, so the tracks are what stops the run. The first
// click has no path and the second names a missing file. Boxes accumulate, hence the two indexes.
void TrackControlsTest::runNeedsExistingTracks()
{
    QTemporaryDir dir;
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QRadioButton>("trackModeRadio")->setChecked(true);
    t.get<QPushButton>("startButton")->click();
    t.get<QLineEdit>("trackPathsEdit")->setText(dir.filePath(QStringLiteral("falta.gpx")));
    t.get<QPushButton>("startButton")->click();
    QCOMPARE(t.dialogs().boxes.size(), 2);
    QCOMPARE(t.dialogs().boxes.at(0).text,
             QStringLiteral("Seleccione uno o más archivos GPX (o cambie el modo)."));
    QCOMPARE(t.dialogs().boxes.at(1).text,
             QStringLiteral("No se encuentra el archivo GPX: ") + dir.filePath(QStringLiteral("falta.gpx")));
}

// The inner block destroys the first window before the second is built, so values can only pass
// between them through what was stored. The "; " between the paths must split back into two
// entries.
void TrackControlsTest::trackSettingsSurviveARestart()
{
    const QString track = QStringLiteral("/campo/dia1.gpx; /campo/dia2.gpx");
    {
        TestWindow t;
        t.get<QRadioButton>("trackModeRadio")->setChecked(true);
        t.get<QLineEdit>("trackPathsEdit")->setText(track);
        auto *zones = t.get<QComboBox>("cameraZoneCombo");
        zones->setCurrentIndex(zones->findData(QStringLiteral("America/Santiago")));
        // A negative offset, so the sign has to survive storage as well.
        t.get<QSpinBox>("clockOffsetSpin")->setValue(-3600);
        t.get<QSpinBox>("trackMaxGapSpin")->setValue(300);
        t.get<QCheckBox>("orientationFromTrackCheck")->setChecked(true);
        // Closing must be accepted, and it happens while the widgets still hold the values to be
        // kept.
        QVERIFY(t.window()->close());
    }
    // Built with true, unlike the other windows here, and the checks below need it to start from
    // the settings the first one left.
    TestWindow again(true);
    QVERIFY(again.get<QRadioButton>("trackModeRadio")->isChecked());
    QVERIFY(again.get<QGroupBox>("trackGroupBox")->isVisible());
    const ProcessingOptions options = again.window()->collectOptions();
    QVERIFY(options.useTrack);
    QCOMPARE(options.trackPaths,
             (QStringList{QStringLiteral("/campo/dia1.gpx"), QStringLiteral("/campo/dia2.gpx")}));
    QCOMPARE(options.cameraTimeZone, QStringLiteral("America/Santiago"));
    QCOMPARE(options.clockOffsetSeconds, qint64(-3600));
    QCOMPARE(options.trackMaxGapSeconds, 300);
    QVERIFY(options.orientationFromTrack);
}

WINDOW_TEST_MAIN(TrackControlsTest)
#include "TrackControlsTest.moc"
