#include "annotation/Annotation.h"

#include "processing/BatchState.h"
#include "processing/ImageLoading.h"
#include "processing/PhotoContext.h"

QImage annotateImage(const BatchState &batch, const PhotoContext &photo, QStringList &lines)
{
    Q_UNUSED(batch);
    QImage image = loadUprightImage(photo.finalPath);
    if (image.isNull())
        lines << QStringLiteral("Error al abrir la imagen: ") + photo.finalPath;
    return image;
}
