/*
 * Runs loadTxtData on small hand-made tables and checks both the map it returns and the lines it
 * passes to its callback. Each case holds raw file bytes, the expected records and the expected
 * messages. The test writes the bytes to a fresh file in a shared temporary folder, loads that
 * file, flattens the map to text and compares the two lists in order. A smaller test does the same
 * for paths that cannot be opened. The folder is checked before either test runs, since both build
 * their paths from it.
 */
#include "geo/TxtData.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Holds no line end, so a case has to add its own; one case puts a line end in front to push the
// header off the first line.
const QByteArray kSampleHeader =
    "nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud";

// With 15 significant digits 4000020.5 prints as typed and 10000000 stays free of an exponent; the
// default of 6 digits would turn the first into 4.00002e+06. Fifteen digits also hide the binary
// rounding of a value such as 4478135.25 read from text.
QString number(double value)
{
    return QString::number(value, 'g', 15);
}

// One line per record: "name zone letter easting northing o=... d=... a=...".
// An absent optional value shows as "-" only if the record also holds its
// default (0.0 or a null date-time), so a stale value cannot hide.
QStringList describe(const TxtDataMap &data)
{
    // The lines follow the iteration order of the map, so the expected lists must be written in
    // key order and not in file order.
    QStringList lines;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const TxtPhotoRecord &r = it.value();
        // Where char is signed, a byte above 0x7F would be negative and print as a long hex
        // number. As an unsigned char it prints as two digits, 0xD1 as \xd1 and a zero byte as
        // \x00, so a letter that cannot be seen still shows in a failed comparison.
        const auto code = static_cast<unsigned char>(r.zoneLetter);
        const QString letter = code >= 0x21 && code < 0x7F
                                   ? QString(QLatin1Char(r.zoneLetter))
                                   : QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        QString date;
        // An invalid date-time with the flag set formats to an empty text, giving "d=" with
        // nothing after it, which matches no expected line.
        if (r.hasDateTime) {
            date = r.dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // The format prints the same digits for a UTC or offset value as for a local one, so
            // the time spec has to be tested apart from them.
            if (r.dateTime.timeSpec() != Qt::LocalTime)
                date += QStringLiteral("(not local)");
        } else {
            // A date left behind while the flag is unset gets a leading "?", which no expected
            // record contains, so the comparison fails.
            date = r.dateTime.isNull() ? QStringLiteral("-") : QStringLiteral("?") + r.dateTime.toString();
        }
        // The flag decides before the value: a present 0.0 prints "0", an absent 0.0 prints "-",
        // and an absent 5.0 prints "?5". NaN is not equal to 0.0, so an absent NaN also gets the
        // "?".
        const auto optional = [](bool has, double value) {
            return has            ? number(value)
                   : value == 0.0 ? QStringLiteral("-")
                                  : QStringLiteral("?") + number(value);
        };
        // The single calls fill %1 and %2 first, then the call with six strings fills %3 to %8 in
        // one pass. Names used in the cases must not hold a percent sign followed by a digit,
        // because the later calls would take it for a place marker.
        lines << QStringLiteral("%1 %2 %3 %4 %5 o=%6 d=%7 a=%8")
                     .arg(it.key())
                     .arg(r.zone)
                     .arg(letter, number(r.easting), number(r.northing),
                          optional(r.hasOrientation, r.orientation), date,
                          optional(r.hasAltitude, r.altitude));
    }
    return lines;
}

} // namespace

// Qt Test calls the slots by name: initTestCase once at the start, and a slot ending in _data
// before the slot it is named after, which then runs once per row. Renaming one of a pair without
// the other cuts the test off from its rows.
class TxtDataTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reads_data();
    void reads();
    void unreadablePathGivesOneMessage_data();
    void unreadablePathGivesOneMessage();

private:
    // Lives as long as the test object, so the files of earlier rows stay on disk until the run
    // ends, when the folder is removed with its content.
    QTemporaryDir dir;
};

// A failure here keeps Qt Test from running the other slots, so they may use the folder without
// checking it again.
void TxtDataTest::initTestCase()
{
    QVERIFY(dir.isValid());
}

