#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"
#include "geo/CameraClock.h"
#include "photo/CaptureDate.h"
#include "processing/PhotoPositioning.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeZone>

#include <algorithm>

namespace {

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QHBoxLayout *pair(QWidget *a, QWidget *b)
{
    auto *layout = new QHBoxLayout;
    layout->addWidget(a, 1);
    layout->addWidget(b);
    return layout;
}

// The machine's zone first (its id empty: it follows the machine), then
// whole-hour offsets and every named zone the system knows.
void fillZones(QComboBox *combo)
{
    combo->addItem(
        QStringLiteral("Zona del equipo (%1)").arg(QString::fromUtf8(QTimeZone::systemTimeZoneId())),
        QString());
    combo->addItem(QStringLiteral("UTC"), QStringLiteral("UTC"));
    for (int hours = -12; hours <= 14; ++hours) {
        if (hours == 0)
            continue;
        const QString id = QStringLiteral("UTC%1%2:00")
                               .arg(hours < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                               .arg(qAbs(hours), 2, 10, QLatin1Char('0'));
        combo->addItem(id, id);
    }
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) {
        if (!id.startsWith("UTC"))
            combo->addItem(QString::fromUtf8(id), QString::fromUtf8(id));
    }
}

} // namespace

QWidget *PhotoRenamerGUI::buildTrackGroup()
{
    trackGroupBox = named(new QGroupBox(QStringLiteral("Track GPS (.gpx)")), "trackGroupBox");
    auto *form = new QFormLayout(trackGroupBox);
    // Each label above its field: side by side they are wider than the column.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    trackPathsEdit = named(new QLineEdit, "trackPathsEdit");
    trackPathsEdit->setPlaceholderText(QStringLiteral("uno o más archivos .gpx, separados por ;"));
    selectTrackButton = named(new QPushButton(QStringLiteral("Seleccionar")), "selectTrackButton");
    form->addRow(QStringLiteral("Archivos GPX:"), pair(trackPathsEdit, selectTrackButton));

    cameraZoneCombo = named(new QComboBox, "cameraZoneCombo");
    fillZones(cameraZoneCombo);
    form->addRow(QStringLiteral("Zona horaria de la cámara:"), cameraZoneCombo);
    clockOffsetSpin = named(new QSpinBox, "clockOffsetSpin");
    clockOffsetSpin->setRange(-100000000, 100000000);
    clockOffsetSpin->setSuffix(QStringLiteral(" s"));
    clockOffsetSpin->setToolTip(
        QStringLiteral("Segundos que se suman a la hora de la cámara: positivo si la cámara atrasa."));
    form->addRow(QStringLiteral("Desfase del reloj de la cámara:"), clockOffsetSpin);
    trackMaxGapSpin = named(new QSpinBox, "trackMaxGapSpin");
    trackMaxGapSpin->setRange(1, 86400);
    trackMaxGapSpin->setValue(60);
    trackMaxGapSpin->setSuffix(QStringLiteral(" s"));
    trackMaxGapSpin->setToolTip(QStringLiteral("Dos puntos del track más separados que esto no sitúan "
                                               "ninguna foto entre ellos: queda fuera del track."));
    form->addRow(QStringLiteral("Hueco máximo del track:"), trackMaxGapSpin);
    orientationFromTrackCheck =
        named(new QCheckBox(QStringLiteral("Orientación desde el track")), "orientationFromTrackCheck");
    form->addRow(orientationFromTrackCheck);

    // The usual way to find the offset: a photo of the GPS screen and the
    // time it shows.
    offsetPhotoButton = named(new QPushButton(QStringLiteral("Elegir foto…")), "offsetPhotoButton");
    offsetPhotoLabel = named(new QLabel(QStringLiteral("Ninguna foto elegida")), "offsetPhotoLabel");
    form->addRow(QStringLiteral("Foto de la pantalla del GPS (para calcular el desfase):"),
                 pair(offsetPhotoLabel, offsetPhotoButton));
    gpsTimeEdit = named(new QDateTimeEdit, "gpsTimeEdit");
    gpsTimeEdit->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    gpsTimeUtcCheck = named(new QCheckBox(QStringLiteral("en UTC")), "gpsTimeUtcCheck");
    form->addRow(QStringLiteral("Hora que mostraba el GPS:"), pair(gpsTimeEdit, gpsTimeUtcCheck));
    computeOffsetButton = named(new QPushButton(QStringLiteral("Calcular desfase")), "computeOffsetButton");
    computeOffsetButton->setEnabled(false);
    form->addRow(computeOffsetButton);

    trackGroupBox->setVisible(false);
    connect(selectTrackButton, &QPushButton::clicked, this, &PhotoRenamerGUI::selectTracks);
    connect(offsetPhotoButton, &QPushButton::clicked, this, &PhotoRenamerGUI::selectOffsetPhoto);
    connect(computeOffsetButton, &QPushButton::clicked, this, &PhotoRenamerGUI::computeClockOffset);
    // The preview places its photo on the track as a run would.
    connect(trackPathsEdit, &QLineEdit::editingFinished, this, &PhotoRenamerGUI::updatePreview);
    connect(selectTrackButton, &QPushButton::clicked, this, &PhotoRenamerGUI::updatePreview);
    connect(cameraZoneCombo, &QComboBox::currentIndexChanged, this, &PhotoRenamerGUI::updatePreview);
    connect(clockOffsetSpin, &QSpinBox::valueChanged, this, &PhotoRenamerGUI::updatePreview);
    connect(trackMaxGapSpin, &QSpinBox::valueChanged, this, &PhotoRenamerGUI::updatePreview);
    connect(orientationFromTrackCheck, &QCheckBox::toggled, this, &PhotoRenamerGUI::updatePreview);
    return trackGroupBox;
}

