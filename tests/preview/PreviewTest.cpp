/*
 * Tests the photo preview, mostly by driving a real window through its named controls and reading
 * back the label's pixmap, the info text and the browse buttons. Folder listing and rendering
 * finish some time after a control changes, so the helpers settle the preview before they read
 * anything. Plain-coloured photos tell which file is on show, and the pixmap's cache key tells
 * whether a new frame arrived. Other tests call the render, option and decode-size functions
 * directly, and one compares the preview with the file the batch writes.
 */
#include "TestPhotos.h"
#include "TestTerrain.h"
#include "TestTracks.h"
#include "WindowTestSupport.h"
#include "photo/MetadataLibrary.h"
#include "preview/PreviewOptions.h"
#include "preview/PreviewRender.h"
#include "processing/DefaultOptions.h"
#include "processing/PhotoProcessor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <cmath>

using namespace windowtest;

namespace {

// The position in this list serves as the photo's identity. Two of these colours differ by 170 in
// two channels, so the tolerance of 40 in shownColour can match one of them at most, even after
// JPEG compression and scaling.
const QList<QColor> photoColours{QColor(200, 30, 30), QColor(30, 200, 30), QColor(30, 30, 200)};

// A failed QVERIFY in here returns from this helper only: the test is marked as failed, but its
// next lines still run. Pass withPosition as false for a photo that must have no GPS data, or
// whose tags the test writes itself.
void writePhoto(const QString &path, const QColor &colour, bool withPosition = true)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(testphotos::writePhoto(path, QSize(640, 480), colour));
    if (withPosition) {
        QList<testphotos::Tag> tags = testphotos::gpsTags(-33.4489, -70.6693);
        tags += testphotos::cameraTags();
        QVERIFY(testphotos::writeTags(path, tags));
    }
}

// QVERIFY returns without a value and so cannot be used in a function that returns one. A preview
// that does not settle is therefore only warned about, and the caller's own comparison has to
// catch the stale picture.
QImage shownImage(const TestWindow &t)
{
    if (!t.settlePreview())
        qWarning("preview not settled");
    return t.get<QLabel>("previewLabel")->pixmap().toImage();
}

// Which of the colours the photo in the label shows (by the top of its
// middle, where nothing is stamped by default).
int shownColour(const TestWindow &t)
{
    // A label showing a message has no pixmap, and the null image that comes from it has no pixel
    // to read.
    const QImage image = shownImage(t);
    if (image.isNull())
        return -1;
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 10);
    for (int i = 0; i < photoColours.size(); ++i) {
        const QColor &p = photoColours.at(i);
        if (qAbs(c.red() - p.red()) < 40 && qAbs(c.green() - p.green()) < 40 &&
            qAbs(c.blue() - p.blue()) < 40)
            return i;
    }
    return -1;
}

// The photo as the label would show it untouched.
QImage unprocessed(const TestWindow &t, const QString &path)
{
    // Goes through QPixmap and the same kind of scaling as the label, so that the result can be
    // compared with shownImage for exact equality. It depends on the label's present size, so take
    // it after any resize.
    return QPixmap(path)
        .scaled(t.get<QLabel>("previewLabel")->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .toImage();
}

// The cache key identifies the pixmap, not its contents: a new render with the very same pixels
// still gets a new key. That makes it the test for whether a refresh happened, where comparing
// images could miss one. A null pixmap has key 0.
qint64 shownKey(const TestWindow &t)
{
    if (!t.settlePreview())
        qWarning("preview not settled");
    return t.get<QLabel>("previewLabel")->pixmap().cacheKey();
}

// Settles first, because the buttons depend on the list of photos, which may still be on its way
// when a control has just changed.
void expectButtons(const TestWindow &t, bool previous, bool next)
{
    QVERIFY(t.settlePreview());
    QCOMPARE(t.get<QPushButton>("prevPreviewButton")->isEnabled(), previous);
    QCOMPARE(t.get<QPushButton>("nextPreviewButton")->isEnabled(), next);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in the order they are declared. One ending in _data fills the table
    // for the test of the same name, which then runs once per row.
    void browseThreePhotos();
    void altitudeFromTheTerrainModel();
    void onePhotoTypedIn();
    void linksListedHiddenFilesNot();
    void noPhotoToShow_data();
    void noPhotoToShow();
    void subfolderToggle();
    void stampedInExifMode();
    void tableWithoutThePhoto();
    void neverWritesNextToThePhotos();
    void unreadableResult();
    void resizeRescales();
    void refreshes_data();
    void refreshes();
    void fontRatioWaitsForEditing();
    void previewOptionsSwitchOffFileChanges();
    void namedInNaturalOrder();
    void skippedPhotoSaysWhy();
    void trackModePlacesLikeTheBatch();
    void processedPhotoShownAsItIs();
    void multiPageTiffShownAsItIs_data();
    void multiPageTiffShownAsItIs();
    void supersededFolderIgnored();
    void supersededRenderNeverShown();
    void quickChangesRenderedOnce();
    void typingTheLogoNeverWaitsForARender();
    void decodeSizes_data();
    void decodeSizes();
    void reducedRenderLooksLikeTheFullOne();
    void previewShowsTheStampTheBatchWrites_data();
    void previewShowsTheStampTheBatchWrites();
};

// Walks the index 0, 1, 2 with the buttons and back to 1, then jumps directly. At every stop both
// the colour and the buttons are checked, or the colour alone where the buttons cannot have
// changed.
void PreviewTest::browseThreePhotos()
{
    QTemporaryDir dir;
    const QStringList names{"a.jpg", "b.jpg", "c.jpg"};
    for (int i = 0; i < 3; ++i)
        writePhoto(dir.filePath(names.at(i)), photoColours.at(i));
    const QList<int> order{0, 1, 2}; // colour index of each offered photo: by name

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    QCOMPARE(shownColour(t), order.at(0));
    expectButtons(t, false, true);

    t.get<QPushButton>("nextPreviewButton")->click();
    QCOMPARE(shownColour(t), order.at(1));
    expectButtons(t, true, true);
    t.get<QPushButton>("nextPreviewButton")->click();
    QCOMPARE(shownColour(t), order.at(2));
    expectButtons(t, true, false);
    // The slot is called directly because click() does nothing on a disabled button, so the button
    // itself could not exercise the limit.
    t.window()->onNextPreview(); // already at the end
    QCOMPARE(shownColour(t), order.at(2));
    expectButtons(t, true, false);

    t.get<QPushButton>("prevPreviewButton")->click();
    QCOMPARE(shownColour(t), order.at(1));
    expectButtons(t, true, true);

    // With three photos the valid indexes are 0 to 2: 3 is the first one past the end, 5 is
    // further out and -1 lies before the start. They must be ignored, not clamped, which would
    // show photo 2 or photo 0 instead of staying on photo 1.
    for (int outside : {5, 3, -1}) {
        t.window()->showPreviewAtIndex(outside);
        QCOMPARE(shownColour(t), order.at(1));
        expectButtons(t, true, true);
    }
    t.window()->showPreviewAtIndex(0);
    QCOMPARE(shownColour(t), order.at(0));
    expectButtons(t, false, true);
    t.window()->onPreviousPreview(); // already at the start
    QCOMPARE(shownColour(t), order.at(0));
    t.window()->showPreviewAtIndex(1);
    QCOMPARE(shownColour(t), order.at(1));
    expectButtons(t, true, true);
}

void PreviewTest::onePhotoTypedIn()
{
    QTemporaryDir dir;
    writePhoto(dir.filePath("solo.jpg"), photoColours.at(1));
    TestWindow t;
    auto *field = t.get<QLineEdit>("photoDirEdit");
    // Every intermediate text is a folder change of its own.
    QTest::keyClicks(field, dir.path().chopped(1));
    // The path without its last character names no existing folder, so the unfinished text has to
    // give the message and not an older picture.
    QVERIFY(t.settlePreview());
    QCOMPARE(t.get<QLabel>("previewLabel")->text(),
             QStringLiteral("El directorio seleccionado no es válido."));
    // The last character completes the path, and the preview must recover from the invalid state
    // by itself. With a single photo there is nothing to browse to in either direction.
    QTest::keyClicks(field, dir.path().right(1));
    QCOMPARE(shownColour(t), 1);
    expectButtons(t, false, false);
}

void PreviewTest::linksListedHiddenFilesNot()
{
    QTemporaryDir dir;
    // The three files tell themselves apart by colour: blue can only come through the link, and
    // red would mean that the hidden photo was offered.
    writePhoto(dir.filePath("fuera/original.jpg"), photoColours.at(2));
    writePhoto(dir.filePath("fotos/.oculta.jpg"), photoColours.at(0));
    QVERIFY(QFile::link(dir.filePath("fuera/original.jpg"), dir.filePath("fotos/enlace.jpg")));

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("fotos"));
    QCOMPARE(shownColour(t), 2);
    // Both buttons off means the list holds one photo. Had the hidden file been listed as well,
    // one of them would be enabled.
    expectButtons(t, false, false);
    QVERIFY(QFileInfo(dir.filePath("fotos/enlace.jpg")).isSymLink());
}

