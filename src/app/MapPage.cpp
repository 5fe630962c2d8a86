/*
 * Plans where a folder's photos would fall on a map, converts them to the basemap's projection and
 * shows them in a map widget, with a legend and a list of the photos that have no point. startPlan
 * sends a job to a worker thread and planArrived takes its result on the GUI thread; when only the
 * projection or the scene changes, remap and mappedArrived do the same for the points alone. Each
 * kind of job carries a serial number, and a result whose number is no longer the latest is
 * dropped. setBasemap decides the projection, stores the choice in QSettings and triggers the
 * remapping. setSources has to be called before a plan can start, because the options and the
 * folder are read through its callbacks.
 */
#include "app/MapPage.h"

#include "app/PhotoMapWidget.h"
#include "app/UiDialogs.h"
#include "map/MapOutcomeListener.h"
#include "map/PhotoMapPlan.h"
#include "map/RasterBasemap.h"
#include "map/TileUrlTemplate.h"
#include "map/XyzTileBasemap.h"
#include "photo/CheckedFile.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// The address, the credit and the raster path have keys of their own, so they survive while
// another basemap is chosen and can fill the dialogs again later.
const QString basemapKey = QStringLiteral("map/basemap");
const QString rasterKey = QStringLiteral("map/rasterPath");
const QString tilesKey = QStringLiteral("map/tileUrl");
const QString attributionKey = QStringLiteral("map/tileAttribution");

// These words are what QSettings keeps, and restoreBasemap compares against the same literals, so
// a change here must be made there too. "ninguno" is not compared: it ends in the final else
// there, as an unknown word would.
QString basemapName(MapPage::Basemap basemap)
{
    switch (basemap) {
    case MapPage::Basemap::OpenStreetMap:
        return QStringLiteral("osm");
    case MapPage::Basemap::Tiles:
        return QStringLiteral("xyz");
    case MapPage::Basemap::Raster:
        return QStringLiteral("raster");
    case MapPage::Basemap::None:
        break;
    }
    return QStringLiteral("ninguno");
}

// A plan's scene and its mapped points, made in one job so that the points belong to exactly this
// scene.
struct Planned
{
    PhotoMapScene scene;
    MappedPhotos mapped;
};

// The view in another projection: the same centre and ground scale.
MapView carriedOver(const MapView &view, const MapProjection &projection)
{
    // The centre goes through latitude and longitude, as the two projections share no plane. The
    // scale goes through metres: at 2 metres per pixel, with 0.8 metres per unit at the new
    // centre, the result is 2 / 0.8 = 2.5 units per pixel.
    MapView moved;
    moved.projection = projection;
    double latitude = 0.0;
    double longitude = 0.0;
    if (!view.projection.isValid() || !view.projection.toLatLon(view.centre, latitude, longitude))
        return moved;
    moved.centre = projection.fromLatLon(latitude, longitude);
    const double metres = view.metresPerPixel();
    moved.unitsPerPixel = metres / projection.metresPerUnit(moved.centre);
    // A centre the new projection cannot express may come out infinite or NaN. Written as !(x >
    // 0), the scale test also catches NaN, which x <= 0 would let through. The zero scale returned
    // tells mappedArrived to fit the photos instead.
    if (!std::isfinite(moved.centre.x()) || !(moved.unitsPerPixel > 0.0))
        return MapView{projection, QPointF(), 0.0};
    return moved;
}

// Asks for a tile service's address and its credit.
class TileServiceDialog : public QDialog
{
public:
    TileServiceDialog(const QString &url, const QString &attribution, QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Teselas XYZ"));
        setObjectName(QStringLiteral("tileServiceDialog"));
        auto *form = new QFormLayout(this);
        urlEdit = new QLineEdit(url, this);
        urlEdit->setObjectName(QStringLiteral("tileUrlEdit"));
        urlEdit->setPlaceholderText(QStringLiteral("https://servidor/{z}/{x}/{y}.png"));
        urlEdit->setMinimumWidth(420);
        attributionEdit = new QLineEdit(attribution, this);
        attributionEdit->setObjectName(QStringLiteral("tileAttributionEdit"));
        problemLabel = new QLabel(this);
        problemLabel->setObjectName(QStringLiteral("tileProblemLabel"));
        problemLabel->setStyleSheet(QStringLiteral("color: #b00000"));
        form->addRow(QStringLiteral("Dirección:"), urlEdit);
        form->addRow(QStringLiteral("Atribución:"), attributionEdit);
        form->addRow(problemLabel);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        form->addRow(buttons);
        // Runs at each change of the address and once at opening, so OK is already disabled if the
        // address passed in has a problem. The credit is not checked and may stay empty.
        const auto check = [this, buttons] {
            const QString problem = TileUrlTemplate{urlEdit->text()}.problem();
            problemLabel->setText(problem);
            buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
        };
        connect(urlEdit, &QLineEdit::textChanged, this, check);
        check();
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    // Read by chooseTiles after the dialog is accepted, while the dialog is still alive on its
    // stack.
    QLineEdit *urlEdit;
    QLineEdit *attributionEdit;
    QLabel *problemLabel;
};

} // namespace

