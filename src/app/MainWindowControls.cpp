#include "app/PhotoRenamerGUI.h"

#include "processing/DataFiles.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

const QStringList positionItems{QStringLiteral("arriba-izquierda"), QStringLiteral("arriba-derecha"),
                                QStringLiteral("abajo-izquierda"), QStringLiteral("abajo-derecha")};

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QComboBox *positionCombo(const char *name, const QString &initial)
{
    auto *combo = named(new QComboBox, name);
    combo->addItems(positionItems);
    combo->setCurrentText(initial);
    return combo;
}

QDoubleSpinBox *ratioSpin(const char *name, double min, double max, double step, int decimals, double value)
{
    auto *spin = named(new QDoubleSpinBox, name);
    // Decimals first: the range and value are rounded to them.
    spin->setDecimals(decimals);
    spin->setRange(min, max);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

QLabel *colourSwatch(const char *name, const QString &colourName)
{
    auto *swatch = named(new QLabel, name);
    swatch->setFixedWidth(50);
    // Outlined, so that a white swatch still shows on a light background.
    swatch->setFrameShape(QFrame::Box);
    swatch->setStyleSheet(QStringLiteral("background-color: ") + colourName);
    return swatch;
}

// Layouts of pages, groups and forms share these margins.
template <typename L> L *padded(L *layout)
{
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    return layout;
}

QHBoxLayout *row(std::initializer_list<QWidget *> widgets)
{
    auto *layout = new QHBoxLayout;
    for (QWidget *w : widgets)
        layout->addWidget(w);
    return layout;
}

} // namespace

QWidget *PhotoRenamerGUI::buildInputFilesGroup()
{
    auto *group = named(new QGroupBox(QStringLiteral("Archivos de Entrada")), "inputFilesGroupBox");
    auto *form = padded(new QFormLayout(group));
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    photoDirEdit = named(new QLineEdit, "photoDirEdit");
    selectDirButton = named(new QPushButton(QStringLiteral("Seleccionar")), "selectDirButton");
    form->addRow(QStringLiteral("Carpeta de Fotos:"), row({photoDirEdit, selectDirButton}));

    includeSubdirsCheck =
        named(new QCheckBox(QStringLiteral("Incluir subdirectorios")), "includeSubdirsCheck");
    form->addRow(QString(), includeSubdirsCheck);

    logoPathEdit = named(new QLineEdit, "logoPathEdit");
    selectLogoButton = named(new QPushButton(QStringLiteral("Seleccionar")), "selectLogoButton");
    form->addRow(QStringLiteral("Logo (opcional):"), row({logoPathEdit, selectLogoButton}));

    fontPath = findDataFile(QStringLiteral("notosans.ttf"));
    fontPathEdit = named(new QLineEdit(QStringLiteral("notosans.ttf")), "fontPathEdit");
    selectFontButton = named(new QPushButton(QStringLiteral("Seleccionar")), "selectFontButton");
    form->addRow(QStringLiteral("Fuente (opcional):"), row({fontPathEdit, selectFontButton}));
    return group;
}