// Folder names are relative to the temporary folder that the test creates. A path that is missing,
// empty or not a folder shares one message, while a real folder without images gets another.
void PreviewTest::noPhotoToShow_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("El directorio seleccionado no es válido.");
    QTest::newRow("missing") << "no-existe" << invalid;
    QTest::newRow("empty text") << "" << invalid;
    QTest::newRow("a file") << "notas.txt" << invalid;
    QTest::newRow("no images") << "vacia"
                               << QStringLiteral("No se encontraron imágenes en el directorio seleccionado.");
}

void PreviewTest::noPhotoToShow()
{
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QTemporaryDir dir;
    writePhoto(dir.filePath("fotos/a.jpg"), photoColours.at(0));
    QVERIFY(QDir().mkpath(dir.filePath("vacia")));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. The text file keeps the folder from being empty, so the row also shows that files
    // which are not images are passed over.
    QFile(dir.filePath("vacia/notas.txt")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("notas.txt")).open(QIODevice::WriteOnly);

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("fotos"));
    // A photo has to be on show first, otherwise the checks below could not tell a cleared label
    // from one that was never filled.
    QCOMPARE(shownColour(t), 0);

    // The empty row is passed on as empty text, since filePath with an empty name gives the
    // temporary folder itself, which is a valid one.
    t.get<QLineEdit>("photoDirEdit")->setText(folder.isEmpty() ? QString() : dir.filePath(folder));
    auto *label = t.get<QLabel>("previewLabel");
    QVERIFY(t.settlePreview());
    QCOMPARE(label->text(), message);
    QVERIFY(label->pixmap().isNull());
    expectButtons(t, false, false);

    // Nothing brings the previous photo back.
    t.window()->resize(1300, 820);
    QTRY_COMPARE(t.window()->width(), 1300);
    // Three more ways to ask for a render: a drawing option, a direct update and a jump to index
    // 0, which is out of range while the list is empty.
    t.get<QCheckBox>("drawDataCheck")->toggle();
    t.window()->updatePreview();
    t.window()->showPreviewAtIndex(0);
    QVERIFY(t.settlePreview());
    QCOMPARE(label->text(), message);
    QVERIFY(label->pixmap().isNull());
    expectButtons(t, false, false);
    // The message belongs in the label alone; a dialog for every unfinished path would interrupt
    // typing.
    QVERIFY(t.dialogs().boxes.isEmpty());
}

void PreviewTest::subfolderToggle()
{
    QTemporaryDir dir;
    writePhoto(dir.filePath("arriba.jpg"), photoColours.at(0));
    QVERIFY(QDir().mkpath(dir.filePath("sub")));
    // The two photos have different colours, so that staying on the first one and moving to the
    // second cannot be confused.
    writePhoto(dir.filePath("sub/abajo.jpg"), photoColours.at(1));

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    QCOMPARE(shownColour(t), 0);
    expectButtons(t, false, false);

    t.get<QCheckBox>("includeSubdirsCheck")->setChecked(true);
    // ".../arriba.jpg" comes before ".../sub/abajo.jpg".
    QCOMPARE(shownColour(t), 0);
    expectButtons(t, false, true);
    t.get<QPushButton>("nextPreviewButton")->click();
    expectButtons(t, true, false);

    // The photo on show at this moment is the one in the subfolder, which drops out of the list.
    // The preview has to go back to the photo that is left.
    t.get<QCheckBox>("includeSubdirsCheck")->setChecked(false);
    QCOMPARE(shownColour(t), 0);
    expectButtons(t, false, false);
}

void PreviewTest::stampedInExifMode()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath("a.jpg");
    writePhoto(photo, photoColours.at(2));
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    QCOMPARE(shownColour(t), 2);
    // The position written by writePhoto is enough for a stamp with the window's initial settings.
    // The probe of shownColour still finds plain blue, so the stamp shows only when whole images
    // are compared.
    QVERIFY(shownImage(t) != unprocessed(t, photo));
}

void PreviewTest::tableWithoutThePhoto()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath("fotos/a.jpg");
    writePhoto(photo, photoColours.at(0));
    const QString table = dir.filePath("tabla.csv");
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The only row names another file, so the table has no position for a.jpg. The photo does
    // carry GPS tags, and being shown untouched proves that table mode does not fall back on them.
    file.write("otra.jpg;19;H;344846;6297700;90;2024-05-01T10:30:00;812\n");
    file.close();

    TestWindow t;
    t.get<QRadioButton>("txtModeRadio")->setChecked(true);
    t.get<QLineEdit>("txtPathEdit")->setText(table);
    // Taken after the table is chosen, so that anything logged for choosing it does not count
    // against the preview.
    const QStringList logBefore = t.logLines();
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("fotos"));

    QCOMPARE(shownImage(t), unprocessed(t, photo));
    QVERIFY(t.dialogs().boxes.isEmpty());
    // Browsing renders photo after photo, so a photo missing from the table must not add a log
    // line or open a dialog each time.
    QCOMPARE(t.logLines(), logBefore);
}