// The content is a byte array and not a string because several rows depend on exact bytes: byte
// order marks, Latin-1 letters, lone CRs. Messages are expected in the order in which they are
// issued, which follows the lines of the file.
void TxtDataTest::reads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("messages");

    // The record shared by rows that vary the layout or the header but not the data. Its three
    // dashes also check that absent columns leave no value behind.
    const QString plain = QStringLiteral("IMG_1.jpg 19 H 300010.5 4000020.5 o=- d=- a=-");

    // An empty message list is part of the check: a recognised header must be skipped silently.
    QTest::newRow("sample header then a row") << kSampleHeader + "\nIMG_1.jpg;19;H;300010.5;4000020.5\n"
                                              << QStringList{plain} << QStringList();
    // The first line is recognised whatever its case. The identical second line is parsed as data
    // and fails at its zone cell, "ZONA", which shows that a header is looked for on the first
    // line and not further down.
    QTest::newRow("header in capitals; the same text later is data")
        << QByteArray("NOMBRE;ZONA;LETRA;EASTING;NORTHING\nNOMBRE;ZONA;LETRA;EASTING;NORTHING\n")
        << QStringList()
        << QStringList{"Zona UTM inválida para NOMBRE: ZONA (ejemplo de valor aceptado: 30)"};
    // The blank line uses up the place of the header, so the header text is parsed as a row and
    // its second cell, "zona", is refused as a zone.
    QTest::newRow("blank first line makes the header a data row")
        << "\n" + kSampleHeader + "\n"
        << QStringList()
        << QStringList{"Zona UTM inválida para nombre_de_la_foto.jpg: zona (ejemplo de valor aceptado: 30)"};
    // The photo is itself called nombre.jpg, so the word nombre alone must not be enough;
    // otherwise this first row would be lost without a message.
    QTest::newRow("header needs nombre and easting or zona")
        << QByteArray("nombre.jpg;19;H;300001;4000002\n")
        << QStringList{"nombre.jpg 19 H 300001 4000002 o=- d=- a=-"} << QStringList();
    // The header has two cells. The header check has to come before the count of columns, or this
    // line would be reported as having fewer than five.
    QTest::newRow("short header line is still a header")
        << QByteArray("Nombre;Easting\nIMG_1.jpg;19;H;300010.5;4000020.5\n") << QStringList{plain}
        << QStringList();
    QTest::newRow("header with a byte order mark")
        << "\xEF\xBB\xBF" + kSampleHeader + "\nIMG_1.jpg;19;H;300010.5;4000020.5" << QStringList{plain}
        << QStringList();
    QTest::newRow("byte order mark before a data row")
        << QByteArray("\xEF\xBB\xBFIMG_1.jpg;19;H;300010.5;4000020.5\n") << QStringList{plain}
        << QStringList();

    QTest::newRow("required columns only, no final newline")
        << QByteArray("IMG_1.jpg;19;H;300010.5;4000020.5") << QStringList{plain} << QStringList();
    // Empty cells count as absent, not as bad values, so they give no message and the record
    // equals the one with five columns.
    QTest::newRow("three empty optional cells")
        << QByteArray("IMG_1.jpg;19;H;300010.5;4000020.5;;;\n") << QStringList{plain} << QStringList();
    // The empty seventh cell keeps its place, so the 7 is read as the altitude and not as the
    // date.
    QTest::newRow("columns after the eighth are ignored")
        << QByteArray("IMG_1.jpg;19;H;300010.5;4000020.5;90;;7;junk;more\n")
        << QStringList{"IMG_1.jpg 19 H 300010.5 4000020.5 o=90 d=- a=7"} << QStringList();
    // Lines of blanks or a tab are skipped and not reported as too short, and blanks around a
    // cell, the name included, are trimmed. Exponents and a plus sign are accepted: 3e5 gives
    // 300000, 2.5E+6 gives 2500000 and +3 gives 3.
    QTest::newRow("all columns, blanks around cells, CR LF, blank lines")
        << QByteArray(
               "\r\n  IMG_1.jpg ; 19 ;\tH ; 300010.5 ; 4000020.5 ; 45.5 ; 2024-05-01 10:30:00 ; 812.5 \r\n"
               "   \r\n\t\r\nIMG_2.jpg;18;K;3e5;2.5E+6;-7;;+3\r\n")
        << QStringList{"IMG_1.jpg 19 H 300010.5 4000020.5 o=45.5 d=2024-05-01 10:30:00 a=812.5",
                       "IMG_2.jpg 18 K 300000 2500000 o=-7 d=- a=3"}
        << QStringList();
    // The a after the first \xB1 is written as \x61 because a hex escape takes in every hex digit
    // that follows, and "\xB1a" would be read as one oversized value. The two spellings of IMG_1
    // are separate keys, so no repeated name is reported.
    QTest::newRow("UTF-8 names, keys compared case-sensitively")
        << QByteArray("Foto_\xC3\xB1\x61nd\xC3\xBA.jpg;19;H;300001;4000002\nIMG_1.JPG;19;H;300001;"
                      "4000002\nIMG_1.jpg;19;H;300003;4000004\n")
        << QStringList{"Foto_ñandú.jpg 19 H 300001 4000002 o=- d=- a=-",
                       "IMG_1.JPG 19 H 300001 4000002 o=- d=- a=-",
                       "IMG_1.jpg 19 H 300003 4000004 o=- d=- a=-"}
        << QStringList();

    // Only a band letter is kept: C to X without I and O, in either case.
    QTest::newRow("letters: empty, lowercase, trimmed, Latin-1, beyond Latin-1")
        << QByteArray(
               "a.jpg;19;;300001;4000002\nb.jpg;19;h;300001;4000002\nc.jpg;19;  south ;300001;4000002\n"
               "d.jpg;19;\xC3\x91;300001;4000002\ne.jpg;19;\xE2\x82\xAC;300001;4000002\n")
        << QStringList{"a.jpg 19 N 300001 4000002 o=- d=- a=-", "b.jpg 19 h 300001 4000002 o=- d=- a=-",
                       "c.jpg 19 s 300001 4000002 o=- d=- a=-"}
        << QStringList{"Letra de zona UTM inválida para d.jpg: Ñ (ejemplo de valor aceptado: T)",
                       "Letra de zona UTM inválida para e.jpg: € (ejemplo de valor aceptado: T)"};

    // The first two zones fit in 32 bits but lie outside 1 to 60, while 2147483648 does not fit at
    // all; they end in the same message. A plus sign is accepted, but 19.0 and 0x13 are refused
    // although both could be read as 19. The blank cell is quoted after trimming, hence the two
    // spaces before the bracket for g.jpg.
    QTest::newRow("zone must be a 32-bit decimal integer")
        << QByteArray("a.jpg;2147483647;N;300001;4000002\nb.jpg;-2147483648;N;300001;4000002\nc.jpg;+7;N;"
                      "300001;4000002\n"
                      "d.jpg;2147483648;N;300001;4000002\ne.jpg;19.0;N;300001;4000002\nf.jpg;0x13;N;300001;"
                      "4000002\ng.jpg; ;N;300001;4000002\n")
        << QStringList{"c.jpg 7 N 300001 4000002 o=- d=- a=-"}
        << QStringList{"Zona UTM inválida para a.jpg: 2147483647 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para b.jpg: -2147483648 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para d.jpg: 2147483648 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para e.jpg: 19.0 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para f.jpg: 0x13 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para g.jpg:  (ejemplo de valor aceptado: 30)"};
    // A single comma stands for the decimal point, so 300010,5 gives 300010.5 and ,25e7 gives
    // 2500000. Group separators are refused and not guessed at: 1,000.5 and 1.000,5 mix both
    // signs, 1,000,5 has two commas and 1 000 has a blank. Infinity, NaN and the overflowing 1e999
    // are refused too, and an empty easting is an error because the column is required.
    QTest::newRow("numbers with a point or one comma, nothing else")
        << QByteArray("a.jpg;19;H;300010,5;4000020.5\nb.jpg;19;H;300010.5;abc\nc.jpg;19;H;1,000.5;4000002\n"
                      "d.jpg;19;H;inf;4000002\ne.jpg;19;H;300001;nan\nf.jpg;19;H;1e999;4000002\ng.jpg;19;H;;"
                      "4000002\n"
                      "h.jpg;19;H;3e5;.5e7\ni.jpg;19;H;1.000,5;4000002\nj.jpg;19;H;1,000,5;4000002\n"
                      "k.jpg;19;H;3,5e5;,25e7\nl.jpg;19;H;1 000;4000002\nm.jpg;19;H;1.5.2;4000002\n")
        << QStringList{"a.jpg 19 H 300010.5 4000020.5 o=- d=- a=-", "h.jpg 19 H 300000 5000000 o=- d=- a=-",
                       "k.jpg 19 H 350000 2500000 o=- d=- a=-"}
        << QStringList{"Northing inválido para b.jpg: abc (ejemplo de valor aceptado: 4478135,25)",
                       "Easting inválido para c.jpg: 1,000.5 (ejemplo de valor aceptado: 345922,5)",
                       "Easting inválido para d.jpg: inf (ejemplo de valor aceptado: 345922,5)",
                       "Northing inválido para e.jpg: nan (ejemplo de valor aceptado: 4478135,25)",
                       "Easting inválido para f.jpg: 1e999 (ejemplo de valor aceptado: 345922,5)",
                       "Easting inválido para g.jpg:  (ejemplo de valor aceptado: 345922,5)",
                       "Easting inválido para i.jpg: 1.000,5 (ejemplo de valor aceptado: 345922,5)",
                       "Easting inválido para j.jpg: 1,000,5 (ejemplo de valor aceptado: 345922,5)",
                       "Easting inválido para l.jpg: 1 000 (ejemplo de valor aceptado: 345922,5)",
                       "Easting inválido para m.jpg: 1.5.2 (ejemplo de valor aceptado: 345922,5)"};
    // Dates are read day first, so 01/05/2024 is 1 May. Day, month and hour may have one digit, as
    // in 1-5-2024 9:05:07, and missing seconds become 00. Orientation and altitude may be
    // negative.
    QTest::newRow("a row saved by a spreadsheet set to Spanish")
        << QByteArray("IMG_7.jpg;30;T;345922,5;4478135,25;127,5;01/05/2024 10:30;796,5\n"
                      "IMG_8.jpg;30;T;345922;4478135;-3,75;1-5-2024 9:05:07;-0,5\n")
        << QStringList{"IMG_7.jpg 30 T 345922.5 4478135.25 o=127.5 d=2024-05-01 10:30:00 a=796.5",
                       "IMG_8.jpg 30 T 345922 4478135 o=-3.75 d=2024-05-01 09:05:07 a=-0.5"}
        << QStringList();
    // The quoted line keeps its outer blanks but not the CR, so the message shows what was in the
    // file without a stray control character.
    QTest::newRow("fewer than five fields, raw line reported")
        << QByteArray("  IMG_1.jpg;19;H;10.5  \r\nsolo texto\n") << QStringList()
        << QStringList{"Línea inválida en archivo txt (menos de 5 columnas):   IMG_1.jpg;19;H;10.5  ",
                       "Línea inválida en archivo txt (menos de 5 columnas): solo texto"};

    // The optional cells are judged one by one: a bad orientation in the first row leaves its date
    // and altitude in place, and the second row loses all three values yet keeps its position. Its
    // messages come in column order.
    QTest::newRow("bad optional values keep the row")
        << QByteArray("IMG_1.jpg;19;H;300010.5;4000020.5;abc;2024-05-01 10:30:00;812.5\n"
                      "IMG_2.jpg;19;H;300010.5;4000020.5;12,5,0;2024-13-01 10:00:00;alto\n")
        << QStringList{"IMG_1.jpg 19 H 300010.5 4000020.5 o=- d=2024-05-01 10:30:00 a=812.5",
                       "IMG_2.jpg 19 H 300010.5 4000020.5 o=- d=- a=-"}
        << QStringList{"Orientación inválida para IMG_1.jpg: abc (ejemplo de valor aceptado: 127,5)",
                       "Orientación inválida para IMG_2.jpg: 12,5,0 (ejemplo de valor aceptado: 127,5)",
                       "Fecha inválida en archivo txt para IMG_2.jpg: 2024-13-01 10:00:00 (ejemplo de valor "
                       "aceptado: 01/05/2024 10:30:00)",
                       "Altitud inválida para IMG_2.jpg: alto (ejemplo de valor aceptado: 796,5)"};
    // An offset or a Z is dropped and not converted: c.jpg and d.jpg keep 10:30, and describe
    // would add "(not local)" if the time spec were kept. Refused are a day that does not exist
    // (31/02), a date without a time, a two-digit year and hour 25; those rows stay, without a
    // date.
    QTest::newRow("date forms as local wall-clock time")
        << QByteArray(
               "a.jpg;19;H;300001;4000002;;01/05/2024 "
               "10:30:00\nb.jpg;19;H;300001;4000002;;2024-05-01T10:30:00\n"
               "c.jpg;19;H;300001;4000002;;2024-05-01T10:30:00+05:00\nd.jpg;19;H;300001;4000002;;2024-05-"
               "01T10:30:00Z\n"
               "e.jpg;19;H;300001;4000002;;2024-05-01 10:30:00\nf.jpg;19;H;300001;4000002;;1 de mayo\n"
               "g.jpg;19;H;300001;4000002;;31/02/2024 10:30:00\nh.jpg;19;H;300001;4000002;;01/05/2024 10:30\n"
               "i.jpg;19;H;300001;4000002;;01-05-2024 10:30:00\nj.jpg;19;H;300001;4000002;;01-05-2024 10:30\n"
               "k.jpg;19;H;300001;4000002;;01/05/2024\nl.jpg;19;H;300001;4000002;;01/05/24 10:30\n"
               "m.jpg;19;H;300001;4000002;;01/05/2024 25:00\n")
        << QStringList{"a.jpg 19 H 300001 4000002 o=- d=2024-05-01 10:30:00 a=-",
                       "b.jpg 19 H 300001 4000002 o=- d=2024-05-01 10:30:00 a=-",
                       "c.jpg 19 H 300001 4000002 o=- d=2024-05-01 10:30:00 a=-",
                       "d.jpg 19 H 300001 4000002 o=- d=2024-05-01 10:30:00 a=-",
                       "e.jpg 19 H 300001 4000002 o=- d=2024-05-01 10:30:00 a=-",
                       "f.jpg 19 H 300001 4000002 o=- d=- a=-",
                       "g.jpg 19 H 300001 4000002 o=- d=- a=-",
                       "h.jpg 19 H 300001 4000002 o=- d=2024-05-01 10:30:00 a=-",
                       "i.jpg 19 H 300001 4000002 o=- d=2024-05-01 10:30:00 a=-",
                       "j.jpg 19 H 300001 4000002 o=- d=2024-05-01 10:30:00 a=-",
                       "k.jpg 19 H 300001 4000002 o=- d=- a=-",
                       "l.jpg 19 H 300001 4000002 o=- d=- a=-",
                       "m.jpg 19 H 300001 4000002 o=- d=- a=-"}
        << QStringList{"Fecha inválida en archivo txt para f.jpg: 1 de mayo (ejemplo de valor aceptado: "
                       "01/05/2024 10:30:00)",
                       "Fecha inválida en archivo txt para g.jpg: 31/02/2024 10:30:00 (ejemplo de valor "
                       "aceptado: 01/05/2024 "
                       "10:30:00)",
                       "Fecha inválida en archivo txt para k.jpg: 01/05/2024 (ejemplo de valor aceptado: "
                       "01/05/2024 10:30:00)",
                       "Fecha inválida en archivo txt para l.jpg: 01/05/24 10:30 (ejemplo de valor aceptado: "
                       "01/05/2024 "
                       "10:30:00)",
                       "Fecha inválida en archivo txt para m.jpg: 01/05/2024 25:00 (ejemplo de valor "
                       "aceptado: 01/05/2024 "
                       "10:30:00)"};

    // The later row replaces the whole record, orientation included, and the message gives both
    // line numbers. The second IMG_2.jpg row fails at its easting, so it neither replaces the
    // first one nor counts as a repeated name.
    QTest::newRow("last valid row of a name wins")
        << QByteArray("IMG_1.jpg;19;H;300001;4000002\nIMG_1.jpg;20;J;300003;4000004;5\nIMG_2.jpg;19;H;300001;"
                      "4000002\nIMG_2.jpg;19;H;x;4000002\n")
        << QStringList{"IMG_1.jpg 20 J 300003 4000004 o=5 d=- a=-",
                       "IMG_2.jpg 19 H 300001 4000002 o=- d=- a=-"}
        << QStringList{"Nombre repetido en la tabla: IMG_1.jpg en las líneas 1 y 2; se usa la línea 2",
                       "Easting inválido para IMG_2.jpg: x (ejemplo de valor aceptado: 345922,5)"};

    // The values a UTM position can have, each end of each range.
    QTest::newRow("zone, band, easting and northing outside their ranges")
        << QByteArray(
               "a.jpg;0;H;500000;6000000\nb.jpg;61;H;500000;6000000\nc.jpg;-1;H;500000;6000000\n"
               "d.jpg;1;C;100000;0\ne.jpg;60;X;900000;10000000\nf.jpg;19;I;500000;6000000\n"
               "g.jpg;19;O;500000;6000000\nh.jpg;19;Z;500000;6000000\ni.jpg;19;B;500000;6000000\n"
               "j.jpg;19;H;99999.9;6000000\nk.jpg;19;H;900000.1;6000000\nl.jpg;19;H;99999999999;6000000\n"
               "m.jpg;19;H;500000;-0.1\nn.jpg;19;H;500000;10000000.1\no.jpg;19;H;500000;99999999999\n")
        << QStringList{"d.jpg 1 C 100000 0 o=- d=- a=-", "e.jpg 60 X 900000 10000000 o=- d=- a=-"}
        << QStringList{"Zona UTM inválida para a.jpg: 0 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para b.jpg: 61 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para c.jpg: -1 (ejemplo de valor aceptado: 30)",
                       "Letra de zona UTM inválida para f.jpg: I (ejemplo de valor aceptado: T)",
                       "Letra de zona UTM inválida para g.jpg: O (ejemplo de valor aceptado: T)",
                       "Letra de zona UTM inválida para h.jpg: Z (ejemplo de valor aceptado: T)",
                       "Letra de zona UTM inválida para i.jpg: B (ejemplo de valor aceptado: T)",
                       "Easting inválido para j.jpg: 99999.9 (ejemplo de valor aceptado: 345922,5)",
                       "Easting inválido para k.jpg: 900000.1 (ejemplo de valor aceptado: 345922,5)",
                       "Easting inválido para l.jpg: 99999999999 (ejemplo de valor aceptado: 345922,5)",
                       "Northing inválido para m.jpg: -0.1 (ejemplo de valor aceptado: 4478135,25)",
                       "Northing inválido para n.jpg: 10000000.1 (ejemplo de valor aceptado: 4478135,25)",
                       "Northing inválido para o.jpg: 99999999999 (ejemplo de valor aceptado: 4478135,25)"};

    // A huge cell is quoted cut short.
    QTest::newRow("a huge cell is cut in the log")
        << "IMG_1.jpg;19;H;" + QByteArray(200000, '7') + ";4000000\n"
        << QStringList()
        << QStringList{"Easting inválido para IMG_1.jpg: " + QString(80, QLatin1Char('7')) +
                       "… (ejemplo de valor aceptado: 345922,5)"};

    // As spreadsheets save a table: names with ñ and á, each line end.
    const QStringList spanish{"Señal_á.jpg 30 T 345922 4478135 o=- d=- a=-",
                              "otra.jpg 30 T 345923 4478136 o=- d=- a=-"};
    // One text is encoded in different ways below, so the same two records must come out whatever
    // the encoding or line end.
    const QString rows =
        QStringLiteral("nombre;zona;letra;easting;northing\r\nSeñal_á.jpg;30;T;345922;4478135\r\n"
                       "otra.jpg;30;T;345923;4478136\r\n");
    // For ñ and á Latin-1 and Windows-1252 use the same bytes, 0xF1 and 0xE1, so toLatin1 can
    // build the file. Followed by plain letters or a point, these bytes are not valid UTF-8.
    QTest::newRow("Windows-1252") << rows.toLatin1() << spanish << QStringList{"@ Windows-1252"};
    // utf16 gives the code units in the byte order of the machine, so this row and the next need a
    // little-endian host. The length must be passed because the second byte of each ASCII
    // character is zero and would end a C string.
    QTest::newRow("UTF-16LE with a byte order mark")
        << "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(rows.utf16()), rows.size() * 2) << spanish
        << QStringList{"@ UTF-16LE con BOM"};
    // The same bytes without the mark; the message has to say "sin BOM" so that the log tells the
    // two cases apart.
    QTest::newRow("UTF-16LE without one")
        << QByteArray(reinterpret_cast<const char *>(rows.utf16()), rows.size() * 2) << spanish
        << QStringList{"@ UTF-16LE sin BOM"};
    // replace changes the string it is called on, so a copy of the constant text is edited. UTF-8
    // input is expected to give no line about its encoding.
    QTest::newRow("UTF-8 with CR line ends")
        << QString(rows).replace(QStringLiteral("\r\n"), QStringLiteral("\r")).toUtf8() << spanish
        << QStringList();
    QTest::newRow("UTF-8 with LF line ends")
        << QString(rows).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8() << spanish
        << QStringList();
    // A file with no content is a valid empty table, unlike a path that cannot be opened, which
    // gives a message.
    QTest::newRow("empty file") << QByteArray() << QStringList() << QStringList();
}

