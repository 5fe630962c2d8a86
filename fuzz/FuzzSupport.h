#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: one Qt application for the whole run, with the
// readers' debug chatter silenced so that libFuzzer's own output stays
// readable.
void startFuzzApplication(int *argc, char ***argv);

// Writes data to a file of this process's scratch folder and returns its
// path, for readers that only take a path. The same file is reused by every
// input.
QString writeFuzzFile(const uint8_t *data, size_t size, const QString &name);

// Stops the run with a report when a property every input must keep is
// broken; libFuzzer saves the input that did it.
void fuzzCheck(bool condition, const char *what);