QStringList PhotoRenamerGUI::trackPaths() const
{
    QStringList paths;
    for (const QString &part : trackPathsEdit->text().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty())
            paths << part.trimmed();
    }
    return paths;
}

void PhotoRenamerGUI::collectTrackOptions(ProcessingOptions &options) const
{
    options.useTrack = trackModeRadio->isChecked();
    if (options.useTrack) {
        options.useExif = false;
        options.txtPath.clear();
    }
    options.trackPaths = options.useTrack ? trackPaths() : QStringList();
    options.cameraTimeZone = cameraZoneCombo->currentData().toString();
    options.clockOffsetSeconds = clockOffsetSpin->value();
    options.trackMaxGapSeconds = trackMaxGapSpin->value();
    options.orientationFromTrack = orientationFromTrackCheck->isChecked();
}

void PhotoRenamerGUI::showTrackOptions(const ProcessingOptions &options)
{
    const int zone = cameraZoneCombo->findData(options.cameraTimeZone);
    if (zone >= 0)
        cameraZoneCombo->setCurrentIndex(zone);
    clockOffsetSpin->setValue(int(std::clamp<qint64>(options.clockOffsetSeconds, clockOffsetSpin->minimum(),
                                                     clockOffsetSpin->maximum())));
    trackMaxGapSpin->setValue(options.trackMaxGapSeconds);
    orientationFromTrackCheck->setChecked(options.orientationFromTrack);
}

QString PhotoRenamerGUI::trackProblem() const
{
    const QStringList paths = trackPaths();
    if (paths.isEmpty())
        return QStringLiteral("Seleccione uno o más archivos GPX (o cambie el modo).");
    for (const QString &path : paths) {
        if (!QFileInfo(path).isFile())
            return QStringLiteral("No se encuentra el archivo GPX: ") + path;
    }
    return QString();
}

void PhotoRenamerGUI::selectTracks()
{
    const QStringList current = trackPaths();
    const QStringList paths = dialogs->openFileNames(
        this, QStringLiteral("Seleccionar Tracks GPX"), QStringLiteral("GPX (*.gpx);;All Files (*)"),
        current.isEmpty() ? photoDirEdit->text() : QFileInfo(current.first()).absolutePath());
    if (paths.isEmpty())
        return;
    QStringList absolute;
    for (const QString &path : paths)
        absolute << QFileInfo(path).absoluteFilePath();
    trackPathsEdit->setText(absolute.join(QStringLiteral("; ")));
}

void PhotoRenamerGUI::selectOffsetPhoto()
{
    const QString path = dialogs->openFileName(
        this, QStringLiteral("Foto de la pantalla del GPS"),
        QStringLiteral("Image Files (*.png *.jpg *.jpeg *.tiff *.heic *.heif)"), photoDirEdit->text());
    if (path.isEmpty())
        return;
    ExifCaptureTime capture;
    if (!readExifCaptureTime(path, capture)) {
        offsetPhoto.clear();
        offsetPhotoLabel->setText(QStringLiteral("Ninguna foto elegida"));
        computeOffsetButton->setEnabled(false);
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("La foto no tiene fecha de captura en EXIF: ") +
                              QFileInfo(path).fileName());
        return;
    }
    offsetPhoto = path;
    offsetPhotoCapture = capture;
    offsetPhotoLabel->setText(QStringLiteral("%1 (cámara: %2)")
                                  .arg(QFileInfo(path).fileName(),
                                       capture.wallClock.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    // The GPS time starts at the camera's, so that only the difference is typed.
    gpsTimeEdit->setDateTime(QDateTime(capture.wallClock.date(), capture.wallClock.time()));
    computeOffsetButton->setEnabled(true);
}

void PhotoRenamerGUI::computeClockOffset()
{
    if (offsetPhoto.isEmpty())
        return;
    QTimeZone zone;
    if (!cameraZoneOf(cameraZoneCombo->currentData().toString(), zone))
        zone = QTimeZone::systemTimeZone();
    const QDateTime typed = gpsTimeEdit->dateTime();
    const QDateTime shown(typed.date(), typed.time(), gpsTimeUtcCheck->isChecked() ? QTimeZone::utc() : zone);
    const qint64 offset = clockOffsetFromGpsTime(offsetPhotoCapture, zone, shown);
    clockOffsetSpin->setValue(
        int(std::clamp<qint64>(offset, clockOffsetSpin->minimum(), clockOffsetSpin->maximum())));
    log(QStringLiteral("Desfase del reloj calculado desde %1: %2 s")
            .arg(QFileInfo(offsetPhoto).fileName())
            .arg(offset));
}
