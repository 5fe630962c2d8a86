#include "annotation/FontRegistry.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

QString registerFontFamily(const QString &path, bool *ok)
{
    // Registering the same file anew for every photo would add one more copy
    // of the font to the database each time.
    static QMutex mutex;
    static QHash<QString, QString> families;

    QMutexLocker locker(&mutex);
    const auto found = families.constFind(path);
    if (found != families.constEnd()) {
        *ok = true;
        return found.value();
    }
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        *ok = false;
        return {};
    }
    const QStringList names = QFontDatabase::applicationFontFamilies(id);
    const QString family = names.isEmpty() ? QString() : names.first();
    families.insert(path, family);
    *ok = true;
    return family;
}
