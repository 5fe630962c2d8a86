#pragma once

#include "photo/HeifDecoding.h"

// HEIF files read through libheif (part of the HEIF module); see
// HeifDecoding.h for what each does.
bool libheifReadMetadata(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error);
QImage libheifDecodeImage(const QByteArray &bytes, QString *error);
QSize libheifImageSize(const QByteArray &bytes);
