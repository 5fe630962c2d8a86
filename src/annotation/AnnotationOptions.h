#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// What to paint on a photo and where. Corner names are "arriba-izquierda",
// "arriba-derecha", "abajo-izquierda" and "abajo-derecha"; ratios are
// fractions of the image's size.
struct AnnotationOptions
{
    // The text stamp: date (with the time when drawTime), coordinates (as
    // latitude/longitude when drawGeo), orientation and altitude.
    bool drawData = false;
    bool drawTime = false;
    bool drawGeo = false;
    bool drawOrientation = false;
    bool drawAltitude = false;
    bool bgText = false;
    QString dtPosition;
    QString coordsPosition;
    QString orientationPosition;
    QString altitudePosition;
    QColor fontColor;
    double fontSizeRatio = 0.0;
    // Text and compass letters; the system sans-serif when empty.
    QString fontFamily;

    QImage logo;
    double logoRatio = 0.0;
    QString logoPosition;
    // The logo already scaled for the image being stamped (a batch scales it
    // once for each photo size); scaled while painting when null.
    QImage scaledLogo;

    bool addCompass = false;
    double compassRatio = 0.0;
    QString compassPosition;
    int compassStyle = 0;
    QColor compassArrowColor;
    bool rotateCompass = false;
};
