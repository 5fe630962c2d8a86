#pragma once

#include <QString>

#include <string>

// The absolute native form of path as UTF-8 bytes, the way Exiv2 opens files.
// Empty when no absolute path can be obtained.
std::string qPathToNativeStdString(const QString &path);
