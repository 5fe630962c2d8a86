/*
 * Writes EXIF tags into small temporary photos and checks the capture date, UTC offset and
 * subseconds read back from them. The table tests for files share a path: writePhoto creates the
 * photo, writeTags adds the row's tags, and the reader under test opens the result. The text
 * parsers for offsets and subseconds are also tested alone. Many checks start from a marker value
 * in the output, so that a failed read can be seen to leave it untouched. Offsets and subseconds
 * must come from the tag that belongs to the date that was used.
 */
#include "TestPhotos.h"

#include "photo/CaptureDate.h"
#include "photo/NativePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testphotos::Tag;

class CaptureDateTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheCaptureTag_data();
    void readsTheCaptureTag();
    void unreadableFilesGiveNoDate_data();
    void unreadableFilesGiveNoDate();
    void nativePaths();
    void parsesExifOffsets_data();
    void parsesExifOffsets();
    void readsTheCameraOffset_data();
    void readsTheCameraOffset();
    void parsesSubseconds_data();
    void parsesSubseconds();
    void readsTheSubseconds_data();
    void readsTheSubseconds();
};

void CaptureDateTest::readsTheCaptureTag_data()
{
    QTest::addColumn<QList<Tag>>("tags");
    QTest::addColumn<QDateTime>("expected"); // invalid: no date found

    // The two dates differ in every part, so a value taken from the wrong tag cannot pass by
    // chance.
    const QDateTime may1(QDate(2024, 5, 1), QTime(10, 30, 0));
    const QDateTime june2(QDate(2023, 6, 2), QTime(8, 0, 5));
    QTest::newRow("original") << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}}}
                              << may1;
    // The image date is listed first here, so the original date has to win by its tag and not by
    // its place in the list.
    QTest::newRow("original before image")
        << QList<Tag>{{"Exif.Image.DateTime", "2023:06:02 08:00:05", {}},
                      {"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}}}
        << may1;
    // A date of zeros counts as not set, so the reader goes on to the next tag instead of giving
    // up.
    QTest::newRow("zeros fall through to image")
        << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00", {}},
                      {"Exif.Image.DateTime", "2023:06:02 08:00:05", {}}}
        << june2;
    QTest::newRow("image only") << QList<Tag>{{"Exif.Image.DateTime", "2023:06:02 08:00:05", {}}} << june2;
    // The photo does carry EXIF data, but its only date is the digitized one, which must not be
    // taken as the capture date.
    QTest::newRow("digitized is never used")
        << QList<Tag>{{"Exif.Photo.DateTimeDigitized", "2024:05:01 10:30:00", {}},
                      {"Exif.Image.Make", "TestCam", {}}}
        << QDateTime();
    QTest::newRow("not in the EXIF form")
        << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "2024-05-01 10:30:00", {}}} << QDateTime();
}

