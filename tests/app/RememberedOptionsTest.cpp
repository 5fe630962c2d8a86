/*
 * Checks that the main window remembers a run's options, recent folders and layout from one start
 * to the next, and that its path fields accept picked, typed and dropped input. The restart tests
 * share one pattern: a first TestWindow is changed and closed inside its own scope, then a second
 * one, built with true, must show the stored state. File and colour dialogs are answered from
 * lists filled before the button is clicked. ProcessingOptions are compared through describe(),
 * which flattens them into strings, and each test works in a fresh temporary folder.
 */
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace windowtest;

namespace {

// The options of a run as one comparable text.
QStringList describe(const ProcessingOptions &o)
{
    // Numbers go through QString::number, which keeps six significant digits for a double, and
    // colours through name(), which drops alpha, so smaller differences don't show. A field left
    // out of this list is not compared: reprocessProcessed is one, which is why the tests check it
    // separately.
    return {o.logoPath,
            o.fontPath,
            QString::number(o.fontSizeRatio),
            QString::number(o.useExif),
            o.txtPath,
            o.fontColor.name(),
            QString::number(o.logoRatio),
            o.logoPosition,
            o.dtPosition,
            o.coordsPosition,
            o.orientationPosition,
            QString::number(o.compassRatio),
            QString::number(o.renamePhotos),
            QString::number(o.usePrefix),
            o.prefix,
            QString::number(o.includeSubdirs),
            QString::number(o.addCompass),
            QString::number(o.drawOrientation),
            QString::number(o.drawTime),
            QString::number(o.drawData),
            QString::number(o.drawGeo),
            QString::number(o.bgText),
            QString::number(o.embedTxtInExif),
            o.compassPosition,
            QString::number(o.makeBackup),
            QString::number(o.rotateCompass),
            QString::number(o.compassStyle),
            o.compassArrowColor.name(),
            QString::number(o.useOutputDir),
            o.outputDir,
            QString::number(o.drawAltitude),
            o.altitudePosition,
            QString::number(o.memoryBudgetMb)};
}

// Creates an empty file, or empties an existing one. A failed QVERIFY marks the test as failed but
// returns from this helper only, so the caller carries on; the macro also needs the void return
// type.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Texts in menu order, top entry first, so a comparison covers the order as well as the content.
QStringList recentMenuTexts(const TestWindow &t)
{
    QStringList texts;
    for (QAction *action : t.get<QMenu>("recentMenu")->actions())
        texts << action->text();
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls init() before each one,
// so no test may count on files made by another.
class RememberedOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void optionsSurviveARestart();
    void defaultsWithoutStoredOptions();
    void recentFolders();
    void pickersOpenInTheFieldsFolder();
    void typedLogoPath();
    void droppedPathsFillTheFolderField();
    void quitRemembers();
    void windowFitsTheScreenAndKeepsItsLayout();

private:
    // Owns the folder of the current test; its files vanish when the object is replaced or
    // destroyed.
    std::unique_ptr<QTemporaryDir> dir;
};

void RememberedOptionsTest::init()
{
    // The assignment deletes the previous test's folder, with everything in it, once the new one
    // exists.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void RememberedOptionsTest::optionsSurviveARestart()
{
    const QString logo = dir->filePath(QStringLiteral("logo.png"));
    const QString table = dir->filePath(QStringLiteral("tabla.csv"));
    touch(logo);
    touch(table);
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("salida")));

