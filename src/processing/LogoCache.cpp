#include "processing/LogoCache.h"

#include "annotation/Annotation.h"

#include <QMutexLocker>

namespace {
// A folder of many cameras and crops still holds only a few copies.
constexpr int keptSizes = 16;
} // namespace

LogoCache::LogoCache(const QImage &logo, double logoRatio) : logo(logo), logoRatio(logoRatio) {}

QImage LogoCache::scaledFor(QSize imageSize)
{
    const QSize box = logoBox(imageSize, logo.size(), logoRatio);
    if (box.isEmpty() || logo.isNull())
        return {};
    {
        QMutexLocker locker(&mutex);
        const auto it = scaled.constFind(box);
        if (it != scaled.cend())
            return *it;
    }
    // Scaled outside the lock: two photos of a new size may both scale it.
    const QImage made = scaledLogo(logo, imageSize, logoRatio);
    QMutexLocker locker(&mutex);
    if (scaled.size() >= keptSizes)
        scaled.clear();
    scaled.insert(box, made);
    return made;
}
