/*
 * Turns the results of a batch into numbers and then into Spanish text for the user. A status
 * passed to BatchSummary::count raises one counter; batchSummaryLine and batchCompletionText later
 * read those counters, together with fields that count leaves alone, such as total, elapsedMs and
 * recordFailed. Those fields must be filled in separately before either text is built. The two
 * remaining functions word a single photo and share no state with the summary.
 */
#include "processing/PhotoOutcome.h"

#include "photo/CountWords.h"
#include "processing/PhotoProcessor.h"

void BatchSummary::count(PhotoStatus status)
{
    // There is no default case: a new PhotoStatus needs its own case here and in countOf, or it
    // would go uncounted without any error.
    switch (status) {
    case PhotoStatus::Done:
        ++done;
        break;
    case PhotoStatus::Failed:
        ++failed;
        break;
    case PhotoStatus::WithoutPosition:
        ++withoutPosition;
        break;
    case PhotoStatus::AlreadyProcessed:
        ++alreadyProcessed;
        break;
    case PhotoStatus::NotAnImage:
        ++notAnImage;
        break;
    case PhotoStatus::LeftUntouched:
        ++leftUntouched;
        break;
    }
}

int BatchSummary::countOf(PhotoStatus status) const
{
    switch (status) {
    case PhotoStatus::Done:
        return done;
    case PhotoStatus::Failed:
        return failed;
    case PhotoStatus::WithoutPosition:
        return withoutPosition;
    case PhotoStatus::AlreadyProcessed:
        return alreadyProcessed;
    case PhotoStatus::NotAnImage:
        return notAnImage;
    case PhotoStatus::LeftUntouched:
        return leftUntouched;
    }
    // Reached only by a value outside the enumerators, since each of the six returns above.
    return 0;
}

QString batchSummaryLine(const BatchSummary &summary)
{
    // Photos that never started are not reported as processed: with 10 listed and 4 left
    // untouched, the line speaks of 6.
    const int processed = summary.total - summary.leftUntouched;
    // The singular text has no %1, so arg() there would fill %2 with the count. The count
    // therefore goes only into the plural text, and the duration is put in by replace() for both.
    const QString start = (processed == 1 ? QStringLiteral("Se procesó 1 foto en %2")
                                          : QStringLiteral("Se procesaron %1 fotos en %2").arg(processed))
                              .replace(QStringLiteral("%2"), formatBatchDuration(summary.elapsedMs));
    QString line;
    if (summary.total == 0) {
        line = start + QStringLiteral(": la carpeta no tiene fotos");
    } else {
        // The arg() calls bind before the +, so they fill only this literal and never touch the
        // text already in start.
        line =
            start + QStringLiteral(": %1, %2 con error, %3 sin posición, %4")
                        .arg(countOf(summary.done, QStringLiteral("terminada"), QStringLiteral("terminadas")))
                        .arg(summary.failed)
                        .arg(summary.withoutPosition)
                        .arg(countOf(summary.alreadyProcessed, QStringLiteral("ya procesada omitida"),
                                     QStringLiteral("ya procesadas omitidas")));
        if (summary.notAnImage == 1)
            line += QStringLiteral(", 1 foto no es una imagen válida");
        else if (summary.notAnImage > 0)
            line += QStringLiteral(", %1 no son imágenes válidas").arg(summary.notAnImage);
    }
    // These photos are already among the finished ones, so the figure is a remark after a
    // semicolon, not another share of the total.
    if (summary.nothingToStamp > 0)
        line += QStringLiteral("; %1 sin nada que estampar").arg(summary.nothingToStamp);
    // Outside the branch above, so a folder without photos still reports its unmatched rows.
    if (summary.unmatchedTableRows > 0)
        line +=
            QStringLiteral("; %1 de la tabla sin foto")
                .arg(countOf(summary.unmatchedTableRows, QStringLiteral("fila"), QStringLiteral("filas")));
    if (summary.unreadableNames > 0)
        line += QStringLiteral("; %1").arg(countOf(summary.unreadableNames,
                                                   QStringLiteral("archivo con nombre ilegible omitido"),
                                                   QStringLiteral("archivos con nombre ilegible omitidos")));
    if (summary.recordFailed)
        line += QStringLiteral("; el registro del proceso no pudo escribirse");
    return line + QLatin1Char('.');
}

QString batchCompletionText(const BatchSummary &summary)
{
    QString text = QStringLiteral("El proceso ha finalizado.");
    if (summary.total == 0) {
        text += QStringLiteral(" No se encontraron fotos en la carpeta.");
    } else {
        text += QStringLiteral("\n\nFotos terminadas: %1\nCon error: %2\nSin posición: %3\n"
                               "Ya procesadas (omitidas): %4")
                    .arg(summary.done)
                    .arg(summary.failed)
                    .arg(summary.withoutPosition)
                    .arg(summary.alreadyProcessed);
        if (summary.notAnImage > 0)
            text += QStringLiteral("\nNo son imágenes válidas: %1").arg(summary.notAnImage);
        if (summary.nothingToStamp > 0)
            text +=
                QStringLiteral("\nNada que estampar (demasiado pequeñas): %1").arg(summary.nothingToStamp);
        // Left for want of a record, not by the user.
        if (summary.leftUntouched > 0)
            text += (summary.recordFailed && !summary.cancelled
                         ? QStringLiteral("\nSin tocar: %1")
                         : QStringLiteral("\nSin tocar (proceso cancelado): %1"))
                        .arg(summary.leftUntouched);
    }
    if (summary.unmatchedTableRows > 0)
        text += QStringLiteral("\nFilas de la tabla sin foto: %1").arg(summary.unmatchedTableRows);
    if (summary.unreadableNames > 0)
        text += QStringLiteral("\nArchivos con nombre ilegible (omitidos): %1").arg(summary.unreadableNames);
    if (summary.recordFailed) {
        QString reason = summary.recordError;
        // The prefix is 7 characters long, space included: "Error: disco lleno" becomes "disco
        // lleno" after the heading below.
        if (reason.startsWith(QLatin1String("Error: ")))
            reason = reason.mid(7);
        text += QStringLiteral("\n\nEl proceso se detuvo: ") + reason;
    }
    return text;
}

// runSteps logs this line and stops; as it does not start with "Error", lastLine picks it as the
// outcome's message unless an earlier line does.
QString processedPhotoSkipLine(const QString &fileName)
{
    return QStringLiteral("Foto ya procesada, se omite: ") + fileName;
}

QString photoStatusWords(PhotoStatus status)
{
    switch (status) {
    case PhotoStatus::WithoutPosition:
        return QStringLiteral("sin posición");
    case PhotoStatus::AlreadyProcessed:
        return QStringLiteral("ya procesada");
    case PhotoStatus::NotAnImage:
        return QStringLiteral("no es una imagen");
    case PhotoStatus::LeftUntouched:
        return QStringLiteral("sin tocar");
    // Done gets the same words as Failed, so a caller must ask only about photos that were not
    // written.
    case PhotoStatus::Done:
    case PhotoStatus::Failed:
        break;
    }
    return QStringLiteral("falló");
}
