/*
 * Fills the altitude column of a semicolon-separated coordinate table from a local terrain model
 * or a web elevation service. The whole table is read into memory, the column is found or added,
 * and each row is then skipped with a logged reason or converted from UTM to latitude and
 * longitude and queried. Values go into the lines in memory; the file is replaced once, after the
 * loop, and only if some row was filled, so a cancelled run keeps what it had obtained. The
 * counters gathered on the way decide the closing title and text.
 */
#include "altitude/AltitudeFill.h"

#include "altitude/KeyMasking.h"
#include "geo/TableCells.h"
#include "geo/TableText.h"
#include "geo/TerrainModel.h"
#include "geo/Utm.h"
#include "photo/CheckedFile.h"
#include "photo/CountWords.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QStringList>

#include <memory>

namespace {

// Serves both for finding the column, ignoring case, and as the heading written when the table has
// none.
const QString altitudeHeader = QStringLiteral("altitud");

// Name, zone, letter, easting and northing: an altitude column among them
// would overwrite the position it was computed from.
constexpr int positionColumns = 5;

// The index is the position in the list of lines, counted from 0: with a header, the first data
// row is 1. The reason is appended rather than passed to arg(), so a '%' in it stays plain text.
QString skipLine(int index, const QString &reason)
{
    return QStringLiteral("DEBUG: Omisión línea %1: ").arg(index) + reason;
}

// The model's answer in the form of a service's; every row without a value is
// reported here with its reason.
template <typename Say>
ElevationOutcome modelElevation(const TerrainModel &model, double latitude, double longitude, int index,
                                const Say &say)
{
    const TerrainSample sample = model.elevationAt(latitude, longitude);
    switch (sample.status) {
    case TerrainStatus::Value:
        return {ElevationStatus::Obtained, sample.elevation};
    case TerrainStatus::NoData:
        say(QStringLiteral("Sin dato de elevación para la línea %1 (celda sin dato en el modelo)")
                .arg(index));
        break;
    case TerrainStatus::Outside:
        say(QStringLiteral("Sin dato de elevación para la línea %1 (fuera del área del modelo)").arg(index));
        break;
    case TerrainStatus::ReadError:
        say(QStringLiteral("Error al leer el modelo de elevación: ") + model.lastReadError());
        break;
    }
    // Reached by every status but Value, once its reason is logged. NotObtained is returned rather
    // than NoData because the caller logs a line of its own for NoData, and the row would be
    // reported twice.
    return {ElevationStatus::NotObtained, 0.0};
}

} // namespace

