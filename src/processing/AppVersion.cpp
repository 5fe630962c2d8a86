/*
 * Gives the CARTOFOLIO_VERSION macro, which must be a string literal, as a QString.
 */
#include "processing/AppVersion.h"

QString cartofolioVersion()
{
    return QStringLiteral(CARTOFOLIO_VERSION);
}
