#pragma once

#include <QString>

#include <functional>

// Both may be called from any thread; whoever supplies them makes that safe.
using LogCallback = std::function<void(const QString &line)>;
using ProgressCallback = std::function<void(int done, int total)>;