// The "General" page in table mode is taller than a 800-pixel screen leaves
// it next to the log: pages scroll instead of pushing the window taller.
static QWidget *scrollable(QWidget *page)
{
    auto *area = new QScrollArea;
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

QWidget *PhotoRenamerGUI::buildOptionTabs()
{
    auto *tabs = named(new QTabWidget, "optionTabs");
    tabs->addTab(scrollable(buildGeneralPage()), QStringLiteral("General"));
    tabs->addTab(scrollable(buildTextPage()), QStringLiteral("Texto"));
    tabs->addTab(scrollable(buildLogoPage()), QStringLiteral("Logo"));
    tabs->addTab(scrollable(buildCompassPage()), QStringLiteral("Rosa de Vientos"));
    return tabs;
}

QWidget *PhotoRenamerGUI::buildGeneralPage()
{
    auto *page = named(new QWidget, "generalPage");
    auto *layout = padded(new QVBoxLayout(page));

    auto *modeBox = named(new QGroupBox(QStringLiteral("Modo de Obtención de Coordenadas")), "modeGroupBox");
    // One per row: side by side they are wider than the options column.
    auto *modeLayout = padded(new QVBoxLayout(modeBox));
    exifModeRadio = named(new QRadioButton(QStringLiteral("Desde EXIF de las fotos")), "exifModeRadio");
    txtModeRadio = named(new QRadioButton(QStringLiteral("Desde archivo .csv")), "txtModeRadio");
    exifModeRadio->setChecked(true);
    modeGroup = named(new QButtonGroup(page), "modeGroup");
    modeGroup->setExclusive(true);
    modeGroup->addButton(exifModeRadio);
    modeGroup->addButton(txtModeRadio);
    trackModeRadio = named(new QRadioButton(QStringLiteral("Desde track GPS (.gpx)")), "trackModeRadio");
    modeGroup->addButton(trackModeRadio);
    modeLayout->addWidget(exifModeRadio);
    modeLayout->addWidget(txtModeRadio);
    modeLayout->addWidget(trackModeRadio);
    layout->addWidget(modeBox);
    layout->addWidget(buildTrackGroup());

    txtGroupBox = named(new QGroupBox(QStringLiteral("Archivo CSV")), "txtGroupBox");
    auto *txtLayout = padded(new QVBoxLayout(txtGroupBox));
    txtLayout->addWidget(new QLabel(QStringLiteral("Ruta del archivo:")));
    txtPathEdit = named(new QLineEdit, "txtPathEdit");
    selectTxtButton = named(new QPushButton(QStringLiteral("Seleccionar")), "selectTxtButton");
    txtLayout->addLayout(row({txtPathEdit, selectTxtButton}));
    createSampleButton =
        named(new QPushButton(QStringLiteral("Crear archivo de ejemplo")), "createSampleButton");
    populateAltitudeButton =
        named(new QPushButton(QStringLiteral("Rellenar altitud desde API")), "populateAltitudeButton");
    txtLayout->addLayout(row({createSampleButton, populateAltitudeButton}));
    overwriteAltitudeCheck =
        named(new QCheckBox(QStringLiteral("Sobrescribir altitudes existentes")), "overwriteAltitudeCheck");
    overwriteAltitudeCheck->setChecked(true);
    txtLayout->addWidget(overwriteAltitudeCheck);
    useExifForSampleCheck = named(new QCheckBox(QStringLiteral("Usar datos EXIF para crear el ejemplo")),
                                  "useExifForSampleCheck");
    useExifForSampleCheck->setChecked(true);
    txtLayout->addWidget(useExifForSampleCheck);
    embedTxtInExifCheck =
        named(new QCheckBox(QStringLiteral("Incrustar datos del CSV en el EXIF")), "embedTxtInExifCheck");
    embedTxtInExifCheck->setChecked(true);
    txtLayout->addWidget(embedTxtInExifCheck);
    txtGroupBox->setVisible(false);
    layout->addWidget(txtGroupBox);
    altitudeFromModelCheck =
        named(new QCheckBox(QStringLiteral("Altitud desde el modelo local cuando la foto no la tiene")),
              "altitudeFromModelCheck");
    altitudeFromModelCheck->setToolTip(
        QStringLiteral("Usa el modelo de elevación local elegido en Herramientas -> Configuración"));
    layout->addWidget(altitudeFromModelCheck);
    reprocessProcessedCheck = named(new QCheckBox(QStringLiteral("Procesar de nuevo fotos ya procesadas")),
                                    "reprocessProcessedCheck");
    reprocessProcessedCheck->setToolTip(
        QStringLiteral("Sin marcar, las fotos que el programa ya estampó se omiten y no se modifican"));
    layout->addWidget(reprocessProcessedCheck);
    // On two lines, so that it fits the options column.
    keepJpegQualityCheck = named(
        new QCheckBox(QStringLiteral("Conservar la calidad original de las fotos\nJPEG (sin recomprimir)")),
        "keepJpegQualityCheck");
    keepJpegQualityCheck->setChecked(true);
    keepJpegQualityCheck->setToolTip(QStringLiteral(
        "Solo se rehacen los bloques bajo los sellos; el resto de la foto queda bit a bit como estaba. "
        "Una calidad JPEG distinta de la predeterminada en la configuración recomprime la foto entera"));
    layout->addWidget(keepJpegQualityCheck);
    // 0 stands for the default, a quarter of the machine's memory.
    memoryBudgetSpin = named(new QSpinBox, "memoryBudgetSpin");
    memoryBudgetSpin->setRange(0, 1024 * 1024);
    memoryBudgetSpin->setSingleStep(256);
    memoryBudgetSpin->setSuffix(QStringLiteral(" MB"));
    memoryBudgetSpin->setSpecialValueText(QStringLiteral("Automática (un cuarto de la RAM)"));
    memoryBudgetSpin->setToolTip(
        QStringLiteral("Memoria que pueden ocupar a la vez las fotos en curso; las demás esperan su turno"));
    auto *memoryLabel = named(new QLabel(QStringLiteral("Memoria máxima (MB):")), "memoryBudgetLabel");
    memoryLabel->setBuddy(memoryBudgetSpin);
    // Its label above it: side by side with "Automática (un cuarto de la RAM)"
    // they are wider than the options column, and the page would be cut.
    layout->addWidget(memoryLabel);
    layout->addWidget(memoryBudgetSpin);

    auto *renameBox = named(new QGroupBox(QStringLiteral("Opciones de Renombrado")), "renameGroupBox");
    auto *renameLayout = padded(new QVBoxLayout(renameBox));
    renamePhotosCheck =
        named(new QCheckBox(QStringLiteral("Renombrar fotos con coordenadas UTM")), "renamePhotosCheck");
    renamePhotosCheck->setChecked(true);
    renameLayout->addWidget(renamePhotosCheck);
    usePrefixCheck = named(new QCheckBox(QStringLiteral("Agregar prefijo al nombre")), "usePrefixCheck");
    prefixEdit = named(new QLineEdit(QStringLiteral("XXX_XXX_SA_")), "prefixEdit");
    renameLayout->addLayout(row({usePrefixCheck, prefixEdit}));
    layout->addWidget(renameBox);

    auto *outputBox = named(new QGroupBox(QStringLiteral("Opciones de Salida")), "outputGroupBox");
    auto *outputLayout = new QVBoxLayout(outputBox);
    useOutputDirCheck =
        named(new QCheckBox(QStringLiteral("Guardar fotos modificadas en una carpeta separada")),
              "useOutputDirCheck");
    outputLayout->addWidget(useOutputDirCheck);
    outputDirEdit = named(new QLineEdit, "outputDirEdit");
    selectOutputDirButton = named(new QPushButton(QStringLiteral("Seleccionar")), "selectOutputDirButton");
    outputLayout->addLayout(row({outputDirEdit, selectOutputDirButton}));
    makeBackupCheck =
        named(new QCheckBox(QStringLiteral("Realizar copia de seguridad de las fotos originales")),
              "makeBackupCheck");
    makeBackupCheck->setChecked(true);
    outputLayout->addWidget(makeBackupCheck);
    auto *backupNote = named(
        new QLabel(QStringLiteral("Nota: La copia de seguridad se ignora si se usa una carpeta de salida.")),
        "backupNoteLabel");
    backupNote->setStyleSheet(QStringLiteral("font-style: italic; color: grey;"));
    backupNote->setWordWrap(true);
    outputLayout->addWidget(backupNote);
    exportPhotoLogCheck =
        // Two lines: a check box does not wrap, and on one line it would
        // make the page wider than the options column.
        named(new QCheckBox(QStringLiteral("Exportar el registro de fotos (GeoPackage)\njunto "
                                           "al informe al terminar cada proceso")),
              "exportPhotoLogCheck");
    outputLayout->addWidget(exportPhotoLogCheck);
    layout->addWidget(outputBox);

    layout->addStretch();
    return page;
}

QWidget *PhotoRenamerGUI::buildTextPage()
{
    auto *page = named(new QWidget, "textPage");
    auto *layout = padded(new QVBoxLayout(page));

    drawDataCheck = named(new QCheckBox(QStringLiteral("Dibujar datos (coordenadas, fecha) en las fotos")),
                          "drawDataCheck");
    drawDataCheck->setChecked(true);
    layout->addWidget(drawDataCheck);

    auto *group = named(new QGroupBox(QStringLiteral("Configuración del Texto")), "textGroupBox");
    auto *form = padded(new QFormLayout(group));
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);

    dtPositionCombo = positionCombo("dtPositionCombo", QStringLiteral("abajo-derecha"));
    form->addRow(QStringLiteral("Posición Fecha/Hora:"), dtPositionCombo);
    coordsPositionCombo = positionCombo("coordsPositionCombo", QStringLiteral("abajo-derecha"));
    form->addRow(QStringLiteral("Posición Coordenadas:"), coordsPositionCombo);
    orientationPositionCombo = positionCombo("orientationPositionCombo", QStringLiteral("abajo-derecha"));
    form->addRow(QStringLiteral("Posición Orientación:"), orientationPositionCombo);
    altitudePositionCombo = positionCombo("altitudePositionCombo", QStringLiteral("abajo-derecha"));
    form->addRow(QStringLiteral("Posición Altitud:"), altitudePositionCombo);

    fontSizeRatioSpin = ratioSpin("fontSizeRatioSpin", 0.001, 0.2, 0.001, 4, 0.03);
    // Each refresh renders a whole photo: wait for the finished number.
    fontSizeRatioSpin->setKeyboardTracking(false);
    form->addRow(QStringLiteral("Tamaño de Fuente (ratio):"), fontSizeRatioSpin);

    fontColorPreview = colourSwatch("fontColorPreview", fontColor);
    selectColorButton = named(new QPushButton(QStringLiteral("Seleccionar Color")), "selectColorButton");
    form->addRow(QStringLiteral("Color de Fuente:"), row({fontColorPreview, selectColorButton}));

    drawOrientationCheck =
        named(new QCheckBox(QStringLiteral("Dibujar orientación (ej: 090° E)")), "drawOrientationCheck");
    drawAltitudeCheck =
        named(new QCheckBox(QStringLiteral("Dibujar altitud (ej: Alt: 123 m)")), "drawAltitudeCheck");
    drawTimeCheck =
        named(new QCheckBox(QStringLiteral("Incluir hora (además de la fecha)")), "drawTimeCheck");
    bgTextCheck = named(new QCheckBox(QStringLiteral("Agregar fondo al texto")), "bgTextCheck");
    drawGeoCheck =
        named(new QCheckBox(QStringLiteral("Dibujar coordenadas geográficas (Lat/Lon DMS)")), "drawGeoCheck");
    for (QCheckBox *check : {drawOrientationCheck, drawAltitudeCheck, drawTimeCheck, bgTextCheck})
        check->setChecked(true);
    for (QCheckBox *check :
         {drawOrientationCheck, drawAltitudeCheck, drawTimeCheck, bgTextCheck, drawGeoCheck})
        form->addRow(check);

    layout->addWidget(group);
    layout->addStretch();
    return page;
}

