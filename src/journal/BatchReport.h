#pragma once

#include "journal/JournalRecords.h"

#include <QByteArray>
#include <QString>

// The report a person opens in a spreadsheet: CSV separated by ';', UTF-8
// with a byte-order mark (Spanish spreadsheet programs need both), decimal
// comma, one row per photo under the header
// "Nombre original;Nombre nuevo;Estado;Motivo;UTM;Latitud;Longitud;Altitud;Dirección;Fecha de captura".
// Names are relative to the photo folder (original) and to the folder the
// result is in (new).

// The Spanish word for a journal status; the status itself when unknown.
QString statusLabel(const QString &status);

QByteArray batchReportCsv(const BatchJournal &journal);

// Writes the report all at once (replaced atomically, checked). False with
// error set, naming the file and the cause, on failure.
bool writeBatchReport(const QString &path, const BatchJournal &journal, QString *error = nullptr);
