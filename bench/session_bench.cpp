// A long session through the window (headless): rounds of Connect, Query Select (100 rows), Query Other and
// Disconnect, 10,000 on SQLite and 1,000 on each test server. What a round leaves behind shows as growth:
// resident memory, open files and threads after the last round against after round 100, and the time a round
// takes in the last 100 rounds against the first 100 of a fresh window, the two taking turns.
//
// Each database runs in a child process of its own (this program with --console), so that its memory, files
// and threads are the window's alone.
#include "Measure.h"
#include "Process.h"
#include "ProgramFolder.h"
#include "Servers.h"

#include "ErrorBox.h"
#include "MemoEdit.h"
#include "RowsView.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QApplication>
#include <QLabel>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <stdexcept>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int SessionRows = 100;
constexpr int Window = 100; // rounds compared at the start and at the end
const char *const SelectStatement = "select id, text from session_rows order by id";
const char *const OtherStatement = "update session_count set n = n + 1";

// The same two tables on every database: the rows a Query Select shows and a counter Query Other updates.
std::string tablesScript()
{
    std::string script = "drop table if exists session_rows; drop table if exists session_count;"
                         "create table session_rows(id integer primary key, text varchar(42));"
                         "create table session_count(n integer); insert into session_count values (0);"
                         "insert into session_rows values ";
    for (int i = 1; i <= SessionRows; ++i)
        script += (i > 1 ? ",(" : "(") + std::to_string(i) + ",'the quick brown fox jumps over the lazy do')";
    return script + ";";
}

long residentKilobytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long entriesIn(const char *folder)
{
    long count = 0;
    for ([[maybe_unused]] const fs::directory_entry &entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The child: the window in `folder`, `rounds` rounds after one that is not counted (the first Connect loads
// the driver module and the client library, once a process); from round `pacedFrom` on, one round each time
// the benchmark writes a byte, answered with its time.
int runConsole(int argc, char **argv)
{
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int rounds = std::stoi(argv[3]);
    const int pacedFrom = std::stoi(argv[4]);
    qvSQLLoaderStartUp();
    QApplication application(argc, argv);
    QString failure;
    ErrorBox::setHandler([&](QWidget *, const QString &text) { failure = text; });
    TForm1 form(folder + "/");
    form.show();
    QApplication::processEvents();

    auto status = [&] { return form.Label1->text().trimmed(); };
    auto round = [&](int number) {
        form.buttonOpenClick();
        if (status() != "connected")
            failure = "connect: " + form.memoError->toPlainText();
        form.buttonQuerySelectClick();
        form.memoRows->repaint();
        if (form.memoRows->lineCount() != std::size_t(SessionRows))
            failure = "select: " + status() + " " + form.memoError->toPlainText();
        form.buttonQueryOtherClick();
        if (status() != "rows affected: 1")
            failure = "other: " + status() + " " + form.memoError->toPlainText();
        form.buttonCloseClick();
        // What a window's own event loop would run between presses (deferred deletions among it).
        QApplication::processEvents();
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "session_bench: round %d: %s\n", number, qPrintable(failure));
            std::_Exit(1);
        }
    };

    round(0);
    long residentAt100 = 0, filesAt100 = 0, threadsAt100 = 0;
    for (int number = 1; number <= rounds; ++number) {
        if (number >= pacedFrom) {
            // The benchmark says when: it takes turns between this window and another, and times each round.
            if (number == pacedFrom) {
                std::printf("READY\n");
                std::fflush(stdout);
            }
            char go = 0;
            if (read(0, &go, 1) != 1)
                std::_Exit(1);
            std::printf("ROUND %.9f\n", Bench::seconds([&] { round(number); }));
            std::fflush(stdout);
        } else {
            round(number);
        }
        if (number == Window) {
            residentAt100 = residentKilobytes();
            filesAt100 = entriesIn("/proc/self/fd");
            threadsAt100 = entriesIn("/proc/self/task");
        }
    }
    std::printf("RSS100_KB %ld\nRSS_KB %ld\nFILES100 %ld\nFILES %ld\nTHREADS100 %ld\nTHREADS %ld\n", residentAt100,
                residentKilobytes(), filesAt100, entriesIn("/proc/self/fd"), threadsAt100, entriesIn("/proc/self/task"));
    std::fflush(stdout);
    // Leave without closing: closing would save the settings, which is not part of the figure.
    std::_Exit(0);
}

// A window in a child process whose rounds from some round on run one at a time when told.
class PacedWindow {
public:
    PacedWindow(const std::string &self, const fs::path &folder, int rounds, int pacedFrom)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const std::string roundsText = std::to_string(rounds), pacedText = std::to_string(pacedFrom);
        char *argv[] = {const_cast<char *>(self.c_str()), const_cast<char *>("--console"),
                        const_cast<char *>(folder.c_str()), const_cast<char *>(roundsText.c_str()),
                        const_cast<char *>(pacedText.c_str()), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start the window's process");
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        toChild_ = toChild[1];
        fromChild_ = fdopen(fromChild[0], "r");
    }
    ~PacedWindow()
    {
        close(toChild_);
        fclose(fromChild_);
        waitpid(pid_, nullptr, 0);
    }
    PacedWindow(const PacedWindow &) = delete;
    PacedWindow &operator=(const PacedWindow &) = delete;

    // The next line the window's process writes; throws when it ends instead.
    std::string line()
    {
        char buffer[256];
        if (!fgets(buffer, sizeof buffer, fromChild_))
            throw std::runtime_error("a window's process ended before its last round");
        output_ += buffer;
        return buffer;
    }
    void waitUntilReady()
    {
        while (line() != "READY\n") {
        }
    }
    double round()
    {
        const char go = 1;
        if (write(toChild_, &go, 1) != 1)
            throw std::runtime_error("a window's process ended before its last round");
        const std::string answer = line();
        if (answer.rfind("ROUND ", 0) != 0)
            throw std::runtime_error("unexpected answer from a window's process: " + answer);
        return std::stod(answer.substr(6));
    }
    // Everything the process wrote, read to its end.
    const std::string &output()
    {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, fromChild_))
            output_ += buffer;
        return output_;
    }