QWidget *PhotoRenamerGUI::buildLogoPage()
{
    auto *page = named(new QWidget, "logoPage");
    auto *layout = padded(new QVBoxLayout(page));

    auto *group = named(new QGroupBox(QStringLiteral("Configuración del Logo")), "logoGroupBox");
    auto *groupLayout = padded(new QVBoxLayout(group));
    useLogoCheck = named(new QCheckBox(QStringLiteral("Incrustar logo en las fotos")), "useLogoCheck");
    useLogoCheck->setChecked(true);
    groupLayout->addWidget(useLogoCheck);

    auto *form = padded(new QFormLayout);
    logoPositionCombo = positionCombo("logoPositionCombo", QStringLiteral("arriba-izquierda"));
    form->addRow(QStringLiteral("Posición del Logo:"), logoPositionCombo);
    logoRatioSpin = ratioSpin("logoRatioSpin", 0.01, 0.3, 0.01, 2, 0.2);
    form->addRow(QStringLiteral("Tamaño del Logo (ratio):"), logoRatioSpin);
    groupLayout->addLayout(form);

    layout->addWidget(group);
    layout->addStretch();
    return page;
}

QWidget *PhotoRenamerGUI::buildCompassPage()
{
    auto *page = named(new QWidget, "compassPage");
    auto *layout = padded(new QVBoxLayout(page));

    addCompassCheck =
        named(new QCheckBox(QStringLiteral("Dibujar rosa de los vientos (si hay datos de orientación)")),
              "addCompassCheck");
    addCompassCheck->setChecked(true);
    layout->addWidget(addCompassCheck);

    auto *group =
        named(new QGroupBox(QStringLiteral("Configuración de la Rosa de Vientos")), "compassGroupBox");
    auto *form = padded(new QFormLayout(group));

    compassPositionCombo = positionCombo("compassPositionCombo", QStringLiteral("abajo-izquierda"));
    form->addRow(QStringLiteral("Posición:"), compassPositionCombo);
    compassRatioSpin = ratioSpin("compassRatioSpin", 0.05, 0.5, 0.01, 2, 0.18);
    form->addRow(QStringLiteral("Tamaño (ratio):"), compassRatioSpin);

    compassStyleCombo = named(new QComboBox, "compassStyleCombo");
    compassStyleCombo->addItems({QStringLiteral("Estilo Puntos"), QStringLiteral("Estilo Graduado"),
                                 QStringLiteral("Clásico"), QStringLiteral("Numerado")});
    compassStyleCombo->setCurrentIndex(2);
    form->addRow(QStringLiteral("Estilo:"), compassStyleCombo);

    compassArrowColorPreview = colourSwatch("compassArrowColorPreview", compassArrowColor.name());
    selectCompassArrowColorButton =
        named(new QPushButton(QStringLiteral("Seleccionar Color")), "selectCompassArrowColorButton");
    form->addRow(QStringLiteral("Color de Flecha:"),
                 row({compassArrowColorPreview, selectCompassArrowColorButton}));

    rotateCompassCheck = named(new QCheckBox(QStringLiteral("Rotar rosa (flecha siempre apunta arriba)")),
                               "rotateCompassCheck");
    form->addRow(QString(), rotateCompassCheck);

    layout->addWidget(group);
    layout->addStretch();
    return page;
}

