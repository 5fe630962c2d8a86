/*
 * Defines the one lock that the code using Exiv2 shares.
 */
#include "photo/MetadataMutex.h"

QMutex metadataMutex;
