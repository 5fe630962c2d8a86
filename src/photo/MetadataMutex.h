#pragma once

#include <QMutex>

// Serialises every Exiv2 open, read and write of the pipeline across threads.
// Held for one such operation only, with no other lock taken inside it.
extern QMutex metadataMutex;