    // Declared outside the block because the first window must be gone before the second one
    // starts, while its options are still needed for the comparison.
    QStringList before;
    {
        TestWindow t;
        // The answer has to be queued before the click, since the click opens the dialog at once.
        // The two colours below serve two clicks in the same way.
        t.dialogs().openFiles << logo;
        t.get<QPushButton>("selectLogoButton")->click();
        t.dialogs().colours << QColor(0x11, 0x22, 0x33) << QColor(0x44, 0x55, 0x66);
        t.get<QPushButton>("selectColorButton")->click();
        t.get<QPushButton>("selectCompassArrowColorButton")->click();
        // Every kind of control moved off its default.
        t.get<QRadioButton>("txtModeRadio")->setChecked(true);
        t.get<QLineEdit>("txtPathEdit")->setText(table);
        // toggle() rather than setChecked(), so each box leaves its default whichever state that
        // is. A box left at its default would pass the comparison even if it were never stored.
        for (const char *name :
             {"includeSubdirsCheck", "embedTxtInExifCheck", "renamePhotosCheck", "drawTimeCheck",
              "drawGeoCheck", "rotateCompassCheck", "useOutputDirCheck", "reprocessProcessedCheck"})
            t.get<QCheckBox>(name)->toggle();
        t.get<QLineEdit>("prefixEdit")->setText(QStringLiteral("OBRA_7_"));
        t.get<QLineEdit>("outputDirEdit")->setText(dir->filePath(QStringLiteral("salida")));
        t.get<QComboBox>("dtPositionCombo")->setCurrentText(QStringLiteral("arriba-derecha"));
        t.get<QComboBox>("compassStyleCombo")->setCurrentIndex(1);
        t.get<QDoubleSpinBox>("fontSizeRatioSpin")->setValue(0.0456);
        t.get<QDoubleSpinBox>("compassRatioSpin")->setValue(0.33);
        t.get<QSpinBox>("memoryBudgetSpin")->setValue(3000);
        t.get<QLineEdit>("photoDirEdit")->setText(dir->path());
        // Read back from the window instead of written out by hand, so any rounding done by the
        // spin boxes is already part of the expected values.
        before = describe(t.window()->collectOptions());
        QVERIFY(t.window()->close());
    }

    TestWindow again(true);
    QCOMPARE(describe(again.window()->collectOptions()), before);
    QCOMPARE(again.get<QLineEdit>("photoDirEdit")->text(), dir->path());
    // The logo field shows just the file name; the full path was compared through describe()
    // above.
    QCOMPARE(again.get<QLineEdit>("logoPathEdit")->text(), QStringLiteral("logo.png"));
    QVERIFY(again.get<QRadioButton>("txtModeRadio")->isChecked());
    QVERIFY(again.window()->collectOptions().reprocessProcessed);
    QCOMPARE(again.window()->collectOptions().memoryBudgetMb, qint64(3000));
    // The enable rules follow the restored values.
    QVERIFY(again.get<QLineEdit>("outputDirEdit")->isEnabled());
    QVERIFY(!again.get<QCheckBox>("makeBackupCheck")->isEnabled());
    QVERIFY(!again.get<QCheckBox>("usePrefixCheck")->isEnabled());
}

void RememberedOptionsTest::defaultsWithoutStoredOptions()
{
    QStringList defaults;
    {
        TestWindow t;
        defaults = describe(t.window()->collectOptions());
        QVERIFY(!t.window()->collectOptions().reprocessProcessed);
        // The batch's own default: a quarter of the machine's memory.
        QCOMPARE(t.window()->collectOptions().memoryBudgetMb, qint64(0));
        QCOMPARE(t.get<QSpinBox>("memoryBudgetSpin")->text(),
                 QStringLiteral("Automática (un cuarto de la RAM)"));
        // describe() includes drawGeo, so if this change were stored without a close, the
        // comparison below would fail.
        t.get<QCheckBox>("drawGeoCheck")->toggle();
        // Not closed and no run: nothing is kept.
    }
    TestWindow again(true);
    QCOMPARE(describe(again.window()->collectOptions()), defaults);
}

void RememberedOptionsTest::recentFolders()
{
    QStringList folders;
    // Six folders, one more than the menu keeps. Names count from 1 and the list from 0, so
    // folders.at(2) is f3.
    for (int i = 1; i <= 6; ++i) {
        const QString folder = dir->filePath(QStringLiteral("f%1").arg(i));
        QVERIFY(QDir().mkpath(folder));
        folders << folder;
    }
    {
        TestWindow t;
        for (const QString &folder : folders) {
            t.dialogs().directories << folder;
            t.get<QPushButton>("selectDirButton")->click();
        }
        // Picking one again moves it to the top instead of listing it twice.
        t.dialogs().directories << folders.at(2);
        t.get<QPushButton>("selectDirButton")->click();
        // After six picks the menu reads f6, f5, f4, f3, f2, with f1 pushed out. Picking f3 again
        // gives f3, f6, f5, f4, f2: five entries still, and f2 is not lost.
        const QStringList expected{folders.at(2), folders.at(5), folders.at(4), folders.at(3), folders.at(1)};
        QCOMPARE(recentMenuTexts(t), expected);
        QVERIFY(t.get<QMenu>("recentMenu")->isEnabled());
    }
    TestWindow again(true);
    QCOMPARE(recentMenuTexts(again).size(), 5);
    QCOMPARE(recentMenuTexts(again).first(), folders.at(2));
    // Entry 3 of f3, f6, f5, f4, f2 is f4, which is also folders.at(3).
    again.get<QMenu>("recentMenu")->actions().at(3)->trigger();
    QCOMPARE(again.get<QLineEdit>("photoDirEdit")->text(), folders.at(3));
}

