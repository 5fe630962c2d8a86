#pragma once

#include "photo/Callbacks.h"
#include "photo/CaptureDate.h"
#include "processing/BatchPlan.h"
#include "processing/PhotoOutcome.h"
#include "processing/ProcessingOptions.h"

#include <QColor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct AltitudeFillSummary;
struct UndoPlan;
struct UndoResult;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QSplitter;
class QThreadPool;
class QTimer;
struct PreviewFrame;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QResizeEvent;
class QSpinBox;
class QTextEdit;
class QWidget;
class UiDialogs;
class PhotoProcessor;
class MapPage;
class QTabWidget;
struct JournaledRun;
template <typename T> class QFuture;

// The main window. Every widget carries its member name as object name, so
// tests find it with findChild.
class PhotoRenamerGUI : public QMainWindow
{
    Q_OBJECT

public:
    PhotoRenamerGUI();
    ~PhotoRenamerGUI() override;

    // Replaces the modal dialogs (tests answer them); the window owns it.
    void setDialogs(std::unique_ptr<UiDialogs> dialogs);

    // The options of a run, as the controls show them now.
    ProcessingOptions collectOptions() const;
    // The same, as a profile keeps them.
    ProcessingOptions profileOptions() const;

    // Shows folder in the photo folder field, as picking it would.
    void setPhotoFolder(const QString &folder);

    // True when no preview render or folder listing is waiting or running:
    // what the preview shows is then up to date.
    bool previewSettled() const;
    // Preview renders started, and those whose result reached the label.
    int previewRendersStarted() const { return rendersStarted; }
    int previewFramesShown() const { return framesShown; }

    // The plan of the last "Simular": what a run with the options of then
    // would do to each photo (empty before the first).
    QList<PhotoPlan> lastSimulationPlan() const { return simulation; }

    // The persistent settings as the window holds them now.
    QString currentAltitudeProvider() const { return altitudeProvider; }
    QString currentApiKey() const { return apiKey; }
    int currentJpegQuality() const { return jpegQuality; }

signals:
    // A "Simular" has worked out its plan (also logged): for views that show it.
    void simulationPlanned(const QList<PhotoPlan> &plans);

public slots:
    void selectDirectory();
    void selectLogo();
    void selectFont();
    void selectTxt();
    void selectColor();
    void createSampleFile();
    void onDirectoryChanged();
    void onNextPreview();
    void onPreviousPreview();
    void showPreviewAtIndex(int index);
    void updatePreview();
    void startProcess();
    // "Simular": the plan of names, positions and skips a run would follow,
    // through the batch's own plan, logged; nothing is written.
    void simulateProcess();
    // "Ayuda → Guía de uso": the user guide shipped with the program.
    void showUserGuide();
    void toggleMode();
    void savePreset();
    void loadPreset();
    void loadPresetFromCombo(const QString &name);
    // Any profile file, through the file dialog.
    void openPreset();
    void log(const QString &message);
    void openSettingsDialog();
    void selectOutputDirectory();
    void populateAltitude();
    void selectCompassArrowColor();
    void selectTracks();
    void selectOffsetPhoto();
    // The clock offset that makes the chosen photo's time the GPS time typed.
    void computeClockOffset();

    // Keeps the options and folders in the settings, for the next start.
    void rememberOptions() const;
    void showAbout();
    // Archivo menu: undo the newest batch of the photo or output folder, or
    // the one whose journal the user picks; both show the plan first.
    void undoLastProcess();
    void undoChosenJournal();
    // Archivo menu: the photo log for a GIS, of the newest batch of the photo
    // or output folder (of the photos' own EXIF when none has run there), or
    // of the journal the user picks.
    void exportLastPhotoLog();
    void exportChosenPhotoLog();
    // Archivo menu: the photo annex in PDF of the newest batch of the photo
    // or output folder (of the photos as they are when none has run there).
    void createPhotoAnnex();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void loadSettings();
    // Track mode: the GPX files of the field, the camera's clock and how to match.
    QStringList trackPaths() const;
    void collectTrackOptions(ProcessingOptions &options) const;
    void showTrackOptions(const ProcessingOptions &options);
    // Why a run in track mode cannot start; empty when it can.
    QString trackProblem() const;
    void buildUi();
    // 1280 × 800, or less where the screen's available area is smaller.
    QSize defaultWindowSize() const;
    // The kept geometry (when given), then the window moved and shrunk to
    // lie inside the screen's available area.
    void placeWindow(const QByteArray &savedGeometry);

