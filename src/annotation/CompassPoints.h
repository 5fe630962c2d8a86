#pragma once

#include <QStringList>

// The 16 compass-point names, "N" (index 0) clockwise to "NNW" (index 15).
// Built on first use; safe to reach from several threads at once.
const QStringList &compassPointNames();

// Index into compassPointNames for an orientation in degrees clockwise from
// north: orientation / 22.5 rounded half away from zero, wrapped into 0..15.
// Negative orientations wrap the same way as positive ones (-22.5 gives 15,
// NNW), so every orientation names a point.
int compassPointIndex(double orientation);
