#pragma once

#include "batch/BatchCommand.h"

#include <QList>
#include <QString>

#include <functional>

// Applies one option's value; returns the problem (without the option's
// name) or an empty string.
using BatchOptionApply = std::function<QString(BatchCommand &command, const QString &value)>;

struct BatchOptionSpec
{
    QString name;      // "--tabla"
    QString shortName; // "-n", or empty
    QString valueName; // empty: a switch
    QString help;
    BatchOptionApply apply;
    QString section; // starts a new group in the help when not empty
};

// Which option gave a file, so that its problem names that option.
struct BatchOptionOrigins
{
    QString logo = QStringLiteral("--logo");
    QString font = QStringLiteral("--fuente");
    bool fontChosen = false;
};

// Every option of cartofolio-batch, in the order of the help. The options
// that name a file record in origins which of them gave it.
QList<BatchOptionSpec> batchOptionSpecs(BatchOptionOrigins &origins);

// "«text»", as the command's messages quote a value.
QString quotedValue(const QString &text);

// The --help text, in Spanish.
QString batchCommandHelp();