MapPage::MapPage(QStatusBar *statusBar, QWidget *parent)
    : QWidget(parent), statusBar(statusBar), planThread(std::make_unique<QThreadPool>()),
      planPool(std::make_unique<QThreadPool>())
{
    setObjectName(QStringLiteral("mapPage"));
    // The page never widens the window: on a small screen its buttons give
    // way before the controls' column does.
    setMinimumSize(240, 200);
    // A single thread makes plans and remappings run one after another, in the order they were
    // queued. The photos' work needs the other pool: queued here, it would wait for the thread
    // that its own plan occupies.
    planThread->setMaxThreadCount(1);
    // Half the machine: the window stays responsive while a large folder
    // is read.
    planPool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    basemapButton = new QToolButton(this);
    basemapButton->setObjectName(QStringLiteral("basemapButton"));
    basemapButton->setText(QStringLiteral("Mapa base"));
    basemapButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(basemapButton);
    menu->setObjectName(QStringLiteral("basemapMenu"));
    basemapGroup = new QActionGroup(this);
    // The object names given here are also how setBasemap and chooseRaster find the entry to
    // check, so both sides must agree. The callback hangs on triggered, which setChecked does not
    // emit: marking an entry from code does not choose it again.
    const auto addChoice = [&](const QString &text, const char *name, std::function<void()> choose) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        basemapGroup->addAction(action);
        connect(action, &QAction::triggered, this, choose);
        return action;
    };
    addChoice(QStringLiteral("Ninguno (cuadrícula UTM)"), "basemapNoneAction",
              [this] { setBasemap(Basemap::None); });
    addChoice(QStringLiteral("OpenStreetMap (en línea)"), "basemapOsmAction",
              [this] { setBasemap(Basemap::OpenStreetMap); });
    addChoice(QStringLiteral("Teselas XYZ…"), "basemapTilesAction", [this] { chooseTiles(); });
    addChoice(QStringLiteral("Ráster local…"), "basemapRasterAction", [this] { chooseRaster(); });
    basemapButton->setMenu(menu);
    bar->addWidget(basemapButton);

    auto *fitButton = new QPushButton(QStringLiteral("Ajustar a las fotos"), this);
    fitButton->setObjectName(QStringLiteral("fitPhotosButton"));
    bar->addWidget(fitButton);
    auto *refreshButton = new QPushButton(QStringLiteral("Actualizar"), this);
    refreshButton->setObjectName(QStringLiteral("refreshMapButton"));
    bar->addWidget(refreshButton);
    auto *exportButton = new QPushButton(QStringLiteral("Exportar mapa…"), this);
    exportButton->setObjectName(QStringLiteral("exportMapButton"));
    bar->addWidget(exportButton);
    bar->addStretch();
    layout->addLayout(bar);

    legendLabel = new QLabel(this);
    legendLabel->setObjectName(QStringLiteral("mapLegendLabel"));
    legendLabel->setTextFormat(Qt::RichText);
    layout->addWidget(legendLabel);
    noticeLabel = new QLabel(this);
    noticeLabel->setObjectName(QStringLiteral("mapNoticeLabel"));
    noticeLabel->setWordWrap(true);
    noticeLabel->hide();
    layout->addWidget(noticeLabel);

    auto *split = new QSplitter(Qt::Horizontal, this);
    map = new PhotoMapWidget(split);
    map->setObjectName(QStringLiteral("photoMapWidget"));
    auto *side = new QWidget(split);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    auto *sideTitle = new QLabel(QStringLiteral("Fotos sin punto en el mapa"), side);
    sideLayout->addWidget(sideTitle);
    unplacedList = new QListWidget(side);
    unplacedList->setObjectName(QStringLiteral("unplacedPhotosList"));
    sideLayout->addWidget(unplacedList);
    split->addWidget(map);
    split->addWidget(side);
    // Extra width goes to the map; the list keeps its own when the window grows.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({700, 220});
    layout->addWidget(split, 1);

    planTimer = new QTimer(this);
    // Single shot, and started again by each request, so changes that arrive together end in one
    // plan.
    planTimer->setSingleShot(true);
    planTimer->setInterval(400);
    connect(planTimer, &QTimer::timeout, this, &MapPage::startPlan);

    connect(fitButton, &QPushButton::clicked, map, &PhotoMapWidget::fitToPhotos);
    connect(refreshButton, &QPushButton::clicked, this, &MapPage::planNow);
    connect(exportButton, &QPushButton::clicked, this, &MapPage::exportMap);
    // An empty text clears the status bar's message. The page also works without a status bar.
    connect(map, &PhotoMapWidget::cursorMoved, this, [this](const QString &text) {
        if (this->statusBar) {
            if (text.isEmpty())
                this->statusBar->clearMessage();
            else
                this->statusBar->showMessage(text);
        }
    });
    // The index counts in scene.photos. It is checked because setScene replaces the page's scene
    // at once, while the map goes on drawing the former one until mappedArrived; a click in
    // between may carry an index beyond a shorter list.
    connect(map, &PhotoMapWidget::photoClicked, this, [this](int index) {
        if (index >= 0 && index < scene.photos.size())
            emit photoChosen(scene.photos[index].path);
    });
    connect(map, &PhotoMapWidget::photoActivated, this, [this](int index) {
        if (index >= 0 && index < scene.photos.size())
            emit photoActivated(scene.photos[index].path);
    });
    // The row is -1 when no item is current, and item() would then give a null pointer. The path
    // was stored under UserRole by refreshList.
    connect(unplacedList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        const QString path = unplacedList->item(row)->data(Qt::UserRole).toString();
        if (!path.isEmpty())
            emit photoChosen(path);
    });

    // The outcomes may come from a batch's thread, so they are queued to the application object,
    // which lives in the GUI thread. The weak pointer is tested there, just before use: outcomes
    // that arrive after the page is gone are dropped.
    listener = std::make_unique<MapOutcomeListener>(
        [page = QPointer<MapPage>(this)](const QList<MapPhoto> &outcomes) {
            QMetaObject::invokeMethod(
                qApp,
                [page, outcomes] {
                    if (page)
                        page->runEnded(outcomes);
                },
                Qt::QueuedConnection);
        });
    refreshLegend();
    // Stays last: it goes through setBasemap, which uses the map, the notice label, the menu's
    // group and planThread, all created above.
    restoreBasemap();
}