void PreviewTest::neverWritesNextToThePhotos()
{
    QTemporaryDir dir;
    const QString photos = dir.filePath("fotos");
    const QString output = dir.filePath("salida");
    QVERIFY(QDir().mkpath(output));
    writePhoto(photos + "/a.jpg", photoColours.at(0));
    writePhoto(photos + "/b.jpg", photoColours.at(1));
    const QByteArray original = contents(photos + "/a.jpg");

    TestWindow t;
    // Switches on the options that make a run rename, back up or write elsewhere. The preview gets
    // its settings from these same controls and has to leave them without effect.
    t.get<QCheckBox>("renamePhotosCheck")->setChecked(true);
    t.get<QCheckBox>("usePrefixCheck")->setChecked(true);
    t.get<QLineEdit>("prefixEdit")->setText(QStringLiteral("PRE_"));
    t.get<QCheckBox>("makeBackupCheck")->setChecked(true);
    t.get<QCheckBox>("useOutputDirCheck")->setChecked(true);
    t.get<QLineEdit>("outputDirEdit")->setText(output);
    // Listed after the output folder and the settings are in place but before the photo folder is
    // entered, so any difference later comes from the preview.
    const QStringList before = listTree(dir.path());

    t.get<QLineEdit>("photoDirEdit")->setText(photos);
    t.get<QPushButton>("nextPreviewButton")->click();
    t.get<QCheckBox>("drawGeoCheck")->toggle();
    t.get<QCheckBox>("useOutputDirCheck")->setChecked(false); // backups on, in place
    t.get<QCheckBox>("bgTextCheck")->toggle();
    t.get<QPushButton>("prevPreviewButton")->click();

    // shownColour waits for the pending render, so the tree below is listed once the work is done
    // and not while a render could still write.
    QVERIFY(shownColour(t) >= 0);
    QVERIFY(shownImage(t) != unprocessed(t, photos + "/a.jpg"));
    QCOMPARE(listTree(dir.path()), before);
    // A photo rewritten in place could keep its name, so its bytes are compared too.
    QCOMPARE(contents(photos + "/a.jpg"), original);
}

void PreviewTest::unreadableResult()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("roto.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Plain text under an image name: it is listed as a photo and fails only when it is decoded.
    // That is why the message differs from the one for a folder without images.
    file.write("esto no es una imagen");
    file.close();

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    auto *label = t.get<QLabel>("previewLabel");
    QVERIFY(t.settlePreview());
    QCOMPARE(label->text(), QStringLiteral("Error al generar la vista previa."));
    QVERIFY(label->pixmap().isNull());
    // Still browsing: the photo is there, it just does not render.
    expectButtons(t, false, false);
    // A resize makes the label scale what it holds. Here it holds no picture, and the error text
    // must survive.
    t.window()->resize(1300, 820);
    QTRY_COMPARE(t.window()->width(), 1300);
    QVERIFY(t.settlePreview());
    QCOMPARE(label->text(), QStringLiteral("Error al generar la vista previa."));
    QVERIFY(label->pixmap().isNull());
}

void PreviewTest::resizeRescales()
{
    QTemporaryDir dir;
    writePhoto(dir.filePath("a.jpg"), photoColours.at(0));
    TestWindow t;
    auto *label = t.get<QLabel>("previewLabel");

    // Nothing rendered yet: the hint stays.
    t.window()->resize(1200, 780);
    QTRY_COMPARE(t.window()->width(), 1200);
    QCOMPARE(label->text(),
             QStringLiteral("Seleccione una carpeta con imágenes para activar la vista previa."));

    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    QVERIFY(t.settlePreview());
    // The size to beat after the window grows. It must not be empty, or any pixmap at all would
    // count as larger.
    const QSize small = label->pixmap().size();
    QVERIFY(!small.isEmpty());
    t.window()->resize(1600, 1000);
    // Polled rather than checked once, because the layout and the new scaling follow the resize
    // through the event loop.
    QTRY_VERIFY(label->pixmap().width() > small.width());
    // Fitted into the label, from the full-size render.
    QVERIFY(label->pixmap().width() <= label->width());
    QVERIFY(label->pixmap().height() <= label->height());
    QCOMPARE(shownColour(t), 0);

    // A label squeezed to 10 pixels or less keeps what it shows.
    label->setMaximumHeight(8);
    QTRY_VERIFY(label->height() <= 10);
    // Taken after the squeeze has settled. If the key is the same after the next resize, no new
    // pixmap was set, not even one with equal pixels.
    const qint64 key = shownKey(t);
    t.window()->resize(1500, 900);
    QTRY_COMPARE(t.window()->width(), 1500);
    QCOMPARE(shownKey(t), key);
}

// The change column says how the test operates the control: text, combo, toggle, spin or click.
// The refreshes column says whether a new pixmap must follow. A control added to the window
// belongs in one of the two groups.
void PreviewTest::refreshes_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("refreshes");

    for (const char *edit : {"logoPathEdit", "fontPathEdit", "txtPathEdit"})
        QTest::newRow(edit) << edit << "text" << true;
    for (const char *combo :
         {"logoPositionCombo", "dtPositionCombo", "coordsPositionCombo", "orientationPositionCombo",
          "compassPositionCombo", "altitudePositionCombo", "compassStyleCombo"})
        QTest::newRow(combo) << combo << "combo" << true;
    for (const char *check :
         {"useLogoCheck", "addCompassCheck", "drawDataCheck", "drawOrientationCheck", "drawTimeCheck",
          "bgTextCheck", "rotateCompassCheck", "drawGeoCheck", "drawAltitudeCheck", "altitudeFromModelCheck"})
        QTest::newRow(check) << check << "toggle" << true;
    QTest::newRow("mode") << "txtModeRadio"
                          << "click" << true;
    for (const char *spin : {"fontSizeRatioSpin", "logoRatioSpin", "compassRatioSpin"})
        QTest::newRow(spin) << spin << "spin" << true;
    // Connected to its button directly, cancelled picker or not.
    QTest::newRow("arrow colour button") << "selectCompassArrowColorButton"
                                         << "click" << true;

    // From here on the rows expect no refresh, and a render for one of them would be wasted work.
    for (const char *check : {"renamePhotosCheck", "usePrefixCheck", "useOutputDirCheck", "makeBackupCheck",
                              "embedTxtInExifCheck", "overwriteAltitudeCheck", "useExifForSampleCheck"})
        QTest::newRow(check) << check << "toggle" << false;
    for (const char *edit : {"prefixEdit", "outputDirEdit"})
        QTest::newRow(edit) << edit << "text" << false;
    // Cancelled pickers change nothing.
    for (const char *button :
         {"selectLogoButton", "selectFontButton", "selectColorButton", "selectTxtButton", "selectDirButton"})
        QTest::newRow(button) << button << "click" << false;
}

