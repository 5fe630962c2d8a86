#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSize>

// The batch's logo scaled once for each photo size it meets, shared by the
// photos' threads: a camera's photos all take the same scaled copy.
class LogoCache
{
public:
    LogoCache(const QImage &logo, double logoRatio);

    // The logo as it is painted on an image of imageSize; null when none is.
    QImage scaledFor(QSize imageSize);

private:
    const QImage logo;
    const double logoRatio;
    QMutex mutex;
    QHash<QSize, QImage> scaled;
};
