#pragma once

#include <QImage>
#include <QStringList>

struct BatchState;
struct PhotoContext;

// Opens the photo's working file upright and paints the logo, the text blocks
// and the compass rose onto it. Null (with the reason added to lines) when
// the file cannot be opened.
QImage annotateImage(const BatchState &batch, const PhotoContext &photo, QStringList &lines);
