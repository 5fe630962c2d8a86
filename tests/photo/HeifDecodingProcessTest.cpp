#include "photo/HeifDecodingProcess.h"
#include "photo/AddressSpaceLimit.h"
#include "photo/HeifDecoding.h"

#include "TestHeif.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class HeifDecodingProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The sanitizer would turn the stand-in's signals into its own
        // report and exit status; the children are to die of them.
        if (!addressSpaceCanBeLimited)
            qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":handle_segv=0:handle_abort=0");
    }

    // However the decoder fails, the caller gets a reason and goes on; a
    // hang is stopped at the time limit.
    void brokenDecoderFailsOneRequest_data()
    {
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("abort") << QByteArray("abort") << "el decodificador HEIF abortó (SIGABRT)";
        QTest::newRow("crash") << QByteArray("crash")
                               << "el decodificador HEIF falló al acceder a la memoria (SIGSEGV)";
        QTest::newRow("hang") << QByteArray("hang")
                              << "el decodificador HEIF no terminó en 0.5 s y se detuvo";
        QTest::newRow("beyond its memory")
            << QByteArray("memory") << "el decodificador HEIF abortó (SIGABRT)";
        QTest::newRow("exit status") << QByteArray("exit") << "el decodificador HEIF falló (código 7)";
    }

    void brokenDecoderFailsOneRequest()
    {
        QFETCH(QByteArray, how);
        QFETCH(QString, reason);
        if (how == "memory" && !addressSpaceCanBeLimited)
            QSKIP("an AddressSanitizer build cannot run under an address-space limit");
        HeifChildLimits limits;
        limits.memoryBytes = qint64(256) << 20;
        // Room for the others to end by themselves on a busy machine.
        limits.timeoutMs = how == "hang" ? 500 : 4000;
        QByteArray reply;
        QString error;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!runHeifHelper(QStringLiteral(FAULTY_HEIF_HELPER), QStringLiteral("imagen"), how, limits,
                               &reply, &error));
        QCOMPARE(error, reason);
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    }

    void answerThatIsNoAnswerIsRefused()
    {
        QByteArray reply;
        QString error;
        QVERIFY(runHeifHelper(QStringLiteral(FAULTY_HEIF_HELPER), QStringLiteral("imagen"), "garbage",
                              HeifChildLimits(), &reply, &error));
        QCOMPARE(reply, QByteArray("not an answer"));
    }

    // The real helper, found beside the programs, answers all three
    // requests as the module itself does.
    void helperAnswersAsTheModule()
    {
        QString error;
        const QString helper = heifHelperPath(&error);
        QVERIFY2(!helper.isEmpty(), qPrintable(error));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.heic"));
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        QVERIFY2(testheif::writeTurnedHeic(picture, 1, QByteArray(), path, &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QImage image = decodeHeifImage(bytes, &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.size(), QSize(64, 32));
        QCOMPARE(image, decodeHeifImageInProcess(bytes, &error));
        QCOMPARE(heifImageSize(bytes), QSize(64, 32));
        HeifMetadataBlocks blocks;
        QVERIFY2(readHeifMetadata(bytes, blocks, &error), qPrintable(error));
        // A damaged file is refused with libheif's own reason.
        QVERIFY(decodeHeifImage(bytes.left(40), &error).isNull());
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(HeifDecodingProcessTest)
#include "HeifDecodingProcessTest.moc"
