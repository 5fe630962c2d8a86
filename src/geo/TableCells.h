#pragma once

#include <QString>

// The cell rules of the coordinate table, shared by everything that reads
// one. Each takes the cell already trimmed.

// Plain C-locale numbers only: no grouping, no decimal comma, no "inf"/"nan".
bool parseTableNumber(const QString &cell, double &value);

// A base-10 integer that fits in 32 bits.
bool parseTableZone(const QString &cell, int &zone);

// The band letter: the first character if its code is at most 255, else NUL;
// 'N' for an empty cell.
char tableZoneLetter(const QString &cell);
