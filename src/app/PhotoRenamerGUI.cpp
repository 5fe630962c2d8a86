#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"
#include "processing/PhotoProcessor.h"

#include <QFutureWatcher>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

PhotoRenamerGUI::PhotoRenamerGUI() : dialogs(std::make_unique<UiDialogs>())
{
    batchPool = new QThreadPool(this);
    batchPool->setObjectName(QStringLiteral("batchPool"));
    loadSettings();
    buildUi();
    setUpPreviewScheduling();
    connectSignals();
    restoreOptions();
    listProfiles();
    // A folder or photos dropped anywhere on the window fill the folder field.
    setAcceptDrops(true);
}

PhotoRenamerGUI::~PhotoRenamerGUI()
{
    // A running job reports to this window through raw pointers; it must end
    // before the window does, so it is asked to stop: what is in flight
    // finishes, nothing is left half-done. Its posted calls die with the window.
    if (runningBatch)
        runningBatch->cancel();
    if (altitudeCancel)
        altitudeCancel->store(true);
    if (listingCancel)
        listingCancel->store(true);
    for (QFutureWatcher<void> *watcher : findChildren<QFutureWatcher<void> *>(Qt::FindDirectChildrenOnly))
        watcher->waitForFinished();
    batchPool->waitForDone();
}

void PhotoRenamerGUI::setDialogs(std::unique_ptr<UiDialogs> d)
{
    dialogs = std::move(d);
}

QSize PhotoRenamerGUI::defaultWindowSize() const
{
    // 1280 × 800 where it fits; on a field laptop's 1366 × 768 the window
    // leaves room for the title bar and the panel instead of running off
    // the bottom of the screen.
    const QScreen *display = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!display)
        return {1280, 800};
    const QRect area = display->availableGeometry();
    return {std::min(1280, area.width() - 16), std::min(800, area.height() - 48)};
}

void PhotoRenamerGUI::placeWindow(const QByteArray &savedGeometry)
{
    if (!savedGeometry.isEmpty())
        restoreGeometry(savedGeometry);
    const QScreen *display = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!display)
        return;
    // Inside the screen's available area whatever was kept (a screen since
    // made smaller, a window left partly off it).
    const QRect area = display->availableGeometry();
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    const int titleRoom = std::max(frameExtra.height(), 32);
    QSize size = this->size();
    size = size.boundedTo(QSize(area.width() - std::max(frameExtra.width(), 0), area.height() - titleRoom));
    if (size != this->size())
        resize(size);
    QRect frame(pos(), size + QSize(std::max(frameExtra.width(), 0), titleRoom));
    if (savedGeometry.isEmpty() || !area.contains(frame)) {
        if (savedGeometry.isEmpty())
            frame.moveCenter(area.center());
        frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
        frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
        move(frame.topLeft());
    }
}

