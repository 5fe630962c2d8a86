#pragma once

#include "annex/AnnexEntries.h"

#include <QStringList>

// The caption of photo number n, a line each: "Foto n: name", the date and
// time, the UTM zone with easting and northing, the latitude and longitude
// (when asked for), the altitude and direction, and the note when there is
// one. Numbers in the C locale, metres and degrees rounded to whole ones.
QStringList annexCaptionLines(const AnnexEntry &photo, int number, bool showLatLon);

// "01/05/2024 10:30:15"; "sin dato" when unknown.
QString annexDateText(const QDateTime &dateTime);
