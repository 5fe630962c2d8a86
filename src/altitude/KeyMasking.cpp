#include "altitude/KeyMasking.h"

#include <QRegularExpression>

namespace {

QString hexDigitPattern(int digit)
{
    const QChar upper = QLatin1Char("0123456789ABCDEF"[digit]);
    if (digit < 10)
        return QString(upper);
    return QStringLiteral("[%1%2]").arg(upper, upper.toLower());
}

// "%41" in every spelling an encoder may give it: either case of hex digit,
// and the '%' itself encoded again ("%2541") by a second pass.
QString percentBytePattern(unsigned char byte)
{
    return QStringLiteral("%(?:25)*") + hexDigitPattern(byte >> 4) + hexDigitPattern(byte & 0x0F);
}

// One alternative per spelling of each character, so that an encoder that
// leaves some characters raw ('/' is a common one) and escapes others is
// matched too.
QString keyPattern(const QString &apiKey)
{
    QString pattern;
    const QList<uint> codePoints = apiKey.toUcs4();
    for (const uint codePoint : codePoints) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1);
        QStringList spellings{QRegularExpression::escape(character)};
        QString encoded;
        for (const char byte : character.toUtf8())
            encoded += percentBytePattern(static_cast<unsigned char>(byte));
        spellings << encoded;
        if (character == QLatin1String(" "))
            spellings << QStringLiteral("\\+");
        if (character == QLatin1String("/"))
            spellings << QStringLiteral("\\\\/");
        pattern += QStringLiteral("(?:") + spellings.join(QLatin1Char('|')) + QLatin1Char(')');
    }
    return pattern;
}

} // namespace

QString maskApiKey(const QString &text, const QString &apiKey)
{
    if (apiKey.isEmpty())
        return text;
    // Every line of a job is masked with the same key.
    thread_local QString cachedKey;
    thread_local QRegularExpression cachedPattern;
    if (cachedKey != apiKey || !cachedPattern.isValid() || cachedPattern.pattern().isEmpty()) {
        cachedPattern = QRegularExpression(keyPattern(apiKey));
        cachedPattern.optimize();
        cachedKey = apiKey;
    }
    QString masked = text;
    masked.replace(cachedPattern, QStringLiteral("***"));
    return masked;
}
