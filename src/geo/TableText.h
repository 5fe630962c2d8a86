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

// The lines of text, ended by LF, CR LF or a lone CR (old spreadsheets on
// the Mac); a last line without an end is a line too.
QStringList tableLines(const QString &text);

// A cell or line as a log line quotes it: at most maxLength characters, the
// rest replaced by "…", so that a huge cell cannot flood the log.
QString cellForLog(const QString &cell, int maxLength = 80);
