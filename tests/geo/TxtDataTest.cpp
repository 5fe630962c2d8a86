#include "geo/TxtData.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kSampleHeader =
    "nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud";

QString number(double value)
{
    return QString::number(value, 'g', 15);
}

// One line per record: "name zone letter easting northing o=... d=... a=...".
// An absent optional value shows as "-" only if the record also holds its
// default (0.0 or a null date-time), so a stale value cannot hide.
QStringList describe(const TxtDataMap &data)
{
    QStringList lines;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const TxtPhotoRecord &r = it.value();
        const auto code = static_cast<unsigned char>(r.zoneLetter);
        const QString letter = code >= 0x21 && code < 0x7F
                                   ? QString(QLatin1Char(r.zoneLetter))
                                   : QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        QString date;
        if (r.hasDateTime) {
            date = r.dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (r.dateTime.timeSpec() != Qt::LocalTime)
                date += QStringLiteral("(not local)");
        } else {
            date = r.dateTime.isNull() ? QStringLiteral("-") : QStringLiteral("?") + r.dateTime.toString();
        }
        const auto optional = [](bool has, double value) {
            return has            ? number(value)
                   : value == 0.0 ? QStringLiteral("-")
                                  : QStringLiteral("?") + number(value);
        };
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
    QTemporaryDir dir;
};

