/*
 * Makes straight GPS tracks, serialises them as GPX and writes them to disk, so a test can build
 * its input from a few numbers. The functions share no state, and a test may drop times or
 * elevations between one and the next.
 */
#include "TestTracks.h"

#include <QFile>

namespace testtracks {

QList<Fix> straightTrack(const QDateTime &start, int count, int stepSeconds, double latitude,
                         double longitude, double dLat, double dLon, double elevation, double dEle)
{
    QList<Fix> fixes;
    for (int i = 0; i < count; ++i) {
        // i is widened to 64 bits before the product, so a long track can't overflow int.
        fixes.append(Fix{latitude + i * dLat, longitude + i * dLon, start.addSecs(qint64(i) * stepSeconds),
                         elevation + i * dEle});
    }
    return fixes;
}

QByteArray gpx11(const QList<Fix> &fixes)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                     "<trk><name>test</name><trkseg>\n";
    for (const Fix &fix : fixes) {
        out += "<trkpt lat=\"" + QByteArray::number(fix.latitude, 'f', 9) + "\" lon=\"" +
               QByteArray::number(fix.longitude, 'f', 9) + "\">";
        // The GPX schema fixes the order: ele before time.
        if (fix.elevation)
            out += "<ele>" + QByteArray::number(*fix.elevation, 'f', 3) + "</ele>";
        if (fix.time)
            out += "<time>" + fix.time->toUTC().toString(Qt::ISODateWithMs).toLatin1() + "</time>";
        out += "</trkpt>\n";
    }
    out += "</trkseg></trk>\n</gpx>\n";
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace testtracks
