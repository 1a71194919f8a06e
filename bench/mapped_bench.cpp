// Start-up on a real X server (Xvfb, started here): from exec until the X server maps the program's first
// top-level window, the same measure for every program, none of them changed or preloaded.
//   - the console (with the reference library in its Plugins folder) against DB Browser for SQLite;
//   - the native Windows console under Wine against an empty Win32 window under Wine, when bench/run names
//     them (BENCH_WINE, BENCH_WINE_CONSOLE, BENCH_WINE_LIBRARY, BENCH_WINE_EMPTY and WINEPREFIX): the bar is
//     on the window's own start-up, with an empty Plugins folder; with the reference library in it, for the
//     record.
// A window counts as the program's when its _NET_WM_PID names the process started (Qt and Wine both set it).
#include "Measure.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int Rounds = 5;
constexpr int RunsPerRound = 5;

std::vector<std::string> environmentWith(const std::vector<std::string> &settings)
{
    std::vector<std::string> environment = settings;
    for (char **entry = environ; *entry; ++entry) {
        const std::string setting = *entry;
        const std::string name = setting.substr(0, setting.find('='));
        const bool replaced = std::any_of(settings.begin(), settings.end(),
                                          [&](const std::string &own) { return own.rfind(name + "=", 0) == 0; });
        if (!replaced && name != "QT_QPA_PLATFORM" && name != "WAYLAND_DISPLAY" && name != "LD_PRELOAD")
            environment.push_back(setting);
    }
    return environment;
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
            posix_spawn_file_actions_t *actions)
{
    std::vector<char *> args, envp;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string &setting : environment)
        envp.push_back(const_cast<char *>(setting.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

void runAndWait(const std::vector<std::string> &argv, const std::vector<std::string> &environment)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const pid_t pid = spawn(argv, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    waitpid(pid, nullptr, 0);
}

class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Local connections only; the server picks a free display and writes its number to the pipe.
        pid_ = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                      "1280x1024x24"},
                     environmentWith({}), &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (!display_)
            throw std::runtime_error("cannot open display " + name_);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
        nameAtom_ = XInternAtom(display_, "_NET_WM_NAME", False);
        utf8Atom_ = XInternAtom(display_, "UTF8_STRING", False);
        XSync(display_, False);
    }
    ~XServer()
    {
        if (display_)
            XCloseDisplay(display_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    const std::string &name() const { return name_; }

    struct Mapped {
        double seconds = 0;
        std::string title;
    };

    // Starts `argv` on this display and times it until its first top-level window is mapped; then ends it.
    Mapped timeToMap(const std::vector<std::string> &argv, const std::vector<std::string> &settings)
    {
        std::vector<std::string> own = settings;
        own.push_back("DISPLAY=" + name_);
        const std::vector<std::string> environment = environmentWith(own);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = spawn(argv, environment, &actions);
        posix_spawn_file_actions_destroy(&actions);
        Mapped mapped;
        bool seen = false;
        while (!seen) {
            if (!XPending(display_)) {
                pollfd wait{ConnectionNumber(display_), POLLIN, 0};
                if (poll(&wait, 1, 60000) <= 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                    throw std::runtime_error(argv[argv.size() > 1 && argv[0].find("wine") != std::string::npos ? 1 : 0]
                                             + " mapped no window within 60 s");
                }
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != MapNotify || windowPid(event.xmap.window) != pid)
                continue;
            mapped.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            mapped.title = title(event.xmap.window);
            seen = true;
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // Whatever the ended program's windows still report is of no interest.
        XSync(display_, True);
        return mapped;
    }

private:
    long windowPid(Window window)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display_, window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data)
                == Success
            && data && count == 1 && format == 32)
            pid = static_cast<long>(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return pid;
    }

    std::string title(Window window)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, window, nameAtom_, 0, 1024, False, utf8Atom_, &type, &format, &count, &after,
                               &data)
                == Success
            && data)
            text.assign(reinterpret_cast<char *>(data), count);
        if (data)
            XFree(data);
        return text;
    }

    pid_t pid_ = 0;
    std::string name_;
    Display *display_ = nullptr;
    Atom pidAtom_ = None, nameAtom_ = None, utf8Atom_ = None;
};

