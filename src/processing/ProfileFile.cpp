#include "processing/ProfileFile.h"

#include "photo/CheckedFile.h"

#include <QColor>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <optional>

const RatioRange fontSizeRatioRange{0.001, 0.2, 4};
const RatioRange logoRatioRange{0.01, 0.3, 2};
const RatioRange compassRatioRange{0.05, 0.5, 2};

namespace {

// A key of the wrong JSON type counts as missing.
void readBool(const QJsonObject &profile, const char *key, bool &field)
{
    const QJsonValue value = profile.value(QLatin1String(key));
    if (value.isBool())
        field = value.toBool();
}

void readRatio(const QJsonObject &profile, const char *key, const RatioRange &range, double &field)
{
    const QJsonValue value = profile.value(QLatin1String(key));
    if (value.isDouble())
        field = boundedRatio(value.toDouble(), range);
}

// The key's number when it is one from minimum to maximum.
std::optional<double> numberWithin(const QJsonObject &profile, const char *key, double minimum,
                                   double maximum)
{
    const QJsonValue value = profile.value(QLatin1String(key));
    if (!value.isDouble() || value.toDouble() < minimum || value.toDouble() > maximum)
        return std::nullopt;
    return value.toDouble();
}

// Only an exact corner name counts.
void readCorner(const QJsonObject &profile, const char *key, QString &field)
{
    const QJsonValue value = profile.value(QLatin1String(key));
    if (value.isString() && stampCornerNames().contains(value.toString(), Qt::CaseSensitive))
        field = value.toString();
}

} // namespace

const QStringList &stampCornerNames()
{
    static const QStringList names{QStringLiteral("arriba-izquierda"), QStringLiteral("arriba-derecha"),
                                   QStringLiteral("abajo-izquierda"), QStringLiteral("abajo-derecha")};
    return names;
}

const QStringList &compassStyleNames()
{
    static const QStringList names{QStringLiteral("Estilo Puntos"), QStringLiteral("Estilo Graduado"),
                                   QStringLiteral("Clásico"), QStringLiteral("Numerado")};
    return names;
}

double boundedRatio(double value, const RatioRange &range)
{
    if (!std::isfinite(value))
        return range.minimum;
    const double scale = std::pow(10.0, range.decimals);
    const double rounded = std::round(value * scale) / scale;
    return std::clamp(rounded, range.minimum, range.maximum);
}

QJsonObject profileToJson(const ProcessingOptions &options)
{
    QJsonObject profile;
    profile.insert(QStringLiteral("logoPath"), options.logoPath);
    profile.insert(QStringLiteral("fontPath"), options.fontPath);
    profile.insert(QStringLiteral("fontSizeRatio"), options.fontSizeRatio);
    profile.insert(QStringLiteral("logoRatio"), options.logoRatio);
    profile.insert(QStringLiteral("logoPosition"), options.logoPosition);
    profile.insert(QStringLiteral("dtPosition"), options.dtPosition);
    profile.insert(QStringLiteral("coordsPosition"), options.coordsPosition);
    profile.insert(QStringLiteral("orientationPosition"), options.orientationPosition);
    profile.insert(QStringLiteral("compassRatio"), options.compassRatio);
    profile.insert(QStringLiteral("compassPosition"), options.compassPosition);
    profile.insert(QStringLiteral("compassStyle"), options.compassStyle);
    profile.insert(QStringLiteral("compassArrowColor"), options.compassArrowColor.name());
    profile.insert(QStringLiteral("rotateCompass"), options.rotateCompass);
    profile.insert(QStringLiteral("usePrefix"), options.usePrefix);
    profile.insert(QStringLiteral("prefix"), options.prefix);
    profile.insert(QStringLiteral("renamePhotos"), options.renamePhotos);
    profile.insert(QStringLiteral("drawData"), options.drawData);
    profile.insert(QStringLiteral("drawOrientation"), options.drawOrientation);
    profile.insert(QStringLiteral("drawTime"), options.drawTime);
    profile.insert(QStringLiteral("addCompass"), options.addCompass);
    profile.insert(QStringLiteral("bgText"), options.bgText);
    profile.insert(QStringLiteral("drawGeo"), options.drawGeo);
    profile.insert(QStringLiteral("fontColor"), options.fontColor.name());
    profile.insert(QStringLiteral("drawAltitude"), options.drawAltitude);
    profile.insert(QStringLiteral("altitudePosition"), options.altitudePosition);
    // The camera's clock belongs to the camera, not to one outing: its zone,
    // offset and how a track is matched travel with the profile; the GPX
    // files, like the folder, do not.
    profile.insert(QStringLiteral("cameraTimeZone"), options.cameraTimeZone);
    profile.insert(QStringLiteral("clockOffsetSeconds"), double(options.clockOffsetSeconds));
    profile.insert(QStringLiteral("trackMaxGapSeconds"), options.trackMaxGapSeconds);
    profile.insert(QStringLiteral("orientationFromTrack"), options.orientationFromTrack);
    // Whether to ask the terrain model; the model file itself is a setting.
    profile.insert(QStringLiteral("altitudeFromTerrainModel"), options.altitudeFromTerrainModel);
    profile.insert(QStringLiteral("reprocessProcessed"), options.reprocessProcessed);
    profile.insert(QStringLiteral("keepJpegQuality"), options.keepJpegQuality);
    return profile;
}

