/*
 * Turns command-line arguments into a BatchCommand, or into an error text that is empty when the
 * command can run. Arguments are first only matched against the option table and collected; then
 * come help and version, the profile, the options in the order given, the settling of fields that
 * exclude each other, and last the checks. The first problem ends the work and is the only one
 * reported. The check functions follow the same convention: they return the problem, or an empty
 * text.
 */
#include "batch/BatchCommand.h"

#include "annotation/FontRegistry.h"
#include "batch/BatchOptionTable.h"
#include "geo/TerrainModel.h"
#include "processing/DefaultOptions.h"
#include "processing/PhotoPositioning.h"
#include "processing/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

QString optionError(const QString &option, const QString &problem)
{
    return option + QStringLiteral(": ") + problem;
}

bool isReadableFile(const QString &path)
{
    // Opening the file is the test, so permissions count as well as existence; the handle closes
    // on return.
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

// The checks that need the files the options name.
QString checkFiles(const BatchCommand &command, const BatchOptionOrigins &origins)
{
    const ProcessingOptions &o = command.options;
    if (command.folder.isEmpty())
        return QStringLiteral("--carpeta: falta la carpeta de fotos");
    if (!QFileInfo(command.folder).isDir())
        return optionError(QStringLiteral("--carpeta"),
                           QStringLiteral("no es una carpeta: ") + command.folder);
    // A track takes precedence: with one in use, neither the EXIF choice nor the table is looked
    // at. Without a track, the table has to be readable unless positions come from EXIF.
    if (o.useTrack) {
        // Read now, so that a bad track stops the command before any photo.
        TrackPositioning track;
        QString problem;
        // Only the verdict and its text matter here; the track read is dropped at the end of the
        // block.
        if (!prepareTrackPositioning(o, track, problem))
            return optionError(QStringLiteral("--track"), problem);
    } else if (!o.useExif && !isReadableFile(o.txtPath))
        return optionError(QStringLiteral("--tabla"),
                           QStringLiteral("no se puede leer el archivo ") + o.txtPath);
    if (o.altitudeFromTerrainModel) {
        // A profile asks for it but names no model: the model is a setting
        // of the window, not of the profile.
        if (o.terrainModelPath.isEmpty())
            return optionError(
                QStringLiteral("--perfil"),
                QStringLiteral("pide la altitud desde el modelo local: falta --modelo-elevacion "
                               "ARCHIVO"));
        // Opened now, so that a bad model stops the command before any photo.
        QString problem;
        if (!TerrainModel::open(o.terrainModelPath, &problem))
            return optionError(QStringLiteral("--modelo-elevacion"),
                               QStringLiteral("no se puede abrir el modelo de elevación %1: %2")
                                   .arg(o.terrainModelPath, problem));
    }
    // No path means no logo, which is fine. canRead() looks at the content, so a readable file
    // that is no image is refused too. origins.logo names the option to blame, which may be
    // --perfil.
    if (!o.logoPath.isEmpty() && (!isReadableFile(o.logoPath) || !QImageReader(o.logoPath).canRead()))
        return optionError(origins.logo, QStringLiteral("no se puede leer el logo ") + o.logoPath);
    if (origins.fontChosen && !o.fontPath.isEmpty()) {
        // A file that is no font would stamp every photo in the default one.
        bool isFont = false;
        // isFont stays false for an unreadable file, so that case and a file that is no font end
        // in the same message.
        if (isReadableFile(o.fontPath))
            registerFontFamily(o.fontPath, &isFont);
        if (!isFont)
            return optionError(origins.font, QStringLiteral("no se puede leer la fuente ") + o.fontPath);
    }
    if (o.useOutputDir && !QFileInfo(o.outputDir).isDir())
        return optionError(QStringLiteral("--salida"), QStringLiteral("no es una carpeta: ") + o.outputDir);
    return QString();
}

// The export's own checks, before any photo is touched: its format, and an
// existing file kept unless --sobrescribir.
QString checkExport(BatchCommand &command)
{
    const QString exportOption = QStringLiteral("--exportar");
    if (command.exportPath.isEmpty()) {
        // An annex can also make use of --sobrescribir and --solo-exportar, so with one present
        // only --formato is out of place. The first match is the one named: --formato and
        // --sobrescribir together, without --exportar, report --formato.
        const bool annex = !command.annexPath.isEmpty();
        const QString alone = command.exportFormatGiven         ? QStringLiteral("--formato")
                              : command.replaceExport && !annex ? QStringLiteral("--sobrescribir")
                              : command.exportOnly && !annex    ? QStringLiteral("--solo-exportar")
                                                                : QString();
        return alone.isEmpty() ? QString() : optionError(alone, QStringLiteral("va con --exportar"));
    }
    if (!command.undoJournal.isEmpty() || command.dryRun)
        return optionError(exportOption, QStringLiteral("no se combina con --deshacer ni con --simular"));
    // A name whose extension says no format is more likely a slip than a
    // wish for a GeoPackage under another name.
    if (!command.exportFormatGiven && !photoLogFormatOfPath(command.exportPath, command.exportFormat)) {
        // Only what follows the last dot counts: "fotos" is reported as having no extension,
        // "fotos.v2.xyz" as having the unknown extension ".xyz".
        const QString suffix = QFileInfo(command.exportPath).suffix();
        return optionError(
            exportOption,
            (suffix.isEmpty()
                 ? QStringLiteral("el archivo %1 no tiene extensión").arg(quotedValue(command.exportPath))
                 : QStringLiteral("extensión desconocida %1").arg(quotedValue(QLatin1Char('.') + suffix))) +
                QStringLiteral(" (use .gpkg, .geojson, .kml, .shp o .csv, o elija el formato "
                               "con --formato)"));
    }
    // A bare name such as "fotos.gpkg" resolves against the current directory. The folder must
    // already exist; it is not created here.
    const QFileInfo target(command.exportPath);
    if (!target.absoluteDir().exists())
        return optionError(exportOption, QStringLiteral("no existe la carpeta ") + target.absolutePath());
    // The format must be settled by now, from --formato or from the extension, because the search
    // for existing files depends on it.
    if (!command.replaceExport && photoLogTargetExists(command.exportPath, command.exportFormat))
        return optionError(exportOption, QStringLiteral("el archivo ya existe: %1 (use --sobrescribir para "
                                                        "reemplazarlo)")
                                             .arg(command.exportPath));
    return QString();
}

// The annex's checks, as the export's: nothing written before a bad one.
QString checkAnnex(const BatchCommand &command)
{
    const QString option = QStringLiteral("--anexo");
    if (command.annexPath.isEmpty()) {
        const AnnexOptions defaults;
        const AnnexOptions &a = command.annex;
        // An option counts as given when its value differs from a fresh AnnexOptions. A field
        // added to that struct is noticed here only if it gets its own comparison.
        const bool given = a.title != defaults.title || a.project != defaults.project ||
                           a.author != defaults.author || a.photosPerPage != defaults.photosPerPage ||
                           a.paper != defaults.paper || a.landscape != defaults.landscape ||
                           a.dpi != defaults.dpi || a.showLatLon != defaults.showLatLon ||
                           a.order != defaults.order || a.basemap.kind != defaults.basemap.kind;
        return given ? QStringLiteral("las opciones del anexo van con --anexo ARCHIVO") : QString();
    }
    if (!command.undoJournal.isEmpty() || command.dryRun)
        return optionError(option, QStringLiteral("no se combina con --deshacer ni con --simular"));
    const QFileInfo target(command.annexPath);
    if (!target.absoluteDir().exists())
        return optionError(option, QStringLiteral("no existe la carpeta ") + target.absolutePath());
    // Tested before plain existence and whatever --sobrescribir says, since a folder cannot be
    // replaced by the annex file.
    if (target.isDir())
        return optionError(option, QStringLiteral("es una carpeta: ") + command.annexPath);
    if (!command.replaceExport && target.exists())
        return optionError(option, QStringLiteral("el archivo ya existe: %1 (use --sobrescribir para "
                                                  "reemplazarlo)")
                                       .arg(command.annexPath));
    return QString();
}

// "--name=value" or "--name" followed by its value.
struct Argument
{
    // Points into the option table of parseBatchCommand, so it is valid only while that list lives
    // unchanged.
    const BatchOptionSpec *spec = nullptr;
    QString value;
};

} // namespace