void TxtDataTest::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TxtDataTest::reads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("messages");

    const QString plain = QStringLiteral("IMG_1.jpg 19 H 10.5 20.5 o=- d=- a=-");

    QTest::newRow("sample header then a row") << kSampleHeader + "\nIMG_1.jpg;19;H;10.5;20.5\n"
                                              << QStringList{plain} << QStringList();
    QTest::newRow("header in capitals; the same text later is data")
        << QByteArray("NOMBRE;ZONA;LETRA;EASTING;NORTHING\nNOMBRE;ZONA;LETRA;EASTING;NORTHING\n")
        << QStringList()
        << QStringList{"Zona UTM inválida para NOMBRE: ZONA (ejemplo de valor aceptado: 30)"};
    QTest::newRow("blank first line makes the header a data row")
        << "\n" + kSampleHeader + "\n"
        << QStringList()
        << QStringList{"Zona UTM inválida para nombre_de_la_foto.jpg: zona (ejemplo de valor aceptado: 30)"};
    QTest::newRow("header needs nombre and easting or zona")
        << QByteArray("nombre.jpg;19;H;1;2\n") << QStringList{"nombre.jpg 19 H 1 2 o=- d=- a=-"}
        << QStringList();
    QTest::newRow("short header line is still a header")
        << QByteArray("Nombre;Easting\nIMG_1.jpg;19;H;10.5;20.5\n") << QStringList{plain} << QStringList();
    QTest::newRow("header with a byte order mark")
        << "\xEF\xBB\xBF" + kSampleHeader + "\nIMG_1.jpg;19;H;10.5;20.5" << QStringList{plain}
        << QStringList();
    QTest::newRow("byte order mark before a data row")
        << QByteArray("\xEF\xBB\xBFIMG_1.jpg;19;H;10.5;20.5\n") << QStringList{plain} << QStringList();

    QTest::newRow("required columns only, no final newline")
        << QByteArray("IMG_1.jpg;19;H;10.5;20.5") << QStringList{plain} << QStringList();
    QTest::newRow("three empty optional cells")
        << QByteArray("IMG_1.jpg;19;H;10.5;20.5;;;\n") << QStringList{plain} << QStringList();
    QTest::newRow("columns after the eighth are ignored")
        << QByteArray("IMG_1.jpg;19;H;10.5;20.5;90;;7;junk;more\n")
        << QStringList{"IMG_1.jpg 19 H 10.5 20.5 o=90 d=- a=7"} << QStringList();
    QTest::newRow("all columns, blanks around cells, CR LF, blank lines")
        << QByteArray("\r\n  IMG_1.jpg ; 19 ;\tH ; 10.5 ; 20.5 ; 45.5 ; 2024-05-01 10:30:00 ; 812.5 \r\n"
                      "   \r\n\t\r\nIMG_2.jpg;18;K;1e3;-2.5E+2;-7;;+3\r\n")
        << QStringList{"IMG_1.jpg 19 H 10.5 20.5 o=45.5 d=2024-05-01 10:30:00 a=812.5",
                       "IMG_2.jpg 18 K 1000 -250 o=-7 d=- a=3"}
        << QStringList();
    QTest::newRow("UTF-8 names, keys compared case-sensitively")
        << QByteArray("Foto_\xC3\xB1\x61nd\xC3\xBA.jpg;19;H;1;2\nIMG_1.JPG;19;H;1;2\nIMG_1.jpg;19;H;3;4\n")
        << QStringList{"Foto_ñandú.jpg 19 H 1 2 o=- d=- a=-", "IMG_1.JPG 19 H 1 2 o=- d=- a=-",
                       "IMG_1.jpg 19 H 3 4 o=- d=- a=-"}
        << QStringList();

    QTest::newRow("letters: empty, lowercase, trimmed, Latin-1, beyond Latin-1")
        << QByteArray("a.jpg;19;;1;2\nb.jpg;19;h;1;2\nc.jpg;19;  south ;1;2\n"
                      "d.jpg;19;\xC3\x91;1;2\ne.jpg;19;\xE2\x82\xAC;1;2\n")
        << QStringList{"a.jpg 19 N 1 2 o=- d=- a=-", "b.jpg 19 h 1 2 o=- d=- a=-",
                       "c.jpg 19 s 1 2 o=- d=- a=-", "d.jpg 19 \\xd1 1 2 o=- d=- a=-",
                       "e.jpg 19 \\x00 1 2 o=- d=- a=-"}
        << QStringList();

    QTest::newRow("zone must be a 32-bit decimal integer")
        << QByteArray("a.jpg;2147483647;N;1;2\nb.jpg;-2147483648;N;1;2\nc.jpg;+7;N;1;2\n"
                      "d.jpg;2147483648;N;1;2\ne.jpg;19.0;N;1;2\nf.jpg;0x13;N;1;2\ng.jpg; ;N;1;2\n")
        << QStringList{"a.jpg 2147483647 N 1 2 o=- d=- a=-", "b.jpg -2147483648 N 1 2 o=- d=- a=-",
                       "c.jpg 7 N 1 2 o=- d=- a=-"}
        << QStringList{"Zona UTM inválida para d.jpg: 2147483648 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para e.jpg: 19.0 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para f.jpg: 0x13 (ejemplo de valor aceptado: 30)",
                       "Zona UTM inválida para g.jpg:  (ejemplo de valor aceptado: 30)"};
    QTest::newRow("numbers with a point or one comma, nothing else")
        << QByteArray("a.jpg;19;H;10,5;20.5\nb.jpg;19;H;10.5;abc\nc.jpg;19;H;1,000.5;2\n"
                      "d.jpg;19;H;inf;2\ne.jpg;19;H;1;nan\nf.jpg;19;H;1e999;2\ng.jpg;19;H;;2\n"
                      "h.jpg;19;H;.5;-0.25e1\ni.jpg;19;H;1.000,5;2\nj.jpg;19;H;1,000,5;2\n"
                      "k.jpg;19;H;,5;-2,5e1\nl.jpg;19;H;1 000;2\nm.jpg;19;H;1.5.2;2\n")
        << QStringList{"a.jpg 19 H 10.5 20.5 o=- d=- a=-", "h.jpg 19 H 0.5 -2.5 o=- d=- a=-",
                       "k.jpg 19 H 0.5 -25 o=- d=- a=-"}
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
    QTest::newRow("a row saved by a spreadsheet set to Spanish")
        << QByteArray("IMG_7.jpg;30;T;345922,5;4478135,25;127,5;01/05/2024 10:30;796,5\n"
                      "IMG_8.jpg;30;T;345922;4478135;-3,75;1-5-2024 9:05:07;-0,5\n")
        << QStringList{"IMG_7.jpg 30 T 345922.5 4478135.25 o=127.5 d=2024-05-01 10:30:00 a=796.5",
                       "IMG_8.jpg 30 T 345922 4478135 o=-3.75 d=2024-05-01 09:05:07 a=-0.5"}
        << QStringList();
    QTest::newRow("fewer than five fields, raw line reported")
        << QByteArray("  IMG_1.jpg;19;H;10.5  \r\nsolo texto\n") << QStringList()
        << QStringList{"Línea inválida en archivo txt (menos de 5 columnas):   IMG_1.jpg;19;H;10.5  ",
                       "Línea inválida en archivo txt (menos de 5 columnas): solo texto"};

    QTest::newRow("bad optional values keep the row")
        << QByteArray("IMG_1.jpg;19;H;10.5;20.5;abc;2024-05-01 10:30:00;812.5\n"
                      "IMG_2.jpg;19;H;10.5;20.5;12,5,0;2024-13-01 10:00:00;alto\n")
        << QStringList{"IMG_1.jpg 19 H 10.5 20.5 o=- d=2024-05-01 10:30:00 a=812.5",
                       "IMG_2.jpg 19 H 10.5 20.5 o=- d=- a=-"}
        << QStringList{"Orientación inválida para IMG_1.jpg: abc (ejemplo de valor aceptado: 127,5)",
                       "Orientación inválida para IMG_2.jpg: 12,5,0 (ejemplo de valor aceptado: 127,5)",
                       "Fecha inválida en archivo txt para IMG_2.jpg: 2024-13-01 10:00:00 (ejemplo de valor "
                       "aceptado: 01/05/2024 10:30:00)",
                       "Altitud inválida para IMG_2.jpg: alto (ejemplo de valor aceptado: 796,5)"};
    QTest::newRow("date forms as local wall-clock time")
        << QByteArray("a.jpg;19;H;1;2;;01/05/2024 10:30:00\nb.jpg;19;H;1;2;;2024-05-01T10:30:00\n"
                      "c.jpg;19;H;1;2;;2024-05-01T10:30:00+05:00\nd.jpg;19;H;1;2;;2024-05-01T10:30:00Z\n"
                      "e.jpg;19;H;1;2;;2024-05-01 10:30:00\nf.jpg;19;H;1;2;;1 de mayo\n"
                      "g.jpg;19;H;1;2;;31/02/2024 10:30:00\nh.jpg;19;H;1;2;;01/05/2024 10:30\n"
                      "i.jpg;19;H;1;2;;01-05-2024 10:30:00\nj.jpg;19;H;1;2;;01-05-2024 10:30\n"
                      "k.jpg;19;H;1;2;;01/05/2024\nl.jpg;19;H;1;2;;01/05/24 10:30\n"
                      "m.jpg;19;H;1;2;;01/05/2024 25:00\n")
        << QStringList{"a.jpg 19 H 1 2 o=- d=2024-05-01 10:30:00 a=-",
                       "b.jpg 19 H 1 2 o=- d=2024-05-01 10:30:00 a=-",
                       "c.jpg 19 H 1 2 o=- d=2024-05-01 10:30:00 a=-",
                       "d.jpg 19 H 1 2 o=- d=2024-05-01 10:30:00 a=-",
                       "e.jpg 19 H 1 2 o=- d=2024-05-01 10:30:00 a=-",
                       "f.jpg 19 H 1 2 o=- d=- a=-",
                       "g.jpg 19 H 1 2 o=- d=- a=-",
                       "h.jpg 19 H 1 2 o=- d=2024-05-01 10:30:00 a=-",
                       "i.jpg 19 H 1 2 o=- d=2024-05-01 10:30:00 a=-",
                       "j.jpg 19 H 1 2 o=- d=2024-05-01 10:30:00 a=-",
                       "k.jpg 19 H 1 2 o=- d=- a=-",
                       "l.jpg 19 H 1 2 o=- d=- a=-",
                       "m.jpg 19 H 1 2 o=- d=- a=-"}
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

    QTest::newRow("last valid row of a name wins")
        << QByteArray("IMG_1.jpg;19;H;1;2\nIMG_1.jpg;20;J;3;4;5\nIMG_2.jpg;19;H;1;2\nIMG_2.jpg;19;H;x;2\n")
        << QStringList{"IMG_1.jpg 20 J 3 4 o=5 d=- a=-", "IMG_2.jpg 19 H 1 2 o=- d=- a=-"}
        << QStringList{"Easting inválido para IMG_2.jpg: x (ejemplo de valor aceptado: 345922,5)"};
    QTest::newRow("empty file") << QByteArray() << QStringList() << QStringList();
}

void TxtDataTest::reads()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, records);
    QFETCH(QStringList, messages);

    static int tableNumber = 0;
    const QString path = dir.filePath(QStringLiteral("table%1.csv").arg(++tableNumber));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();

    QStringList log;
    const TxtDataMap data = loadTxtData(path, [&log](const QString &line) { log << line; });
    QCOMPARE(describe(data), records);
    QCOMPARE(log, messages);
}

void TxtDataTest::unreadablePathGivesOneMessage_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << dir.filePath(QStringLiteral("no/such/table.csv"));
    QTest::newRow("a folder") << dir.path();
}

void TxtDataTest::unreadablePathGivesOneMessage()
{
    QFETCH(QString, path);
    QStringList log;
    const TxtDataMap data = loadTxtData(path, [&log](const QString &line) { log << line; });
    QVERIFY(data.isEmpty());
    QCOMPARE(log, QStringList{QStringLiteral("Error al abrir el archivo TXT: ") + path});
}

QTEST_APPLESS_MAIN(TxtDataTest)
#include "TxtDataTest.moc"