AltitudeFillSummary fillAltitudes(const QString &tablePath, const QString &provider, const QString &apiKey,
                                  bool overwrite, const LogCallback &log, const ProgressCallback &progress,
                                  const ElevationEndpoints &endpoints, const std::atomic<bool> *cancel)
{
    AltitudeFillSummary summary;
    // Each line passes through the masking here before it reaches the log, so new messages should
    // go through this and not call log directly. An empty callback is allowed.
    const auto say = [&](const QString &line) {
        if (log)
            log(maskApiKey(line, apiKey));
    };
    const auto report = [&](int done, int total) {
        if (progress)
            progress(done, total);
    };

    QFile file(tablePath);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("Error: No se pudo abrir el archivo CSV para leer: ") + file.errorString());
        return summary;
    }
    say(QStringLiteral("DEBUG: Abriendo CSV: %1").arg(tablePath));
    // Read whole and closed at once: the table is worked on in memory, and this function holds no
    // handle on the file when it is replaced at the end.
    const QByteArray content = file.readAll();
    file.close();
    // Read as the table reader reads it, and written back in the encoding and
    // line ends it came in.
    TableLines table = readTableLines(content);
    // A reference, not a copy: changes to lines are changes to table, which is what gets written
    // at the end.
    QStringList &lines = table.lines;
    if (!table.encoding.startsWith(QLatin1String("UTF-8")))
        say(QStringLiteral("Tabla de coordenadas leída como ") + table.encoding + QStringLiteral(": ") +
            tablePath);
    say(QStringLiteral("DEBUG: N° de líneas leídas: %1").arg(lines.size()));
    if (lines.isEmpty()) {
        say(QStringLiteral("Error: El archivo CSV está vacío."));
        return summary;
    }

    // The header is told exactly as the table reader tells it: a table
    // without one has a photo in its first line, which is queried like the
    // rest, and its altitude goes to the column the reader takes it from.
    const bool hasHeader = isTableHeaderLine(lines.first());
    QStringList header;
    int altitudeColumn = -1;
    if (hasHeader) {
        // Empty parts are kept so that a column's index in the header is also its index in the
        // rows: "a;;b" is three columns, not two.
        header = lines.first().split(QLatin1Char(';'), Qt::KeepEmptyParts);
        for (int c = 0; c < header.size(); ++c) {
            if (header.at(c).compare(altitudeHeader, Qt::CaseInsensitive) == 0) {
                altitudeColumn = c;
                break;
            }
        }
        // With 8 headings, the new one gets index 8, and the rows are padded to match further
        // down. This changes memory only; if no altitude is obtained, the file keeps its old
        // header.
        if (altitudeColumn < 0) {
            header.append(altitudeHeader);
            altitudeColumn = header.size() - 1;
            lines.first() = header.join(QLatin1Char(';'));
        }
    } else {
        altitudeColumn = tableAltitudeColumn;
    }
    say(QStringLiteral("DEBUG: Header columns: %1").arg(header.join(QLatin1Char(','))));
    say(QStringLiteral("DEBUG: Índice de columna altitud: %1").arg(altitudeColumn));
    // Indexes 0 to 4 are refused before any row is queried. The message counts from 1, so an
    // altitude column at index 1 is reported as 2.
    if (altitudeColumn < positionColumns) {
        say(QStringLiteral("Error: La columna altitud (%1) no puede ser una de las cinco primeras columnas "
                           "(nombre, zona, letra, easting, northing); no se modificó el archivo.")
                .arg(altitudeColumn + 1));
        return summary;
    }

    // The local model is opened once for the whole table; the web services
    // share one network access manager.
    std::unique_ptr<TerrainModel> model;
    // Exactly one of the two pointers is set once the provider is chosen, and the query in the
    // loop tells the sources apart by whether model is set.
    std::unique_ptr<QNetworkAccessManager> manager;
    if (provider == terrainModelProvider) {
        QString error;
        model = TerrainModel::open(endpoints.terrainModelPath, &error);
        if (!model) {
            say(QStringLiteral("Error: No se pudo abrir el modelo de elevación local \"%1\": %2")
                    .arg(endpoints.terrainModelPath, error));
            return summary;
        }
        say(QStringLiteral("DEBUG: Modelo de elevación local: ") + endpoints.terrainModelPath);
    } else {
        manager = std::make_unique<QNetworkAccessManager>();
    }
    // Index of the first photo row. The total leaves the header out, so progress and the final
    // count speak of photo rows alone.
    const int firstRow = hasHeader ? 1 : 0;
    const int total = lines.size() - firstRow;
    int done = 0;
    report(0, total);
    // The first failure of a request, for the box that closes the job.
    const LogCallback requestLog = [&](const QString &line) {
        // Only what the web request logs comes through here; the messages of the loop itself go
        // straight to say and do not become the cause shown at the end. The text is masked
        // separately because it is stored in the summary, out of say's reach.
        if (summary.firstError.isEmpty() && line.startsWith(QLatin1String("Error")))
            summary.firstError = maskApiKey(line, apiKey);
        say(line);
    };

    for (int index = firstRow; index < lines.size(); ++index) {
        // Between two lines: the rows done so far are written below.
        if (cancel && cancel->load()) {
            summary.cancelled = true;
            // done includes skipped and failed rows as well as filled ones: cancelling after 4 of
            // 10 leaves 6 not asked.
            summary.notAsked = total - done;
            say(QStringLiteral("Relleno de altitud cancelado: %1 sin consultar.")
                    .arg(countOf(summary.notAsked, QStringLiteral("fila quedó"),
                                 QStringLiteral("filas quedaron"))));
            break;
        }
        const QString line = lines.at(index);
        // Made a string so that the messages below can use the arg() form that takes several
        // strings and replaces them in one pass. With chained calls, a "%1" inside the table's own
        // text would be taken for a placeholder.
        const QString number = QString::number(index);
        say(QStringLiteral("DEBUG: Procesando línea %1: %2").arg(number, line));
        QStringList cells = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        say(QStringLiteral("DEBUG: Columnas en línea %1: size=%2, %3")
                .arg(number, QString::number(cells.size()), cells.join(QLatin1Char(','))));
        // A row of 6 cells with the altitude at index 8 grows to 9. The column is at least 5 here,
        // so the reads of the altitude and of cells 0 to 4 stay within the list. The padding
        // reaches the file only if the row is filled.
        while (cells.size() <= altitudeColumn)
            cells.append(QString());

        // Call it once for each row dealt with, whatever the result: it moves the progress and the
        // count that the cancellation message is worked out from.
        const auto finishLine = [&] { report(++done, total); };
        const auto skipped = [&](const QString &reason) {
            say(skipLine(index, reason));
            ++summary.skipped;
            finishLine();
        };

        // A cell with nothing but spaces counts as empty and is filled even when overwriting is
        // off.
        const bool hasAltitude = !cells.at(altitudeColumn).trimmed().isEmpty();
        say(QStringLiteral("DEBUG: Línea %1 tieneAltitud=%2")
                .arg(number, hasAltitude ? QStringLiteral("true") : QStringLiteral("false")));
        if (hasAltitude && !overwrite) {
            skipped(QStringLiteral("ya tiene altitud y no se debe sobrescribir."));
            continue;
        }
        if (cells.size() < positionColumns) {
            skipped(QStringLiteral("menos de 5 columnas"));
            continue;
        }

        const QString letterText = cells.at(2).trimmed();
        if (letterText.isEmpty()) {
            skipped(QStringLiteral("letra de zona ausente"));
            continue;
        }
        // A row the table reader refuses is not asked for: its altitude
        // would go with a position no photo gets.
        TablePosition position;
        // An empty string means the row was accepted and position is filled in. Otherwise the text
        // is logged as it comes, without the prefix of skipLine, which is why the skipped helper
        // is not used here.
        const QString refusal = readTablePosition(cells, position);
        if (!refusal.isEmpty()) {
            say(refusal);
            ++summary.skipped;
            finishLine();
            continue;
        }
        say(QStringLiteral("DEBUG: Parsed UTM - zone=%1, zoneLetter=%2, easting=%3, northing=%4")
                .arg(QString::number(position.zone), letterText, cells.at(3).trimmed(),
                     cells.at(4).trimmed()));

        double latitude = 0.0;
        double longitude = 0.0;
        // Converts with the parsed position, not the cell texts; the results come back through the
        // last two arguments.
        utmToLatLon(position.zone, position.letter, position.easting, position.northing, latitude, longitude);
        say(QStringLiteral("DEBUG UTM->LatLon: zone=%1%2, easting=%3, northing=%4 -> lat=%5, lon=%6")
                .arg(QString::number(position.zone), QString(QLatin1Char(position.letter)),
                     QString::number(position.easting, 'g', 12), QString::number(position.northing, 'g', 12),
                     QString::number(latitude, 'f', 8), QString::number(longitude, 'f', 8)));

        // One string serves the log and the request, so the log shows the very coordinates asked
        // for.
        const QString locations = elevationLocations(latitude, longitude);
        say(QStringLiteral("DEBUG locationsParam: ") + locations);
        say(QStringLiteral("Consultando altitud para %1 (Coords: %2)").arg(cells.at(0), locations));

        // Both sources answer with the same type, so the rest of the loop need not know which was
        // used. The model gets say, since it reports its own failures row by row; the service gets
        // requestLog, which also remembers the first error.
        const ElevationOutcome outcome =
            model ? modelElevation(*model, latitude, longitude, index, say)
                  : requestElevation(provider, apiKey, locations, *manager, requestLog, endpoints);
        // The same key goes with every request, so asking for the remaining rows would be
        // pointless. The function leaves at once, before the code that writes the file.
        if (outcome.status == ElevationStatus::MissingKey)
            return summary;
        if (outcome.status == ElevationStatus::Obtained) {
            // Two decimals with a point, whatever the system's language: 612.3456 becomes 612.35.
            const QString altitude = QString::number(outcome.elevation, 'f', 2);
            cells[altitudeColumn] = altitude;
            // The line is rebuilt only on success. Rows skipped or failed keep their original
            // text, without the padding added above.
            lines[index] = cells.join(QLatin1Char(';'));
            ++summary.filled;
            say(QStringLiteral("Altitud obtenida: ") + altitude + QStringLiteral(" m"));
            say(QStringLiteral("DEBUG writing altitude: line ") + QString::number(index + 1) +
                QStringLiteral(" -> ") + lines.at(index));
        } else {
            // The cell is left as it was: no value is ever invented.
            if (outcome.status == ElevationStatus::NoData)
                say(QStringLiteral("Sin dato de elevación para la línea %1").arg(index));
            ++summary.failed;
        }
        finishLine();
    }

    // Covers a run cancelled before its first value too. A heading added to the header in memory
    // is dropped along with the rest.
    if (summary.filled == 0) {
        // Nothing learnt: the table stays byte for byte as it was.
        say(QStringLiteral("No se obtuvo ninguna altitud: el archivo CSV no se ha modificado."));
        return summary;
    }
    say(QStringLiteral("DEBUG: Escritura CSV, total líneas: %1").arg(lines.size()));
    const QByteArray written = writeTableLines(table);
    // Set by the callback below when it is called. If the replacement fails while this is still
    // false, nothing was ever handed over for writing, and the message speaks of opening the file
    // instead of saving it.
    bool opened = false;
    QString error;
    const auto write = [&](CheckedFile &out) {
        opened = true;
        return out.write(written);
    };
    if (!replaceFileAtomically(tablePath, write, &error)) {
        const QString line =
            (opened ? QStringLiteral("Error: No se pudo guardar los cambios en el CSV: ")
                    : QStringLiteral("Error: No se pudo abrir el archivo CSV para escribir: ")) +
            error;
        say(line);
        // The box says why the altitudes learnt were not kept.
        summary.firstError = line;
        return summary;
    }
    // Set only after the replacement succeeded; the closing title and text take it as proof that
    // the file changed.
    summary.saved = true;
    say(QStringLiteral("DEBUG: CSV guardado correctamente"));
    say(QStringLiteral("Proceso completado. Se actualizaron %1 de %2 registros.")
            .arg(QString::number(summary.filled), QString::number(total)));
    return summary;
}

