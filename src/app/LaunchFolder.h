#pragma once

#include <QString>
#include <QStringList>

// The photo folder that paths given at start-up (a file manager's "Abrir
// con", the command line) stand for: the first that exists decides, a folder
// as itself, a file as the folder holding it. Empty when none exists.
QString photoFolderFromArguments(const QStringList &paths);