MapPage::~MapPage()
{
    // Jobs still running hold only copies and a weak pointer to the page.
    planThread->waitForDone();
    planPool->waitForDone();
}

// The callbacks are kept and called anew at each plan or dialog, so they must remain callable as
// long as the page. Until they are set, startPlan returns at once and the choosing methods behave
// as if cancelled.
void MapPage::setSources(std::function<ProcessingOptions()> optionsOf, std::function<QString()> folderOf,
                         std::function<UiDialogs *()> dialogsOf)
{
    options = std::move(optionsOf);
    folder = std::move(folderOf);
    dialogs = std::move(dialogsOf);
}

// Both tile basemaps, OpenStreetMap and the user's own service, are given this same folder.
QString MapPage::tileCacheFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("teselas"));
}

// The page keeps ownership, so the pointer must not be used after the page is destroyed.
BatchListener *MapPage::batchListener()
{
    return listener.get();
}

// Joins the folder and the options that count for a plan into one string, so that one comparison
// tells whether anything changed. An option that starts to affect the plan must be added here, or
// schedulePlan will not notice it.
QString MapPage::planKey() const
{
    if (!options || !folder)
        return QString();
    const ProcessingOptions o = options();
    QStringList parts{folder(),
                      QString::number(o.includeSubdirs),
                      QString::number(o.useExif),
                      o.txtPath,
                      QString::number(o.useTrack),
                      o.trackPaths.join(QLatin1Char('|')),
                      o.cameraTimeZone,
                      QString::number(o.clockOffsetSeconds),
                      QString::number(o.trackMaxGapSeconds),
                      QString::number(o.orientationFromTrack),
                      QString::number(o.reprocessProcessed),
                      QString::number(o.renamePhotos),
                      QString::number(o.usePrefix),
                      o.prefix,
                      QString::number(o.useOutputDir),
                      o.outputDir};
    // Joined by a null character, which paths cannot contain: "a", "bc" and "ab", "c" give
    // different keys, where plain concatenation would give "abc" for both.
    return parts.join(QChar(0));
}