void applyProfile(const QJsonObject &profile, ProcessingOptions &options)
{
    options.logoPath = profile.value(QLatin1String("logoPath")).toString();
    options.fontPath = profile.value(QLatin1String("fontPath")).toString();
    readRatio(profile, "fontSizeRatio", fontSizeRatioRange, options.fontSizeRatio);
    readRatio(profile, "logoRatio", logoRatioRange, options.logoRatio);
    readCorner(profile, "logoPosition", options.logoPosition);
    readCorner(profile, "dtPosition", options.dtPosition);
    readCorner(profile, "coordsPosition", options.coordsPosition);
    readCorner(profile, "orientationPosition", options.orientationPosition);
    readRatio(profile, "compassRatio", compassRatioRange, options.compassRatio);
    readCorner(profile, "compassPosition", options.compassPosition);

    // A style that does not exist would leave the rose undrawn.
    const int style = profile.value(QLatin1String("compassStyle")).toInt(0);
    options.compassStyle = style >= 0 && style < compassStyleNames().size() ? style : 0;

    readBool(profile, "rotateCompass", options.rotateCompass);
    const QJsonValue arrow = profile.value(QLatin1String("compassArrowColor"));
    options.compassArrowColor = arrow.isUndefined() ? QColor(Qt::red) : QColor(arrow.toString());

    readBool(profile, "usePrefix", options.usePrefix);
    const QJsonValue prefix = profile.value(QLatin1String("prefix"));
    if (prefix.isString())
        options.prefix = prefix.toString();
    readBool(profile, "renamePhotos", options.renamePhotos);
    readBool(profile, "drawData", options.drawData);
    readBool(profile, "drawOrientation", options.drawOrientation);
    readBool(profile, "drawTime", options.drawTime);
    readBool(profile, "addCompass", options.addCompass);
    readBool(profile, "bgText", options.bgText);
    readBool(profile, "drawGeo", options.drawGeo);

    const QJsonValue colour = profile.value(QLatin1String("fontColor"));
    if (colour.isString() && QColor::isValidColorName(colour.toString()))
        options.fontColor = QColor(colour.toString());

    readBool(profile, "drawAltitude", options.drawAltitude);
    readCorner(profile, "altitudePosition", options.altitudePosition);

    const QJsonValue zone = profile.value(QLatin1String("cameraTimeZone"));
    if (zone.isString() && (zone.toString().isEmpty() || QTimeZone(zone.toString().toUtf8()).isValid()))
        options.cameraTimeZone = zone.toString();
    if (const auto offset = numberWithin(profile, "clockOffsetSeconds", -1e8, 1e8))
        options.clockOffsetSeconds = qint64(std::llround(*offset));
    if (const auto gap = numberWithin(profile, "trackMaxGapSeconds", 1, 86400))
        options.trackMaxGapSeconds = int(*gap);
    readBool(profile, "orientationFromTrack", options.orientationFromTrack);
    readBool(profile, "altitudeFromTerrainModel", options.altitudeFromTerrainModel);
    // Stamping twice is asked for, never inherited: only a profile that says
    // so turns it on.
    options.reprocessProcessed = profile.value(QLatin1String("reprocessProcessed")).toBool(false);
    options.keepJpegQuality = profile.value(QLatin1String("keepJpegQuality")).toBool(true);
}

bool readProfileBytes(const QByteArray &bytes, ProcessingOptions &options, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (!document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError
                         ? QStringLiteral("JSON no válido: ") + parseError.errorString()
                         : QStringLiteral("el perfil no es un objeto JSON");
        return false;
    }
    applyProfile(document.object(), options);
    return true;
}

bool readProfileFile(const QString &path, ProcessingOptions &options, QString *error)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("no se pudo leer el perfil ") + path;
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("no se pudo leer el perfil ") + path;
        return false;
    }
    return readProfileBytes(bytes, options, error);
}

bool writeProfileFile(const QString &path, const ProcessingOptions &options, QString *error)
{
    // All or nothing: an interrupted write leaves the previous profile.
    return replaceFileAtomically(path, QJsonDocument(profileToJson(options)).toJson(QJsonDocument::Indented),
                                 error);
}
