#pragma once

// The XMP namespace of the mark a batch leaves in every photo it writes
// (properties "stamped", "processedAt" and "version", and "source" for a
// JPEG made from a HEIF file kept beside it).
inline constexpr const char *processedMarkNamespace = "http://ns.cartofolio.app/1.0/";
inline constexpr const char *processedMarkPrefix = "cartofolio";