void PreviewTest::refreshes()
{
    QFETCH(QString, control);
    QFETCH(QString, change);
    QFETCH(bool, refreshes);

    QTemporaryDir dir;
    writePhoto(dir.filePath("a.jpg"), photoColours.at(0));
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    const qint64 before = shownKey(t);
    // Key 0 would mean there is no pixmap, and then the comparison at the end would say nothing
    // about a refresh.
    QVERIFY(before != 0);

    const QByteArray name = control.toLatin1();
    if (change == "text") {
        auto *edit = t.get<QLineEdit>(name.constData());
        // An added x always makes a different text, so the change signal is sent. The new path
        // need not exist, as only the refresh is being tested.
        edit->setText(edit->text() + "x");
    } else if (change == "combo") {
        auto *combo = t.get<QComboBox>(name.constData());
        // Moves on by one and wraps from the last entry to the first, so in a combo of two or more
        // entries the index really changes.
        combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
    } else if (change == "toggle") {
        auto *check = t.get<QCheckBox>(name.constData());
        check->setEnabled(true);
        check->toggle();
    } else if (change == "spin") {
        auto *spin = t.get<QDoubleSpinBox>(name.constData());
        // Goes one step down. The spin box keeps values within its range and signals only real
        // changes, so the starting value must lie above the minimum.
        spin->setValue(spin->value() - spin->singleStep());
    } else {
        auto *button = t.get<QAbstractButton>(name.constData());
        // click() is ignored on a disabled button, so it is enabled first whatever the other
        // controls say.
        button->setEnabled(true);
        button->click();
    }
    // Serves both groups: a new key is demanded where refreshes is true, and the old key where it
    // is false.
    QCOMPARE(shownKey(t) != before, refreshes);
}

void PreviewTest::fontRatioWaitsForEditing()
{
    QTemporaryDir dir;
    writePhoto(dir.filePath("a.jpg"), photoColours.at(0));
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    const qint64 before = shownKey(t);

    auto *spin = t.get<QDoubleSpinBox>("fontSizeRatioSpin");
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("0.05"));
    // The text has passed through 0, 0. and 0.0 on its way to 0.05. Rendering any of those would
    // flash a stamp in a size nobody asked for.
    QCOMPARE(shownKey(t), before);
    // Return ends the editing, and only then may the new ratio reach the preview.
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(spin->value(), 0.05);
    QVERIFY(shownKey(t) != before);

    // The logo ratio follows every accepted keystroke.
    auto *logoSpin = t.get<QDoubleSpinBox>("logoRatioSpin");
    logoSpin->setFocus();
    logoSpin->selectAll();
    // Taken after the focus has moved, because leaving the font spin box ends its editing once
    // more. A render caused by that must not be credited to the logo ratio.
    const qint64 beforeLogo = shownKey(t);
    QTest::keyClicks(logoSpin, QStringLiteral("0.1"));
    QVERIFY(shownKey(t) != beforeLogo);
}

void PreviewTest::previewOptionsSwitchOffFileChanges()
{
    // Sets the switches and texts that the preview has to clear, next to some that it has to keep.
    // The unusual 55 and 3 would expose a function that starts from fresh options instead of
    // copying the ones it is given.
    ProcessingOptions run;
    run.renamePhotos = run.usePrefix = run.includeSubdirs = run.embedTxtInExif = true;
    run.makeBackup = run.useOutputDir = true;
    run.prefix = QStringLiteral("PRE_");
    run.outputDir = QStringLiteral("/salida");
    run.txtPath = QStringLiteral("/tabla.csv");
    run.logoPath = QStringLiteral("/logo.png");
    run.jpegQuality = 55;
    run.drawGeo = true;
    run.compassStyle = 3;

    const ProcessingOptions preview = previewOptions(run);
    // These options rename or alter files or widen the folder search, none of which applies to
    // rendering a single photo.
    QVERIFY(!preview.renamePhotos && !preview.usePrefix && !preview.includeSubdirs &&
            !preview.embedTxtInExif);
    QVERIFY(!preview.makeBackup && !preview.useOutputDir);
    QVERIFY(preview.prefix.isEmpty());
    QVERIFY(preview.outputDir.isEmpty());
    // What decides how the stamp looks must come through unchanged, or the preview would stop
    // matching the run.
    QCOMPARE(preview.txtPath, run.txtPath);
    QCOMPARE(preview.logoPath, run.logoPath);
    QCOMPARE(preview.jpegQuality, 55);
    QVERIFY(preview.drawGeo);
    QCOMPARE(preview.compassStyle, 3);
}

void PreviewTest::namedInNaturalOrder()
{
    QTemporaryDir dir;
    // Chosen so that a plain character comparison gives another order: it would put IMG_10 before
    // IMG_2, because 1 sorts before 2, and img_1 last, because of its lower-case letters.
    for (const char *name : {"IMG_10.jpg", "IMG_2.jpg", "img_1.jpg", "IMG_2b.jpg"})
        writePhoto(dir.filePath(name), photoColours.at(0));
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    auto *info = t.get<QLabel>("previewInfoLabel");
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        // Settled before the text is read, or the label could still name the photo from before the
        // click. The fourth click finds the button disabled and does nothing.
        QVERIFY(t.settlePreview());
        seen << info->text();
        t.get<QPushButton>("nextPreviewButton")->click();
    }
    QCOMPARE(seen, QStringList({"img_1.jpg — 1 de 4", "IMG_2.jpg — 2 de 4", "IMG_2b.jpg — 3 de 4",
                                "IMG_10.jpg — 4 de 4"}));

    // Without a photo there is no name or count to give, so the line is emptied and does not keep
    // the last photo's.
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("no-existe"));
    QVERIFY(t.settlePreview());
    QCOMPARE(info->text(), QString());
}

void PreviewTest::skippedPhotoSaysWhy()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath("fotos/sin-gps.jpg");
    // Written without GPS tags, so EXIF mode has no position for it and only the table can supply
    // one.
    writePhoto(photo, photoColours.at(1), false);
    const QString table = dir.filePath("tabla.csv");
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This row ends after its fifth field, and that is enough for the photo to be stamped.
    file.write("sin-gps.jpg;19;H;344846;6297700\n");
    file.close();

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("fotos"));
    auto *info = t.get<QLabel>("previewInfoLabel");
    QVERIFY(t.settlePreview());
    // The reason goes on a second line under the name and count, so the photo can still be
    // identified and browsed.
    QCOMPARE(info->text(), QStringLiteral("sin-gps.jpg — 1 de 1\nSin datos GPS en EXIF: el proceso no tiene "
                                          "posición para esta foto."));
    // Shown as it is, not stamped with a position it does not have.
    QCOMPARE(shownImage(t), unprocessed(t, photo));

    // With a table row the photo is stamped, and nothing is said.
    t.get<QRadioButton>("txtModeRadio")->setChecked(true);
    t.get<QLineEdit>("txtPathEdit")->setText(table);
    QVERIFY(t.settlePreview());
    // The reason has to disappear as soon as the photo can be placed; left behind, it would
    // contradict the stamped picture.
    QCOMPARE(info->text(), QStringLiteral("sin-gps.jpg — 1 de 1"));
    QVERIFY(shownImage(t) != unprocessed(t, photo));
}

