#pragma once

#include "processing/ProcessingOptions.h"

// The options of a one-photo preview render: those of a run with everything
// that renames, moves or backs up files switched off, so that the render
// stays inside its temporary folder.
ProcessingOptions previewOptions(ProcessingOptions runOptions);
