#pragma once

#include "map/MapProjection.h"
#include "map/PhotoMapRender.h"
#include "map/PhotoMapScene.h"
#include "processing/ProcessingOptions.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class BatchListener;
class MapOutcomeListener;
class PhotoMapWidget;
class QLabel;
class QListWidget;
class QStatusBar;
class QThreadPool;
class QTimer;
class QToolButton;
class RasterBasemap;
class UiDialogs;
class XyzTileBasemap;
class QActionGroup;

// The "Mapa" page beside the preview: every photo of the folder where the
// batch would put it (its dry run, planned off the GUI thread whenever the
// folder or the positioning options change), coloured by what it would do
// and, after a run, by what it did; the photos without a point listed
// beside it; the basemap chosen in its menu and remembered.
class MapPage : public QWidget
{
    Q_OBJECT

public:
    enum class Basemap
    {
        None,
        OpenStreetMap,
        Tiles,
        Raster,
    };

    // The cursor's position goes to statusBar.
    MapPage(QStatusBar *statusBar, QWidget *parent = nullptr);
    ~MapPage() override;

    // What a plan reads: the window's options and folder as they are now,
    // and the dialogs to ask through.
    void setSources(std::function<ProcessingOptions()> options, std::function<QString()> folder,
                    std::function<UiDialogs *()> dialogs);

    // The options may have changed: plans again (after a pause, and only
    // while the page is shown) if they change what the map shows.
    void schedulePlan();
    // "Actualizar": plans again now, whatever changed.
    void planNow();
    // No plan waiting or running, and the points mapped.
    bool settled() const;

    // The photo chosen in the preview, centred and ringed.
    void showPhoto(const QString &path);

    // Added to each batch the window runs: the colours follow its outcomes.
    BatchListener *batchListener();

    Basemap basemap() const { return chosen; }
    // Chooses a basemap as the menu does (without its dialogs): raster is
    // the file for Raster, tiles the template for Tiles. Remembered.
    void setBasemap(Basemap basemap, const QString &source = QString(),
                    const QString &attribution = QString());

    PhotoMapWidget *mapWidget() const { return map; }
    // For tests: the disk cache of the tile basemaps.
    static QString tileCacheFolder();

signals:
    // A photo clicked on the map or in the list (its listed path).
    void photoChosen(const QString &path);
    // Double-clicked: the preview should come forward.
    void photoActivated(const QString &path);
    void logLine(const QString &line);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startPlan();
    void planArrived(quint64 serial, const PhotoMapScene &scene, const MappedPhotos &mapped);
    void runEnded(const QList<MapPhoto> &outcomes);
    void setScene(const PhotoMapScene &scene);
    // The projection the basemap asks for, for scene.
    MapProjection projectionFor(const PhotoMapScene &scene) const;
    // Maps the shown scene anew (off this thread) into projection.
    void remap(const MapProjection &projection);
    void mappedArrived(quint64 serial, const MappedPhotos &mapped);
    void refreshList();
    void refreshLegend();
    void chooseTiles();
    void chooseRaster();
    void exportMap();
    void basemapOffline();
    void restoreBasemap();
    QString planKey() const;

    QStatusBar *statusBar = nullptr;
    PhotoMapWidget *map = nullptr;
    QListWidget *unplacedList = nullptr;
    QLabel *legendLabel = nullptr;
    QLabel *noticeLabel = nullptr;
    QToolButton *basemapButton = nullptr;
    QActionGroup *basemapGroup = nullptr;
    QTimer *planTimer = nullptr;

    std::function<ProcessingOptions()> options;
    std::function<QString()> folder;
    std::function<UiDialogs *()> dialogs;

    // Plans run one at a time on planThread; their photos on planPool.
    std::unique_ptr<QThreadPool> planThread;
    std::unique_ptr<QThreadPool> planPool;
    quint64 planSerial = 0;
    quint64 mapSerial = 0;
    bool planning = false;
    bool mapping = false;
    bool planDirty = true;
    // The first plan arrived in another projection than the map's: fit the
    // photos once they are mapped into it.
    bool fitWhenMapped = false;
    QString plannedKey;
    PhotoMapScene scene;

    Basemap chosen = Basemap::None;
    XyzTileBasemap *tiles = nullptr;
    RasterBasemap *raster = nullptr;
    bool offline = false;
    std::unique_ptr<MapOutcomeListener> listener;
};
