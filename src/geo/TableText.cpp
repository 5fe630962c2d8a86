/*
 * Decodes a table's bytes to text, splits the text into lines, and encodes the lines again the
 * same way. The encoding travels with the lines as the label decodeTableText chose, and
 * writeTableLines compares that label literally, so the strings in both functions must change
 * together. Detection goes from the surest sign to the weakest: byte-order mark, pattern of NUL
 * bytes, valid UTF-8, and last Windows-1252, which accepts whatever bytes it is given.
 */
#include "geo/TableText.h"

#include <QStringDecoder>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; the five codes it
// leaves undefined map to the control characters Latin-1 has there.
const char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString fromWindows1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the range test.
        // Byte 0x80 takes entry 0, U+20AC, while 0xF1 lies outside the table and stays U+00F1.
        const unsigned char byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? windows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray &bytes, bool *valid = nullptr)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // decode() returns a lazy object, and the conversion runs as the QString is built from it;
    // hasError() means something only after that.
    QString text = decoder.decode(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return text;
}

// Text that is mostly ASCII saved as UTF-16 has a NUL in every other byte:
// at odd offsets little-endian, at even ones big-endian. Text in one of the
// 8-bit encodings has none.
int utf16WithoutMark(const QByteArray &bytes)
{
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return 0;
    qint64 evenNuls = 0;
    qint64 oddNuls = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0')
            ++(i % 2 ? oddNuls : evenNuls);
    const qint64 pairs = bytes.size() / 2;
    // At least 40% of the pairs need a NUL on one side, with at most one stray on the other for
    // every twenty. For 100 bytes, or 50 pairs, 20 odd NULs and 1 even pass as little-endian; 2
    // even ones do not. Without NULs neither test can hold, as there are at least two pairs.
    if (oddNuls * 10 >= pairs * 4 && evenNuls * 20 <= oddNuls)
        return 1; // little-endian
    if (evenNuls * 10 >= pairs * 4 && oddNuls * 20 <= evenNuls)
        return 2;
    return 0;
}

QByteArray toWindows1252(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        char byte = '?';
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            byte = static_cast<char>(code);
        } else {
            // The reverse of fromWindows1252: the index found is the offset from 0x80, so U+20AC
            // at index 0 gives 0x80. A character outside the table keeps the '?', and one stored
            // as a surrogate pair gives two.
            for (int i = 0; i < 32; ++i)
                if (windows1252High[i] == code) {
                    byte = static_cast<char>(0x80 + i);
                    break;
                }
        }
        *out++ = byte;
    }
    return bytes;
}

QByteArray encodeWith(QStringConverter::Encoding encoding, const QString &text)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

} // namespace

TableText decodeTableText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {decodeWith(QStringConverter::Utf8, bytes.mid(3)), QStringLiteral("UTF-8 con BOM")};
    if (bytes.startsWith("\xFF\xFE"))
        return {decodeWith(QStringConverter::Utf16LE, bytes.mid(2)), QStringLiteral("UTF-16LE con BOM")};
    if (bytes.startsWith("\xFE\xFF"))
        return {decodeWith(QStringConverter::Utf16BE, bytes.mid(2)), QStringLiteral("UTF-16BE con BOM")};
    // Must come before the UTF-8 attempt: NUL is a valid UTF-8 byte, so ASCII text saved as UTF-16
    // would pass there and keep a NUL between its letters.
    switch (utf16WithoutMark(bytes)) {
    case 1:
        return {decodeWith(QStringConverter::Utf16LE, bytes), QStringLiteral("UTF-16LE sin BOM")};
    case 2:
        return {decodeWith(QStringConverter::Utf16BE, bytes), QStringLiteral("UTF-16BE sin BOM")};
    default:
        break;
    }
    bool valid = false;
    QString text = decodeWith(QStringConverter::Utf8, bytes, &valid);
    if (valid)
        return {text, QStringLiteral("UTF-8")};
    return {fromWindows1252(bytes), QStringLiteral("Windows-1252")};
}

TableLines readTableLines(const QByteArray &bytes)
{
    const TableText table = decodeTableText(bytes);
    const QString &text = table.text;
    TableLines result;
    result.encoding = table.encoding;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        result.lines << text.mid(start, i - start);
        // A "\r\n" pair is one line end, and the extra step over '\n' prevents an empty line after
        // it. For "a\r\nb", the '\r' at 1 stores "a", i moves to 2 and start becomes 3, leaving
        // "b" for the tail.
        const bool crLf =
            c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n');
        result.ends << (crLf ? QStringLiteral("\r\n") : QString(c));
        if (crLf)
            ++i;
        start = i + 1;
    }
    // Only a last line without an end is left here; text finishing in a line break gains no empty
    // line. The empty end keeps lines and ends the same length.
    if (start < text.size()) {
        result.lines << text.mid(start);
        result.ends << QString();
    }
    return result;
}

QByteArray writeTableLines(const TableLines &table)
{
    QString text;
    // A line with no matching entry in ends is written without a break, so code that adds lines
    // must add their ends too.
    for (qsizetype i = 0; i < table.lines.size(); ++i)
        text += table.lines.at(i) + (i < table.ends.size() ? table.ends.at(i) : QString());
    const QString &encoding = table.encoding;
    if (encoding == QLatin1String("Windows-1252"))
        return toWindows1252(text);
    if (encoding == QLatin1String("UTF-8 con BOM"))
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    const bool mark = encoding.endsWith(QLatin1String("con BOM"));
    if (encoding.startsWith(QLatin1String("UTF-16LE")))
        return (mark ? QByteArray("\xFF\xFE") : QByteArray()) + encodeWith(QStringConverter::Utf16LE, text);
    if (encoding.startsWith(QLatin1String("UTF-16BE")))
        return (mark ? QByteArray("\xFE\xFF") : QByteArray()) + encodeWith(QStringConverter::Utf16BE, text);
    // Plain "UTF-8" ends here, as does a label that none of the tests above recognises.
    return text.toUtf8();
}

QString cellForLog(const QString &cell, int maxLength)
{
    if (cell.size() <= maxLength)
        return cell;
    // The mark comes on top of the limit: a 100-character cell cut at 80 gives 81 characters.
    return cell.left(maxLength) + QStringLiteral("…");
}