void PhotoRenamerGUI::buildUi()
{
    setWindowTitle(QStringLiteral("Cartofolio: Renombrador/Incrustador de coordenadas UTM en fotografías"));
    resize(defaultWindowSize());

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(5, 5, 5, 5);
    centralLayout->setSpacing(2);

    auto *splitter = mainSplitter = new QSplitter(Qt::Horizontal, central);
    splitter->setObjectName(QStringLiteral("mainSplitter"));
    centralLayout->addWidget(splitter);

    auto *controlColumn = new QWidget(splitter);
    controlColumn->setObjectName(QStringLiteral("controlColumn"));
    // As wide as the user drags it: long paths and table options read better
    // in a wider column.
    controlColumn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The pages' own width: narrower, their fields would be cut.
    controlColumn->setMinimumWidth(400);
    auto *columnLayout = new QVBoxLayout(controlColumn);
    columnLayout->setSpacing(4);
    columnLayout->setContentsMargins(5, 5, 5, 5);
    columnLayout->addWidget(buildInputFilesGroup());

    // The options and the log share the column's height through a handle the
    // user can drag. The pages get a taller window's height first, up to
    // what they need not to scroll; the log the rest, never under a few lines.
    columnSplitter = new QSplitter(Qt::Vertical, controlColumn);
    columnSplitter->setObjectName(QStringLiteral("columnSplitter"));
    columnSplitter->setChildrenCollapsible(false);
    columnSplitter->addWidget(buildOptionTabs());

    auto *runAndLog = new QWidget(columnSplitter);
    runAndLog->setObjectName(QStringLiteral("runAndLog"));
    auto *runAndLogLayout = new QVBoxLayout(runAndLog);
    runAndLogLayout->setContentsMargins(0, 0, 0, 0);
    startButton = new QPushButton(QStringLiteral("Iniciar Proceso"), runAndLog);
    startButton->setObjectName(QStringLiteral("startButton"));
    startButton->setStyleSheet(QStringLiteral("QPushButton { font-size: 16px; padding: 8px; }"));
    simulateButton = new QPushButton(QStringLiteral("Simular"), runAndLog);
    simulateButton->setObjectName(QStringLiteral("simulateButton"));
    simulateButton->setToolTip(QStringLiteral("Muestra en el registro qué nombre, posición u omisión tendría "
                                              "cada foto, sin escribir nada."));
    simulateButton->setStyleSheet(QStringLiteral("QPushButton { font-size: 16px; padding: 8px; }"));
    auto *runButtons = new QHBoxLayout;
    runButtons->addWidget(startButton, 3);
    runButtons->addWidget(simulateButton, 1);
    runAndLogLayout->addLayout(runButtons);
    runAndLogLayout->addWidget(buildLogGroup(), 1);
    columnSplitter->addWidget(runAndLog);
    columnSplitter->setSizes({430, 260});
    columnSplitter->installEventFilter(this);
    connect(columnSplitter, &QSplitter::splitterMoved, this,
            [this](int position) { chosenOptionsHeight = position; });
    columnLayout->addWidget(columnSplitter, 1);

    splitter->addWidget(controlColumn);
    splitter->addWidget(buildPreviewTabs());
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The column's first width; the handle moves it either way, and the
    // sizes are kept for the next start.
    const int columnWidth = std::clamp(width() * 2 / 5, controlColumn->minimumWidth(), 480);
    splitter->setSizes({columnWidth, width() - columnWidth});
    setCentralWidget(central);

    buildMenus();

    auto *statusLabel = new QLabel(QStringLiteral("Cartofolio"), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusBar()->addPermanentWidget(statusLabel);
}

QWidget *PhotoRenamerGUI::buildLogGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Log de Procesos"));
    group->setObjectName(QStringLiteral("logGroupBox"));
    auto *layout = new QVBoxLayout(group);
    logTextEdit = new QTextEdit(group);
    logTextEdit->setObjectName(QStringLiteral("logTextEdit"));
    logTextEdit->setReadOnly(true);
    // A few lines stay in sight however the column is shared.
    logTextEdit->setMinimumHeight(logTextEdit->fontMetrics().lineSpacing() * 5 +
                                  2 * logTextEdit->frameWidth());
    layout->addWidget(logTextEdit);

    // The pane follows the end as lines arrive, unless the user scrolled up.
    // The document grows its height after a layout pass, later than the
    // line's insertion: the view catches up when the range grows.
    QScrollBar *bar = logTextEdit->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { logFollowsEnd = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (logFollowsEnd)
            bar->setValue(maximum);
    });

    // Lines logged while the settings loaded, before the pane existed.
    for (const QString &line : std::as_const(pendingLog))
        logTextEdit->append(line);
    pendingLog.clear();
    return group;
}

void PhotoRenamerGUI::log(const QString &message)
{
    if (!logTextEdit) {
        pendingLog.append(message);
        return;
    }
    // As a new paragraph, like QTextEdit::append, but always as plain text:
    // lines carry file names and raw answers of web services, which append
    // would render as markup when they look like it.
    QTextCursor cursor(logTextEdit->document());
    cursor.movePosition(QTextCursor::End);
    if (!logTextEdit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(message);
}

int PhotoRenamerGUI::optionPagesHeight() const
{
    const auto *tabs = qobject_cast<const QTabWidget *>(columnSplitter->widget(0));
    int page = 0;
    for (int i = 0; i < tabs->count(); ++i)
        if (const auto *area = qobject_cast<const QScrollArea *>(tabs->widget(i)))
            page = std::max(page, area->widget()->sizeHint().height());
    // The tab bar and the frame around the page, as laid out now.
    const QWidget *current = tabs->currentWidget();
    const int around = tabs->height() > current->height() ? tabs->height() - current->height()
                                                          : tabs->tabBar()->sizeHint().height() + 4;
    return page + around;
}

QList<int> PhotoRenamerGUI::columnSizesFor(int total) const
{
    const int logMinimum = columnSplitter->widget(1)->minimumSizeHint().height();
    const int optionsMinimum = columnSplitter->widget(0)->minimumSizeHint().height();
    const int wanted = chosenOptionsHeight >= 0 ? chosenOptionsHeight : optionPagesHeight();
    const int options = std::max(std::min(wanted, total - logMinimum), std::min(optionsMinimum, total / 2));
    return {options, std::max(0, total - options)};
}

bool PhotoRenamerGUI::eventFilter(QObject *watched, QEvent *event)
{
    // Before the splitter lays out its new height: it then keeps these sizes,
    // which add up to that height.
    if (watched == columnSplitter && event->type() == QEvent::Resize) {
        const int total = static_cast<QResizeEvent *>(event)->size().height() - columnSplitter->handleWidth();
        if (total > 0)
            columnSplitter->setSizes(columnSizesFor(total));
    }
    return QMainWindow::eventFilter(watched, event);
}

void PhotoRenamerGUI::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (previewPixmap.isNull())
        return;
    const QSize area = previewLabel->size();
    if (area.width() <= 10 || area.height() <= 10)
        return;
    previewLabel->setPixmap(previewPixmap.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The render was decoded for a smaller label: a sharper one follows.
    const QSize shown = area * previewLabel->devicePixelRatioF();
    if (previewPixmap.width() < shown.width() && previewPixmap.height() < shown.height())
        updatePreview();
}
