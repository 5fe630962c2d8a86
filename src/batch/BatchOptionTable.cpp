/*
 * Describes the options of cartofolio-batch as rows of one table, and builds the help text from
 * that same table. A row carries the option's names, its help and a function that checks the value
 * and writes it into a BatchCommand. That function returns an empty string on success and a
 * message in Spanish on failure. The factories at the top make the functions for switches,
 * corners, ratios and colours; less regular options have a lambda in their row. Several options
 * write the same fields, so the order in which the functions are applied decides which value
 * stays.
 */
#include "batch/BatchOptionTable.h"

#include "processing/PhotoPositioning.h"
#include "processing/ProfileFile.h"

#include <QColor>
#include <QLocale>
#include <QTimeZone>

namespace {

using Apply = BatchOptionApply;

// Makes the function of a switch that takes no value. The pointer to member picks the field and
// the value is fixed when the row is built, so a pair such as --hora and --sin-hora shares one
// field with opposite values, and whichever is applied last wins. It reaches only bool members of
// ProcessingOptions; switches kept in BatchCommand itself need their own lambda.
Apply setFlag(bool ProcessingOptions::*field, bool value)
{
    // The text argument is ignored, and the empty string returned means success, so a switch made
    // here cannot fail.
    return [field, value](BatchCommand &command, const QString &) {
        command.options.*field = value;
        return QString();
    };
}

// Makes the function of an option that places something in a corner of the photo. The name is
// stored as text, so it has to be one of stampCornerNames() before it reaches the options.
Apply setCorner(QString ProcessingOptions::*field)
{
    return [field](BatchCommand &command, const QString &value) {
        // The comparison is exact, including case and surrounding blanks. On an unknown name the
        // field keeps what it held. Both texts go to a single arg() call, which fills the two
        // places in one pass, so a "%2" typed by the user is shown as it is and not replaced by
        // the list.
        if (!stampCornerNames().contains(value))
            return QStringLiteral("esquina desconocida %1 (valores: %2)")
                .arg(quotedValue(value), stampCornerNames().join(QStringLiteral(", ")));
        command.options.*field = value;
        return QString();
    };
}

// Reads a decimal number written with a point or a comma: "0,03" becomes "0.03" and gives 0.03.
// Because each comma turns into a point, a thousands separator is not understood: "1,234.5"
// becomes "1.234.5" and is refused. When it returns false, value is not to be used.
bool parseNumber(const QString &text, double &value)
{
    bool ok = false;
    QString normal = text.trimmed();
    normal.replace(QLatin1Char(','), QLatin1Char('.'));
    // The C locale keeps the result independent of the language of the machine, so the same
    // command line means the same on each one.
    value = QLocale::c().toDouble(normal, &ok);
    return ok;
}

// Makes the function of an option that gives a size as a fraction of the photo. The range is
// captured by reference, not copied, so it must live as long as the returned function: pass a
// lasting constant, not a temporary.
Apply setRatio(double ProcessingOptions::*field, const RatioRange &range)
{
    return [field, &range](BatchCommand &command, const QString &value) {
        double number = 0.0;
        if (!parseNumber(value, number))
            return QStringLiteral("no es un número: %1").arg(quotedValue(value));
        // A number below or above the range is refused with a message rather than quietly
        // adjusted. Both limits are accepted: with a range of 0.01 to 0.3, 0.3 passes and 0.31
        // does not. The message takes its limits from the range itself, while the help texts of
        // the rows have them typed by hand, so a change of range needs both looked at.
        if (number < range.minimum || number > range.maximum)
            return QStringLiteral("%1 está fuera del rango %2 a %3")
                .arg(value)
                .arg(range.minimum)
                .arg(range.maximum);
        command.options.*field = boundedRatio(number, range);
        return QString();
    };
}

// Makes the function of an option that gives a colour, as a name known to Qt or in a # form.
Apply setColour(QColor ProcessingOptions::*field)
{
    return [field](BatchCommand &command, const QString &value) {
        // Checked before the conversion because QColor reports no error for a bad name: it just
        // builds an invalid colour, which would then replace the good one in the options.
        if (!QColor::isValidColorName(value))
            return QStringLiteral("color desconocido %1 (por ejemplo #FFFFFF o white)")
                .arg(quotedValue(value));
        command.options.*field = QColor(value);
        return QString();
    };
}

// Reads a whole number and checks that it lies between minimum and maximum, both included. value
// is overwritten even when the result is false: with 0 if the text is no integer, or with the
// number itself if it is out of range. Callers therefore read into a local variable and copy it to
// the command only after a true result.
bool parseWhole(const QString &text, int minimum, int maximum, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok && value >= minimum && value <= maximum;
}

} // namespace

// Puts the user's text between angle quotes for an error message, so that an empty value or stray
// blanks at its ends can be seen. It lies outside the unnamed namespace and so can be used from
// other source files too.
QString quotedValue(const QString &text)
{
    return QStringLiteral("«") + text + QStringLiteral("»");
}