    // Pieces of buildUi, one per section of the window.
    QWidget *buildInputFilesGroup();
    QWidget *buildOptionTabs();
    QWidget *buildGeneralPage();
    QWidget *buildTrackGroup();
    QWidget *buildTextPage();
    QWidget *buildLogoPage();
    QWidget *buildCompassPage();
    QWidget *buildLogGroup();
    QWidget *buildPreviewPane();
    // The preview and the "Mapa" page as tabs (MapSlots.cpp).
    QWidget *buildPreviewTabs();
    void connectMapPage();
    // The preview's photo, ringed and centred on the map.
    void showPreviewPhotoOnMap();
    void buildMenus();
    void connectSignals();
    void connectEnableRules();
    void connectPreviewRefresh();
    // Profiles: the folder they are listed from, the list, one entry, one file.
    QString profileFolder() const;
    void listProfiles();
    void listProfile(const QString &path);
    void loadProfileFile(const QString &path);
    // The options and folders of the last session, after the controls exist.
    void restoreOptions();
    // folder first among the recent ones, kept in the settings at once.
    void addRecentFolder(const QString &folder);
    void rebuildRecentMenu();
    // A path the user typed into the logo or font field, made absolute.
    QString typedPath(const QString &text, const QString &previous) const;

    // Callbacks for worker jobs: each call posts to this window's thread and
    // is dropped once the window is gone.
    LogCallback makeLogCallback();
    ProgressCallback makeProgressCallback();
    void closeProgressDialog();
    // The checks a run and its simulation share; false once one has been
    // reported.
    bool checkRunInputs();
    // The option page holding control, brought forward with control focused.
    void showOptionOf(QWidget *control);
    // A shown, window-modal progress dialog in progressDialog, counting
    // units ("fotos", "filas"); its "Cancelar" calls cancel, and the dialog
    // stays up, saying so, until the job has stopped.
    void openProgressDialog(const QString &label, const QString &units, std::function<void()> cancel);
    void applyProgress(int done, int total);
    // "Procesando fotos...\n3 de 10 fotos\nTiempo restante: 5s"
    QString progressText(int done, int total) const;
    // "Cancelando… terminan las fotos en curso (2)"
    QString cancellingText() const;
    // A child watcher of job that runs finish on this thread, then goes.
    void watchJob(const QFuture<void> &job, const char *name, const std::function<void()> &finish);
    // summary is empty when the batch stopped on an exception.
    void finishProcess(const std::optional<JournaledRun> &run);
    void finishAltitudeFill(const AltitudeFillSummary &summary);
    void undoJournal(const QString &journalPath);
    void confirmUndo(const UndoPlan &plan);
    void finishUndo(const UndoResult &result);
    // Asks where (and whether to replace), then writes off this thread the
    // log of journalPath, or with an empty one of the photo folder's EXIF.
    void exportPhotoLogOf(const QString &journalPath);
    // The option of the General tab: the log of the run just ended, as a
    // GeoPackage named like its journal, beside it.
    void exportRunPhotoLog(const QString &journalPath);

    // The preview's buttons after the current index moved.
    void updatePreviewButtons();
    // No current photo: the label shows message instead.
    void clearPreview(const QString &message);
    void setCurrentPreview(int index);
    void setUpPreviewScheduling();
    void startPreviewRender();
    void showPreviewFrame(const PreviewFrame &frame);
    // "IMG_2.jpg — 2 de 12", and why the batch would skip the photo.
    QString previewInfoText(const QString &skipReason) const;

    std::unique_ptr<UiDialogs> dialogs;

    QString fontPath;
    QString logoPath;
    QString fontColor = QStringLiteral("#FFFFFF");
    QColor compassArrowColor = Qt::red;
    QStringList recentFolders;
    QMenu *recentMenu = nullptr;
    QString currentPreviewPath;
    QPixmap previewPixmap;
    QStringList previewImageList;
    int currentPreviewIndex = -1;
    QString altitudeProvider;
    QString terrainModelPath; // setting "altitude/demPath"
    QString apiKey;
    int jpegQuality = 90;
    QProgressDialog *progressDialog = nullptr;
    QString progressLabel;
    QString progressUnits;
    int progressTotal = 0;
    int progressDone = 0;
    bool progressCancelling = false;
    QElapsedTimer progressTimer;
    // The running batch, shared with its worker so "Cancelar" can reach it.
    std::shared_ptr<PhotoProcessor> runningBatch;
    // Batches run here, not on the global pool, which the toolkit's painting
    // on this thread needs free; a child named "batchPool".
    QThreadPool *batchPool = nullptr;
    std::shared_ptr<std::atomic<bool>> altitudeCancel;

    // Lines logged before the log pane exists (while settings load).
    QStringList pendingLog;
    // The key typed in the settings dialog when the credential store could
    // not keep it: it lives for this session only, never in clear text.
    QString sessionApiKey;

    // Input files
    QLineEdit *photoDirEdit = nullptr;
    QPushButton *selectDirButton = nullptr;
    QCheckBox *includeSubdirsCheck = nullptr;
    QCheckBox *reprocessProcessedCheck = nullptr;
    QCheckBox *keepJpegQualityCheck = nullptr;
    QSpinBox *memoryBudgetSpin = nullptr;
    QLineEdit *logoPathEdit = nullptr;
    QPushButton *selectLogoButton = nullptr;
    QLineEdit *fontPathEdit = nullptr;
    QPushButton *selectFontButton = nullptr;

