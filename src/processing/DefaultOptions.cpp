#include "processing/DefaultOptions.h"

#include "processing/DataFiles.h"

ProcessingOptions defaultProcessingOptions()
{
    ProcessingOptions o;
    o.fontPath = findDataFile(QStringLiteral("notosans.ttf"));
    o.fontSizeRatio = 0.03;
    o.useExif = true;
    o.fontColor = QColor(QStringLiteral("#FFFFFF"));
    o.logoRatio = 0.2;
    o.logoPosition = QStringLiteral("arriba-izquierda");
    o.dtPosition = QStringLiteral("abajo-derecha");
    o.coordsPosition = QStringLiteral("abajo-derecha");
    o.orientationPosition = QStringLiteral("abajo-derecha");
    o.compassRatio = 0.18;
    o.renamePhotos = true;
    o.usePrefix = false;
    o.prefix = QStringLiteral("XXX_XXX_SA_");
    o.includeSubdirs = false;
    o.addCompass = true;
    o.drawOrientation = true;
    o.drawTime = true;
    o.drawData = true;
    o.drawGeo = false;
    o.bgText = true;
    o.embedTxtInExif = true;
    o.compassPosition = QStringLiteral("abajo-izquierda");
    o.makeBackup = true;
    o.rotateCompass = false;
    o.compassStyle = 2;
    o.compassArrowColor = QColor(Qt::red);
    o.jpegQuality = 90;
    o.useOutputDir = false;
    o.drawAltitude = true;
    o.altitudePosition = QStringLiteral("abajo-derecha");
    return o;
}