// In track mode the preview places photos on the track as the batch does,
// with the camera's zone and clock offset, and says when one falls outside.
void PreviewTest::trackModePlacesLikeTheBatch()
{
    QTemporaryDir dir;
    // The track has 31 points ten seconds apart, so it covers 30 x 10 = 300 seconds.
    const QString track = dir.filePath("salida.gpx");
    // 14:00:00 to 14:05:00 UTC.
    QVERIFY(testtracks::writeFile(track, testtracks::gpx11(testtracks::straightTrack(
                                             QDateTime(QDate(2024, 5, 1), QTime(14, 0), QTimeZone::utc()), 31,
                                             10, 40.0, -3.7, 0.0001, 0.0002))));
    const QString inside = dir.filePath("fotos/a.jpg");
    const QString outside = dir.filePath("fotos/b.jpg");
    // These photos are written without the helper above because they must not get GPS tags: the
    // track has to be the only source of a position.
    for (const QString &path : {inside, outside}) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(testphotos::writePhoto(path, QSize(640, 480), photoColours.at(0)));
    }
    // 10:02:00 at UTC-4 is on the track; 09:58:00 is before it, even 37 s later.
    QVERIFY(testphotos::writeTags(inside, testphotos::cameraTags(QStringLiteral("2024:05:01 10:02:00"))));
    // At UTC-4 the two times are 14:02:00 and 13:58:00 UTC. Whichever way the 37 seconds are
    // applied, a.jpg stays between 14:01:23 and 14:02:37, on the track, and b.jpg is at best
    // 13:58:37, still 83 seconds before the first point.
    QVERIFY(testphotos::writeTags(outside, testphotos::cameraTags(QStringLiteral("2024:05:01 09:58:00"))));

    TestWindow t;
    t.get<QRadioButton>("trackModeRadio")->setChecked(true);
    t.get<QLineEdit>("trackPathsEdit")->setText(track);
    auto *zones = t.get<QComboBox>("cameraZoneCombo");
    // The zone is looked up by its stored data, not by the visible text. If it were not there
    // findData would return -1, which clears the selection.
    zones->setCurrentIndex(zones->findData(QStringLiteral("UTC-04:00")));
    t.get<QSpinBox>("clockOffsetSpin")->setValue(37);
    // The folder comes last, so that its photos are first rendered with the track, zone and offset
    // already set.
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("fotos"));
    auto *info = t.get<QLabel>("previewInfoLabel");
    QVERIFY(t.settlePreview());
    QCOMPARE(info->text(), QStringLiteral("a.jpg — 1 de 2"));
    QVERIFY(shownImage(t) != unprocessed(t, inside));

    t.get<QPushButton>("nextPreviewButton")->click();
    QVERIFY(t.settlePreview());
    QCOMPARE(info->text(),
             QStringLiteral("b.jpg — 2 de 2\nFoto fuera del track: el proceso la dejará como está."));
    QCOMPARE(shownImage(t), unprocessed(t, outside));
}

// The single page is the control case: the same file type and the same table, but no reason to
// skip. It shows that the page count decides, not the TIFF format.
void PreviewTest::multiPageTiffShownAsItIs_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("reason");
    QTest::newRow("two pages") << 2 << "TIFF de varias páginas: el proceso la dejará como está.";
    QTest::newRow("one page") << 1 << "";
}

void PreviewTest::multiPageTiffShownAsItIs()
{
    QFETCH(int, pages);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString tiff = dir.filePath("hoja.tiff");
    // mid keeps the first pages of the list: red alone for one page, red and blue for two.
    QVERIFY(testphotos::writeTiffPages(tiff, QList<QColor>{Qt::red, Qt::blue}.mid(0, pages)));
    const QString table = dir.filePath("tabla.csv");
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The table does have a position for this file, so a missing one cannot be what gets it
    // skipped.
    file.write("hoja.tiff;19;H;344846;6297700\n");
    file.close();

    PreviewRequest request;
    request.photoPath = tiff;
    request.options = defaultProcessingOptions();
    request.options.useExif = false;
    request.options.txtPath = table;
    request.shownSize = QSize(200, 200);
    const PreviewFrame frame = renderPreview(request);
    QCOMPARE(frame.skipReason, reason);
    // Left unstamped, as the run leaves it.
    const QImage asItIs = QImageReader(tiff).read().convertToFormat(frame.image.format());
    // Checks both rows at once: with a reason the frame must equal the file's first page, without
    // one it must differ because it was stamped. The page was converted to the frame's format
    // beforehand, as images in different formats do not compare as equal.
    QCOMPARE(frame.image == asItIs, !reason.isEmpty());
}

void PreviewTest::processedPhotoShownAsItIs()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath("fotos/hecha.jpg");
    writePhoto(photo, photoColours.at(2));
    // The cartofolio prefix is not one of the standard XMP ones and must be known to the metadata
    // library before a tag can use it, so the setup comes before writeTags.
    initializeMetadataLibrary();
    // The photo also has a position, so this mark is the only thing that can keep it from being
    // stamped.
    QVERIFY(testphotos::writeTags(photo, {{"Xmp.cartofolio.stamped", "True", "XmpText"}}));

    TestWindow t;
    auto *reprocess = t.get<QCheckBox>("reprocessProcessedCheck");
    // The first half of the test relies on this box being off to begin with.
    QVERIFY(!reprocess->isChecked());
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("fotos"));
    auto *info = t.get<QLabel>("previewInfoLabel");
    QVERIFY(t.settlePreview());
    QCOMPARE(info->text(),
             QStringLiteral("hecha.jpg — 1 de 1\nFoto ya procesada: el proceso la dejará como está."));
    // Its stamp is already in its pixels: not stamped a second time.
    QCOMPARE(shownImage(t), unprocessed(t, photo));

    // Asked to stamp processed photos again, the preview does too.
    reprocess->setChecked(true);
    QVERIFY(t.settlePreview());
    QCOMPARE(info->text(), QStringLiteral("hecha.jpg — 1 de 1"));
    QVERIFY(shownImage(t) != unprocessed(t, photo));
}