void CaptureDateTest::readsTheCaptureTag()
{
    QFETCH(QList<Tag>, tags);
    QFETCH(QDateTime, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(testphotos::writePhoto(path));
    QVERIFY(testphotos::writeTags(path, tags));

    // A valid date that no row uses. If the read fails, the output must still hold it.
    const QDateTime untouched(QDate(1999, 1, 1), QTime(0, 0));
    QDateTime out = untouched;
    QCOMPARE(readCaptureDateTime(path, out), expected.isValid());
    QCOMPARE(out, expected.isValid() ? expected : untouched);
    if (expected.isValid())
        QCOMPARE(out.timeSpec(), Qt::LocalTime);
}

void CaptureDateTest::unreadableFilesGiveNoDate_data()
{
    QTest::addColumn<QByteArray>("content");
    // Empty content is a signal to the test: it writes a proper photo without tags instead of an
    // empty file.
    QTest::newRow("photo without EXIF") << QByteArray();
    QTest::newRow("text named .jpg") << QByteArray("hello");
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // The literal is split because the f of the next word is a hex digit and would be taken into
    // the \x18 escape; the JPEG row is split before its E for the same reason.
    QTest::newRow("movie named .jpg") << QByteArray("\0\0\0\x18"
                                                    "ftypqt  \0\0\0\0qt  ",
                                                    20);
    QTest::newRow("truncated JPEG") << QByteArray("\xFF\xD8\xFF\xE1\x00\x10"
                                                  "Exif\0\0II*\0",
                                                  16);
}

void CaptureDateTest::unreadableFilesGiveNoDate()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    if (content.isEmpty()) {
        QVERIFY(testphotos::writePhoto(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QDateTime out;
    QVERIFY(!readCaptureDateTime(path, out));
    // Nothing may be written to the output on failure, so it is still the null date it began as.
    QVERIFY(out.isNull());
    QVERIFY(!readCaptureDateTime(dir.filePath(QStringLiteral("missing.jpg")), out));
}

void CaptureDateTest::nativePaths()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The current folder belongs to the whole process. It is put back before the result is
    // compared, because a failed QCOMPARE leaves the function at once and later tests would then
    // run in a removed folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // The relative path has to be resolved during this call, against the folder that is current
    // now; the absolute form is compared after the switch back.
    const std::string relative = qPathToNativeStdString(QStringLiteral("sub/foto.jpg"));
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(QString::fromStdString(relative),
             QDir(dir.path()).absoluteFilePath(QStringLiteral("sub/foto.jpg")));

    const QString accented = dir.filePath(QStringLiteral("Cañón año.jpg"));
    QCOMPARE(qPathToNativeStdString(accented), accented.toUtf8().toStdString());
    // An empty path stays empty. Resolved like other relative paths it would name the current
    // folder.
    QVERIFY(qPathToNativeStdString(QString()).empty());

    // The date reader opens such a path through those bytes.
    QVERIFY(testphotos::writePhoto(accented));
    QVERIFY(testphotos::writeTags(accented, {{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}}}));
    QDateTime out;
    QVERIFY(readCaptureDateTime(accented, out));
}

void CaptureDateTest::parsesExifOffsets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("seconds");

    // Offsets are in seconds, positive to the east. " -03:30 " gives -(3 * 3600 + 30 * 60) =
    // -12600: the sign covers the minutes too.
    QTest::newRow("east") << QStringLiteral("+02:00") << true << 7200;
    QTest::newRow("west") << QStringLiteral("-04:00") << true << -14400;
    QTest::newRow("half hour, no colon") << QStringLiteral("+0530") << true << 19800;
    QTest::newRow("padded") << QStringLiteral(" -03:30 ") << true << -12600;
    QTest::newRow("Z") << QStringLiteral("Z") << true << 0;
    // A blank field means that no offset is known, which is not the same as the zero offset that
    // "Z" gives.
    QTest::newRow("blank as cameras write it") << QStringLiteral("   :  ") << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("out of range") << QStringLiteral("+25:00") << false << 0;
    QTest::newRow("no sign") << QStringLiteral("02:00") << false << 0;
}

void CaptureDateTest::parsesExifOffsets()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, seconds);
    // A marker outside the range of real offsets, so a refused text can be seen to leave the
    // output alone.
    int parsed = 12345;
    QCOMPARE(parseExifUtcOffset(text, parsed), ok);
    QCOMPARE(parsed, ok ? seconds : 12345);
}

void CaptureDateTest::readsTheCameraOffset_data()
{
    QTest::addColumn<QList<Tag>>("tags");
    QTest::addColumn<QString>("wallClock"); // empty: no time found
    QTest::addColumn<bool>("hasOffset");
    QTest::addColumn<int>("offset");

    // The original date goes with OffsetTimeOriginal, so -04:00 is used, -4 * 3600 = -14400, and
    // the +01:00 of OffsetTime is ignored.
    QTest::newRow("original with its offset")
        << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}},
                      {"Exif.Photo.OffsetTimeOriginal", "-04:00", {}},
                      {"Exif.Photo.OffsetTime", "+01:00", {}}}
        << QStringLiteral("2024-05-01T10:30:00") << true << -14400;
    // OffsetTime does not belong to the original date, so it is not borrowed and the offset stays
    // unknown.
    QTest::newRow("original without offset")
        << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}},
                      {"Exif.Photo.OffsetTime", "+01:00", {}}}
        << QStringLiteral("2024-05-01T10:30:00") << false << 0;
    QTest::newRow("blank offset") << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}},
                                                {"Exif.Photo.OffsetTimeOriginal", "   :  ", {}}}
                                  << QStringLiteral("2024-05-01T10:30:00") << false << 0;
    // With only the image date present the pairing turns round: OffsetTime applies, +02:00 or
    // 7200, and OffsetTimeOriginal is ignored.
    QTest::newRow("image date with its offset")
        << QList<Tag>{{"Exif.Image.DateTime", "2023:06:02 08:00:05", {}},
                      {"Exif.Photo.OffsetTimeOriginal", "-04:00", {}},
                      {"Exif.Photo.OffsetTime", "+02:00", {}}}
        << QStringLiteral("2023-06-02T08:00:05") << true << 7200;
    // An offset alone is of no use: without a date the whole read fails.
    QTest::newRow("offset without a date")
        << QList<Tag>{{"Exif.Photo.OffsetTimeOriginal", "-04:00", {}}} << QString() << false << 0;
}

