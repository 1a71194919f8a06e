// Preloaded into a Qt program by the start-up benchmark: when the program's first window has painted, it
// writes the monotonic clock (nanoseconds) to the descriptor named by BENCH_FIRST_PAINT_FD and ends the
// process. The program itself is not changed and knows nothing of it.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaintWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            // Queued: it runs once the whole paint pass (the window and its children) is through.
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    char line[64];
                    const int length = std::snprintf(line, sizeof line, "%lld\n",
                                                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                    if (const char *fd = std::getenv("BENCH_FIRST_PAINT_FD"))
                        (void)!write(std::atoi(fd), line, static_cast<std::size_t>(length));
                    _exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool seen_ = false;
};

void watchFirstPaint()
{
    qApp->installEventFilter(new FirstPaintWatcher);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchFirstPaint)