QWidget *PhotoRenamerGUI::buildPreviewPane()
{
    previewGroupBox = named(new QGroupBox(QStringLiteral("Vista Previa Interactiva")), "previewGroupBox");
    previewGroupBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(previewGroupBox);

    previewLabel =
        named(new QLabel(QStringLiteral("Seleccione una carpeta con imágenes para activar la vista previa.")),
              "previewLabel");
    previewLabel->setAlignment(Qt::AlignCenter);
    previewLabel->setWordWrap(true);
    // The rendered photo must never push the layout wider or taller.
    previewLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(previewLabel, 1);

    previewInfoLabel = named(new QLabel, "previewInfoLabel");
    previewInfoLabel->setAlignment(Qt::AlignCenter);
    previewInfoLabel->setWordWrap(true);
    layout->addWidget(previewInfoLabel);

    prevPreviewButton = named(new QPushButton(QStringLiteral("Anterior")), "prevPreviewButton");
    nextPreviewButton = named(new QPushButton(QStringLiteral("Siguiente")), "nextPreviewButton");
    prevPreviewButton->setEnabled(false);
    nextPreviewButton->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(prevPreviewButton);
    buttons->addWidget(nextPreviewButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    return previewGroupBox;
}

void PhotoRenamerGUI::buildMenus()
{
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&Archivo"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QMenu *profilesMenu = fileMenu->addMenu(QStringLiteral("Perfiles"));
    profilesMenu->setObjectName(QStringLiteral("profilesMenu"));

    presetCombo = named(new QComboBox, "presetCombo");
    presetCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    loadPresetButton = named(new QPushButton(QStringLiteral("Cargar")), "loadPresetButton");
    savePresetButton = named(new QPushButton(QStringLiteral("Guardar")), "savePresetButton");
    openPresetButton = named(new QPushButton(QStringLiteral("Abrir otro perfil...")), "openPresetButton");
    for (QWidget *widget :
         {static_cast<QWidget *>(presetCombo), static_cast<QWidget *>(loadPresetButton),
          static_cast<QWidget *>(savePresetButton), static_cast<QWidget *>(openPresetButton)}) {
        auto *action = new QWidgetAction(profilesMenu);
        action->setDefaultWidget(widget);
        profilesMenu->addAction(action);
    }

    recentMenu = fileMenu->addMenu(QStringLiteral("Carpetas recientes"));
    recentMenu->setObjectName(QStringLiteral("recentMenu"));
    rebuildRecentMenu();
    fileMenu->addSeparator();
    QAction *undoLastAction = fileMenu->addAction(QStringLiteral("Deshacer último proceso…"));
    undoLastAction->setObjectName(QStringLiteral("undoLastAction"));
    connect(undoLastAction, &QAction::triggered, this, &PhotoRenamerGUI::undoLastProcess);
    QAction *undoChosenAction = fileMenu->addAction(QStringLiteral("Deshacer un proceso desde su registro…"));
    undoChosenAction->setObjectName(QStringLiteral("undoChosenAction"));
    connect(undoChosenAction, &QAction::triggered, this, &PhotoRenamerGUI::undoChosenJournal);
    fileMenu->addSeparator();
    QAction *exportLastAction = fileMenu->addAction(QStringLiteral("Exportar registro de fotos…"));
    exportLastAction->setObjectName(QStringLiteral("exportPhotoLogAction"));
    connect(exportLastAction, &QAction::triggered, this, &PhotoRenamerGUI::exportLastPhotoLog);
    QAction *exportChosenAction =
        fileMenu->addAction(QStringLiteral("Exportar registro de fotos desde un diario…"));
    exportChosenAction->setObjectName(QStringLiteral("exportChosenPhotoLogAction"));
    connect(exportChosenAction, &QAction::triggered, this, &PhotoRenamerGUI::exportChosenPhotoLog);
    QAction *annexAction = fileMenu->addAction(QStringLiteral("Crear anexo fotográfico…"));
    annexAction->setObjectName(QStringLiteral("createAnnexAction"));
    connect(annexAction, &QAction::triggered, this, &PhotoRenamerGUI::createPhotoAnnex);
    fileMenu->addSeparator();
    QAction *quitAction = fileMenu->addAction(QStringLiteral("Salir"));
    quitAction->setObjectName(QStringLiteral("quitAction"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction, &QAction::triggered, this, &QWidget::close);

    QMenu *toolsMenu = menuBar()->addMenu(QStringLiteral("&Herramientas"));
    toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    QAction *settingsAction = toolsMenu->addAction(QStringLiteral("Configuración..."));
    settingsAction->setObjectName(QStringLiteral("settingsAction"));
    connect(settingsAction, &QAction::triggered, this, &PhotoRenamerGUI::openSettingsDialog);

    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("A&yuda"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    QAction *guideAction = helpMenu->addAction(QStringLiteral("Guía de uso"));
    guideAction->setObjectName(QStringLiteral("userGuideAction"));
    guideAction->setShortcut(QKeySequence::HelpContents);
    connect(guideAction, &QAction::triggered, this, &PhotoRenamerGUI::showUserGuide);
    QAction *aboutAction = helpMenu->addAction(QStringLiteral("Acerca de Cartofolio"));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction, &QAction::triggered, this, &PhotoRenamerGUI::showAbout);
}

void PhotoRenamerGUI::connectSignals()
{
    connect(selectDirButton, &QPushButton::clicked, this, &PhotoRenamerGUI::selectDirectory);
    connect(selectLogoButton, &QPushButton::clicked, this, &PhotoRenamerGUI::selectLogo);
    connect(selectFontButton, &QPushButton::clicked, this, &PhotoRenamerGUI::selectFont);
    connect(selectColorButton, &QPushButton::clicked, this, &PhotoRenamerGUI::selectColor);
    connect(selectTxtButton, &QPushButton::clicked, this, &PhotoRenamerGUI::selectTxt);
    connect(createSampleButton, &QPushButton::clicked, this, &PhotoRenamerGUI::createSampleFile);
    connect(startButton, &QPushButton::clicked, this, &PhotoRenamerGUI::startProcess);
    connect(simulateButton, &QPushButton::clicked, this, &PhotoRenamerGUI::simulateProcess);
    connect(exifModeRadio, &QRadioButton::toggled, this, &PhotoRenamerGUI::toggleMode);
    connect(trackModeRadio, &QRadioButton::toggled, this, &PhotoRenamerGUI::toggleMode);
    connect(populateAltitudeButton, &QPushButton::clicked, this, &PhotoRenamerGUI::populateAltitude);
    connect(selectCompassArrowColorButton, &QPushButton::clicked, this,
            &PhotoRenamerGUI::selectCompassArrowColor);
    connect(selectOutputDirButton, &QPushButton::clicked, this, &PhotoRenamerGUI::selectOutputDirectory);
    connect(prevPreviewButton, &QPushButton::clicked, this, &PhotoRenamerGUI::onPreviousPreview);
    connect(nextPreviewButton, &QPushButton::clicked, this, &PhotoRenamerGUI::onNextPreview);
    connect(photoDirEdit, &QLineEdit::textChanged, this, &PhotoRenamerGUI::onDirectoryChanged);
    connect(includeSubdirsCheck, &QCheckBox::toggled, this, &PhotoRenamerGUI::onDirectoryChanged);
    connect(savePresetButton, &QPushButton::clicked, this, &PhotoRenamerGUI::savePreset);
    connect(loadPresetButton, &QPushButton::clicked, this, &PhotoRenamerGUI::loadPreset);
    connect(openPresetButton, &QPushButton::clicked, this, &PhotoRenamerGUI::openPreset);
    connect(presetCombo, &QComboBox::currentTextChanged, this, &PhotoRenamerGUI::loadPresetFromCombo);
    // A typed path replaces the picked one; an empty field means none.
    connect(logoPathEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        logoPath = typedPath(text, logoPath);
        updatePreview();
    });
    connect(fontPathEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        fontPath = typedPath(text, fontPath);
        updatePreview();
    });

    connectEnableRules();
    connectPreviewRefresh();
    connectMapPage();
}

