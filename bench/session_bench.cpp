// A long session through the window (headless): rounds of Connect, Query Select (100 rows), Query Other and
// Disconnect, 10,000 on SQLite and 1,000 on each test server. What a round leaves behind shows as growth:
// resident memory, open files and threads after the last round against after round 100, and the time a round
// takes at the end against at the start.
//
// Each database runs in a child process of its own (this program with --console), so that its memory, files
// and threads are the window's alone.
#include "Measure.h"
#include "Process.h"
#include "Servers.h"

#include "ErrorBox.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int SessionRows = 100;
constexpr int Window = 100; // rounds compared at the start and at the end
const char *const SelectStatement = "select id, text from session_rows order by id";
const char *const OtherStatement = "update session_count set n = n + 1";

void writeText(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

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

void makeProgramFolder(const fs::path &folder, const std::string &driverLine, const std::string &parameterLines)
{
    fs::create_directories(folder / "Plugins");
    for (const fs::directory_entry &module : fs::directory_iterator(BENCH_PLUGINS_DIR))
        fs::copy_file(module.path(), folder / "Plugins" / module.path().filename(), fs::copy_options::overwrite_existing);
    writeText(folder / "sqldriver.txt", driverLine + "\r\n");
    writeText(folder / "sqlconnection.txt", parameterLines);
    writeText(folder / "sqlselect.txt", std::string(SelectStatement) + "\r\n");
    writeText(folder / "sqlother.txt", std::string(OtherStatement) + "\r\n");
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
// the driver module and the client library, once a process).
int runConsole(int argc, char **argv)
{
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int rounds = std::stoi(argv[3]);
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
    std::vector<double> times;
    long residentAt100 = 0, filesAt100 = 0, threadsAt100 = 0;
    for (int number = 1; number <= rounds; ++number) {
        times.push_back(Bench::seconds([&] { round(number); }));
        if (number == Window) {
            residentAt100 = residentKilobytes();
            filesAt100 = entriesIn("/proc/self/fd");
            threadsAt100 = entriesIn("/proc/self/task");
        }
    }
    const double first = median({times.begin(), times.begin() + Window});
    const double last = median({times.end() - Window, times.end()});
    std::printf("FIRST_MS %.6f\nLAST_MS %.6f\nRSS100_KB %ld\nRSS_KB %ld\nFILES100 %ld\nFILES %ld\nTHREADS100 %ld\n"
                "THREADS %ld\n",
                first * 1e3, last * 1e3, residentAt100, residentKilobytes(), filesAt100, entriesIn("/proc/self/fd"),
                threadsAt100, entriesIn("/proc/self/task"));
    std::fflush(stdout);
    // Leave without closing: closing would save the settings, which is not part of the figure.
    std::_Exit(0);
}

bool reportSession(const std::string &self, const fs::path &folder, const std::string &database, int rounds)
{
    const Bench::ChildRun run = Bench::runChild({self, "--console", folder.string(), std::to_string(rounds)}, true);
    auto value = [&](const char *key) { return Bench::valueOf(run.output, key); };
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
    const double last = value("LAST_MS"), first = value("FIRST_MS");
    met &= Bench::report((prefix + "a round, median of the last 100").c_str(), "ms", last, "of the first 100", first,
                         last / first, "<= 1.2", last <= 1.2 * first);
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--console")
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
        makeProgramFolder(work / "sqlite", "DriverName=SQLite", "Database=" + database.string() + "\r\n");
        met &= reportSession(self, work / "sqlite", "SQLite", 10000);
        for (const Bench::Server &server : Bench::testServers()) {
            server.run(tablesScript());
            const fs::path folder = work / server.name;
            makeProgramFolder(folder, server.driverLine, server.parameterLines());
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