void MapPage::schedulePlan()
{
    if (planKey() == plannedKey && !planDirty)
        return;
    // On a hidden page only this mark is left, and showEvent starts the plan when the page
    // appears.
    planDirty = true;
    if (isVisible())
        planTimer->start();
}

// Runs even if the key is the same or the page is hidden. The timer is stopped so that a pending
// request does not repeat the plan just started.
void MapPage::planNow()
{
    planDirty = true;
    plannedKey.clear();
    planTimer->stop();
    startPlan();
}

bool MapPage::settled() const
{
    // A plan postponed because the page is hidden does not count as pending: it will not start
    // until the page is shown.
    return !planning && !mapping && !planTimer->isActive() && !(planDirty && isVisible());
}

void MapPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (planDirty || planKey() != plannedKey)
        planTimer->start(0);
}

void MapPage::startPlan()
{
    if (!options || !folder)
        return;
    const QString where = folder();
    const QString key = planKey();
    // Both are set before the job starts, so an option changed while it runs gives another key and
    // schedulePlan asks for a new plan.
    planDirty = false;
    plannedKey = key;
    if (where.isEmpty() || !QFileInfo(where).isDir()) {
        // Taking a new number invalidates a plan still running for the former folder, which would
        // otherwise fill the emptied map when it arrived.
        ++planSerial;
        planning = false;
        setScene(PhotoMapScene());
        return;
    }
    const ProcessingOptions o = options();
    const quint64 serial = ++planSerial;
    planning = true;
    // Copied here because the job runs on another thread and must not read the page's members. If
    // the basemap changes meanwhile, planArrived notices that the projection differs.
    const Basemap basemapNow = chosen;
    const MapProjection rasterProjection = raster ? raster->projection() : MapProjection();
    QThreadPool *pool = planPool.get();
    auto *watcher = new QFutureWatcher<Planned>(this);
    // Connected before setFuture, so that a job that ends quickly is not missed. The watcher is
    // the page's child and its handler runs on the GUI thread.
    connect(watcher, &QFutureWatcher<Planned>::finished, this, [this, watcher, serial] {
        const Planned result = watcher->result();
        watcher->deleteLater();
        planArrived(serial, result.scene, result.mapped);
    });
    watcher->setFuture(QtConcurrent::run(planThread.get(), [o, where, pool, basemapNow, rasterProjection] {
        Planned result;
        result.scene = planPhotoMap(
            o, where, [](const QString &) {}, pool);
        // Chosen inside the job because without a basemap the projection depends on the scene just
        // planned. Mapping here spares a second trip through the thread when the basemap has not
        // changed.
        MapProjection projection;
        if (basemapNow == Basemap::OpenStreetMap || basemapNow == Basemap::Tiles)
            projection = MapProjection::webMercator();
        else if (basemapNow == Basemap::Raster && rasterProjection.isValid())
            projection = rasterProjection;
        else
            projection = photoMapProjection(result.scene);
        result.mapped = mapPhotos(result.scene, projection);
        return result;
    }));
}

void MapPage::planArrived(quint64 serial, const PhotoMapScene &planned, const MappedPhotos &mapped)
{
    // Leaves planning as it is, since the newer plan that outdated this one is still to arrive.
    if (serial != planSerial)
        return;
    planning = false;
    // Read before scene is replaced below: afterwards it could no longer tell whether there were
    // photos before this plan.
    const bool first = !map->hasView() || scene.photos.isEmpty();
    scene = planned;
    const MapProjection wanted = projectionFor(scene);
    if (mapped.projection != wanted) {
        // The basemap changed meanwhile: fitted once mapped anew.
        map->setScene(scene, mapped);
        // Or-ed, so that a fit already pending from an earlier plan is not lost when this one does
        // not ask for it.
        fitWhenMapped = fitWhenMapped || first;
        remap(wanted);
    } else {
        map->setScene(scene, mapped);
        // A later plan in the same projection leaves the user's pan and zoom alone.
        if (first || map->view().projection != mapped.projection)
            map->fitToPhotos();
    }
    refreshList();
    refreshLegend();
}