void RememberedOptionsTest::pickersOpenInTheFieldsFolder()
{
    const QString photos = dir->filePath(QStringLiteral("fotos"));
    const QString assets = dir->filePath(QStringLiteral("recursos"));
    QVERIFY(QDir().mkpath(photos));
    QVERIFY(QDir().mkpath(assets));
    touch(assets + QStringLiteral("/logo.png"));
    touch(assets + QStringLiteral("/tabla.csv"));

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(photos);
    t.get<QLineEdit>("txtPathEdit")->setText(assets + QStringLiteral("/tabla.csv"));
    t.get<QLineEdit>("outputDirEdit")->setText(dir->path());
    t.get<QCheckBox>("useOutputDirCheck")->setChecked(true);
    // One answer for two logo clicks: the first pick fills the field, and the second click is
    // there to record which folder the dialog then opens in.
    t.dialogs().openFiles << assets + QStringLiteral("/logo.png");
    t.get<QPushButton>("selectLogoButton")->click(); // first pick: no folder yet
    t.get<QPushButton>("selectLogoButton")->click();
    t.get<QPushButton>("selectDirButton")->click();
    t.get<QPushButton>("selectTxtButton")->click();
    t.get<QPushButton>("selectOutputDirButton")->click();

    QStringList folders;
    for (const Request &request : std::as_const(t.dialogs().requests))
        folders << request.folder;
    // One entry per click, in click order: logo, logo again, photos, table, output. For file
    // fields the expected folder is the one holding the file; for folder fields it is the folder
    // itself.
    QCOMPARE(folders, QStringList({QString(), assets, photos, assets, dir->path()}));
}

void RememberedOptionsTest::typedLogoPath()
{
    const QString logo = dir->filePath(QStringLiteral("logo.png"));
    const QString other = dir->filePath(QStringLiteral("otro.png"));
    touch(logo);
    touch(other);

    TestWindow t;
    auto *field = t.get<QLineEdit>("logoPathEdit");
    // Key events make the line edit emit textEdited, which setText() does not, so this follows the
    // path of a user typing.
    QTest::keyClicks(field, logo);
    QCOMPARE(t.window()->collectOptions().logoPath, logo);

    // The field shows a name only: a new name stays in the same folder.
    field->selectAll();
    // The first key replaces the selected text. The bare name is then resolved against the folder
    // of the logo typed before, giving otro.png beside logo.png.
    QTest::keyClicks(field, QStringLiteral("otro.png"));
    QCOMPARE(t.window()->collectOptions().logoPath, other);

    // An empty field means no logo, not the previous one.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(field->text(), QString());
    QCOMPARE(t.window()->collectOptions().logoPath, QString());
}

void RememberedOptionsTest::droppedPathsFillTheFolderField()
{
    const QString photos = dir->filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(photos));
    touch(photos + QStringLiteral("/IMG_1.jpg"));

    TestWindow t;
    // Sends the enter event and then the drop, and returns whether the enter was accepted. The
    // drop is sent even after a refusal, so the last case also shows that the drop itself changes
    // nothing. sendEvent() is synchronous, so the mime data on the stack outlives both events.
    const auto drop = [&t](const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = t.window()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.window(), &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.window(), &event);
        return accepted;
    };

    // A dropped file stands for the folder that holds it, while a dropped folder, as below, is
    // taken as it is.
    QVERIFY(drop({QUrl::fromLocalFile(photos + QStringLiteral("/IMG_1.jpg"))}));
    QCOMPARE(t.get<QLineEdit>("photoDirEdit")->text(), photos);
    QCOMPARE(recentMenuTexts(t), QStringList{photos});

    QVERIFY(drop({QUrl::fromLocalFile(dir->path())}));
    QCOMPARE(t.get<QLineEdit>("photoDirEdit")->text(), dir->path());

    // Nothing local: refused, the field stays.
    QVERIFY(!drop({QUrl(QStringLiteral("https://example.org/foto.jpg"))}));
    QCOMPARE(t.get<QLineEdit>("photoDirEdit")->text(), dir->path());
}

