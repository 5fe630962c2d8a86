#pragma once

#include "processing/ProcessingOptions.h"

// The options of a batch run from a freshly opened window: EXIF positions,
// renaming without prefix, backups in place, every stamp element but the
// geographic coordinates, the compass in the classic style, JPEG quality 90,
// and the shipped font notosans.ttf (see findDataFile). No folder, no
// table, no logo (its ratio ready for one), no output folder.
ProcessingOptions defaultProcessingOptions();
