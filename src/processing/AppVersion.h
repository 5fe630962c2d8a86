#pragma once

#include <QString>

// The application's version, as the build names it ("0.1.0").
QString cartofolioVersion();