QString altitudeFillCompletionTitle(const AltitudeFillSummary &summary)
{
    // The second condition catches altitudes that were obtained but did not reach the file, even
    // if no row failed. Skipped rows alone do not count as errors.
    if (summary.failed > 0 || (!summary.saved && summary.filled > 0))
        return QStringLiteral("Relleno de altitud con errores");
    return QStringLiteral("Completado");
}

QString altitudeFillCompletionText(const AltitudeFillSummary &summary)
{
    QString text = QStringLiteral("El proceso de relleno de altitud ha finalizado.\n");
    // Empty when no error was recorded, so it can be appended without a test. It brings its own
    // line break.
    const QString cause =
        summary.firstError.isEmpty() ? QString() : QStringLiteral("\nCausa: ") + summary.firstError;
    if (!summary.saved) {
        // Rows were queried and none gave a value. The number is that of failed queries; skipped
        // rows are not part of it.
        if (summary.filled == 0 && summary.failed > 0)
            return text +
                   QStringLiteral("El archivo CSV no se ha modificado: ninguna de las %1 consultadas "
                                  "devolvió una altitud.")
                       .arg(countOf(summary.failed, QStringLiteral("fila"), QStringLiteral("filas"))) +
                   cause;
        if (summary.filled == 0)
            return text +
                   QStringLiteral("El archivo CSV no se ha modificado: ninguna fila necesitaba altitud.");
        // Here filled is above 0: altitudes were obtained, but the file was not replaced.
        return text +
               QStringLiteral("El archivo CSV no se ha modificado; los detalles están en el registro.");
    }
    text += QStringLiteral(
                "El archivo CSV ha sido actualizado. Filas rellenadas: %1, fallidas: %2, omitidas: %3.")
                .arg(summary.filled)
                .arg(summary.failed)
                .arg(summary.skipped);
    // Cancellation is mentioned first and replaces the general remark on rows without altitude,
    // since the rows not asked for already explain the gap. The counts above still show failed and
    // skipped rows.
    if (summary.cancelled)
        text += QStringLiteral("\nProceso cancelado: %1 sin consultar.")
                    .arg(countOf(summary.notAsked, QStringLiteral("fila quedó"),
                                 QStringLiteral("filas quedaron")));
    else if (summary.failed > 0 || summary.skipped > 0)
        text += QStringLiteral("\nNo todas las filas recibieron altitud; los detalles están en el registro.");
    return text + cause;
}
