/*
 * Reads GPX files into timed points and adds them to the caller's list only when the whole request
 * succeeded. readGpxFiles gathers file after file through readGpxFile, which opens the path and
 * hands it to a GpxParser. The parser checks the root element, walks the XML as a stream and calls
 * readPoint at each track, route or way point. An invalid point stops the file at once, while XML
 * errors are left for parse to report after its loop. Times go through a quick fixed-form parser
 * first and through Qt's only if that refuses them.
 */
#include "geo/GpxReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>

namespace {

const QLatin1String kGpx10Namespace("http://www.topografix.com/GPX/1/0");
const QLatin1String kGpx11Namespace("http://www.topografix.com/GPX/1/1");

bool isGpxNamespace(QStringView ns)
{
    // Some loggers write no namespace at all; their files are still GPX.
    return ns.isEmpty() || ns == kGpx10Namespace || ns == kGpx11Namespace;
}

bool isPointElement(QStringView name)
{
    return name == QLatin1String("trkpt") || name == QLatin1String("rtept") || name == QLatin1String("wpt");
}

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    // Years are counted from March, so that a leap day is the last day of its year; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, where plain division would round towards zero: year -1
    // gives era -1, not 0.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // March is month 0 here. For 1 May the month is 2, and (153 * 2 + 2) / 5 = 61, the days of
    // March and April together.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 is the day number of 1970-01-01. That date
    // checks it: era 4 and day 135080 of the era give 584388 + 135080 - 719468 = 0.
    return era * 146097 + qint64(dayOfEra) - 719468;
}

// Takes ASCII digits only, with no sign or spaces. On false, value may hold the digits read so
// far.
bool digitsAt(QStringView text, qsizetype at, qsizetype count, int &value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

// The form every logger writes, "2024-05-01T10:00:00[.250](Z|+02:00)", read
// without building a QDateTime: a long log holds hundreds of thousands.
bool parseCommonGpxTime(QStringView text, qint64 &timeMs)
{
    int year, month, day, hour, minute, second;
    // The length test stands before the first text[...], so that the separators up to index 16 are
    // in range.
    if (!digitsAt(text, 0, 4, year) || text.size() < 19 || text[4] != u'-' || !digitsAt(text, 5, 2, month) ||
        text[7] != u'-' || !digitsAt(text, 8, 2, day) || text[10] != u'T' || !digitsAt(text, 11, 2, hour) ||
        text[13] != u':' || !digitsAt(text, 14, 2, minute) || text[16] != u':' ||
        !digitsAt(text, 17, 2, second))
        return false;
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return false;
    qsizetype at = 19;
    int millis = 0;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        // The first decimal is worth 100 ms, then 10, then 1, then 0, so ".25" gives 250 and
        // digits after the third are checked but add nothing.
        int scale = 100;
        const qsizetype first = at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            millis += (text[at].unicode() - u'0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first)
            return false;
    }
    int offsetSeconds = 0;
    if (at == text.size() || (at + 1 == text.size() && text[at] == u'Z')) {
        // GPX times are UTC, so a time written without a zone is UTC too.
    } else if (at + 6 == text.size() && (text[at] == u'+' || text[at] == u'-') && text[at + 3] == u':') {
        int offsetHours, offsetMinutes;
        if (!digitsAt(text, at + 1, 2, offsetHours) || !digitsAt(text, at + 4, 2, offsetMinutes))
            return false;
        // Positive east of Greenwich and subtracted below: 10:00:00+02:00 gives 7200 seconds and
        // becomes 08:00 UTC.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (text[at] == u'-' ? -1 : 1);
    } else {
        return false;
    }
    const qint64 seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 +
                           minute * 60 + second - offsetSeconds;
    timeMs = seconds * 1000 + millis;
    return true;
}

// xsd:dateTime.
bool parseGpxTime(const QString &text, qint64 &timeMs)
{
    const QString trimmed = text.trimmed();
    if (parseCommonGpxTime(trimmed, timeMs))
        return true;
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid())
        return false;
    // Qt takes a time without a zone as local. setTimeSpec keeps the clock reading and only
    // relabels it as UTC, where a conversion would shift it.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    timeMs = time.toMSecsSinceEpoch();
    return true;
}

