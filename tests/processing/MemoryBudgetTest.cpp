/*
 * Checks how photo processing shares a fixed memory allowance, first on the budget object alone
 * and then through whole batch runs over temporary folders. The direct tests use small round
 * numbers and worker threads to tell a refusal, for a request that could never fit, from a wait,
 * for one that must let others finish. The batch tests write photos, set a limit in the options
 * and read the outcome from the returned log lines, whose last entry carries the totals.
 * Reservations are also measured directly, since their size depends on whether a photo is stamped
 * in its compressed form or decoded to a full frame.
 */
#include "PipelineFixture.h"
#include "TestPhotos.h"

#include "processing/BatchState.h"
#include "processing/MemoryBudget.h"
#include "processing/PhotoPipeline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>

using namespace pipelinefixture;

namespace {

// A real JPEG whose frame header claims width × height: a few hundred bytes
// that ask for gigabytes when decoded.
QByteArray claimingSize(const QByteArray &jpeg, quint16 width, quint16 height)
{
    // Starts after the two-byte start marker and looks for a baseline (C0) or progressive (C2)
    // frame header. Marker, length and precision fill offsets 0 to 4, so height sits at 5 and 6
    // and width at 7 and 8, high byte first: 16000 is written as 3E 80. The loop bound keeps all
    // of these inside the array.
    QByteArray bytes = jpeg;
    for (int i = 2; i + 9 < bytes.size(); ++i) {
        if (uchar(bytes[i]) == 0xFF && (uchar(bytes[i + 1]) == 0xC0 || uchar(bytes[i + 1]) == 0xC2)) {
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height & 0xFF);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width & 0xFF);
            return bytes;
        }
    }
    // Empty means no frame header was found; the caller must check for it.
    return {};
}

} // namespace

// Qt Test runs each private slot as a separate test, so every one builds its own budget or folder.
class MemoryBudgetTest : public QObject
{
    Q_OBJECT

private slots:
    void requestLargerThanTheBudgetIsRefused();
    void requestWaitsForMemoryToBeReleased();
    void decompressionBombIsRefusedBeforeDecoding();
    void photosWaitForMemoryRatherThanFail();
    void grantsThatGrowNeverWaitOnEachOther();
    void photoFileIsReservedBeforeItIsRead();
    void photoStampedThroughItsBlocksNeedsNoFrame();
};

void MemoryBudgetTest::requestLargerThanTheBudgetIsRefused()
{
    MemoryBudget budget(100);
    // Everything here runs on one thread, so a request that waited instead of being refused would
    // hang the test. The limit is inclusive: 101 fails, 100 passes.
    QVERIFY(!budget.acquire(101));
    QVERIFY(budget.acquire(100));
    // Without this release, the later grant of 100 would find nothing free.
    budget.release(100);
    MemoryGrant tooLarge(&budget, 200);
    QVERIFY(!tooLarge.granted());
    MemoryGrant whole(&budget, 100);
    QVERIFY(whole.granted());
}

void MemoryBudgetTest::requestWaitsForMemoryToBeReleased()
{
    MemoryBudget budget(100);
    QVERIFY(budget.acquire(70));
    std::atomic<bool> taken{false};
    QThread *waiter = QThread::create([&] {
        MemoryGrant grant(&budget, 50);
        taken = grant.granted();
    });
    waiter->start();
    // With 70 of 100 taken, only 30 are free for a request of 50, so the thread must still be
    // running when this wait times out.
    QVERIFY(!waiter->wait(200));
    QVERIFY(!taken);
    budget.release(70);
    // Joining also ensures that the grant local to the thread has been destroyed before the budget
    // is checked again.
    QVERIFY(waiter->wait(5000));
    QVERIFY(taken);
    delete waiter;
    // The grant gave its bytes back: the whole budget is free again.
    QVERIFY(budget.acquire(100));
}

void MemoryBudgetTest::decompressionBombIsRefusedBeforeDecoding()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString small = dir.filePath(QStringLiteral("small.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(small));
    const QByteArray bomb = claimingSize(fileBytes(small), 16000, 16000);
    QVERIFY(!bomb.isEmpty());
    // Leaves the altered photo alone in the folder, which the totals of 0 finished and 1 failed
    // rely on.
    QVERIFY(QFile::remove(small));
    const QString photo = dir.filePath(QStringLiteral("bomba.jpg"));
    QVERIFY(writeBytes(photo, bomb));

    ProcessingOptions options = exifOptions();
    options.memoryBudgetMb = 64;
    QElapsedTimer timer;
    timer.start();
    const QStringList lines = runBatch(dir.path(), options);
    QVERIFY2(timer.elapsed() < 5000, "the frame was decoded after all");

    // 16000 × 16000 pixels at 4 bytes each is 1,024,000,000 bytes, about 976.6 MB, reported as
    // 977.
    QVERIFY2(blockOf(lines, QStringLiteral("bomba.jpg"))
                 .contains(
                     QStringLiteral("Error: la imagen bomba.jpg es demasiado grande para la memoria asignada "
                                    "al proceso (necesita 977 MB, el límite es 64 MB).")),
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.last().contains(QStringLiteral(": 0 terminadas, 1 con error,")), qPrintable(lines.last()));
    // A refused photo must stay byte for byte as it was.
    QCOMPARE(fileBytes(photo), bomb);
}

void MemoryBudgetTest::photosWaitForMemoryRatherThanFail()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each 1000 × 1000 frame takes 4 MB: the budget holds one photo at a time.
    for (int i = 0; i < 6; ++i)
        QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("p%1.jpg").arg(i)), QSize(1000, 1000),
                                          QColor(40 * i, 120, 60)));
    ProcessingOptions options = exifOptions();
    options.memoryBudgetMb = 5;
    options.renamePhotos = false;
    const QStringList lines = runBatch(dir.path(), options);
    QVERIFY2(lines.last().contains(QStringLiteral(": 6 terminadas, 0 con error,")), qPrintable(lines.last()));
}