// Builds the whole table anew on each call. The rows of --fuente and --logo keep a reference to
// origins, so it must outlive the returned list and its copies for as long as their functions may
// be called. The order of the rows is the order of the help.
QList<BatchOptionSpec> batchOptionSpecs(BatchOptionOrigins &origins)
{
    using O = ProcessingOptions;
    // Placeholders shared by several rows. The help explains ESQUINA only once, in the heading of
    // the text section, where the corner names are typed by hand; the check itself uses
    // stampCornerNames().
    const QString corner = QStringLiteral("ESQUINA");
    const QString ratio = QStringLiteral("RATIO");
    const QString colour = QStringLiteral("COLOR");
    // The parts of a row are, in order, long name, short name, name of the value, help, function
    // and section. An empty value name marks a switch. A section is given only on the first row of
    // its group, so a row put before that one falls under the previous heading. The function of
    // --perfil does nothing, since the profile is the starting point for the other options and not
    // a step among them. Defaults quoted in the help are plain text and do not follow a change in
    // the options' structures.
    QList<BatchOptionSpec> specs{
        {QStringLiteral("--carpeta"),
         {},
         QStringLiteral("CARPETA"),
         QStringLiteral("Carpeta de fotos (obligatoria)."),
         [](BatchCommand &c, const QString &v) {
             // Stored without any check. A row's function sees one value at a time, so it cannot
             // tell whether a required option is absent.
             c.folder = v;
             return QString();
         },
         QStringLiteral("Archivos de entrada")},
        {QStringLiteral("--subcarpetas"),
         {},
         {},
         QStringLiteral("Incluir subdirectorios."),
         setFlag(&O::includeSubdirs, true),
         {}},
        {QStringLiteral("--reprocesar"),
         {},
         {},
         QStringLiteral("Procesar de nuevo fotos ya procesadas (por defecto se omiten)."),
         setFlag(&O::reprocessProcessed, true),
         {}},
        {QStringLiteral("--perfil"),
         {},
         QStringLiteral("ARCHIVO"),
         QStringLiteral("Carga un perfil guardado por la ventana (.json); las opciones dadas lo corrigen."),
         [](BatchCommand &, const QString &) { return QString(); },
         {}},

        {QStringLiteral("--exif"),
         {},
         {},
         QStringLiteral("Coordenadas desde el EXIF de las fotos (por defecto)."),
         [](BatchCommand &c, const QString &) {
             // The source of the positions is held in two flags: useTrack for a track, useExif for
             // the photos' EXIF, and both false for a table. Each of the three source options sets
             // both flags, so the last one given decides. Paths left by an earlier source stay
             // stored.
             c.options.useExif = true;
             c.options.useTrack = false;
             return QString();
         },
         QStringLiteral("Modo de obtención de coordenadas")},
        {QStringLiteral("--tabla"),
         {},
         QStringLiteral("ARCHIVO"),
         QStringLiteral("Coordenadas desde un archivo .csv separado por ';'."),
         [](BatchCommand &c, const QString &v) {
             // Both flags are cleared because a table has no flag of its own.
             c.options.useExif = false;
             c.options.useTrack = false;
             c.options.txtPath = v;
             return QString();
         },
         {}},
        {QStringLiteral("--track"),
         {},
         QStringLiteral("ARCHIVO"),
         QStringLiteral("Coordenadas desde un track GPS (.gpx) según la hora de captura de cada foto; "
                        "repítala para varios archivos."),
         [](BatchCommand &c, const QString &v) {
             // The first --track after another source starts a new list, and further ones add to
             // it. This test must come before useTrack is set below, or the list would never be
             // cleared. "--track a.gpx --track b.gpx" keeps both files; "--track a.gpx --exif
             // --track b.gpx" keeps only b.gpx, because --exif turned useTrack off in between.
             if (!c.options.useTrack)
                 c.options.trackPaths.clear();
             c.options.useExif = false;
             c.options.useTrack = true;
             c.options.trackPaths << v;
             return QString();
         },
         {}},
        {QStringLiteral("--zona-camara"),
         {},
         QStringLiteral("ZONA"),
         QStringLiteral("Zona horaria del reloj de la cámara (Europe/Madrid, UTC-04:00...; por defecto la "
                        "del equipo)."),
         [](BatchCommand &c, const QString &v) {
             // cameraZoneOf() needs somewhere to put the zone, but only its verdict matters here.
             // The options keep the trimmed text, not the QTimeZone.
             QTimeZone zone;
             if (!cameraZoneOf(v, zone))
                 return QStringLiteral("zona horaria desconocida %1").arg(quotedValue(v));
             c.options.cameraTimeZone = v.trimmed();
             return QString();
         },
         {}},
        {QStringLiteral("--desfase"),
         {},
         QStringLiteral("SEGUNDOS"),
         QStringLiteral("Segundos que se suman a la hora de la cámara: positivo si atrasa (por defecto 0)."),
         [](BatchCommand &c, const QString &v) {
             bool ok = false;
             const qint64 seconds = v.trimmed().toLongLong(&ok);
             // The sign matters, so negative values are allowed: a camera showing 10:00:00 at
             // 10:02:00 is slow and needs 120, one that is fast needs a negative number. The limit
             // of 100000000 seconds either way is a little over three years, wide enough for a
             // clock set to the wrong year.
             if (!ok || seconds < -100000000 || seconds > 100000000)
                 return QStringLiteral("no es un número entero de segundos: %1").arg(quotedValue(v));
             c.options.clockOffsetSeconds = seconds;
             return QString();
         },
         {}},
        {QStringLiteral("--hueco-maximo"),
         {},
         QStringLiteral("SEGUNDOS"),
         QStringLiteral("Separación máxima entre dos puntos del track para situar una foto entre ellos "
                        "(por defecto 60)."),
         [](BatchCommand &c, const QString &v) {
             int seconds = 0;
             // From one second to 86400, a whole day. Zero is refused.
             if (!parseWhole(v, 1, 86400, seconds))
                 return QStringLiteral("debe ser un número entero de 1 a 86400: %1").arg(quotedValue(v));
             c.options.trackMaxGapSeconds = seconds;
             return QString();
         },
         {}},
        {QStringLiteral("--orientacion-track"),
         {},
         {},
         QStringLiteral("Orientación desde el track para las fotos que no traen una."),
         setFlag(&O::orientationFromTrack, true),
         {}},
        {QStringLiteral("--incrustar-tabla"),
         {},
         {},
         QStringLiteral("Incrustar datos del CSV en el EXIF (por defecto)."),
         setFlag(&O::embedTxtInExif, true),
         {}},
        {QStringLiteral("--no-incrustar-tabla"),
         {},
         {},
         QStringLiteral("No incrustarlos."),
         setFlag(&O::embedTxtInExif, false),
         {}},
        {QStringLiteral("--modelo-elevacion"),
         {},
         QStringLiteral("ARCHIVO"),
         QStringLiteral("Altitud desde este modelo de elevación local (DEM: GeoTIFF, .hgt, ASCII grid, "
                        "VRT...) cuando la foto no la tiene; sin red."),
         [](BatchCommand &c, const QString &v) {
             // Naming a model also turns its use on. --sin-modelo-elevacion only clears the flag
             // and leaves the path, so code that uses the model has to look at the flag and not at
             // whether a path is present.
             c.options.altitudeFromTerrainModel = true;
             c.options.terrainModelPath = v;
             return QString();
         },
         {}},
        {QStringLiteral("--sin-modelo-elevacion"),
         {},
         {},
         QStringLiteral("Sin altitud desde el modelo local (también la de un perfil; por defecto)."),
         setFlag(&O::altitudeFromTerrainModel, false),
         {}},

        {QStringLiteral("--renombrar"),
         {},
         {},
         QStringLiteral("Renombrar fotos con coordenadas UTM (por defecto)."),
         setFlag(&O::renamePhotos, true),
         QStringLiteral("Opciones de renombrado")},
        {QStringLiteral("--no-renombrar"),
         {},
         {},
         QStringLiteral("Mantener los nombres."),
         setFlag(&O::renamePhotos, false),
         {}},
        {QStringLiteral("--prefijo"),
         {},
         QStringLiteral("TEXTO"),
         QStringLiteral("Agregar prefijo al nombre."),
         [](BatchCommand &c, const QString &v) {
             // The prefix becomes part of a file name, where '/' would separate folders and point
             // the photo to another place.
             if (v.contains(QLatin1Char('/')))
                 return QStringLiteral("el prefijo no puede contener '/'");
             // The flag is separate from the text: an empty prefix still sets usePrefix, and
             // --sin-prefijo clears the flag but keeps the text.
             c.options.usePrefix = true;
             c.options.prefix = v;
             return QString();
         },
         {}},
        {QStringLiteral("--sin-prefijo"),
         {},
         {},
         QStringLiteral("Sin prefijo (por defecto)."),
         setFlag(&O::usePrefix, false),
         {}},

        {QStringLiteral("--salida"),
         {},
         QStringLiteral("CARPETA"),
         QStringLiteral("Guardar fotos modificadas en una carpeta separada (que exista)."),
         [](BatchCommand &c, const QString &v) {
             // Sets the flag together with the folder; --en-el-sitio clears only the flag. Whether
             // the folder exists is not looked at here.
             c.options.useOutputDir = true;
             c.options.outputDir = v;
             return QString();
         },
         QStringLiteral("Opciones de salida")},
        {QStringLiteral("--en-el-sitio"),
         {},
         {},
         QStringLiteral("Modificar las fotos en su carpeta (por defecto)."),
         setFlag(&O::useOutputDir, false),
         {}},
        {QStringLiteral("--respaldo"),
         {},
         {},
         QStringLiteral("Copia de seguridad de las fotos originales en Backup/ (por defecto; se ignora con "
                        "--salida)."),
         setFlag(&O::makeBackup, true),
         {}},
        {QStringLiteral("--sin-respaldo"),
         {},
         {},
         QStringLiteral("Sin copia de seguridad."),
         setFlag(&O::makeBackup, false),
         {}},
        {QStringLiteral("--calidad"),
         {},
         QStringLiteral("N"),
         QStringLiteral("Calidad JPEG, de 1 a 100 (90)."),
         [](BatchCommand &c, const QString &v) {
             int quality = 0;
             if (!parseWhole(v, 1, 100, quality))
                 return QStringLiteral("la calidad es un número entero de 1 a 100, no %1")
                     .arg(quotedValue(v));
             c.options.jpegQuality = quality;
             // Records that the quality was asked for. Without it, "--calidad 90" could not be
             // told from a command that leaves the quality at a default of 90, yet by the help
             // only the first recompresses the photos.
             c.options.jpegQualityChosen = true;
             return QString();
         },
         {}},
        {QStringLiteral("--recomprimir"),
         {},
         {},
         QStringLiteral("Recomprimir cada foto entera. Por defecto un JPEG conserva su calidad original: "
                        "solo se rehacen los bloques bajo los sellos (--calidad también recomprime)."),
         setFlag(&O::keepJpegQuality, false),
         {}},

        {QStringLiteral("--datos"),
         {},
         {},
         QStringLiteral("Dibujar datos (coordenadas, fecha) en las fotos (por defecto)."),
         setFlag(&O::drawData, true),
         QStringLiteral("Texto (ESQUINA: arriba-izquierda, arriba-derecha, "
                        "abajo-izquierda, abajo-derecha)")},
        {QStringLiteral("--sin-datos"),
         {},
         {},
         QStringLiteral("Ningún texto."),
         setFlag(&O::drawData, false),
         {}},
        {QStringLiteral("--esquina-fecha"),
         {},
         corner,
         QStringLiteral("Posición Fecha/Hora (abajo-derecha)."),
         setCorner(&O::dtPosition),
         {}},
        {QStringLiteral("--hora"),
         {},
         {},
         QStringLiteral("Incluir hora además de la fecha (por defecto)."),
         setFlag(&O::drawTime, true),
         {}},
        {QStringLiteral("--sin-hora"),
         {},
         {},
         QStringLiteral("Solo la fecha."),
         setFlag(&O::drawTime, false),
         {}},
        {QStringLiteral("--esquina-coordenadas"),
         {},
         corner,
         QStringLiteral("Posición Coordenadas (abajo-derecha)."),
         setCorner(&O::coordsPosition),
         {}},
        {QStringLiteral("--geograficas"),
         {},
         {},
         QStringLiteral("Dibujar coordenadas geográficas (Lat/Lon DMS)."),
         setFlag(&O::drawGeo, true),
         {}},
        {QStringLiteral("--sin-geograficas"),
         {},
         {},
         QStringLiteral("Sin ellas (por defecto)."),
         setFlag(&O::drawGeo, false),
         {}},
        {QStringLiteral("--orientacion"),
         {},
         {},
         QStringLiteral("Dibujar orientación, ej. 090° E (por defecto)."),
         setFlag(&O::drawOrientation, true),
         {}},
        {QStringLiteral("--sin-orientacion"),
         {},
         {},
         QStringLiteral("Sin orientación."),
         setFlag(&O::drawOrientation, false),
         {}},
        {QStringLiteral("--esquina-orientacion"),
         {},
         corner,
         QStringLiteral("Posición Orientación (abajo-derecha)."),
         setCorner(&O::orientationPosition),
         {}},
        {QStringLiteral("--altitud"),
         {},
         {},
         QStringLiteral("Dibujar altitud, ej. Alt: 123 m (por defecto)."),
         setFlag(&O::drawAltitude, true),
         {}},
        {QStringLiteral("--sin-altitud"),
         {},
         {},
         QStringLiteral("Sin altitud."),
         setFlag(&O::drawAltitude, false),
         {}},
        {QStringLiteral("--esquina-altitud"),
         {},
         corner,
         QStringLiteral("Posición Altitud (abajo-derecha)."),
         setCorner(&O::altitudePosition),
         {}},
        {QStringLiteral("--fondo"),
         {},
         {},
         QStringLiteral("Agregar fondo al texto (por defecto)."),
         setFlag(&O::bgText, true),
         {}},
        {QStringLiteral("--sin-fondo"),
         {},
         {},
         QStringLiteral("Texto sin fondo."),
         setFlag(&O::bgText, false),
         {}},
        {QStringLiteral("--fuente"),
         {},
         QStringLiteral("ARCHIVO"),
         QStringLiteral("Fuente .ttf/.otf (notosans.ttf junto al programa)."),
         [&origins](BatchCommand &c, const QString &v) {
             c.options.fontPath = v;
             // Notes which option the path came from, since the path alone does not show whether
             // it was given here or came from somewhere else, and an error about the file has to
             // name its source.
             origins.font = QStringLiteral("--fuente");
             origins.fontChosen = true;
             return QString();
         },
         {}},
        {QStringLiteral("--ratio-fuente"),
         {},
         ratio,
         QStringLiteral("Tamaño de fuente respecto de la foto, de 0.001 a 0.2 (0.03)."),
         setRatio(&O::fontSizeRatio, fontSizeRatioRange),
         {}},
        {QStringLiteral("--color-fuente"),
         {},
         colour,
         QStringLiteral("Color de fuente (#FFFFFF)."),
         setColour(&O::fontColor),
         {}},

        {QStringLiteral("--logo"),
         {},
         QStringLiteral("ARCHIVO"),
         QStringLiteral("Incrustar este logo en las fotos."),
         [&origins](BatchCommand &c, const QString &v) {
             c.options.logoPath = v;
             origins.logo = QStringLiteral("--logo");
             return QString();
         },
         QStringLiteral("Logo")},
        {QStringLiteral("--sin-logo"),
         {},
         {},
         QStringLiteral("Sin logo (también el de un perfil)."),
         [](BatchCommand &c, const QString &) {
             // No logo is expressed by an empty path; there is no flag for it. origins.logo keeps
             // its text, so it has a meaning only while logoPath is not empty.
             c.options.logoPath.clear();
             return QString();
         },
         {}},
        {QStringLiteral("--esquina-logo"),
         {},
         corner,
         QStringLiteral("Posición del logo (arriba-izquierda)."),
         setCorner(&O::logoPosition),
         {}},
        {QStringLiteral("--ratio-logo"),
         {},
         ratio,
         QStringLiteral("Tamaño del logo, de 0.01 a 0.3 (0.2)."),
         setRatio(&O::logoRatio, logoRatioRange),
         {}},

        {QStringLiteral("--rosa"),
         {},
         {},
         QStringLiteral("Dibujar rosa de los vientos si hay orientación (por defecto)."),
         setFlag(&O::addCompass, true),
         QStringLiteral("Rosa de vientos")},
        {QStringLiteral("--sin-rosa"),
         {},
         {},
         QStringLiteral("Sin rosa."),
         setFlag(&O::addCompass, false),
         {}},
        {QStringLiteral("--estilo-rosa"),
         {},
         QStringLiteral("ESTILO"),
         QStringLiteral("puntos, graduado, clasico (por defecto) o numerado."),
         [](BatchCommand &c, const QString &v) {
             // The position in this list is the number stored in compassStyle: puntos is 0,
             // graduado 1, clasico 2 and numerado 3. Reordering the names or inserting one in the
             // middle would change the style that existing names select.
             const QStringList styles{QStringLiteral("puntos"), QStringLiteral("graduado"),
                                      QStringLiteral("clasico"), QStringLiteral("numerado")};
             // Case and the accent are ignored: "Clásico" becomes "clásico", then "clasico", and
             // gives 2. The message below still quotes the text as it was typed.
             QString key = v.toLower();
             key.replace(QStringLiteral("á"), QStringLiteral("a"));
             const int style = int(styles.indexOf(key));
             if (style < 0)
                 return QStringLiteral("estilo desconocido %1 (valores: %2)")
                     .arg(quotedValue(v), styles.join(QStringLiteral(", ")));
             c.options.compassStyle = style;
             return QString();
         },
         {}},
        {QStringLiteral("--esquina-rosa"),
         {},
         corner,
         QStringLiteral("Posición de la rosa (abajo-izquierda)."),
         setCorner(&O::compassPosition),
         {}},
        {QStringLiteral("--ratio-rosa"),
         {},
         ratio,
         QStringLiteral("Tamaño de la rosa, de 0.05 a 0.5 (0.18)."),
         setRatio(&O::compassRatio, compassRatioRange),
         {}},
        {QStringLiteral("--color-flecha"),
         {},
         colour,
         QStringLiteral("Color de la flecha (#ff0000)."),
         setColour(&O::compassArrowColor),
         {}},
        {QStringLiteral("--rotar-rosa"),
         {},
         {},
         QStringLiteral("Rotar la rosa (la flecha siempre apunta arriba)."),
         setFlag(&O::rotateCompass, true),
         {}},
        {QStringLiteral("--no-rotar-rosa"),
         {},
         {},
         QStringLiteral("Rosa sin rotar (por defecto)."),
         setFlag(&O::rotateCompass, false),
         {}},

        {QStringLiteral("--simular"),
         QStringLiteral("-n"),
         {},
         QStringLiteral("Muestra qué se haría con cada foto, sin escribir nada."),
         [](BatchCommand &c, const QString &) {
             // Written out as a lambda because the field belongs to BatchCommand, which setFlag()
             // cannot reach. The same goes for the other switches from here on.
             c.dryRun = true;
             return QString();
         },
         QStringLiteral("Ejecución")},
        {QStringLiteral("--hilos"),
         QStringLiteral("-j"),
         QStringLiteral("N"),
         QStringLiteral("Fotos en curso a la vez (los núcleos disponibles)."),
         [](BatchCommand &c, const QString &v) {
             int threads = 0;
             // Zero is refused although it is a valid value of the field: "every core" is asked
             // for by leaving the option out.
             if (!parseWhole(v, 1, 1024, threads))
                 return QStringLiteral("se espera un número entero de 1 a 1024, no %1").arg(quotedValue(v));
             c.threads = threads;
             return QString();
         },
         {}},
        {QStringLiteral("--memoria"),
         {},
         QStringLiteral("MB"),
         QStringLiteral(
             "Memoria que pueden ocupar a la vez las fotos en curso, en MB (un cuarto de la memoria "
             "física); las demás esperan."),
         [](BatchCommand &c, const QString &v) {
             int megabytes = 0;
             // The upper limit, 1 << 30, is 1073741824 and still fits in an int. The budget stays
             // in MB; turning it into bytes needs a 64-bit type, as 2048 MB already exceeds an
             // int.
             if (!parseWhole(v, 16, 1 << 30, megabytes))
                 return QStringLiteral("se espera un número entero de MB, de 16 en adelante, no %1")
                     .arg(quotedValue(v));
             c.options.memoryBudgetMb = megabytes;
             return QString();
         },
         {}},
        {QStringLiteral("--parte"),
         {},
         QStringLiteral("K/N"),
         QStringLiteral("Procesa solo la parte K de N partes disjuntas (para varias máquinas a la vez)."),
         [](BatchCommand &c, const QString &v) {
             const QStringList pieces = v.split(QLatin1Char('/'));
             int part = 0;
             int parts = 0;
             // The order of the tests matters. The count of pieces comes first, so that pieces[1]
             // exists; then N is read, because it is the upper limit for K. "2/4" gives parts 4
             // and then part 2; "5/4" and "0/4" fail on K, and "3" fails for having a single
             // piece.
             if (pieces.size() != 2 || !parseWhole(pieces[1], 1, 1000000, parts) ||
                 !parseWhole(pieces[0], 1, parts, part))
                 return QStringLiteral("se espera K/N con 1 ≤ K ≤ N, no %1").arg(quotedValue(v));
             // The pair is kept both in the command and in its processing options. The two copies
             // must stay equal, so whatever changes one has to change the other.
             c.part = c.options.part = part;
             c.parts = c.options.parts = parts;
             return QString();
         },
         {}},
        {QStringLiteral("--deshacer"),
         {},
         QStringLiteral("DIARIO"),
         QStringLiteral("Deshace el proceso de ese diario (.cartofolio/lote-*.jsonl), como la ventana; con "
                        "--simular solo muestra qué se haría."),
         [](BatchCommand &c, const QString &v) {
             // Only the path is kept; the journal is not opened here. --simular sets its own
             // field, so the two can be given in either order.
             c.undoJournal = v;
             return QString();
         },
         {}},
        {QStringLiteral("--silencioso"),
         {},
         {},
         QStringLiteral("Solo errores y el resumen."),
         [](BatchCommand &c, const QString &) {
             c.quiet = true;
             return QString();
         },
         {}},
        {QStringLiteral("--json"),
         {},
         {},
         QStringLiteral("El resumen como un objeto JSON en la salida estándar."),
         [](BatchCommand &c, const QString &) {
             c.json = true;
             return QString();
         },
         {}},
        {QStringLiteral("--registro"),
         {},
         QStringLiteral("ARCHIVO"),
         QStringLiteral("Escribe el registro completo del proceso, como en la ventana."),
         [](BatchCommand &c, const QString &v) {
             // The file is neither opened nor created at this point, so a later error in the
             // arguments leaves no empty log behind.
             c.logPath = v;
             return QString();
         },
         {}},
        {QStringLiteral("--help"),
         QStringLiteral("-h"),
         {},
         QStringLiteral("Muestra esta ayuda."),
         [](BatchCommand &c, const QString &) {
             // Only notes what is wanted; nothing is printed here. --version writes the same
             // field, so of the two the one applied last stays.
             c.action = BatchCommand::Action::Help;
             return QString();
         },
         {}},
        {QStringLiteral("--version"),
         QStringLiteral("-V"),
         {},
         QStringLiteral("Muestra la versión."),
         [](BatchCommand &c, const QString &) {
             c.action = BatchCommand::Action::Version;
             return QString();
         },
         {}},
        {QStringLiteral("--exportar"),
         {},
         QStringLiteral("ARCHIVO"),
         QStringLiteral(
             "Al final, exporta el registro de fotos (posición y dirección de cada foto terminada) "
             "para un SIG; el formato según la extensión: .gpkg (por defecto), .geojson, .kml, .shp "
             "o .csv (tabla de coordenadas)."),
         [](BatchCommand &c, const QString &v) {
             // The extension is not examined here, which lets --formato come before or after this
             // option with the same effect.
             c.exportPath = v;
             return QString();
         },
         QStringLiteral("Registro de fotos para un SIG")},
        {QStringLiteral("--formato"),
         {},
         QStringLiteral("FORMATO"),
         QStringLiteral(
             "El formato de --exportar, sea cual sea la extensión: gpkg, geojson, kml, shp o csv."),
         [](BatchCommand &c, const QString &v) {
             // The format is written straight into the command by photoLogFormatNamed(), with no
             // local copy in between, so after an error exportFormat should not be relied on.
             if (!photoLogFormatNamed(v, c.exportFormat))
                 return QStringLiteral("formato desconocido %1 (valores: gpkg, geojson, kml, shp, csv)")
                     .arg(quotedValue(v));
             // Set only once the name is accepted. It is needed because exportFormat has a
             // default: GeoPackage alone would not tell whether it was asked for or the extension
             // should decide.
             c.exportFormatGiven = true;
             return QString();
         },
         {}},
        {QStringLiteral("--sobrescribir"),
         {},
         {},
         QStringLiteral("--exportar y --anexo reemplazan el archivo si ya existe."),
         [](BatchCommand &c, const QString &) {
             // One flag serves both outputs: there is no way to replace the export and yet keep an
             // existing annex in the same run.
             c.replaceExport = true;
             return QString();
         },
         {}},
        {QStringLiteral("--solo-exportar"),
         {},
         {},
         QStringLiteral("No procesa las fotos: exporta las posiciones que ya tiene su EXIF (o hace el anexo "
                        "con ellas)."),
         [](BatchCommand &c, const QString &) {
             // Does not check that --exportar or --anexo was given as well, since that depends on
             // options that may still follow.
             c.exportOnly = true;
             return QString();
         },
         {}},
        {QStringLiteral("--anexo"),
         {},
         QStringLiteral("ARCHIVO"),
         QStringLiteral(
             "Al final, crea el anexo fotográfico en PDF: portada, mapa y cada foto terminada con su "
             "pie (número, nombre, fecha, UTM, altitud, dirección y nota); con --solo-exportar, de "
             "las fotos de la carpeta tal como están."),
         [](BatchCommand &c, const QString &v) {
             c.annexPath = v;
             return QString();
         },
         QStringLiteral("Anexo fotográfico en PDF")},
        {QStringLiteral("--titulo"),
         {},
         QStringLiteral("TEXTO"),
         QStringLiteral("Título del anexo (\"Anexo fotográfico\")."),
         [](BatchCommand &c, const QString &v) {
             // The texts of the annex are stored just as typed, untrimmed, and an empty one is
             // accepted.
             c.annex.title = v;
             return QString();
         },
         {}},
        {QStringLiteral("--proyecto"),
         {},
         QStringLiteral("TEXTO"),
         QStringLiteral("Proyecto, en la portada y en cada página."),
         [](BatchCommand &c, const QString &v) {
             c.annex.project = v;
             return QString();
         },
         {}},
        {QStringLiteral("--autor"),
         {},
         QStringLiteral("TEXTO"),
         QStringLiteral("Autor, en la portada."),
         [](BatchCommand &c, const QString &v) {
             c.annex.author = v;
             return QString();
         },
         {}},
        {QStringLiteral("--fotos-por-pagina"),
         {},
         QStringLiteral("N"),
         QStringLiteral("Fotos en cada página: 1, 2 (por defecto), 4 o 6."),
         [](BatchCommand &c, const QString &v) {
             int n = 0;
             // The first test only makes sure of a whole number from 1 to 6. Values within those
             // limits that are no page layout, such as 3 and 5, are left for
             // isAnnexPhotosPerPage() to refuse.
             if (!parseWhole(v, 1, 6, n) || !isAnnexPhotosPerPage(n))
                 return QStringLiteral("se espera 1, 2, 4 o 6, no %1").arg(quotedValue(v));
             c.annex.photosPerPage = n;
             return QString();
         },
         {}},
        {QStringLiteral("--papel"),
         {},
         QStringLiteral("PAPEL"),
         QStringLiteral("a4 (por defecto) o carta."),
         [](BatchCommand &c, const QString &v) {
             // Case is ignored, so "A4" and "a4" are the same. On any other text the paper keeps
             // its earlier value.
             if (v.compare(QLatin1String("a4"), Qt::CaseInsensitive) == 0)
                 c.annex.paper = AnnexPaper::A4;
             else if (v.compare(QLatin1String("carta"), Qt::CaseInsensitive) == 0)
                 c.annex.paper = AnnexPaper::Letter;
             else
                 return QStringLiteral("se espera a4 o carta, no %1").arg(quotedValue(v));
             return QString();
         },
         {}},
        {QStringLiteral("--apaisado"),
         {},
         {},
         QStringLiteral("Páginas apaisadas (horizontales)."),
         [](BatchCommand &c, const QString &) {
             c.annex.landscape = true;
             return QString();
         },
         {}},
        {QStringLiteral("--ppp"),
         {},
         QStringLiteral("PPP"),
         QStringLiteral("Resolución de las fotos del anexo: 150 (por defecto, pantalla) o 300 (imprenta)."),
         [](BatchCommand &c, const QString &v) {
             int dpi = 0;
             // The limits of parseWhole() are merely loose bounds here; the comparison after it
             // lets only 150 and 300 through.
             if (!parseWhole(v, 1, 1000, dpi) || (dpi != 150 && dpi != 300))
                 return QStringLiteral("se espera 150 o 300, no %1").arg(quotedValue(v));
             c.annex.dpi = dpi;
             return QString();
         },
         {}},
        {QStringLiteral("--latlon"),
         {},
         {},
         QStringLiteral("El pie de cada foto da también la latitud y la longitud."),
         [](BatchCommand &c, const QString &) {
             c.annex.showLatLon = true;
             return QString();
         },
         {}},
        {QStringLiteral("--orden"),
         {},
         QStringLiteral("ORDEN"),
         QStringLiteral("Orden de las fotos del anexo: fecha (de captura, por defecto) o nombre."),
         [](BatchCommand &c, const QString &v) {
             // Unlike --papel, this comparison is exact: "Fecha" gives the error message.
             if (v == QLatin1String("fecha"))
                 c.annex.order = AnnexOrder::CaptureDate;
             else if (v == QLatin1String("nombre"))
                 c.annex.order = AnnexOrder::Name;
             else
                 return QStringLiteral("se espera fecha o nombre, no %1").arg(quotedValue(v));
             return QString();
         },
         {}},
        {QStringLiteral("--mapa-base"),
         {},
         QStringLiteral("MAPA"),
         QStringLiteral("Mapa base del mapa de situación: ninguno (por defecto, la cuadrícula UTM), osm "
                        "(OpenStreetMap, en línea), una dirección de teselas XYZ "
                        "(https://…/{z}/{x}/{y}.png) o un ráster local (GeoTIFF, MBTiles, GeoPackage)."),
         [](BatchCommand &c, const QString &v) {
             QString problem;
             // The choice is stored before the problem is known, so the command's basemap may
             // change even when an error is returned. problem starts out empty, which is the sign
             // of success, and whatever is put in it goes back unchanged as the message of this
             // option.
             c.annex.basemap = basemapChoiceFromText(v, &problem);
             return problem;
         },
         {}},
    };
    return specs;
}

