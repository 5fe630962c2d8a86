#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text of a coordinate table in the encodings spreadsheets save it in:
// UTF-8 with or without a byte-order mark, UTF-16 with one, UTF-16 without
// one where its many NUL bytes show it, and otherwise Windows-1252 (a file
// that is not valid UTF-8, as a Spanish-locale spreadsheet writes "ñ").
struct TableText
{
    QString text;
    QString encoding; // as the log names it: "UTF-8", "UTF-8 con BOM", "Windows-1252"...
};

TableText decodeTableText(const QByteArray &bytes);

// A table's bytes as its lines, each with the end it had ("\r\n", "\n",
// "\r", or none for a last line without one), and the encoding found.
// Everything that reads a table reads it through this, so that a row one
// reader takes is the row another takes.
struct TableLines
{
    QStringList lines;
    QStringList ends;
    QString encoding;
};

TableLines readTableLines(const QByteArray &bytes);

// The lines back as bytes in the encoding they were found in (a byte-order
// mark where there was one); what cannot be said in Windows-1252 becomes '?'.
// Bytes read through readTableLines come back unchanged.
QByteArray writeTableLines(const TableLines &table);

// A cell or line as a log line quotes it: at most maxLength characters, the
// rest replaced by "…", so that a huge cell cannot flood the log.
QString cellForLog(const QString &cell, int maxLength = 80);
