#include "processing/FramePool.h"
#include "processing/MemoryBudget.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// A frame as an image holds it: its memory and how it goes back.
struct Held
{
    uchar *memory = nullptr;
    QImageCleanupFunction cleanup = nullptr;
    void *info = nullptr;
    void giveBack()
    {
        if (cleanup)
            cleanup(info);
        cleanup = nullptr;
    }
};

Held take(const FrameAllocator &allocate, qsizetype bytes)
{
    Held held;
    held.memory = allocate(bytes, &held.cleanup, &held.info);
    return held;
}

} // namespace

class FramePoolTest : public QObject
{
    Q_OBJECT

private slots:
    void frameIsReusedAndChargedWhileIdle();
    void frameOfAnotherSizeIsNotReused_data();
    void frameOfAnotherSizeIsNotReused();
    void waitingPhotoGetsTheIdleFramesMemory();
    void idleFrameIsKeptOnlyWhenTheBudgetHasRoom();
    void frameMayOutliveThePool();
};

void FramePoolTest::frameIsReusedAndChargedWhileIdle()
{
    MemoryBudget budget(1000);
    FramePool pool(&budget);
    Held first = take(pool.allocator(), 400);
    QVERIFY(first.memory);
    uchar *const memory = first.memory;
    first.giveBack();
    QCOMPARE(pool.idleBytes(), qint64(400));
    // The idle frame is charged: only the rest is free.
    QVERIFY(!budget.tryAcquire(601));
    QVERIFY(budget.tryAcquire(600));
    budget.release(600);

    Held second = take(pool.allocator(), 400);
    QCOMPARE(second.memory, memory);
    QCOMPARE(pool.idleBytes(), qint64(0));
    // Taken up, its charge is the photo's own again.
    QVERIFY(budget.tryAcquire(1000));
    budget.release(1000);
    second.giveBack();
}

void FramePoolTest::frameOfAnotherSizeIsNotReused_data()
{
    QTest::addColumn<qsizetype>("next");
    QTest::newRow("larger") << qsizetype(401);
    QTest::newRow("much smaller") << qsizetype(100);
}

void FramePoolTest::frameOfAnotherSizeIsNotReused()
{
    QFETCH(qsizetype, next);
    MemoryBudget budget(1000);
    FramePool pool(&budget);
    Held first = take(pool.allocator(), 400);
    first.giveBack();
    Held second = take(pool.allocator(), next);
    QVERIFY(second.memory);
    // The frame that did not fit is freed and its charge given back.
    QCOMPARE(pool.idleBytes(), qint64(0));
    QVERIFY(budget.tryAcquire(1000));
    budget.release(1000);
    second.giveBack();
}

void FramePoolTest::waitingPhotoGetsTheIdleFramesMemory()
{
    MemoryBudget budget(1000);
    FramePool pool(&budget);
    Held frame = take(pool.allocator(), 800);
    frame.giveBack();
    QCOMPARE(pool.idleBytes(), qint64(800));
    // Would wait for ever if the idle frame kept its charge.
    std::atomic<bool> granted{false};
    std::unique_ptr<QThread> photo(QThread::create([&] { granted = budget.acquire(900); }));
    photo->start();
    QVERIFY(photo->wait(10000));
    QVERIFY(granted);
    QCOMPARE(pool.idleBytes(), qint64(0));
    budget.release(900);
}

void FramePoolTest::idleFrameIsKeptOnlyWhenTheBudgetHasRoom()
{
    MemoryBudget budget(1000);
    FramePool pool(&budget);
    Held frame = take(pool.allocator(), 500);
    QVERIFY(budget.acquire(600));
    frame.giveBack();
    QCOMPARE(pool.idleBytes(), qint64(0));
    budget.release(600);
    QVERIFY(budget.tryAcquire(1000));
    budget.release(1000);
}

void FramePoolTest::frameMayOutliveThePool()
{
    MemoryBudget budget(1000);
    Held frame;
    {
        FramePool pool(&budget);
        frame = take(pool.allocator(), 300);
        Held idle = take(pool.allocator(), 300);
        idle.giveBack();
    }
    // The closed pool frees it without charging the budget.
    frame.giveBack();
    QVERIFY(budget.tryAcquire(1000));
    budget.release(1000);
}

QTEST_MAIN(FramePoolTest)
#include "FramePoolTest.moc"
