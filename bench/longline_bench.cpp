// Long lines in the text areas: a 50 MB statement of one line (a literal with nothing to wrap it at) read
// from sqlselect.txt, and a 100 MB message of one line from a server. The window must show them, scroll to
// their end and take a key without freezing. Showing them is set against the same bytes in lines of 100
// characters, which the text areas always handled; scrolling and a key against the same at a line of
// 100 KB: neither may grow with the line.
#include "LongStatement.h"
#include "Measure.h"
#include "MemoEdit.h"
#include "unitduDiruVIZ.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Waits until `area` has painted since the call began.
class Painted : public QObject {
public:
    explicit Painted(QWidget *area) : area_(area) { area_->installEventFilter(this); }
    void wait()
    {
        painted_ = false;
        area_->update();
        while (!painted_)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == area_ && event->type() == QEvent::Paint)
            painted_ = true;
        return false;
    }

private:
    QWidget *area_;
    bool painted_ = false;
};

struct Times {
    double shown = 0;    // from making the window to its first paint
    double pageDown = 0; // a page down into text not shown before, until painted (per press)
    double end = 0;      // the first Ctrl+End, until painted
    double key = 0;      // a character typed inside the line, until painted (per press)
};

constexpr int Runs = 9;
// Keys pressed in one timing, each waited for until painted: a single press takes a millisecond or less,
// where the machine's noise would decide the ratio.
constexpr int PressesPerTiming = 10;

void scroll(QWidget *area, Painted &painted, Times &times)
{
    times.pageDown = Bench::median(Runs, [&] {
                         for (int i = 0; i < PressesPerTiming; ++i) {
                             QTest::keyClick(area, Qt::Key_PageDown);
                             painted.wait();
                         }
                     })
        / PressesPerTiming;
    times.end = Bench::seconds([&] {
        QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
        painted.wait();
    });
}

// The window started in `folder`, its SELECT area then scrolled to the end and typed in.
Times selectArea(const fs::path &folder)
{
    Times times;
    const auto start = std::chrono::steady_clock::now();
    TForm1 form(QString::fromStdString(folder.string()));
    Painted painted(form.memoQuerySelect->viewport());
    form.show();
    painted.wait();
    times.shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    form.memoQuerySelect->setFocus();
    scroll(form.memoQuerySelect, painted, times);
    // Inside the line's first few thousand characters, where the toolkit wraps it afresh on every key.
    QTest::keyClick(form.memoQuerySelect, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 2000; ++i)
        QTest::keyClick(form.memoQuerySelect, Qt::Key_Right);
    times.key = Bench::median(Runs, [&] {
                    for (int i = 0; i < PressesPerTiming; ++i) {
                        QTest::keyClick(form.memoQuerySelect, Qt::Key_X);
                        painted.wait();
                    }
                })
        / PressesPerTiming;
    const std::string text = form.memoQuerySelect->text();
    if (text.compare(0, 8, "SELECT '") != 0 || text.find(std::string(Runs * PressesPerTiming, 'x')) == std::string::npos)
        std::abort();
    return times;
}

// A message of `bytes` shown in the message area of a window, as the window shows what a library answers,
// then the area scrolled to its end.
Times messageArea(const fs::path &folder, const std::string &message)
{
    TForm1 form(QString::fromStdString(folder.string()));
    Painted painted(form.memoError->viewport());
    form.show();
    painted.wait();
    Times times;
    times.shown = Bench::seconds([&] {
        form.memoError->setText(message);
        painted.wait();
    });
    form.memoError->setFocus();
    scroll(form.memoError, painted, times);
    if (form.memoError->text().size() != message.size())
        std::abort();
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path folder = fs::temp_directory_path() / ("longline-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    QApplication application(argc, argv);

    constexpr std::size_t StatementBytes = 50'000'000;
    constexpr std::size_t MessageBytes = 100'000'000;
    constexpr std::size_t SmallBytes = 100'000;
    const auto selectTimes = [&](std::size_t bytes, bool oneLine) {
        {
            std::ofstream file(folder / "sqlselect.txt", std::ios::binary | std::ios::trunc);
            file << Bench::statement(bytes, oneLine);
        }
        return selectArea(folder);
    };
    const Times oneLine = selectTimes(StatementBytes, true);
    const Times inLines = selectTimes(StatementBytes, false);
    const Times smallLine = selectTimes(SmallBytes, true);
    fs::remove(folder / "sqlselect.txt");
    const Times message = messageArea(folder, Bench::statement(MessageBytes, true));
    const Times messageInLines = messageArea(folder, Bench::statement(MessageBytes, false));
    const Times smallMessage = messageArea(folder, Bench::statement(SmallBytes, true));
    fs::remove_all(folder);

    // NOTE: showing is timed once: it is seconds of work on 50-100 MB, far above the clock's noise, and a
    // freeze would show as many times the bar. A page down and a key take milliseconds: medians of 9 timings of 10 presses each.
    bool met = true;
    const auto figure = [&](const char *name, double ours, const char *peerName, double peer, double bar) {
        const std::string barText = "<= " + std::to_string(static_cast<int>(bar));
        met &= Bench::report(name, "ms", ours * 1e3, peerName, peer * 1e3, ours / peer, barText.c_str(),
                             ours / peer <= bar);
    };
    figure("50 MB one-line statement in sqlselect.txt: window made until painted", oneLine.shown,
           "same bytes in lines of 100", inLines.shown, 1);
    figure("50 MB one-line statement: Page Down until painted", oneLine.pageDown, "at 100 KB", smallLine.pageDown, 2);
    figure("50 MB one-line statement: a key typed until painted", oneLine.key, "at 100 KB", smallLine.key, 2);
    Bench::note("50 MB one-line statement: the first Ctrl+End until painted", "ms", oneLine.end * 1e3, "at 100 KB",
                smallLine.end * 1e3, oneLine.end / smallLine.end);
    figure("100 MB one-line message: shown until painted", message.shown, "same bytes in lines of 100",
           messageInLines.shown, 1);
    figure("100 MB one-line message: Page Down until painted", message.pageDown, "at 100 KB",
           smallMessage.pageDown, 2);
    Bench::note("100 MB one-line message: the first Ctrl+End until painted", "ms", message.end * 1e3, "at 100 KB",
                smallMessage.end * 1e3, message.end / smallMessage.end);
    return met ? 0 : 1;
}