void CaptureDateTest::readsTheCameraOffset()
{
    QFETCH(QList<Tag>, tags);
    QFETCH(QString, wallClock);
    QFETCH(bool, hasOffset);
    QFETCH(int, offset);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(testphotos::writePhoto(path));
    QVERIFY(testphotos::writeTags(path, tags));

    ExifCaptureTime out;
    // The marker works in both directions: a failed read must leave 99, while a successful one
    // without an offset must replace it with 0.
    out.utcOffsetSeconds = 99;
    QCOMPARE(readExifCaptureTime(path, out), !wallClock.isEmpty());
    if (wallClock.isEmpty()) {
        QCOMPARE(out.utcOffsetSeconds, 99);
        return;
    }
    QCOMPARE(out.wallClock.toString(Qt::ISODate), wallClock);
    QCOMPARE(out.hasUtcOffset, hasOffset);
    QCOMPARE(out.utcOffsetSeconds, offset);
}

void CaptureDateTest::parsesSubseconds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("milliseconds");
    // The digits are the decimals of a second, not a count of milliseconds: "5" is 0.5 s or 500
    // ms, and "05" is 0.05 s or 50 ms.
    QTest::newRow("500") << "500" << true << 500;
    QTest::newRow("5") << "5" << true << 500;
    QTest::newRow("05") << "05" << true << 50;
    QTest::newRow("123456") << "123456" << true << 123;
    // 0.1235 s is 123.5 ms and rounds up to 124.
    QTest::newRow("rounded") << "1235" << true << 124;
    // 999.9 ms would round to 1000, which belongs to the next second, so the result is held at
    // 999.
    QTest::newRow("not the next second") << "9999" << true << 999;
    QTest::newRow("padded") << " 42  " << true << 420;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("spaces") << "   " << false << 0;
    // Only digits may remain once the padding is gone, so a sign or a decimal point makes the text
    // invalid.
    QTest::newRow("signed") << "-5" << false << 0;
    QTest::newRow("decimal point") << ".5" << false << 0;
}

void CaptureDateTest::parsesSubseconds()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, milliseconds);
    int parsed = -1;
    QCOMPARE(parseExifSubseconds(text, parsed), ok);
    // The value is compared only after a success; for refused texts just the return value is
    // tested.
    if (ok)
        QCOMPARE(parsed, milliseconds);
}

void CaptureDateTest::readsTheSubseconds_data()
{
    QTest::addColumn<QList<Tag>>("tags");
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("original") << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}},
                                            {"Exif.Photo.SubSecTimeOriginal", "500", {}},
                                            {"Exif.Photo.SubSecTime", "250", {}}}
                              << 500;
    // As with offsets, the image date takes SubSecTime, 250, and leaves the original's 500 alone.
    QTest::newRow("image date with its own") << QList<Tag>{{"Exif.Image.DateTime", "2024:05:01 10:30:00", {}},
                                                           {"Exif.Photo.SubSecTimeOriginal", "500", {}},
                                                           {"Exif.Photo.SubSecTime", "250", {}}}
                                             << 250;
    // Missing or blank subseconds do not fail the read; they count as 0 ms.
    QTest::newRow("none") << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}}} << 0;
    QTest::newRow("blank") << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}},
                                         {"Exif.Photo.SubSecTimeOriginal", "   ", {}}}
                           << 0;
}

void CaptureDateTest::readsTheSubseconds()
{
    QFETCH(QList<Tag>, tags);
    QFETCH(int, milliseconds);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(testphotos::writePhoto(path));
    QVERIFY(testphotos::writeTags(path, tags));
    ExifCaptureTime out;
    QVERIFY(readExifCaptureTime(path, out));
    QCOMPARE(out.subsecondMs, milliseconds);
    // Qt::ISODate prints no milliseconds, so this compares whole seconds only, while the fraction
    // is checked through subsecondMs.
    QCOMPARE(out.wallClock.toString(Qt::ISODate), QStringLiteral("2024-05-01T10:30:00"));
}

QTEST_MAIN(CaptureDateTest)
#include "CaptureDateTest.moc"
