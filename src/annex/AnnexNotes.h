#pragma once

#include <QHash>
#include <QString>

// The "descripcion" column of a coordinate table (named so, or
// "descripción", in its header, any case), by the photo name of each row's
// first cell. Empty when the table has no such column or cannot be read.
QHash<QString, QString> tableDescriptions(const QString &tablePath);
