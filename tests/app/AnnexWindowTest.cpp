/*
 * Drives the photo annex through the main window, from the menu action to the finished PDF, and
 * reads the result back with the poppler command line tools. The tests put answers in the queues
 * of the window's replaced dialogs before they trigger the action, because the dialogs are asked
 * while the action runs. The PDF itself is made after trigger() returns, so success and
 * cancellation are awaited through the message boxes and the log, with a limit of 30 seconds.
 * Photos and output share a temporary folder that goes away with the test.
 */
#include "WindowTestSupport.h"

#include "TestPhotos.h"
#include "TestRasters.h"

#include "annex/AnnexOverview.h"
#include "annex/AnnexPdf.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

using windowtest::TestWindow;

namespace {

// Photo i lies 0.0005° further south and 0.0003° further east than the one before: F01.jpg is at
// -33.4405, -70.6597 and F05.jpg at -33.4425, -70.6585. A failing QVERIFY marks the test as failed
// but returns only from this helper.
void writePhotos(const QString &folder, int count)
{
    for (int i = 1; i <= count; ++i) {
        // Two digits with a leading zero keep the order by name equal to the order by number, up
        // to 99 photos.
        const QString path = QDir(folder).filePath(QStringLiteral("F%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(testphotos::writePhoto(path, QSize(800, 600)));
        QVERIFY(testphotos::writeTags(
            path, testphotos::cameraTags() + testphotos::gpsTags(-33.44 - i * 0.0005, -70.66 + i * 0.0003)));
    }
}

// Passing the same number to -f and -l limits the output to one page, counted from 1, and "-"
// sends the text to standard output. If the tool does not start, the result is empty and the
// caller's contains() check fails.
QString pdfText(const QString &pdf, int page)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                   pdf, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class AnnexWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Archivo > "Crear anexo fotográfico…": the dialog's texts and layout
    // make the PDF, off the window's thread; the texts are there the next
    // time.
    void annexFromTheWindow()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext missing (poppler-utils): the annex is not read back");
        QTemporaryDir dir;
        writePhotos(dir.path(), 5);
        const QString target = dir.filePath(QStringLiteral("entrega/anexo"));
        // The typed target lies in a subfolder, which must exist before a file can be saved there.
        QDir().mkpath(dir.filePath(QStringLiteral("entrega")));
        {
            // The inner block destroys the first window before the second is built, so the texts
            // found later must come from stored settings and not from a live dialog.
            TestWindow t;
            t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
            // Plays the user's part in the annex dialog. A failed comparison in here leaves only
            // the lambda, so the rest of the test still runs.
            t.dialogs().inspectDialog = [](QDialog *dialog) {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Crear anexo fotográfico"));
                dialog->findChild<QLineEdit *>(QStringLiteral("annexTitleEdit"))
                    ->setText(QStringLiteral("Registro fotográfico"));
                dialog->findChild<QLineEdit *>(QStringLiteral("annexProjectEdit"))
                    ->setText(QStringLiteral("Línea base Ñuble"));
                dialog->findChild<QLineEdit *>(QStringLiteral("annexAuthorEdit"))
                    ->setText(QStringLiteral("Equipo 3"));
                auto *perPage = dialog->findChild<QComboBox *>(QStringLiteral("annexPerPageCombo"));
                perPage->setCurrentIndex(perPage->findText(QStringLiteral("4")));
                dialog->findChild<QCheckBox *>(QStringLiteral("annexLatLonCheck"))->setChecked(true);
            };
            // One answer for each step, in the order the user meets them: accept the annex dialog,
            // name the file, press the result box's action button.
            t.dialogs().execResults.append(QDialog::Accepted);
            t.dialogs().saveFiles.append(target);
            t.dialogs().actionAnswers.append(true);
            t.window()->findChild<QAction *>(QStringLiteral("createAnnexAction"))->trigger();
            // The box appears only once the annex is finished, so its arrival marks the end of the
            // work.
            QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 30000);
            const windowtest::Box box = t.dialogs().boxes.last();
            QCOMPARE(box.kind, QStringLiteral("information"));
            // Five photos at four per page fill two pages, 4 + 1; the cover and the overview map
            // before them bring the total to 4.
            QVERIFY2(box.text.contains(QStringLiteral("5 fotos en 4 páginas")), qPrintable(box.text));
            QCOMPARE(box.action, QStringLiteral("Abrir el anexo"));
            // ".pdf" added to the name typed, and the file opened on request.
            QCOMPARE(t.dialogs().openedFiles, QStringList{target + QStringLiteral(".pdf")});
            // The progress dialog may be gone or merely hidden by now; both count as closed.
            QVERIFY(!t.window()->findChild<QProgressDialog *>(QStringLiteral("progressDialog")) ||
                    !t.window()->findChild<QProgressDialog *>(QStringLiteral("progressDialog"))->isVisible());
        }
        const QString pdf = target + QStringLiteral(".pdf");
        QVERIFY(pdfText(pdf, 1).contains(QStringLiteral("Línea base Ñuble")));
        QVERIFY(pdfText(pdf, 1).contains(QStringLiteral("Equipo 3")));
        // Page 3 is the first one with photos and holds F01 to F04, so the fourth photo stands
        // there only if the choice of four per page was followed.
        QVERIFY(pdfText(pdf, 3).contains(QStringLiteral("Foto 4: F04.jpg")));
        QVERIFY(pdfText(pdf, 3).contains(QStringLiteral("Lat. ")));

        // A new window offers the same texts; replacing the file is asked.
        TestWindow again(true);
        again.get<QLineEdit>("photoDirEdit")->setText(dir.path());
        QString project;
        int perPage = 0;
        // Only reads the fields this time, to see what the new window filled in by itself.
        again.dialogs().inspectDialog = [&](QDialog *dialog) {
            project = dialog->findChild<QLineEdit *>(QStringLiteral("annexProjectEdit"))->text();
            perPage =
                dialog->findChild<QComboBox *>(QStringLiteral("annexPerPageCombo"))->currentText().toInt();
        };
        again.dialogs().execResults.append(QDialog::Accepted);
        again.dialogs().saveFiles.append(pdf);
        const qint64 before = QFileInfo(pdf).size();
        again.window()->findChild<QAction *>(QStringLiteral("createAnnexAction"))->trigger();
        // No waiting is needed: the dialog and the question about the existing file both come up
        // inside trigger().
        QCOMPARE(project, QStringLiteral("Línea base Ñuble"));
        QCOMPARE(perPage, 4);
        QCOMPARE(again.dialogs().boxes.last().kind, QStringLiteral("question"));
        // No answer was queued for the question, so the file must be left alone; its unchanged
        // size stands for that.
        QCOMPARE(QFileInfo(pdf).size(), before);
    }