ParsedBatchCommand parseBatchCommand(const QStringList &arguments)
{
    ParsedBatchCommand result;
    BatchCommand &command = result.command;
    // Defaults go in first, so a field that neither the profile nor an option sets still has a
    // value.
    command.options = defaultProcessingOptions();
    BatchOptionOrigins origins;
    const QList<BatchOptionSpec> specs = batchOptionSpecs(origins);

    // Nothing is applied while collecting, so --help and --perfil can take their turn before the
    // rest wherever they stand.
    QList<Argument> given;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString name = argument;
        QString value;
        bool inlineValue = false;
        // Only the first equals sign splits: "--exportar=a=b.gpkg" gives the value "a=b.gpkg".
        // "--exportar=" gives an empty value and, being inline, does not reach for the next
        // argument.
        if (argument.startsWith(QLatin1String("--")) && argument.contains(QLatin1Char('='))) {
            name = argument.section(QLatin1Char('='), 0, 0);
            value = argument.section(QLatin1Char('='), 1);
            inlineValue = true;
        }
        // Options without a short name hold an empty one, which an empty argument would match if
        // it were not ruled out.
        auto spec = std::find_if(specs.cbegin(), specs.cend(), [&](const BatchOptionSpec &s) {
            return s.name == name || (!s.shortName.isEmpty() && s.shortName == name);
        });
        // "-j4" as well as "-j 4", as make and most commands take it.
        if (spec == specs.cend() && !inlineValue && argument.size() > 2 &&
            argument.startsWith(QLatin1Char('-')) && !argument.startsWith(QLatin1String("--"))) {
            // Only options that take a value qualify, and the short name is taken as two
            // characters: "-j4" splits into "-j" and "4". A flag with letters stuck to it stays
            // unknown.
            spec = std::find_if(specs.cbegin(), specs.cend(), [&](const BatchOptionSpec &s) {
                return !s.valueName.isEmpty() && s.shortName == argument.left(2);
            });
            if (spec != specs.cend()) {
                name = argument.left(2);
                value = argument.mid(2);
                inlineValue = true;
            }
        }
        // A leading dash marks a mistyped option, anything else a stray word, most likely a folder
        // given without --carpeta. For "--xyz=3" the message names just "--xyz".
        if (spec == specs.cend()) {
            result.error =
                argument.startsWith(QLatin1Char('-'))
                    ? QStringLiteral("%1: opción desconocida (vea --help)").arg(name)
                    : QStringLiteral("argumento inesperado: %1 (la carpeta va con --carpeta)").arg(argument);
            return result;
        }
        if (spec->valueName.isEmpty()) {
            // A flag refuses even an empty inline value, as in "--simular=".
            if (inlineValue) {
                result.error = optionError(spec->name, QStringLiteral("no lleva valor"));
                return result;
            }
        } else if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                result.error = optionError(spec->name, QStringLiteral("falta el valor ") + spec->valueName);
                return result;
            }
            // The next argument is taken whatever it looks like, so a value such as "-5" gets
            // through. Moving i on keeps the loop from reading it again as an option.
            value = arguments[++i];
        }
        given.append({&*spec, value});
    }

    for (const Argument &argument : std::as_const(given)) {
        // Help and version return before any value is applied or file checked, so they answer even
        // beside a bad value. An unknown option has already failed above.
        if (argument.spec->name == QLatin1String("--help") ||
            argument.spec->name == QLatin1String("--version")) {
            argument.spec->apply(command, argument.value);
            return result;
        }
    }

    // The profile first, whatever its place: the options given correct it.
    for (const Argument &argument : std::as_const(given)) {
        // Profiles are read in the order given, all into the same options, so a later one is read
        // over an earlier one.
        if (argument.spec->name != QLatin1String("--perfil"))
            continue;
        QString problem;
        if (!readProfileFile(argument.value, command.options, &problem)) {
            result.error = optionError(argument.spec->name, problem);
            return result;
        }
        // A bad logo or font is now blamed on --perfil. This has to come before the options are
        // applied, or it would overwrite what they record about their own logo or font.
        origins.logo = origins.font = argument.spec->name;
        origins.fontChosen = true;
    }

    for (const Argument &argument : std::as_const(given)) {
        // Applied in the order given, so when an option is repeated the last one is applied last.
        const QString problem = argument.spec->apply(command, argument.value);
        if (!problem.isEmpty()) {
            result.error = optionError(argument.spec->name, problem);
            return result;
        }
    }

    // As the window hands them to a run.
    ProcessingOptions &o = command.options;
    // Positions from EXIF or a track leave the table without a use, so a path left by the profile
    // or an option is dropped.
    if (o.useExif || o.useTrack)
        o.txtPath.clear();
    if (!o.useTrack)
        o.trackPaths.clear();
    // With an output folder no backup is made, even if the profile or an option asked for one.
    if (o.useOutputDir)
        o.makeBackup = false;
    if (o.logoPath.isEmpty())
        o.logoRatio = 0.0;

    // These two run before the early returns below, so export-only and undo commands are checked
    // too. checkExport takes the command to change it: the format found from the extension is kept
    // there.
    result.error = checkExport(command);
    if (result.error.isEmpty())
        result.error = checkAnnex(command);
    if (!result.error.isEmpty())
        return result;
    // Exporting alone needs only the folder of photos, so the track, table, terrain model, logo
    // and font are not tested.
    if (command.exportOnly) {
        if (command.folder.isEmpty() || !QFileInfo(command.folder).isDir())
            result.error = optionError(QStringLiteral("--carpeta"),
                                       QStringLiteral("no es una carpeta: ") + command.folder);
        return result;
    }
    // An undo works from its journal, so it is accepted without --carpeta.
    if (!command.undoJournal.isEmpty()) {
        if (!isReadableFile(command.undoJournal))
            result.error = optionError(QStringLiteral("--deshacer"),
                                       QStringLiteral("no se puede leer el diario ") + command.undoJournal);
        return result;
    }
    // Left for a full run or a simulation, since it opens the files the options name and is the
    // costliest check.
    result.error = checkFiles(command, origins);
    return result;
}