// QCOMPARE leaves the slot at the first difference, so when the records differ the messages are
// not compared for that row.
void TxtDataTest::reads()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, records);
    QFETCH(QStringList, messages);

    // Static because the slot is called anew for each row; the count goes on, and the rows write
    // table1.csv, table2.csv and so on without touching an earlier file.
    static int tableNumber = 0;
    const QString path = dir.filePath(QStringLiteral("table%1.csv").arg(++tableNumber));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closing flushes the buffered bytes to disk; loading before that could read a shorter table.
    file.close();

    // "@ ENCODING" stands for the line that names the encoding read.
    for (QString &message : messages)
        if (message.startsWith(QLatin1String("@ ")))
            message = QStringLiteral("Tabla de coordenadas leída como ") + message.mid(2) +
                      QStringLiteral(": ") + path;
    QStringList log;
    const TxtDataMap data = loadTxtData(path, [&log](const QString &line) { log << line; });
    QCOMPARE(describe(data), records);
    QCOMPARE(log, messages);
}

// The missing file also has missing parent folders, and the folder exists but cannot be opened as
// a file, so the two rows fail for different reasons and must be reported alike.
void TxtDataTest::unreadablePathGivesOneMessage_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << dir.filePath(QStringLiteral("no/such/table.csv"));
    QTest::newRow("a folder") << dir.path();
}

// Comparing the whole list, and not just looking for the text, also catches a second message for
// the same failure.
void TxtDataTest::unreadablePathGivesOneMessage()
{
    QFETCH(QString, path);
    QStringList log;
    const TxtDataMap data = loadTxtData(path, [&log](const QString &line) { log << line; });
    QVERIFY(data.isEmpty());
    QCOMPARE(log, QStringList{QStringLiteral("Error al abrir el archivo TXT: ") + path});
}

// Starts the tests without creating an application object, which the file access here does not
// need. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_APPLESS_MAIN(TxtDataTest)
#include "TxtDataTest.moc"
