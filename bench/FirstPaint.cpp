// Preloaded into a Qt program by the start-up benchmark: when the program's first window has painted, it
// writes the monotonic clock (nanoseconds), a TAB and the window's title (UTF-8) on one line to the
// descriptor named by BENCH_FIRST_PAINT_FD and ends the process. The title tells the benchmark which
// window it timed. The program itself is not changed and knows nothing of it.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

class FirstPaintWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            const QByteArray title = static_cast<QWidget *>(watched)->window()->windowTitle().toUtf8();
            // Queued: it runs once the whole paint pass (the window and its children) is through.
            QMetaObject::invokeMethod(
                qApp,
                [title] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    QByteArray line = QByteArray::number(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                    line += '\t' + title + '\n';
                    if (const char *fd = std::getenv("BENCH_FIRST_PAINT_FD"))
                        (void)!write(std::atoi(fd), line.constData(), static_cast<std::size_t>(line.size()));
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