// Puts together the usage, one line for each row of the table under its section heading, the
// examples and the exit states. An option added to the table appears here by itself; the fixed
// texts at both ends have to be kept up by hand.
QString batchCommandHelp()
{
    // Needed only to build the table. The functions that refer to it are not called here, so it
    // stays as it was made.
    BatchOptionOrigins origins;
    QString text = QStringLiteral(
        "Uso: cartofolio-batch --carpeta CARPETA [opciones]\n"
        "     cartofolio-batch --deshacer DIARIO [--simular]\n"
        "     cartofolio-batch --carpeta CARPETA --solo-exportar --exportar ARCHIVO\n"
        "     cartofolio-batch --carpeta CARPETA --solo-exportar --anexo ARCHIVO.pdf\n"
        "Renombra cada foto de la carpeta según su posición UTM, estampa en ella fecha, coordenadas,\n"
        "orientación, altitud, logo y rosa de vientos, y escribe la posición en su EXIF, como la ventana\n"
        "de Cartofolio. Sin opciones, con los valores de una ventana recién abierta.\n");
    for (const BatchOptionSpec &spec : batchOptionSpecs(origins)) {
        if (!spec.section.isEmpty())
            text += QStringLiteral("\n") + spec.section + QStringLiteral(":\n");
        // A row without a short name gets four blanks, the width of "-n, ", so that the long names
        // line up.
        QString left =
            QStringLiteral("  ") +
            (spec.shortName.isEmpty() ? QStringLiteral("    ") : spec.shortName + QStringLiteral(", ")) +
            spec.name;
        if (!spec.valueName.isEmpty())
            left += QLatin1Char(' ') + spec.valueName;
        // leftJustified() fills up to 34 characters but does not cut. "--simular" with its short
        // name takes 15 and is padded, while "--esquina-coordenadas ESQUINA" takes 35 and pushes
        // its help one column to the right. The extra blank keeps the two apart even then.
        text += left.leftJustified(34) + QLatin1Char(' ') + spec.help + QLatin1Char('\n');
    }
    // The exit states are plain text here, not taken from any constant. Scripts may depend on
    // these numbers, so a change in what the program returns must be made here as well.
    text += QStringLiteral(
        "\nEjemplos:\n"
        "  cartofolio-batch --carpeta fotos                        posiciones del EXIF de cada foto\n"
        "  cartofolio-batch --carpeta fotos --tabla puntos.csv     posiciones de una tabla\n"
        "  cartofolio-batch --carpeta fotos --track ruta.gpx --zona-camara Europe/Madrid\n"
        "                                                          posiciones de un track por la hora\n"
        "  cartofolio-batch --carpeta fotos --salida procesadas    las fotos originales no se tocan\n"
        "  cartofolio-batch --carpeta fotos --simular              qué se haría, sin escribir nada\n"
        "  cartofolio-batch --carpeta /compartida/fotos --parte 2/4 --json\n"
        "                                                          la parte 2 de 4 (una por máquina)\n"
        "  cartofolio-batch --deshacer fotos/.cartofolio/lote-20261214-101500.jsonl\n"
        "                                                          deshace ese proceso\n"
        "  cartofolio-batch --carpeta fotos --anexo anexo.pdf --proyecto \"Línea base\" --fotos-por-pagina "
        "4\n"
        "                                                          procesa y hace el anexo fotográfico\n"
        "\nEstado de salida:\n"
        "  0    cada foto terminó como estaba previsto: procesada, ya procesada u omitida\n"
        "  3    fotos sin tocar por no tener posición (o estar fuera del rango UTM), por no ser\n"
        "       imágenes o por tener un nombre ilegible; las demás, como con 0\n"
        "  1    algo falló: una foto no se pudo escribir o no se pudo exportar el registro de fotos\n"
        "       o crear el anexo; con --deshacer, alguna foto se dejó como estaba\n"
        "  2    las opciones no son válidas (no se toca nada)\n"
        "  130  se interrumpió (Ctrl-C, SIGTERM): no se empiezan más fotos y las que están en curso\n"
        "       terminan\n");
    return text;
}