void PhotoRenamerGUI::connectEnableRules()
{
    const auto outputDirRule = [this](bool on) {
        outputDirEdit->setEnabled(on);
        selectOutputDirButton->setEnabled(on);
        makeBackupCheck->setEnabled(!on);
    };
    const auto renameRule = [this](bool on) {
        usePrefixCheck->setEnabled(on);
        prefixEdit->setEnabled(on && usePrefixCheck->isChecked());
    };
    // A profile can check the prefix box while renaming is off; the field
    // then stays disabled like its check box.
    const auto prefixRule = [this](bool on) { prefixEdit->setEnabled(on && renamePhotosCheck->isChecked()); };
    const auto logoRule = [this](bool on) {
        logoPathEdit->setEnabled(on);
        selectLogoButton->setEnabled(on);
    };
    const auto compassRule = [this](bool on) { rotateCompassCheck->setEnabled(on); };
    const auto dataRule = [this](bool on) { bgTextCheck->setEnabled(on); };

    connect(useOutputDirCheck, &QCheckBox::toggled, this, outputDirRule);
    connect(renamePhotosCheck, &QCheckBox::toggled, this, renameRule);
    connect(usePrefixCheck, &QCheckBox::toggled, this, prefixRule);
    connect(useLogoCheck, &QCheckBox::toggled, this, logoRule);
    connect(addCompassCheck, &QCheckBox::toggled, this, compassRule);
    connect(drawDataCheck, &QCheckBox::toggled, this, dataRule);

    outputDirRule(useOutputDirCheck->isChecked());
    renameRule(renamePhotosCheck->isChecked());
    logoRule(useLogoCheck->isChecked());
    compassRule(addCompassCheck->isChecked());
    dataRule(drawDataCheck->isChecked());
}

