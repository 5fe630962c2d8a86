#include "processing/PhotoPipeline.h"

#include "processing/BatchState.h"

bool runPhotoSteps(const BatchState &batch, const QString &listedPath, QStringList &lines)
{
    Q_UNUSED(batch);
    Q_UNUSED(listedPath);
    Q_UNUSED(lines);
    return false;
}
