#include "processing/MetadataMutex.h"

QMutex metadataMutex;