    // Tab "General"
    QRadioButton *exifModeRadio = nullptr;
    QRadioButton *txtModeRadio = nullptr;
    QRadioButton *trackModeRadio = nullptr;
    QButtonGroup *modeGroup = nullptr;
    QGroupBox *trackGroupBox = nullptr;
    QLineEdit *trackPathsEdit = nullptr;
    QPushButton *selectTrackButton = nullptr;
    QComboBox *cameraZoneCombo = nullptr;
    QSpinBox *clockOffsetSpin = nullptr;
    QSpinBox *trackMaxGapSpin = nullptr;
    QCheckBox *orientationFromTrackCheck = nullptr;
    QPushButton *offsetPhotoButton = nullptr;
    QLabel *offsetPhotoLabel = nullptr;
    QDateTimeEdit *gpsTimeEdit = nullptr;
    QCheckBox *gpsTimeUtcCheck = nullptr;
    QPushButton *computeOffsetButton = nullptr;
    QString offsetPhoto;
    ExifCaptureTime offsetPhotoCapture;
    QGroupBox *txtGroupBox = nullptr;
    QLineEdit *txtPathEdit = nullptr;
    QPushButton *selectTxtButton = nullptr;
    QPushButton *createSampleButton = nullptr;
    QPushButton *populateAltitudeButton = nullptr;
    QCheckBox *overwriteAltitudeCheck = nullptr;
    QCheckBox *exportPhotoLogCheck = nullptr; // the run's photo log beside its report
    QCheckBox *useExifForSampleCheck = nullptr;
    QCheckBox *embedTxtInExifCheck = nullptr;
    // Any mode: altitudes the photos lack, from the settings' terrain model.
    QCheckBox *altitudeFromModelCheck = nullptr;
    QCheckBox *renamePhotosCheck = nullptr;
    QCheckBox *usePrefixCheck = nullptr;
    QLineEdit *prefixEdit = nullptr;
    QCheckBox *useOutputDirCheck = nullptr;
    QLineEdit *outputDirEdit = nullptr;
    QPushButton *selectOutputDirButton = nullptr;
    QCheckBox *makeBackupCheck = nullptr;

    // Tab "Texto"
    QCheckBox *drawDataCheck = nullptr;
    QComboBox *dtPositionCombo = nullptr;
    QComboBox *coordsPositionCombo = nullptr;
    QComboBox *orientationPositionCombo = nullptr;
    QComboBox *altitudePositionCombo = nullptr;
    QDoubleSpinBox *fontSizeRatioSpin = nullptr;
    QLabel *fontColorPreview = nullptr;
    QPushButton *selectColorButton = nullptr;
    QCheckBox *drawOrientationCheck = nullptr;
    QCheckBox *drawAltitudeCheck = nullptr;
    QCheckBox *drawTimeCheck = nullptr;
    QCheckBox *bgTextCheck = nullptr;
    QCheckBox *drawGeoCheck = nullptr;

    // Tab "Logo"
    QCheckBox *useLogoCheck = nullptr;
    QComboBox *logoPositionCombo = nullptr;
    QDoubleSpinBox *logoRatioSpin = nullptr;

    // Tab "Rosa de Vientos"
    QCheckBox *addCompassCheck = nullptr;
    QComboBox *compassPositionCombo = nullptr;
    QDoubleSpinBox *compassRatioSpin = nullptr;
    QComboBox *compassStyleCombo = nullptr;
    QLabel *compassArrowColorPreview = nullptr;
    QPushButton *selectCompassArrowColorButton = nullptr;
    QCheckBox *rotateCompassCheck = nullptr;

    // Profiles (in the menu "Perfiles")
    QComboBox *presetCombo = nullptr;
    QPushButton *loadPresetButton = nullptr;
    QPushButton *savePresetButton = nullptr;
    QPushButton *openPresetButton = nullptr;

    QPushButton *startButton = nullptr;
    QPushButton *simulateButton = nullptr;
    QList<PhotoPlan> simulation;
    QTextEdit *logTextEdit = nullptr;
    QSplitter *columnSplitter = nullptr;
    // The options' height the user dragged the column's handle to; -1 while
    // the pages take their own height.
    int chosenOptionsHeight = -1;
    // The column's height split for a new total: the options first, up to
    // the chosen or their own height, the log never under its minimum.
    QList<int> columnSizesFor(int total) const;
    int optionPagesHeight() const;
    QSplitter *mainSplitter = nullptr;
    bool logFollowsEnd = true;

    // Preview pane
    QGroupBox *previewGroupBox = nullptr;
    QLabel *previewLabel = nullptr;
    QLabel *previewInfoLabel = nullptr;
    QTimer *previewTimer = nullptr;
    quint64 previewSerial = 0; // counts preview requests; a render shows only if still the newest
    bool previewRendering = false;
    bool previewPending = false;
    int rendersStarted = 0;
    int framesShown = 0;
    quint64 listingSerial = 0;
    bool folderListing = false;
    std::shared_ptr<std::atomic<bool>> listingCancel;
    QPushButton *prevPreviewButton = nullptr;
    QPushButton *nextPreviewButton = nullptr;
    // The map beside the preview.
    QTabWidget *previewTabs = nullptr;
    MapPage *mapPage = nullptr;
    bool choosingFromMap = false;
};
