// Start-up work on a second processor: it runs, it is waited for, and it starts away from its creator.
#include "SideThread.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> finishedWork{0};

// Slow enough that a join which does not wait would be seen.
void slowWork()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    finishedWork.fetch_add(1);
}

// Whether the work, once running, may use every processor the process may.
std::atomic<bool> workStarted{false};
std::atomic<bool> workHadAllProcessors{false};
cpu_set_t processProcessors;
void noteStart()
{
    cpu_set_t now;
    workHadAllProcessors = pthread_getaffinity_np(pthread_self(), sizeof now, &now) == 0
        && CPU_EQUAL(&now, &processProcessors);
    workStarted = true;
}

std::thread::id workThread;
void noteThread()
{
    workThread = std::this_thread::get_id();
}

// Restricts the calling thread to the given processors for as long as it lives.
class ProcessorMask {
public:
    explicit ProcessorMask(const cpu_set_t &mask)
    {
        sched_getaffinity(0, sizeof saved_, &saved_);
        applied_ = sched_setaffinity(0, sizeof mask, &mask) == 0;
    }
    ~ProcessorMask() { sched_setaffinity(0, sizeof saved_, &saved_); }
    bool applied() const { return applied_; }

private:
    cpu_set_t saved_{};
    bool applied_ = false;
};

} // namespace

class TestSideThread : public QObject {
    Q_OBJECT

private slots:
    void init() { finishedWork = 0; }
    void joinWaitsForTheWork();
    void destructionWaitsForTheWork();
    void runsOnAThreadOfItsOwn();
    void startsAwayFromItsCreatorThenMayUseEveryProcessor();
    void runsWithASingleProcessorToo();
};

void TestSideThread::joinWaitsForTheWork()
{
    SideThread side(slowWork);
    side.join();
    QCOMPARE(finishedWork.load(), 1);
    side.join(); // a second join is harmless
    QCOMPARE(finishedWork.load(), 1);
}

void TestSideThread::destructionWaitsForTheWork()
{
    {
        SideThread side(slowWork);
    }
    QCOMPARE(finishedWork.load(), 1);
}

void TestSideThread::runsOnAThreadOfItsOwn()
{
    workThread = {};
    SideThread side(noteThread);
    side.join();
    QVERIFY(workThread != std::thread::id{});
    QVERIFY(workThread != std::this_thread::get_id());
}

void TestSideThread::startsAwayFromItsCreatorThenMayUseEveryProcessor()
{
    QCOMPARE(sched_getaffinity(0, sizeof processProcessors, &processProcessors), 0);
    if (CPU_COUNT(&processProcessors) < 2)
        QSKIP("this machine lets the test use one processor only");
    // As at start-up, the creator stays busy (it does not block) until the thread has started: left to
    // the system, the thread would often wait on the creator's processor.
    for (int round = 0; round < 10; ++round) {
        workStarted = false;
        workHadAllProcessors = false;
        SideThread side(noteStart);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!workStarted && std::chrono::steady_clock::now() < giveUp) {
        }
        side.join();
        QVERIFY(side.creatorProcessor() >= 0);
        QVERIFY(side.startProcessor() >= 0);
        QVERIFY2(side.startProcessor() != side.creatorProcessor(),
                 qPrintable(QStringLiteral("round %1 started on %2, the creator's processor")
                                .arg(round)
                                .arg(side.startProcessor())));
        QVERIFY(workHadAllProcessors);
    }
}

void TestSideThread::runsWithASingleProcessorToo()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    const int processor = sched_getcpu();
    QVERIFY(processor >= 0);
    CPU_SET(processor, &one);
    ProcessorMask restricted(one);
    QVERIFY(restricted.applied());
    processProcessors = one;
    workStarted = false;
    workHadAllProcessors = false;
    SideThread side(noteStart);
    side.join();
    QVERIFY(workStarted);
    QCOMPARE(side.startProcessor(), processor);
    QVERIFY(workHadAllProcessors);
}

QTEST_APPLESS_MAIN(TestSideThread)
#include "tst_SideThread.moc"
