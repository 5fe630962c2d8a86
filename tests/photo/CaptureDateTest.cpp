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
};

void CaptureDateTest::readsTheCaptureTag_data()
{
    QTest::addColumn<QList<Tag>>("tags");
    QTest::addColumn<QDateTime>("expected"); // invalid: no date found

    const QDateTime may1(QDate(2024, 5, 1), QTime(10, 30, 0));
    const QDateTime june2(QDate(2023, 6, 2), QTime(8, 0, 5));
    QTest::newRow("original") << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}}}
                              << may1;
    QTest::newRow("original before image")
        << QList<Tag>{{"Exif.Image.DateTime", "2023:06:02 08:00:05", {}},
                      {"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}}}
        << may1;
    QTest::newRow("zeros fall through to image")
        << QList<Tag>{{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00", {}},
                      {"Exif.Image.DateTime", "2023:06:02 08:00:05", {}}}
        << june2;
    QTest::newRow("image only") << QList<Tag>{{"Exif.Image.DateTime", "2023:06:02 08:00:05", {}}} << june2;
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
    QTest::newRow("photo without EXIF") << QByteArray();
    QTest::newRow("text named .jpg") << QByteArray("hello");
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
    QVERIFY(out.isNull());
    QVERIFY(!readCaptureDateTime(dir.filePath(QStringLiteral("missing.jpg")), out));
}

void CaptureDateTest::nativePaths()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const std::string relative = qPathToNativeStdString(QStringLiteral("sub/foto.jpg"));
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(QString::fromStdString(relative),
             QDir(dir.path()).absoluteFilePath(QStringLiteral("sub/foto.jpg")));

    const QString accented = dir.filePath(QStringLiteral("Cañón año.jpg"));
    QCOMPARE(qPathToNativeStdString(accented), accented.toUtf8().toStdString());
    QVERIFY(qPathToNativeStdString(QString()).empty());

    // The date reader opens such a path through those bytes.
    QVERIFY(testphotos::writePhoto(accented));
    QVERIFY(testphotos::writeTags(accented, {{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:30:00", {}}}));
    QDateTime out;
    QVERIFY(readCaptureDateTime(accented, out));
}

QTEST_MAIN(CaptureDateTest)
#include "CaptureDateTest.moc"