void PreviewTest::supersededFolderIgnored()
{
    QTemporaryDir dir;
    // Thirty folders make the first listing take longer than the second one. arg replaces both
    // marks in the pattern, which gives names such as muchas/sub7/IMG_7.jpg.
    for (int i = 0; i < 30; ++i)
        writePhoto(dir.filePath(QStringLiteral("muchas/sub%1/IMG_%1.jpg").arg(i)), photoColours.at(0), false);
    writePhoto(dir.filePath("pocas/unica.jpg"), photoColours.at(2));
    TestWindow t;
    t.get<QCheckBox>("includeSubdirsCheck")->setChecked(true);
    auto *field = t.get<QLineEdit>("photoDirEdit");
    // The two texts are set without returning to the event loop in between, so the first folder is
    // already out of date before its listing can be delivered.
    field->setText(dir.filePath("muchas"));
    field->setText(dir.filePath("pocas"));
    QVERIFY(t.settlePreview());
    // If the late listing were accepted, the count would be out of 30. The colour and the buttons
    // below confirm that the picture and the browsing state belong to the second folder too.
    QCOMPARE(t.get<QLabel>("previewInfoLabel")->text(), QStringLiteral("unica.jpg — 1 de 1"));
    QCOMPARE(shownColour(t), 2);
    expectButtons(t, false, false);
}

void PreviewTest::supersededRenderNeverShown()
{
    QTemporaryDir dir;
    writePhoto(dir.filePath("a.jpg"), photoColours.at(0));
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    QVERIFY(t.settlePreview());

    for (int round = 0; round < 5; ++round) {
        // One counter goes up when a render starts and the other when a frame reaches the label.
        // Their difference is how a dropped render becomes visible.
        const int shownBefore = t.window()->previewFramesShown();
        const int startedBefore = t.window()->previewRendersStarted();
        t.get<QCheckBox>("drawGeoCheck")->toggle();
        // Wait until that render is under way, then ask for another.
        QVERIFY(QTest::qWaitFor([&] { return t.window()->previewRendersStarted() > startedBefore; }, 20000));
        // The index runs 1, 2, 3, 0, 1 over the five rounds, so it changes from one round to the
        // next and keeps asking for a new render.
        t.get<QComboBox>("dtPositionCombo")->setCurrentIndex((round + 1) % 4);
        QVERIFY(t.settlePreview());
        // Two renders ran, only the newer one reached the label.
        QCOMPARE(t.window()->previewRendersStarted(), startedBefore + 2);
        QCOMPARE(t.window()->previewFramesShown(), shownBefore + 1);
    }
    const QImage shown = shownImage(t);
    // What stays is the render of the controls as they are now.
    const qint64 before = shownKey(t);
    t.window()->updatePreview();
    QVERIFY(t.settlePreview());
    // The new key proves that the forced update did set another frame. Only then does equality of
    // the pixels below show that the earlier one was current and not a leftover.
    QVERIFY(shownKey(t) != before);
    QCOMPARE(shownImage(t), shown);
}

void PreviewTest::quickChangesRenderedOnce()
{
    QTemporaryDir dir;
    writePhoto(dir.filePath("a.jpg"), photoColours.at(0));
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    QVERIFY(t.settlePreview());
    // A pause of 150 ms is far longer than the toggles below need, so they fall within it whatever
    // interval the window started with.
    t.get<QTimer>("previewTimer")->setInterval(150);

    const int started = t.window()->previewRendersStarted();
    // Faster than the pause: one render for all of them.
    for (int i = 0; i < 6; ++i)
        t.get<QCheckBox>("bgTextCheck")->toggle();
    QVERIFY(t.settlePreview());
    // Six toggles leave the box as it was, yet one render still follows: changes are gathered by
    // time and not compared with the last state.
    QCOMPARE(t.window()->previewRendersStarted(), started + 1);
}

void PreviewTest::typingTheLogoNeverWaitsForARender()
{
    QTemporaryDir dir;
    // A 12-megapixel photo and a logo.
    QVERIFY(QDir(dir.path()).mkdir("fotos"));
    // A photo of this size makes a render slow enough for typing to overlap with it.
    QVERIFY(testphotos::writePhoto(dir.filePath("fotos/grande.jpg"), QSize(4000, 3000), photoColours.at(1)));
    // With its capture date: a render never depends on the time it runs.
    QVERIFY(testphotos::writeTags(dir.filePath("fotos/grande.jpg"),
                                  testphotos::gpsTags(-33.4489, -70.6693) + testphotos::cameraTags()));
    // Only the complete text names this image. The shorter ones typed on the way there do not, so
    // a frame with the logo must come from the last keystroke.
    const QString logo = dir.filePath("logo.png");
    QImage logoImage(64, 64, QImage::Format_ARGB32);
    logoImage.fill(Qt::yellow);
    QVERIFY(logoImage.save(logo));

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("fotos"));
    QVERIFY(t.settlePreview());
    t.get<QTimer>("previewTimer")->setInterval(150);
    const int started = t.window()->previewRendersStarted();

    // Keystrokes come from the event loop, each in a turn of its own; a
    // zero-time timer must get a turn between any two of them.
    auto *field = t.get<QLineEdit>("logoPathEdit");
    field->setFocus();
    // Counts the turns the zero-time ticker gets. Noting the count at each keystroke shows whether
    // the event loop came round in between.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(0);
    QList<int> ticksAtKey;
    int next = 0;
    QTimer typist;
    connect(&typist, &QTimer::timeout, this, [&] {
        // Once the whole path has been typed the timer stops itself, and that is the condition the
        // wait below looks for.
        if (next == logo.size()) {
            typist.stop();
            return;
        }
        ticksAtKey << ticks;
        // One character for each timeout. The lambda holds the locals by reference, so they have
        // to stay alive for as long as the timer runs.
        QTest::keyClick(field, logo.at(next++).toLatin1());
    });
    typist.start(0);
    QVERIFY(QTest::qWaitFor([&] { return !typist.isActive(); }, 20000));
    ticker.stop();
    QCOMPARE(field->text(), logo);
    for (int i = 1; i < ticksAtKey.size(); ++i)
        QVERIFY2(ticksAtKey.at(i) > ticksAtKey.at(i - 1), qPrintable(QString::number(i)));
    // Keystrokes are not rendered one by one (quick ones are gathered into
    // one render), and what is shown at the end is the final text's render.
    QVERIFY(t.settlePreview());
    // Allows fewer than half as many renders as characters: for a path of 40 characters, 19 at
    // most.
    QVERIFY(t.window()->previewRendersStarted() - started < logo.size() / 2);
    QCOMPARE(t.window()->collectOptions().logoPath, logo);

    PreviewRequest request;
    request.photoPath = dir.filePath("fotos/grande.jpg");
    // Takes the options from the window and passes them through previewOptions, so that the
    // expected picture is made from the settings now in the controls.
    request.options = previewOptions(t.window()->collectOptions());
    const QLabel *label = t.get<QLabel>("previewLabel");
    // The render size is in device pixels while the label's size is not: a label 500 wide on a
    // screen with ratio 2 asks for 1000.
    request.shownSize = label->size() * label->devicePixelRatioF();
    // Repeats the path from render to label, pixmap and scaling included, because the comparison
    // below is exact.
    const QImage expected = QPixmap::fromImage(renderPreview(request).image)
                                .scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                .toImage();
    QCOMPARE(shownImage(t), expected);
    // The logo is there: top left is yellow.
    const QColor corner = expected.pixelColor(expected.width() / 20, expected.height() / 20);
    // Yellow means high red and green with low blue. The bare photo is green with a red of only
    // 30, so without the logo the check on red fails.
    QVERIFY2(corner.red() > 200 && corner.green() > 200 && corner.blue() < 80, qPrintable(corner.name()));
}