// Works on a copy and passes it through setScene, so the points, the list and the legend all
// follow the outcomes.
void MapPage::runEnded(const QList<MapPhoto> &outcomes)
{
    PhotoMapScene updated = scene;
    applyOutcomes(updated, outcomes);
    setScene(updated);
}

// The list and the legend change at once; the map follows when the remapping arrives.
void MapPage::setScene(const PhotoMapScene &newScene)
{
    scene = newScene;
    remap(projectionFor(scene));
    refreshList();
    refreshLegend();
}

MapProjection MapPage::projectionFor(const PhotoMapScene &forScene) const
{
    // After basemapOffline the tile choice stays, but the photos' own projection is used, as with
    // no basemap. A raster that is still opening or has failed falls to the last line in the same
    // way.
    if (chosen == Basemap::OpenStreetMap || chosen == Basemap::Tiles)
        return offline ? photoMapProjection(forScene) : MapProjection::webMercator();
    if (chosen == Basemap::Raster && raster && raster->isOpen())
        return raster->projection();
    return photoMapProjection(forScene);
}

void MapPage::remap(const MapProjection &projection)
{
    // With three calls in a row numbered 1, 2 and 3, mappedArrived ignores the first two, and
    // mapping stays true until the third arrives.
    const quint64 serial = ++mapSerial;
    mapping = true;
    // The job gets its own copy, as the page may replace scene while it runs.
    const PhotoMapScene copy = scene;
    auto *watcher = new QFutureWatcher<MappedPhotos>(this);
    connect(watcher, &QFutureWatcher<MappedPhotos>::finished, this, [this, watcher, serial] {
        const MappedPhotos mapped = watcher->result();
        watcher->deleteLater();
        mappedArrived(serial, mapped);
    });
    watcher->setFuture(
        QtConcurrent::run(planThread.get(), [copy, projection] { return mapPhotos(copy, projection); }));
}

void MapPage::mappedArrived(quint64 serial, const MappedPhotos &mapped)
{
    if (serial != mapSerial)
        return;
    mapping = false;
    // Must be read before setScene replaces the map's points. A map that had no points does not
    // count as having a view, so the first photos to appear are fitted rather than left outside
    // it.
    const bool hadView = map->hasView() && !map->mapped().byX.isEmpty() && !fitWhenMapped;
    fitWhenMapped = false;
    map->setScene(scene, mapped);
    if (map->view().projection != mapped.projection) {
        // Changing the basemap keeps the place and scale being looked at. If the view cannot be
        // carried over, the photos are fitted.
        const MapView moved = carriedOver(map->view(), mapped.projection);
        if (hadView && moved.unitsPerPixel > 0.0)
            map->setView(moved);
        else
            map->fitToPhotos();
    } else if (!hadView) {
        map->fitToPhotos();
    }
}

// A path that is not in the scene changes neither the selection nor the view.
void MapPage::showPhoto(const QString &path)
{
    for (int i = 0; i < scene.photos.size(); ++i) {
        if (scene.photos[i].path != path)
            continue;
        map->setSelected(i);
        map->centreOn(i);
        return;
    }
}

void MapPage::refreshList()
{
    // Rebuilding the rows can move the current one, and its handler would then emit photoChosen
    // for a photo nobody picked.
    unplacedList->blockSignals(true);
    unplacedList->clear();
    for (const MapPhoto &photo : std::as_const(scene.photos)) {
        // A photo needs both a position and a status that is drawn to stay off this list. If only
        // the position is missing, the label says so; otherwise it gives the status.
        if (photo.hasPosition && hasMapPoint(photo.status))
            continue;
        auto *item =
            new QListWidgetItem(QStringLiteral("%1 — %2").arg(photo.name, hasMapPoint(photo.status)
                                                                              ? QStringLiteral("Sin posición")
                                                                              : mapStatusName(photo.status)),
                                unplacedList);
        item->setData(Qt::UserRole, photo.path);
        item->setToolTip(photo.reason.isEmpty() ? mapPhotoDescription(photo) : photo.reason);
    }
    unplacedList->blockSignals(false);
}

