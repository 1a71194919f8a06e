// Start-up: from exec to the first paint of the main window, the console with the reference library in
// its Plugins folder (version read, library loaded, connector created), against a minimal Qt Widgets
// program showing an empty window of the same size. A preloaded watcher reports the first paint.
#include "Measure.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Seconds from spawning `program` (with `argument`, when not empty) to its first painted window.
double timeToFirstPaint(const std::string &program, const std::string &argument)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string fdSetting = "BENCH_FIRST_PAINT_FD=" + std::to_string(fds[1]);
    std::vector<std::string> environment = {fdSetting, "LD_PRELOAD=" BENCH_FIRST_PAINT,
                                            "QT_QPA_PLATFORM=offscreen"};
    for (char **entry = environ; *entry; ++entry) {
        const std::string setting = *entry;
        if (setting.rfind("LD_PRELOAD=", 0) != 0 && setting.rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(setting);
    }
    std::vector<char *> envp;
    for (std::string &setting : environment)
        envp.push_back(setting.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program.c_str()), argument.empty() ? nullptr : const_cast<char *>(argument.c_str()),
                    nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const long long start = monotonicNanoseconds();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0)
        throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char line[64] = {};
    const ssize_t got = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got <= 0)
        throw std::runtime_error(program + " ended without painting a window");
    return (std::atoll(line) - start) / 1e9;
}

double median(const std::string &program, int runs, const std::string &argument = {})
{
    timeToFirstPaint(program, argument); // warm the page cache; not counted
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(timeToFirstPaint(program, argument));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    // Qt wants a private runtime folder; without one it warns on every start.
    char runtime[] = "/tmp/startup-bench-XXXXXX";
    if (mkdtemp(runtime) == nullptr)
        return 2;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    // Interleaved rounds, so that a busy moment of the machine falls on both sides alike.
    std::vector<double> ours, theirs, labelled;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(median(BENCH_CONSOLE, 5));
        theirs.push_back(median(BENCH_EMPTY_WINDOW, 5));
        labelled.push_back(median(BENCH_EMPTY_WINDOW, 5, "label"));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::sort(labelled.begin(), labelled.end());
    const double console = ours[1], empty = theirs[1], label = labelled[1];
    rmdir(runtime);
    const bool met = Bench::report("start-up to first paint", "ms", console * 1e3, "empty Qt window of the same size",
                                   empty * 1e3, console / empty, "<= 1.3", console / empty <= 1.3);
    // For the record: what the first line of text alone costs the empty window.
    Bench::note("start-up to first paint", "ms", console * 1e3, "the empty window with one label", label * 1e3,
                console / label);
    return met ? 0 : 1;
}