// The shown size is a box into which the upright photo is fitted. The expected result is the
// smallest of full, half, quarter or eighth size that still covers the fitted picture, given in
// the stored orientation.
void PreviewTest::decodeSizes_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("transposed");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QSize>("decoded");
    // Fitted into 1000x800 the photo takes 1000x750, which is a quarter to the pixel, so equality
    // counts as large enough.
    QTest::newRow("a quarter fits exactly")
        << QSize(4000, 3000) << false << QSize(1000, 800) << QSize(1000, 750);
    // Fitted, the photo is 900x675. An eighth, 500x375, would have to be enlarged, so the quarter
    // is taken.
    QTest::newRow("a quarter, never smaller than shown")
        << QSize(4000, 3000) << false << QSize(900, 700) << QSize(1000, 750);
    QTest::newRow("an eighth") << QSize(4000, 3000) << false << QSize(400, 300) << QSize(500, 375);
    // Fitted, the photo is 1600x1200: a quarter is only 1000 wide, so the half is needed.
    QTest::newRow("a half") << QSize(4000, 3000) << false << QSize(1600, 1400) << QSize(2000, 1500);
    // Fitted, the photo is 3000x2250, and the half at 2000x1500 is already too small, so nothing
    // is reduced.
    QTest::newRow("full size for a big label")
        << QSize(4000, 3000) << false << QSize(3000, 3000) << QSize(4000, 3000);
    // Upright the photo is 3000x4000 and takes 750x1000 of the box. A quarter covers that exactly
    // and is reported as stored, 1000x750. Without swapping the sides it would be fitted as
    // 800x600.
    QTest::newRow("stored sideways, shown upright")
        << QSize(4000, 3000) << true << QSize(800, 1000) << QSize(1000, 750);
    // An eighth of 4001x3001 is 500.125x375.125. Rounding up gives 501x376.
    QTest::newRow("odd sizes round up") << QSize(4001, 3001) << false << QSize(300, 300) << QSize(501, 376);
    // An empty size gives nothing to fit into, so the photo is decoded in full. The tests that
    // leave shownSize unset rely on this.
    QTest::newRow("nothing shown yet") << QSize(4000, 3000) << false << QSize() << QSize(4000, 3000);
}

void PreviewTest::decodeSizes()
{
    QFETCH(QSize, stored);
    QFETCH(bool, transposed);
    QFETCH(QSize, shown);
    QFETCH(QSize, decoded);
    QCOMPARE(previewDecodeSize(stored, transposed, shown), decoded);
}

void PreviewTest::reducedRenderLooksLikeTheFullOne()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath("grande.jpg");
    QVERIFY(testphotos::writePhoto(photo, QSize(4000, 3000), photoColours.at(2)));
    QList<testphotos::Tag> tags = testphotos::gpsTags(-33.4489, -70.6693);
    tags += testphotos::cameraTags();
    // Direction and altitude too, so that every line of the stamp is drawn.
    tags += {
        {QStringLiteral("Exif.GPSInfo.GPSImgDirection"), QStringLiteral("0/100"), QStringLiteral("Rational")},
        {QStringLiteral("Exif.GPSInfo.GPSAltitude"), QStringLiteral("0/100"), QStringLiteral("Rational")}};
    QVERIFY(testphotos::writeTags(photo, tags));

    // The window is here only for the options its controls start with; it shows no photo in this
    // test.
    TestWindow t;
    PreviewRequest request;
    request.photoPath = photo;
    request.options = previewOptions(t.window()->collectOptions());
    request.options.drawGeo = true;
    // No shown size is set yet, so this render is at full size. The next one asks for 1000x750 and
    // is decoded at a quarter.
    const PreviewFrame full = renderPreview(request);
    request.shownSize = QSize(1000, 750);
    const PreviewFrame reduced = renderPreview(request);
    QCOMPARE(full.image.size(), QSize(4000, 3000));
    QCOMPARE(reduced.image.size(), QSize(1000, 750));
    QVERIFY(full.skipReason.isEmpty());

    // The same stamp in the same place: the full render brought down to the
    // same size differs from the reduced one only by resampling.
    const QImage down =
        full.image.scaled(reduced.image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    // Both images are brought to the same format, so that their pixels are compared on equal
    // terms.
    const QImage small = reduced.image.convertToFormat(QImage::Format_RGB32);
    qint64 difference = 0;
    int stampedFull = 0;
    int stampedReduced = 0;
    // The photo's own red is 30, so a pixel counts as stamped when its red is above 90. Dark parts
    // of the stamp are not counted, in either image.
    const auto stamped = [](const QColor &c) { return qAbs(c.red() - photoColours.at(2).red()) > 60; };
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            const QColor a = down.pixelColor(x, y);
            const QColor b = small.pixelColor(x, y);
            difference += qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            // The test result is added as 0 or 1, so these are pixel counts.
            stampedFull += stamped(a);
            stampedReduced += stamped(b);
        }
    }
    // Also gives the next check a base. That one works in whole numbers: with 20000 stamped pixels
    // a difference of 1999 passes and one of 2000 does not.
    QVERIFY(stampedFull > 1000); // there is a stamp to compare
    // As much of the photo is covered by the stamp, within a tenth...
    QVERIFY2(qAbs(stampedFull - stampedReduced) * 10 < stampedFull,
             qPrintable(QStringLiteral("%1 %2").arg(stampedFull).arg(stampedReduced)));
    // ...and the pixels differ only by resampling and text hinting.
    const double mean = double(difference) / (3.0 * small.width() * small.height());
    // The mean runs over the three channels of all 750000 pixels, the untouched ones included, and
    // these pull it down. That is why the stamped area is checked separately above.
    QVERIFY2(mean < 8.0, qPrintable(QString::number(mean)));
}

// The values are EXIF orientations: 1 is upright, 3 is a half turn, 6 and 8 are the quarter turns.
// The last row repeats a turned photo through the path that encodes the JPEG again.
void PreviewTest::previewShowsTheStampTheBatchWrites_data()
{
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<bool>("keepQuality");
    QTest::newRow("upright, not recompressed") << "1" << true;
    QTest::newRow("turned 90 degrees, not recompressed") << "6" << true;
    QTest::newRow("upside down, not recompressed") << "3" << true;
    QTest::newRow("turned 270 degrees, not recompressed") << "8" << true;
    QTest::newRow("turned 90 degrees, recompressed") << "6" << false;
}