void MapPage::refreshLegend()
{
    QHash<int, int> counts;
    for (const MapPhoto &photo : std::as_const(scene.photos))
        ++counts[int(photo.status)];
    QStringList parts;
    for (MapPhotoStatus status :
         {MapPhotoStatus::Planned, MapPhotoStatus::Done, MapPhotoStatus::AlreadyProcessed,
          MapPhotoStatus::Failed, MapPhotoStatus::LeftUntouched, MapPhotoStatus::WithoutPosition,
          MapPhotoStatus::OutsideTrack, MapPhotoStatus::NotAnImage}) {
        const int n = counts.value(int(status));
        // Statuses without photos are left out, except Planned, which appears even at 0 so the
        // legend is never blank.
        if (!n && status != MapPhotoStatus::Planned)
            continue;
        const QString dot =
            hasMapPoint(status)
                ? QStringLiteral("<span style='color:%1'>&#9679;</span> ").arg(mapStatusColour(status).name())
                : QString();
        parts << dot + QStringLiteral("%1: %2").arg(mapStatusName(status).toHtmlEscaped()).arg(n);
    }
    if (planning)
        parts << QStringLiteral("<i>calculando…</i>");
    legendLabel->setText(parts.join(QStringLiteral(" &nbsp; ")));
}

void MapPage::setBasemap(Basemap basemap, const QString &source, const QString &attribution)
{
    QSettings settings;
    chosen = basemap;
    offline = false;
    noticeLabel->hide();
    // The map lets go of the basemap before it is deleted, or it could paint through a dangling
    // pointer.
    map->setBasemap(nullptr);
    delete tiles;
    tiles = nullptr;
    delete raster;
    raster = nullptr;
    settings.setValue(basemapKey, basemapName(basemap));
    for (QAction *action : basemapGroup->actions())
        action->setChecked(action->objectName() ==
                           QLatin1String(basemap == Basemap::None            ? "basemapNoneAction"
                                         : basemap == Basemap::OpenStreetMap ? "basemapOsmAction"
                                         : basemap == Basemap::Tiles         ? "basemapTilesAction"
                                                                             : "basemapRasterAction"));

    if (basemap == Basemap::OpenStreetMap || basemap == Basemap::Tiles) {
        TileUrlTemplate url{basemap == Basemap::OpenStreetMap ? openStreetMapTileTemplate() : source};
        QString credit = basemap == Basemap::OpenStreetMap ? openStreetMapAttribution() : attribution;
        if (basemap == Basemap::Tiles) {
            // Stored before the address is checked, so a wrong one is still there to correct when
            // the dialog opens again.
            settings.setValue(tilesKey, url.text);
            settings.setValue(attributionKey, credit);
        }
        // The dialog does not accept a bad address, but one from the settings or from a direct
        // caller arrives here unchecked. The nested call stores None as the choice and ends there,
        // as None enters neither branch.
        if (!url.isValid()) {
            emit logLine(QStringLiteral("Mapa: ") + url.problem());
            setBasemap(Basemap::None);
            return;
        }
        tiles = new XyzTileBasemap(url, credit, tileCacheFolder(), XyzTileBasemap::defaultCacheBytes, this);
        connect(tiles, &XyzTileBasemap::tilesArrived, map, qOverload<>(&QWidget::update));
        connect(tiles, &XyzTileBasemap::logLine, this, &MapPage::logLine);
        connect(tiles, &XyzTileBasemap::offline, this, &MapPage::basemapOffline);
        map->setBasemap(tiles);
    } else if (basemap == Basemap::Raster) {
        settings.setValue(rasterKey, source);
        raster = new RasterBasemap(this);
        connect(raster, &RasterBasemap::imageArrived, map, qOverload<>(&QWidget::update));
        connect(raster, &RasterBasemap::logLine, this, &MapPage::logLine);
        // The raster's projection is known once it has opened, so the points are remapped here
        // rather than at the end of setBasemap. Until then they stay in the projection they had.
        connect(raster, &RasterBasemap::opened, this, [this] {
            map->setBasemap(raster);
            remap(raster->projection());
        });
        connect(raster, &RasterBasemap::failed, this, [this](const QString &why) {
            emit logLine(QStringLiteral("Mapa: no se puede usar el ráster %1: %2").arg(raster->path(), why));
            noticeLabel->setText(
                QStringLiteral("No se puede usar el ráster: %1. Se muestra la cuadrícula UTM.").arg(why));
            noticeLabel->show();
            delete raster;
            raster = nullptr;
            remap(projectionFor(scene));
        });
        // Called after the connections, so that neither outcome can be missed.
        raster->open(source);
        return;
    }
    remap(projectionFor(scene));
}