struct Program {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    bool (*accepted)(const std::string &title);
};

// The processor time a process has had so far, in clock ticks; -1 when it cannot be read.
long long processorTicks(pid_t pid)
{
    std::FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file)
        return -1;
    char text[1024];
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const char *after = std::strrchr(text, ')');
    unsigned long long user = 0, system = 0;
    if (!after
        || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    return static_cast<long long>(user + system);
}

// Waits until `pid` has used no processor time for a second (at most 30 s): under Wine, the first start
// also starts the prefix's services (the device manager, plug and play), which go on working for some
// seconds after it, through the server, as they would not on a desktop where Wine already runs.
void waitUntilIdle(pid_t pid)
{
    long long last = processorTicks(pid);
    int quietTenths = 0;
    for (int tenth = 0; tenth < 300 && quietTenths < 10 && last >= 0; ++tenth) {
        usleep(100000);
        const long long now = processorTicks(pid);
        quietTenths = now == last ? quietTenths + 1 : 0;
        last = now;
    }
}

// The median over interleaved rounds of `runs` starts each, so that a busy moment of the machine falls on
// both sides alike, each side going first in every other round; every start's window checked by the
// program's `accepted`. `idleServer`, when not 0, is a server both sides use, waited on to be idle after
// the starts that are not counted.
std::pair<double, double> medians(XServer &server, const Program &ours, const Program &theirs, pid_t idleServer = 0)
{
    std::vector<double> ourMedians, theirMedians;
    auto median = [&](const Program &program) {
        std::vector<double> times;
        for (int i = 0; i < RunsPerRound; ++i) {
            const XServer::Mapped mapped = server.timeToMap(program.argv, program.environment);
            if (!program.accepted(mapped.title))
                throw std::runtime_error(program.argv.back() + " mapped a window titled \"" + mapped.title + "\"");
            times.push_back(mapped.seconds);
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    // The first start of each fills the page cache (and, under Wine, starts the desktop process); not counted.
    for (const Program *program : {&ours, &theirs})
        std::fprintf(stderr, "mapped_bench: %s maps \"%s\"\n", program->argv.back().c_str(),
                     server.timeToMap(program->argv, program->environment).title.c_str());
    if (idleServer != 0)
        waitUntilIdle(idleServer);
    for (int round = 0; round < Rounds; ++round) {
        if (round % 2 == 0) {
            ourMedians.push_back(median(ours));
            theirMedians.push_back(median(theirs));
        } else {
            theirMedians.push_back(median(theirs));
            ourMedians.push_back(median(ours));
        }
    }
    std::sort(ourMedians.begin(), ourMedians.end());
    std::sort(theirMedians.begin(), theirMedians.end());
    return {ourMedians[Rounds / 2], theirMedians[Rounds / 2]};
}

bool consoleLoadedTheLibrary(const std::string &title)
{
    return title.find(" loaded - connector number 1 created") != std::string::npos
        && title.find("not loaded") == std::string::npos;
}

// The Windows console's caption with an empty Plugins folder: the library it looked for, not loaded.
bool windowsConsoleWithoutLibrary(const std::string &title)
{
    return title.find("roRIVIDI.dll") != std::string::npos && title.find("not loaded") != std::string::npos;
}

bool anyWindow(const std::string &)
{
    return true;
}

std::string environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main()
{
    const fs::path work = fs::temp_directory_path() / ("mapped-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "runtime");
    fs::create_directories(work / "home");
    fs::permissions(work / "runtime", fs::perms::owner_all);
    bool met = true;
    try {
        XServer server;
        // A home of its own: DB Browser keeps its settings there, and the first start makes them.
        const std::vector<std::string> desktop = {"XDG_RUNTIME_DIR=" + (work / "runtime").string(),
                                                  "HOME=" + (work / "home").string(),
                                                  "XDG_CONFIG_HOME=" + (work / "home" / ".config").string()};
        const auto [console, browser] = medians(server, {{BENCH_CONSOLE}, desktop, consoleLoadedTheLibrary},
                                                {{"/usr/bin/sqlitebrowser"}, desktop, anyWindow});
        met &= Bench::report("start-up to a mapped window (Xvfb)", "ms", console * 1e3, "DB Browser for SQLite",
                             browser * 1e3, console / browser, "<= 0.25", console <= 0.25 * browser);

        const std::string wine = environmentValue("BENCH_WINE");
        const std::string windowsConsole = environmentValue("BENCH_WINE_CONSOLE");
        const std::string windowsLibrary = environmentValue("BENCH_WINE_LIBRARY");
        const std::string emptyWindow = environmentValue("BENCH_WINE_EMPTY");
        if (wine.empty() || windowsConsole.empty() || windowsLibrary.empty() || emptyWindow.empty()
            || environmentValue("WINEPREFIX").empty())
            throw std::runtime_error("BENCH_WINE, BENCH_WINE_CONSOLE, BENCH_WINE_LIBRARY, BENCH_WINE_EMPTY and "
                                     "WINEPREFIX name the Windows side: bench/run sets them");
        // Program folders of their own, so that what the build folder's Plugins holds changes nothing.
        const fs::path bare = work / "windows", loading = work / "windows-library";
        for (const fs::path &folder : {bare, loading}) {
            fs::create_directories(folder / "Plugins");
            fs::copy_file(windowsConsole, folder / "duDiruVIZ.exe");
        }
        fs::copy_file(windowsLibrary, loading / "Plugins" / "roRIVIDI.dll");
        const std::vector<std::string> wineSettings = {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
        // One wineserver for every start, as on a desktop where Wine is already running.
        const std::string wineserver = (fs::path(wine).parent_path() / "wineserver").string();
        const pid_t persistent = [&] {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // NOTE: not on our output: the server and what it starts would keep bench/run's pipe open.
            for (int fd = 0; fd <= 2; ++fd)
                posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
            const pid_t pid = spawn({wineserver, "-p", "-f"}, environmentWith(wineSettings), &actions);
            posix_spawn_file_actions_destroy(&actions);
            return pid;
        }();
        const Program emptyProgram{{wine, emptyWindow}, wineSettings, anyWindow};
        const auto [windows, empty] = medians(server, {{wine, (bare / "duDiruVIZ.exe").string()}, wineSettings,
                                                       windowsConsoleWithoutLibrary},
                                              emptyProgram, persistent);
        const auto [windowsLoading, emptyAgain] = medians(
            server, {{wine, (loading / "duDiruVIZ.exe").string()}, wineSettings, consoleLoadedTheLibrary}, emptyProgram,
            persistent);
        // Ends the server and every process of the prefix it still runs (the desktop, the device drivers).
        runAndWait({wineserver, "-k"}, environmentWith(wineSettings));
        waitpid(persistent, nullptr, 0);
        met &= Bench::report("Windows window under Wine: start-up to a mapped window", "ms", windows * 1e3,
                             "empty Win32 window under Wine", empty * 1e3, windows / empty, "<= 1.3",
                             windows <= 1.3 * empty);
        Bench::note("Windows window under Wine, the reference library loaded", "ms", windowsLoading * 1e3,
                    "empty Win32 window under Wine", emptyAgain * 1e3, windowsLoading / emptyAgain);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "mapped_bench: %s\n", failure.what());
        met = false;
    }
    fs::remove_all(work);
    return met ? 0 : 1;
}