// The photo the batch writes, as a viewer that applies its orientation shows
// it, carries the stamp the preview showed, in the same place.
void PreviewTest::previewShowsTheStampTheBatchWrites()
{
    QFETCH(QString, orientation);
    QFETCH(bool, keepQuality);
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("fotos/foto.jpg"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("fotos"))));
    QVERIFY(testphotos::writePhoto(photo, QSize(640, 480), photoColours.at(2)));
    QList<testphotos::Tag> tags = testphotos::gpsTags(-33.4489, -70.6693);
    tags += testphotos::cameraTags();
    // Direction 45 and altitude 520, written as hundredths, so that the stamp has these to show as
    // well.
    tags += {
        {QStringLiteral("Exif.GPSInfo.GPSImgDirection"), QStringLiteral("4500/100"),
         QStringLiteral("Rational")},
        {QStringLiteral("Exif.GPSInfo.GPSAltitude"), QStringLiteral("52000/100"), QStringLiteral("Rational")},
        {QStringLiteral("Exif.Image.Orientation"), orientation, {}}};
    QVERIFY(testphotos::writeTags(photo, tags));

    TestWindow t;
    // One set of options serves both sides: the batch takes it as it is and the preview takes it
    // through previewOptions. Any difference in the stamp then comes from the drawing and not from
    // the settings.
    ProcessingOptions options = t.window()->collectOptions();
    options.keepJpegQuality = keepQuality;
    // A separate output folder keeps the result apart from the source, so the folder listing below
    // finds the written file alone.
    options.useOutputDir = true;
    options.outputDir = dir.filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(options.outputDir));

    PreviewRequest request;
    request.photoPath = photo;
    request.options = previewOptions(options);
    // Rendered without a shown size, so at full resolution; the comparison with the written file
    // goes pixel by pixel.
    const PreviewFrame preview = renderPreview(request);
    QVERIFY(preview.skipReason.isEmpty());

    QStringList log;
    PhotoProcessor(options).renamePhotosWithUTM(dir.filePath(QStringLiteral("fotos")),
                                                [&log](const QString &line) { log << line; }, {});
    const QStringList written = QDir(options.outputDir).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    QCOMPARE(written.size(), 1);
    // The log line proves that the row took the path it is meant to test. Had the run encoded the
    // photo again after all, the pictures could still match and nobody would notice.
    QCOMPARE(log.filter(QStringLiteral("Estampado sin recomprimir")).size(), keepQuality ? 1 : 0);
    QImageReader reader(QDir(options.outputDir).filePath(written.first()));
    // QImageReader ignores the orientation tag unless told otherwise, and the turned rows would
    // then be read sideways.
    reader.setAutoTransform(true);
    const QImage result = reader.read().convertToFormat(QImage::Format_RGB32);
    const QImage shown = preview.image.convertToFormat(QImage::Format_RGB32);
    // For orientations 6 and 8 both must be 480x640. The loop below reads the two images at the
    // same coordinates and needs equal sizes.
    QCOMPARE(result.size(), shown.size());

    // Over the pixels either one stamps, they differ only by the encoder's
    // rounding: a stamp turned or in another corner would differ by far more.
    const auto stamped = [](const QColor &c) {
        const QColor &p = photoColours.at(2);
        return qAbs(c.red() - p.red()) + qAbs(c.green() - p.green()) + qAbs(c.blue() - p.blue()) > 60;
    };
    qint64 difference = 0;
    int compared = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = result.pixelColor(x, y);
            // Plain photo matches plain photo and would only dilute the mean. A pixel stamped in
            // just one of the images does count, so a misplaced stamp adds to the difference at
            // both places.
            if (!stamped(a) && !stamped(b))
                continue;
            difference += qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            ++compared;
        }
    }
    // Also keeps the division below away from zero.
    QVERIFY(compared > 5000); // there is a stamp to compare
    const double mean = double(difference) / (3.0 * compared);
    QVERIFY2(mean < 12.0, qPrintable(QString::number(mean)));
}

void PreviewTest::altitudeFromTheTerrainModel()
{
    QTemporaryDir dir;
    const testterrain::Grid grid = testterrain::santiagoPlane();
    const QString model = dir.filePath("valle.tif");
    QString error;
    QVERIFY2(testterrain::writeGeoTiff(model, grid, &error), qPrintable(error));
    // The centre comes back with the longitude first, while gpsTags takes the latitude first.
    const auto [longitude, latitude] = testterrain::cellCentre(grid, 12.0, 4.0);
    // Rounded to whole centimetres, since the tag below stores a fraction over 100: an altitude of
    // 520.337 becomes 52034/100.
    const long long centimetres = std::llround(grid.value(longitude, latitude) * 100);
    initializeMetadataLibrary();
    // Two photos alike but for the altitude: one holds the model's own.
    const QString without = dir.filePath("sin.jpg");
    const QString with = dir.filePath("con.jpg");
    for (const QString &photo : {without, with}) {
        // Written without the helper's position, because both photos get the one of the chosen
        // cell instead.
        writePhoto(photo, photoColours.at(1), false);
        QVERIFY(testphotos::writeTags(photo,
                                      testphotos::gpsTags(latitude, longitude) + testphotos::cameraTags()));
    }
    QVERIFY(testphotos::writeTags(
        with, {{"Exif.GPSInfo.GPSAltitude", QStringLiteral("%1/100").arg(centimetres), {}}}));

    // Photo, switch and model path are all that varies between calls, so a difference between two
    // images can only come from them.
    auto render = [&](const QString &photo, bool fromModel, const QString &modelPath) {
        PreviewRequest request;
        request.photoPath = photo;
        request.options = defaultProcessingOptions();
        request.options.drawAltitude = true;
        request.options.altitudeFromTerrainModel = fromModel;
        request.options.terrainModelPath = modelPath;
        request.shownSize = QSize(400, 300);
        return renderPreview(request);
    };
    const PreviewFrame modelled = render(without, true, model);
    QVERIFY2(modelled.skipReason.isEmpty(), qPrintable(modelled.skipReason));
    // The altitude read from the model must give the same picture, pixel for pixel, as the same
    // altitude read from the photo's own tag.
    QCOMPARE(modelled.image, render(with, false, model).image);
    const QImage unchecked = render(without, false, model).image;
    // Without this the equality above could hold simply because no altitude was drawn in either
    // picture.
    QVERIFY(modelled.image != unchecked);
    // A model that cannot be read leaves the photo as unchecked would.
    QCOMPARE(render(without, true, dir.filePath("falta.tif")).image, unchecked);
}

WINDOW_TEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