void MapPage::basemapOffline()
{
    // Further reports from the same tiles do nothing. The mark is cleared by setBasemap, so
    // choosing an entry of the menu again gives the service another try.
    if (offline)
        return;
    offline = true;
    const QString message = QStringLiteral("Sin conexión: se muestra la cuadrícula UTM");
    noticeLabel->setText(message);
    noticeLabel->show();
    emit logLine(message);
    map->setBasemap(nullptr);
    remap(projectionFor(scene));
}

void MapPage::restoreBasemap()
{
    QSettings settings;
    const QString name = settings.value(basemapKey).toString();
    if (name == QLatin1String("osm"))
        setBasemap(Basemap::OpenStreetMap);
    else if (name == QLatin1String("xyz"))
        setBasemap(Basemap::Tiles, settings.value(tilesKey).toString(),
                   settings.value(attributionKey).toString());
    else if (name == QLatin1String("raster") && QFileInfo(settings.value(rasterKey).toString()).isFile())
        setBasemap(Basemap::Raster, settings.value(rasterKey).toString());
    else
        setBasemap(Basemap::None);
}

void MapPage::chooseTiles()
{
    UiDialogs *ui = dialogs ? dialogs() : nullptr;
    QSettings settings;
    TileServiceDialog dialog(settings.value(tilesKey, openStreetMapTileTemplate()).toString(),
                             settings.value(attributionKey).toString(), this);
    if (!ui || ui->exec(&dialog) != QDialog::Accepted) {
        // Clicking the entry has already moved the menu's check, so cancelling applies the current
        // basemap again to put it back. This builds the basemap anew. The source passed is ignored
        // for None and OpenStreetMap.
        setBasemap(chosen,
                   chosen == Basemap::Raster && raster ? raster->path() : settings.value(tilesKey).toString(),
                   settings.value(attributionKey).toString());
        return;
    }
    setBasemap(Basemap::Tiles, dialog.urlEdit->text(), dialog.attributionEdit->text());
}

void MapPage::chooseRaster()
{
    UiDialogs *ui = dialogs ? dialogs() : nullptr;
    QSettings settings;
    const QString path =
        ui ? ui->openFileName(
                 this, QStringLiteral("Ráster local"),
                 QStringLiteral("Rásteres (*.tif *.tiff *.mbtiles *.gpkg *.jp2 *.vrt *.img *.ecw *.png "
                                "*.jpg);;Todos los archivos (*)"),
                 QFileInfo(settings.value(rasterKey).toString()).absolutePath())
           : QString();
    // Here the check alone is moved back, and the basemap in use is not touched.
    if (path.isEmpty()) {
        // Cancelled: the menu shows what is still chosen.
        for (QAction *action : basemapGroup->actions())
            if (action->objectName() == QLatin1String("basemapRasterAction"))
                action->setChecked(chosen == Basemap::Raster);
        if (chosen != Basemap::Raster)
            for (QAction *action : basemapGroup->actions())
                if (action->objectName() == QLatin1String(chosen == Basemap::None ? "basemapNoneAction"
                                                          : chosen == Basemap::OpenStreetMap
                                                              ? "basemapOsmAction"
                                                              : "basemapTilesAction"))
                    action->setChecked(true);
        return;
    }
    setBasemap(Basemap::Raster, path);
}

void MapPage::exportMap()
{
    UiDialogs *ui = dialogs ? dialogs() : nullptr;
    if (!ui)
        return;
    QString path = ui->saveFileName(this, QStringLiteral("Exportar mapa"),
                                    QStringLiteral("Imagen PNG (*.png)"), folder ? folder() : QString());
    if (path.isEmpty())
        return;
    // "mapa" becomes "mapa.png", while a name that already has a suffix is kept as typed. The
    // contents are PNG either way.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    const QImage image = map->renderImage(map->size());
    // Encoded in memory first, so an image that cannot be written as PNG never reaches the file on
    // disk. Either step leaves its reason in error for the message below.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    QString error;
    if (!writer.write(image)) {
        error = writer.errorString();
    } else if (replaceFileAtomically(path, bytes, &error)) {
        emit logLine(QStringLiteral("Mapa exportado: ") + path);
        return;
    }
    ui->critical(this, QStringLiteral("Error"), QStringLiteral("No se pudo exportar el mapa: ") + error);
}
