#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// Everything one batch needs to know, copied from the window (or the preview)
// before the batch starts and read-only while it runs.
struct ProcessingOptions
{
    QString logoPath;
    QString fontPath;
    double fontSizeRatio = 0.0;
    bool useExif = false;
    QString txtPath;
    QColor fontColor;
    double logoRatio = 0.0;
    QString logoPosition;
    QString dtPosition;
    QString coordsPosition;
    QString orientationPosition;
    double compassRatio = 0.0;
    bool renamePhotos = false;
    bool usePrefix = false;
    QString prefix;
    bool includeSubdirs = false;
    bool addCompass = false;
    bool drawOrientation = false;
    bool drawTime = false;
    bool drawData = false;
    bool drawGeo = false;
    bool bgText = false;
    bool embedTxtInExif = false;
    QString compassPosition;
    bool makeBackup = false;
    bool rotateCompass = false;
    int compassStyle = 0;
    QColor compassArrowColor;
    int jpegQuality = 90;
    // Set when the quality was asked for (a setting, a flag): the photos are
    // then encoded anew at it.
    bool jpegQualityChosen = false;
    // A JPEG keeps every block the stamps do not touch, bit for bit, unless
    // the quality was chosen; off, every photo is decoded and encoded anew.
    bool keepJpegQuality = true;
    bool useOutputDir = false;
    QString outputDir;
    bool drawAltitude = false;
    QString altitudePosition;

    // Positions from a GPS log: placed by each photo's capture time. Takes
    // the place of the EXIF or table source when set.
    bool useTrack = false;
    QStringList trackPaths;
    QString cameraTimeZone; // IANA id or "UTC-04:00"; empty: the machine's zone
    qint64 clockOffsetSeconds = 0;
    int trackMaxGapSeconds = 60;
    bool orientationFromTrack = false;

    // Altitude from the local terrain model (any raster GDAL reads) for the
    // photos whose EXIF, row or track gives none.
    bool altitudeFromTerrainModel = false;
    QString terrainModelPath;

    // What the photos in flight may hold in memory at once, in MB; 0: a
    // quarter of the machine's physical memory.
    qint64 memoryBudgetMb = 0;

    // Photos that carry the batch's own mark are skipped unless this is set:
    // a second run would stamp them over their first stamp.
    bool reprocessProcessed = false;

    // Part `part` of `parts` run at once over one folder by separate
    // processes; 1 of 1 for a whole batch.
    int part = 1;
    int parts = 1;
};