private:
    pid_t pid_ = 0;
    int toChild_ = -1;
    FILE *fromChild_ = nullptr;
    std::string output_;
};

bool reportSession(const std::string &self, const fs::path &folder, const std::string &database, int rounds)
{
    // The last 100 rounds of the long session and the first 100 of a fresh window take turns, round by round,
    // so that the shared machine's slow and fast moments fall on both alike: over a session, a round's
    // median per hundred rounds wandered between 1.0 and 1.8 ms on SQLite and between 12 and 25 ms on
    // PostgreSQL with nothing growing.
    PacedWindow session(self, folder, rounds, rounds - Window + 1);
    session.waitUntilReady();
    std::vector<double> firstTimes, lastTimes;
    {
        PacedWindow fresh(self, folder, Window, 1);
        fresh.waitUntilReady();
        // Which goes first alternates: the second of a pair finds the caches as the first left them.
        for (int i = 0; i < Window; ++i) {
            if (i % 2 == 0)
                firstTimes.push_back(fresh.round());
            lastTimes.push_back(session.round());
            if (i % 2 == 1)
                firstTimes.push_back(fresh.round());
        }
        fresh.output();
    }
    const std::string output = session.output();
    auto value = [&](const char *key) { return Bench::valueOf(output, key); };
    const std::string prefix = "long session, " + database + ", " + (rounds == 10000 ? "10,000" : "1,000") + " rounds: ";
    bool met = true;
    const double resident = value("RSS_KB") / 1024, allowed = value("RSS100_KB") / 1024 + 2;
    met &= Bench::report((prefix + "resident memory after the last round").c_str(), "MB", resident,
                         "after round 100 + 2 MB", allowed, resident / allowed, "<= 1", resident <= allowed);
    const double files = value("FILES"), files100 = value("FILES100");
    met &= Bench::report((prefix + "open files after the last round").c_str(), "", files, "after round 100", files100,
                         files / files100, "= 1", files == files100);
    const double threads = value("THREADS"), threads100 = value("THREADS100");
    met &= Bench::report((prefix + "threads after the last round").c_str(), "", threads, "after round 100", threads100,
                         threads / threads100, "= 1", threads == threads100);
    const double last = median(lastTimes) * 1e3, first = median(firstTimes) * 1e3;
    met &= Bench::report((prefix + "a round, median of the last 100").c_str(), "ms", last,
                         "of the first 100 (a fresh window, taking turns)", first,
                         last / first, "<= 1.2", last <= 1.2 * first);
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--console")
        return runConsole(argc, argv);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // In memory where the system offers it: SQLite syncs the file on every Query Other, and a round would
    // time the disk (some 15 ms of a round's 18 here) instead of the window and the library.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path work = base / ("session-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "runtime");
    fs::permissions(work / "runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    const std::string self = fs::canonical("/proc/self/exe").string();
    bool met = true;
    try {
        const fs::path database = work / "session.sqlite";
        Bench::runChild({"/usr/bin/sqlite3", database.string(), tablesScript()});
        Bench::makeProgramFolder(work / "sqlite", BENCH_PLUGINS_DIR, "DriverName=SQLite",
                                 "Database=" + database.string() + "\r\n", SelectStatement, OtherStatement);
        met &= reportSession(self, work / "sqlite", "SQLite", 10000);
        for (const Bench::Server &server : Bench::testServers()) {
            server.run(tablesScript());
            const fs::path folder = work / server.name;
            Bench::makeProgramFolder(folder, BENCH_PLUGINS_DIR, server.driverLine, server.parameterLines(),
                                     SelectStatement, OtherStatement);
            met &= reportSession(self, folder, server.name, 1000);
            server.run("drop table session_rows; drop table session_count;");
        }
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "session_bench: %s\n", failure.what());
        met = false;
    }
    fs::remove_all(work);
    return met ? 0 : 1;
}
