#pragma once

#include "map/StillBasemap.h"

#include <QString>

// How photos follow each other in an annex.
enum class AnnexOrder
{
    CaptureDate, // photos without a date after the dated ones, by name
    Name,
};

enum class AnnexPaper
{
    A4,
    Letter,
};

// The choices of one photo annex: what its cover says and how its pages are
// laid out.
struct AnnexOptions
{
    QString title = QStringLiteral("Anexo fotográfico");
    QString project;
    QString author;
    int photosPerPage = 2; // 1, 2, 4 or 6
    AnnexPaper paper = AnnexPaper::A4;
    bool landscape = false;
    int dpi = 150; // of the embedded photos: 150 for the screen, 300 for print
    bool showLatLon = false;
    AnnexOrder order = AnnexOrder::CaptureDate;
    QString fontPath; // empty: the program's own notosans.ttf
    // Under the overview's photos; tiles are fetched only when chosen.
    BasemapChoice basemap;
    QString tileCacheFolder; // empty: the map's own
};

// Whether n is a layout an annex offers.
inline bool isAnnexPhotosPerPage(int n)
{
    return n == 1 || n == 2 || n == 4 || n == 6;
}
