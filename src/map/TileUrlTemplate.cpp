/*
 * Checks a tile service's address template and fills it in for one tile. problem() works from the
 * raw text to the parsed URL, returning the first objection, and uses tileUrl() itself to build
 * its sample address. tileUrl() does no checking of its own, so a template should pass isValid()
 * before its addresses are used.
 */
#include "map/TileUrlTemplate.h"

#include <QRegularExpression>

// The order matters: placeholders and braces are settled first, so that the sample URL at the end
// is judged with no marker left in it.
QString TileUrlTemplate::problem() const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("la dirección de teselas está vacía");
    // Outer blanks are refused rather than dropped, since tileUrl() uses text as it stands. A
    // caller that wants to allow them trims first, as basemapChoiceFromText does.
    if (trimmed != text || text.contains(QRegularExpression(QStringLiteral("[\\s\\x00-\\x1f\\x7f]"))))
        return QStringLiteral("la dirección de teselas contiene espacios o caracteres de control");
    static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]*)\\}"));
    // Names are case-sensitive, so {Z} is unknown. {s} is optional and may be repeated.
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (name != QLatin1String("z") && name != QLatin1String("x") && name != QLatin1String("y") &&
            name != QLatin1String("s"))
            return QStringLiteral("la dirección de teselas tiene un marcador desconocido: {%1}").arg(name);
    }
    for (const char *name : {"{z}", "{x}", "{y}"})
        if (text.count(QLatin1String(name)) != 1)
            return QStringLiteral("la dirección de teselas debe tener {z}, {x} e {y} una vez cada uno");
    // Removing the complete placeholders exposes unpaired braces: "{{z}" leaves "{".
    QString stripped = text;
    stripped.remove(placeholder);
    if (stripped.contains(QLatin1Char('{')) || stripped.contains(QLatin1Char('}')))
        return QStringLiteral("la dirección de teselas tiene llaves sueltas");
    // The address with sample values must be a well-formed http(s) URL.
    const QUrl sample = tileUrl(1, 0, 0);
    if (!sample.isValid())
        return QStringLiteral("la dirección de teselas no es una URL válida");
    const QString scheme = sample.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("la dirección de teselas debe empezar por http:// o https://");
    if (sample.host().isEmpty())
        return QStringLiteral("la dirección de teselas no indica un servidor");
    if (!sample.userInfo().isEmpty())
        return QStringLiteral("la dirección de teselas no puede llevar usuario ni contraseña");
    return QString();
}

// Plain text replacement, with {s} chosen from x + y: tile x 3, y 5 gives 8 % 3 = 2, which is "c".
// A tile thus gets the same address each time, which the disk cache needs to find it again.
// StrictMode yields an invalid QUrl for malformed text instead of repairing it.
QUrl TileUrlTemplate::tileUrl(int z, int x, int y) const
{
    static const char *const servers[] = {"a", "b", "c"};
    QString url = text;
    url.replace(QLatin1String("{z}"), QString::number(z));
    url.replace(QLatin1String("{x}"), QString::number(x));
    url.replace(QLatin1String("{y}"), QString::number(y));
    url.replace(QLatin1String("{s}"), QLatin1String(servers[unsigned(x + y) % 3]));
    return QUrl(url, QUrl::StrictMode);
}

QString openStreetMapTileTemplate()
{
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
}

QString openStreetMapAttribution()
{
    return QStringLiteral("© Colaboradores de OpenStreetMap");
}
