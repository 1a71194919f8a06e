// Start-up: from exec to the first paint of the main window, the console with the reference library in
// its Plugins folder (version read, library loaded, connector created), against a minimal Qt Widgets
// program showing a window of the same size with one label (and, for the record, an empty one). A preloaded
// watcher reports the first paint.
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

struct FirstPaint {
    double seconds = 0; // from spawning the program
    std::string title;  // of the window painted
};

constexpr int Rounds = 5;

// The first painted window of `program` (started with `argument`, when not empty).
FirstPaint timeToFirstPaint(const std::string &program, const std::string &argument)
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
    std::string line;
    char buffer[256];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.back() != '\n')
        throw std::runtime_error(program + " ended without painting a window");
    return {(std::atoll(line.c_str()) - start) / 1e9, line.substr(tab + 1, line.size() - tab - 2)};
}

// The median start-up of `program`, each start checked by `painted` (the title of the window it painted).
double median(const std::string &program, int runs, const std::string &argument, bool (*painted)(const std::string &))
{
    timeToFirstPaint(program, argument); // warm the page cache; not counted
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const FirstPaint paint = timeToFirstPaint(program, argument);
        if (!painted(paint.title))
            throw std::runtime_error(program + " painted a window titled \"" + paint.title + "\"");
        times.push_back(paint.seconds);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The console's caption once it has read the library's version, loaded it and created its connector.
bool consoleLoadedTheLibrary(const std::string &title)
{
    return title.find(" loaded - connector number 1 created") != std::string::npos
        && title.find("not loaded") == std::string::npos;
}

bool anyWindow(const std::string &)
{
    return true;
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
    try {
        for (int round = 0; round < Rounds; ++round) {
            ours.push_back(median(BENCH_CONSOLE, 5, {}, consoleLoadedTheLibrary));
            theirs.push_back(median(BENCH_EMPTY_WINDOW, 5, {}, anyWindow));
            labelled.push_back(median(BENCH_EMPTY_WINDOW, 5, "label", anyWindow));
        }
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "startup: %s\n", failure.what());
        rmdir(runtime);
        return 2;
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::sort(labelled.begin(), labelled.end());
    const double console = ours[Rounds / 2], empty = theirs[Rounds / 2], label = labelled[Rounds / 2];
    rmdir(runtime);
    // The bar is against a window with one line of text: any text costs the font configuration, a face and
    // glyphs, which an empty window never pays (1.3 to 2 times its start-up), so that is the fair floor.
    const bool met = Bench::report("start-up to first paint", "ms", console * 1e3, "the same-size window with one label",
                                   label * 1e3, console / label, "<= 1.2", console / label <= 1.2);
    // For the record: the least any Qt Widgets window costs.
    Bench::note("start-up to first paint", "ms", console * 1e3, "empty Qt window of the same size", empty * 1e3,
                console / empty);
    return met ? 0 : 1;
}