void RememberedOptionsTest::quitRemembers()
{
    {
        TestWindow t;
        t.get<QLineEdit>("prefixEdit")->setText(QStringLiteral("SALIR_"));
        auto *quit = t.window()->findChild<QAction *>(QStringLiteral("quitAction"));
        QVERIFY(quit);
        quit->trigger();
        // The window must be hidden after the action, and the second window then shows that
        // quitting stored the options just as closing does.
        QVERIFY(!t.window()->isVisible());
    }
    TestWindow again(true);
    QCOMPARE(again.get<QLineEdit>("prefixEdit")->text(), QStringLiteral("SALIR_"));
}

// The window opens inside the screen's available area, its option column
// can be widened, and its size, place and splitters are kept for the next
// start (inside the screen whatever was kept).
void RememberedOptionsTest::windowFitsTheScreenAndKeepsItsLayout()
{
    QList<int> columns;
    QList<int> column;
    QSize size;
    {
        TestWindow t;
        const QRect area = t.window()->screen()->availableGeometry();
        // Either is enough: the framed window lies wholly inside the available area, or its size
        // at least fits, wherever the platform placed it.
        QVERIFY2(area.contains(t.window()->frameGeometry()) ||
                     (t.window()->width() <= area.width() && t.window()->height() <= area.height()),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                .arg(t.window()->width())
                                .arg(t.window()->height())
                                .arg(area.width())
                                .arg(area.height())));
        auto *main = t.get<QSplitter>("mainSplitter");
        auto *columnSplitter = t.get<QSplitter>("columnSplitter");
        QVERIFY(t.get<QWidget>("controlColumn")->maximumWidth() > 1000);
        // Wider by hand than it used to go (400), and the log taller.
        main->setSizes({480, main->width() - 480});
        QTRY_VERIFY2(main->sizes().value(0) >= 470, qPrintable(QString::number(main->sizes().value(0))));
        columnSplitter->setSizes({250, 400});
        QTRY_VERIFY(columnSplitter->sizes().value(1) > columnSplitter->sizes().value(0));
        // Moves the size off the one the window opened with, so a restored size can't be mistaken
        // for the default. It comes before the splitter sizes are read because resizing
        // redistributes them.
        t.window()->resize(t.window()->width() - 40, t.window()->height() - 30);
        QTRY_VERIFY(t.window()->width() <= area.width());
        columns = main->sizes();
        column = columnSplitter->sizes();
        size = t.window()->size();
        QVERIFY(t.window()->close());
    }
    TestWindow again(true);
    QCOMPARE(again.window()->size(), size);
    QCOMPARE(again.get<QSplitter>("mainSplitter")->sizes(), columns);
    QCOMPARE(again.get<QSplitter>("columnSplitter")->sizes(), column);

    // A kept size larger than the screen is brought inside it.
    {
        // The scope matters: destroying the QSettings object writes pending changes out before the
        // next window reads them. Both the size and the negative position are out of range, so
        // each has to be corrected.
        QSettings store(QStringLiteral("Cartofolio"), QStringLiteral("Cartofolio"));
        QMainWindow huge;
        huge.resize(5000, 4000);
        huge.move(-300, -200);
        store.setValue(QStringLiteral("window/geometry"), huge.saveGeometry());
    }
    TestWindow inside(true);
    const QRect area = inside.window()->screen()->availableGeometry();
    QVERIFY(inside.window()->width() <= area.width());
    QVERIFY(inside.window()->height() <= area.height());
    QVERIFY(area.contains(inside.window()->geometry().topLeft()));
}

WINDOW_TEST_MAIN(RememberedOptionsTest)
#include "RememberedOptionsTest.moc"