void MemoryBudgetTest::grantsThatGrowNeverWaitOnEachOther()
{
    MemoryBudget budget(100);
    std::optional<MemoryGrant> first;
    first.emplace(&budget, 40);
    // The argument is the new total, not an increment: growing 40 to 60 adds 20. A refused growth
    // leaves the held amount untouched.
    QVERIFY(first->growTo(60));
    QCOMPARE(first->held(), qint64(60));
    QVERIFY(!first->growTo(101));
    QCOMPARE(first->held(), qint64(60));
    // Two photos each holding part of what they need: neither may keep its
    // part while it waits for the rest.
    std::atomic<int> grown{0};
    QThread *second = QThread::create([&] {
        MemoryGrant grant(&budget, 30);
        if (grant.growTo(80))
            grown.fetch_add(1);
    });
    second->start();
    QThread::msleep(50);
    QThread *third = QThread::create([&] {
        MemoryGrant grant(&budget, 0);
        if (grant.growTo(90))
            grown.fetch_add(1);
    });
    third->start();
    QThread::msleep(50);
    // The first grant still holds 60, so neither 80 nor 90 can fit in 100, however the threads
    // were scheduled.
    QCOMPARE(grown.load(), 0);
    first.reset();
    QVERIFY(second->wait(5000));
    QVERIFY(third->wait(5000));
    // 80 and 90 together exceed 100, so the two must have succeeded one after the other.
    QCOMPARE(grown.load(), 2);
    delete second;
    delete third;
    QVERIFY(budget.acquire(100));
}

void MemoryBudgetTest::photoFileIsReservedBeforeItIsRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("foto.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo, QSize(1600, 1200)));
    const qint64 fileBytes = QFileInfo(photo).size();
    const qint64 frameBytes = 1600 * 1200 * 4;
    const QString movie = dir.filePath(QStringLiteral("video.jpg"));
    QVERIFY(writeBytes(movie, QByteArray(4096, 'x')));

    ProcessingOptions options = exifOptions();
    options.memoryBudgetMb = 64;
    // Widening before the shift keeps the conversion from megabytes to bytes out of 32-bit
    // arithmetic.
    MemoryBudget memory(qint64(options.memoryBudgetMb) << 20);
    const QString folder = dir.path();
    BatchState batch(options, folder, {}, {});
    // The batch gets only a pointer, so the budget is declared first and outlives it.
    batch.memory = &memory;
    {
        const std::unique_ptr<MemoryGrant> lossless = reservePhotoMemory(batch, photo);
        QVERIFY2(lossless->held() >= fileBytes, qPrintable(QString::number(lossless->held())));
        // The frame would take 1600 × 1200 × 4 = 7,680,000 bytes; staying below that shows that no
        // decoded frame was counted.
        QVERIFY2(lossless->held() < frameBytes, qPrintable(QString::number(lossless->held())));
        // A file that is never read whole asks for nothing.
        QCOMPARE(reservePhotoMemory(batch, movie)->held(), qint64(0));
    }
    options.keepJpegQuality = false;
    const std::unique_ptr<MemoryGrant> full = reservePhotoMemory(batch, photo);
    QVERIFY2(full->held() >= frameBytes + fileBytes, qPrintable(QString::number(full->held())));
}

void MemoryBudgetTest::photoStampedThroughItsBlocksNeedsNoFrame()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A 16 MB frame in an 8 MB budget: only the full path would need it.
    for (int i = 0; i < 3; ++i)
        QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("p%1.jpg").arg(i)), QSize(2000, 2000),
                                          QColor(40 * i, 120, 60)));
    ProcessingOptions options = exifOptions();
    options.memoryBudgetMb = 8;
    options.renamePhotos = false;
    QStringList lines = runBatch(dir.path(), options);
    QVERIFY2(lines.last().contains(QStringLiteral(": 3 terminadas, 0 con error,")),
             qPrintable(lines.join('\n')));
    QVERIFY(lines.contains(
        QStringLiteral("Estampado sin recomprimir: fuera de los sellos la foto queda como estaba")));
    options.keepJpegQuality = false;
    // The first run already stamped these photos, so the second must be told to take them again.
    // Now each needs 16,000,000 bytes against a limit of 8,388,608, and all three fail.
    options.reprocessProcessed = true;
    lines = runBatch(dir.path(), options);
    QVERIFY2(lines.last().contains(QStringLiteral(": 0 terminadas, 3 con error,")), qPrintable(lines.last()));
}

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(MemoryBudgetTest)
#include "MemoryBudgetTest.moc"
