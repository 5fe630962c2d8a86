#pragma once

#include <QString>

// Registers the font file at path with the application font database the
// first time it is asked for, and hands back its first family name (empty if
// it has none). *ok tells whether the file is registered. Safe from any
// thread; a failed registration is tried again on the next call.
QString registerFontFamily(const QString &path, bool *ok);