// The path as it was given, so that the reader knows which file of which
// folder is meant.
QString displayName(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Why a file could not be opened, in the program's own words rather than
// the system's.
QString openFailure(const QString &path)
{
    // The order matters: a missing file is also unreadable, so existence is asked first to give
    // the more exact reason.
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no existe");
    if (info.isDir())
        return QStringLiteral("es una carpeta");
    if (!info.isReadable())
        return QStringLiteral("no hay permiso para leerlo");
    return QStringLiteral("no se puede leer");
}

QString xmlFailure(QXmlStreamReader::Error error)
{
    switch (error) {
    case QXmlStreamReader::PrematureEndOfDocumentError:
        return QStringLiteral("el archivo se corta antes de terminar");
    case QXmlStreamReader::NotWellFormedError:
        return QStringLiteral("el XML no está bien formado");
    case QXmlStreamReader::UnexpectedElementError:
        return QStringLiteral("un elemento inesperado");
    case QXmlStreamReader::CustomError:
    case QXmlStreamReader::NoError:
        break;
    }
    return QStringLiteral("el XML no se puede leer");
}

// One pass over one device: the device is not owned, must outlive the parser, and is not rewound
// for a second parse.
class GpxParser
{
public:
    GpxParser(QIODevice *device, const QString &path) : xml(device), path(path) {}

    bool parse(QList<TrackPoint> &points, QString &error)
    {
        // Without a root element this is no XML document at all, let alone GPX.
        if (!xml.readNextStartElement()) {
            error = notGpxMessage();
            return false;
        }
        if (xml.name() != QLatin1String("gpx") || !isGpxNamespace(xml.namespaceUri())) {
            error = notGpxMessage();
            return false;
        }
        // Points must be in the root's own namespace; in a file without one, empty matches empty.
        gpxNamespace = xml.namespaceUri().toString();
        // Kept apart from points, so that a failure further down the file leaves the caller's list
        // as it was.
        QList<TrackPoint> found;
        // Looks at every token whatever its depth, so waypoints directly under the root and track
        // points inside segments are found by the same loop.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && isPointElement(xml.name()) && xml.namespaceUri() == gpxNamespace) {
                if (!readPoint(found, error))
                    return false;
            }
        }
        // atEnd() is also true after an error, so the end of the loop proves nothing. Asked before
        // the empty check, so that a file cut short is reported as damaged rather than as having
        // no timed points.
        if (xml.hasError()) {
            error = brokenMessage();
            return false;
        }
        if (found.isEmpty()) {
            error =
                QStringLiteral("El archivo GPX %1 no tiene ningún punto con hora.").arg(displayName(path));
            return false;
        }
        points += found;
        return true;
    }

private:
    // At a point's start element; leaves the reader at its end element.
    bool readPoint(QList<TrackPoint> &found, QString &error)
    {
        const qint64 line = xml.lineNumber();
        bool latOk = false;
        bool lonOk = false;
        TrackPoint point;
        const QXmlStreamAttributes attributes = xml.attributes();
        point.latitude = attributes.value(QLatin1String("lat")).toDouble(&latOk);
        point.longitude = attributes.value(QLatin1String("lon")).toDouble(&lonOk);
        if (!latOk || !lonOk || !(point.latitude >= -90.0 && point.latitude <= 90.0) ||
            !(point.longitude >= -180.0 && point.longitude <= 180.0)) {
            error = QStringLiteral("El archivo GPX %1 tiene un punto con coordenadas no válidas (línea %2).")
                        .arg(displayName(path))
                        .arg(line);
            return false;
        }
        bool hasTime = false;
        // Each branch must consume its child to the end element; otherwise the loop would take the
        // child's end for the point's and stop early.
        while (xml.readNextStartElement()) {
            // Only the point's own children: extensions may hold look-alike names.
            if (xml.namespaceUri() != gpxNamespace) {
                xml.skipCurrentElement();
            } else if (xml.name() == QLatin1String("time")) {
                const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
                if (xml.hasError())
                    return true; // reported by the caller with the reader's own message
                if (!parseGpxTime(text, point.timeMs)) {
                    error = QStringLiteral("El archivo GPX %1 tiene una hora no válida «%2» (línea %3).")
                                .arg(displayName(path), text.trimmed())
                                .arg(xml.lineNumber());
                    return false;
                }
                hasTime = true;
            } else if (xml.name() == QLatin1String("ele")) {
                // A bad height costs the point only its height, whereas a bad time rejects the
                // file.
                point.elevation = xml.readElementText(QXmlStreamReader::SkipChildElements)
                                      .trimmed()
                                      .toDouble(&point.hasElevation);
                // toDouble takes "nan" and "inf"; neither is a height.
                if (!point.hasElevation || !std::isfinite(point.elevation)) {
                    point.hasElevation = false;
                    point.elevation = 0.0;
                }
            } else {
                xml.skipCurrentElement();
            }
        }
        if (xml.hasError())
            return true; // reported by the caller with the reader's own message
        // A point without a time is dropped without an error; parse complains only when no point
        // is left.
        if (hasTime)
            found.append(point);
        return true;
    }

    QString notGpxMessage() const
    {
        return QStringLiteral("%1 no es un archivo GPX.").arg(displayName(path));
    }

    QString brokenMessage() const
    {
        return QStringLiteral("El archivo GPX %1 está dañado (línea %2): %3")
            .arg(displayName(path))
            .arg(xml.lineNumber())
            .arg(xmlFailure(xml.error()));
    }

    QXmlStreamReader xml;
    QString path;
    QString gpxNamespace;
};

} // namespace

bool readGpxFile(const QString &path, QList<TrackPoint> &points, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("No se puede abrir el archivo GPX %1: %2")
                    .arg(displayName(path), openFailure(path));
        return false;
    }
    GpxParser parser(&file, path);
    return parser.parse(points, error);
}

bool readGpxFiles(const QStringList &paths, QList<TrackPoint> &points, QString &error)
{
    // All files or none: one that fails ends the loop before points is touched. Points keep the
    // order of paths and are not sorted by time.
    QList<TrackPoint> all;
    for (const QString &path : paths) {
        if (!readGpxFile(path, all, error))
            return false;
    }
    if (paths.isEmpty()) {
        error = QStringLiteral("No se ha elegido ningún archivo GPX.");
        return false;
    }
    points += all;
    return true;
}