void PhotoRenamerGUI::connectPreviewRefresh()
{
    for (QLineEdit *edit : {logoPathEdit, fontPathEdit, txtPathEdit})
        connect(edit, &QLineEdit::textChanged, this, &PhotoRenamerGUI::updatePreview);
    for (QComboBox *combo :
         {logoPositionCombo, dtPositionCombo, coordsPositionCombo, orientationPositionCombo,
          compassPositionCombo, altitudePositionCombo, compassStyleCombo})
        connect(combo, &QComboBox::currentTextChanged, this, &PhotoRenamerGUI::updatePreview);
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             useLogoCheck, addCompassCheck, drawDataCheck, drawOrientationCheck, drawTimeCheck, bgTextCheck,
             rotateCompassCheck, drawGeoCheck, drawAltitudeCheck, exifModeRadio, reprocessProcessedCheck,
             altitudeFromModelCheck})
        connect(button, &QAbstractButton::toggled, this, &PhotoRenamerGUI::updatePreview);
    // After the picker's own connection, so the new colour is in place.
    connect(selectCompassArrowColorButton, &QPushButton::clicked, this, &PhotoRenamerGUI::updatePreview);
    for (QDoubleSpinBox *spin : {fontSizeRatioSpin, logoRatioSpin, compassRatioSpin})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &PhotoRenamerGUI::updatePreview);
}

void PhotoRenamerGUI::toggleMode()
{
    txtGroupBox->setVisible(txtModeRadio->isChecked());
    trackGroupBox->setVisible(trackModeRadio->isChecked());
    updatePreview();
}