    // The overview is drawn on the basemap the map page remembers: here a
    // local raster, its colour filling the map on the PDF's page.
    void annexOnTheMapsBasemap()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            QSKIP("pdftoppm missing (poppler-utils): the annex is not read back");
        QTemporaryDir dir;
        writePhotos(dir.path(), 3);
        const QColor colour(200, 60, 200);
        QImage plain(100, 100, QImage::Format_RGB32);
        plain.fill(colour);
        // Around the photos (UTM 19 south, near 346 000 E, 6 298 500 N).
        const QString raster = dir.filePath(QStringLiteral("orto.tif"));
        // 100 × 100 pixels of 100 m cover a square of 10 km, from 342 000 to 352 000 E and from 6
        // 304 000 down to 6 294 000 N, with the photos well inside.
        QVERIFY(testrasters::writeColourGeoTiff(raster, plain, 32719, 342000, 6304000, 100.0));
        TestWindow t;
        QSettings settings;
        // Written after the window is built and before the action is triggered, so the annex has
        // to pick up the values current when it is made.
        settings.setValue(QStringLiteral("map/basemap"), QStringLiteral("raster"));
        settings.setValue(QStringLiteral("map/rasterPath"), raster);
        t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
        const QString pdf = dir.filePath(QStringLiteral("anexo.pdf"));
        t.dialogs().execResults.append(QDialog::Accepted);
        t.dialogs().saveFiles.append(pdf);
        t.dialogs().actionAnswers.append(false);
        t.window()->findChild<QAction *>(QStringLiteral("createAnnexAction"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 30000);
        QCOMPARE(t.dialogs().boxes.last().kind, QStringLiteral("information"));

        const QString prefix = dir.filePath(QStringLiteral("mapa"));
        QProcess render;
        // Renders only page 2, the overview. With -singlefile the tool adds no page number, so the
        // image is exactly the prefix plus ".png".
        render.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                      QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                      QStringLiteral("-singlefile"), pdf, prefix});
        QVERIFY(render.waitForFinished(30000));
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        const QRectF mm = annexMapRectMm(AnnexOptions());
        // Millimetres to pixels at the 50 dpi asked of pdftoppm: 127 mm / 25.4 × 50 gives 250
        // pixels.
        const QRect map = QRectF(mm.topLeft() * 50 / 25.4, mm.size() * 50 / 25.4).toRect();
        int inColour = 0;
        for (int y = map.top(); y < map.bottom(); ++y)
            for (int x = map.left(); x < map.right(); ++x) {
                const QColor c = page.pixelColor(x, y);
                // Each match adds 1. A channel may differ by up to 15, so red 185 to 215 passes
                // for 200.
                inColour += std::abs(c.red() - colour.red()) < 16 &&
                            std::abs(c.green() - colour.green()) < 16 &&
                            std::abs(c.blue() - colour.blue()) < 16;
            }
        // Seven tenths of the area leaves room for what is drawn over the basemap; a map of 300 ×
        // 200 pixels needs more than 42 000 matches.
        QVERIFY2(inColour > map.width() * map.height() * 7 / 10, qPrintable(QString::number(inColour)));
    }

    // "Cancelar" stops the annex between photos; nothing is written.
    void cancelledAnnexWritesNothing()
    {
        QTemporaryDir dir;
        // Enough photos that the work is still going on when the button is clicked.
        writePhotos(dir.path(), 40);
        TestWindow t;
        t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
        t.dialogs().execResults.append(QDialog::Accepted);
        const QString pdf = dir.filePath(QStringLiteral("anexo.pdf"));
        t.dialogs().saveFiles.append(pdf);
        t.window()->findChild<QAction *>(QStringLiteral("createAnnexAction"))->trigger();
        auto *progress = t.window()->findChild<QProgressDialog *>(QStringLiteral("progressDialog"));
        QVERIFY(progress);
        QVERIFY(progress->isVisible());
        // Asked for without a name, findChild returns a push button of the progress dialog, which
        // is its cancel button.
        progress->findChild<QPushButton *>()->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            !t.logLines().filter(QRegularExpression("^Anexo fotográfico cancelado")).isEmpty(), 30000);
        QVERIFY(t.dialogs().boxes.isEmpty());
        QVERIFY(!QFileInfo::exists(pdf));
        // Hidden files are listed as well, so a leftover temporary file with a leading dot would
        // be noticed, not just a finished PDF.
        QCOMPARE(
            QDir(dir.path())
                .entryList({QStringLiteral("*.pdf"), QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden),
            QStringList());
    }

    // Without a photo folder there is nothing to make an annex of.
    void noFolderNoAnnex()
    {
        TestWindow t;
        t.get<QLineEdit>("photoDirEdit")->setText(QStringLiteral("/no/existe"));
        t.window()->findChild<QAction *>(QStringLiteral("createAnnexAction"))->trigger();
        QCOMPARE(t.dialogs().boxes.size(), 1);
        QCOMPARE(t.dialogs().boxes.last().kind, QStringLiteral("critical"));
        // The folder is checked before the annex dialog is opened, so no dialog was run.
        QCOMPARE(t.dialogs().count(QStringLiteral("exec")), 0);
    }
};

WINDOW_TEST_MAIN(AnnexWindowTest)
#include "AnnexWindowTest.moc"
