// A million rows end to end: the console's Query Select in the real window (headless), through the binding
// and the reference connector over SQLite, until the rows area has painted; against the sqlite3 command
// and unixODBC's isql over the SQLite ODBC driver, on the same database in the same run. Also the console
// process's peak memory against the bytes of the rows plus its idle footprint. And the same rows through the
// reference connector's ODBC driver module, over the same data source and driver as isql.
//
// The same million rows from the MariaDB and PostgreSQL test servers, through the same window until painted,
// against each server's own command-line client writing them to /dev/null.
//
// The console runs in a child process (this program with --console), so that its peak memory is its own.
#include "Measure.h"
#include "Process.h"
#include "ProgramFolder.h"
#include "Servers.h"

#include "MemoEdit.h"
#include "RowsView.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QApplication>
#include <QLabel>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int Rows = 1'000'000;
constexpr int Runs = 7;
const char *const Query = "select * from t";

void makeDatabase(const fs::path &path)
{
    fs::remove(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create the benchmark database");
    sqlite3_exec(db, "pragma journal_mode=off; pragma synchronous=off;"
                     "create table t(id integer primary key, text text); begin;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "insert into t(id, text) values(?, ?)", -1, &insert, nullptr);
    std::string text = "the quick brown fox jumps over the lazy do";
    for (int i = 1; i <= Rows; ++i) {
        text[0] = static_cast<char>('a' + i % 26);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The same table on a server, filled by the server itself: the text of row i starts with the letter i % 26,
// as in the SQLite database.
void makeServerTable(const Bench::Server &server)
{
    const bool mariadb = server.name == "MariaDB";
    server.run("drop table if exists t");
    server.run(mariadb ? "create table t(id integer primary key, text varchar(42))"
                       : "create table t(id integer primary key, text text)");
    server.run(mariadb ? "insert into t select seq, concat(char(97 + seq % 26), 'he quick brown fox jumps over the lazy do')"
                         " from seq_1_to_1000000"
                       : "insert into t select i, chr(97 + i % 26) || 'he quick brown fox jumps over the lazy do'"
                         " from generate_series(1, 1000000) i");
    if (server.run("select count(*) from t").find(std::to_string(Rows)) == std::string::npos)
        throw std::runtime_error("the " + server.name + " table did not get its rows");
}

struct ConsoleFigures {
    double seconds = 0;
    long peakKilobytes = 0;
    double rowBytes = 0;
    double idleKilobytes = 0;
};

ConsoleFigures runConsoleChild(const std::string &self, const fs::path &folder, const char *mode)
{
    const Bench::ChildRun run = Bench::runChild({self, "--console", folder.string(), mode}, true);
    return {Bench::valueOf(run.output, "SECONDS"), static_cast<long>(Bench::valueOf(run.output, "PEAK_KB")),
            Bench::valueOf(run.output, "ROW_BYTES"), 0};
}

// The child: the real window in `folder`; connects, then (unless idle) runs Query Select and paints.
int runConsole(int argc, char **argv)
{
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const bool idle = std::string(argv[3]) == "idle";
    qvSQLLoaderStartUp();
    {
        QApplication application(argc, argv);
        TForm1 form(folder + "/");
        form.show();
        QApplication::processEvents();
        form.buttonOpenClick();
        if (form.Label1->text() != "connected") {
            std::fprintf(stderr, "connect failed: %s\n", qPrintable(form.memoError->toPlainText()));
            return 1;
        }
        form.repaint();
        double seconds = 0;
        if (!idle) {
            seconds = Bench::seconds([&] {
                form.buttonQuerySelectClick();
                form.repaint();
            });
            if (form.memoRows->lineCount() != std::size_t(Rows)) {
                std::fprintf(stderr, "rows shown: %zu\n", form.memoRows->lineCount());
                return 1;
            }
        }
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("SECONDS %.9f\nPEAK_KB %ld\nROW_BYTES %zu\n", seconds, usage.ru_maxrss,
                    form.memoRows->store().byteCount());
        std::fflush(stdout);
        // Leave without closing: closing would save the settings, which is not part of the figure.
        std::_Exit(0);
    }
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--console")
        return runConsole(argc, argv);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path work = fs::temp_directory_path() / ("rows-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "runtime");
    fs::permissions(work / "runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    const fs::path database = work / "rows.sqlite";
    const fs::path folder = work / "program";
    makeDatabase(database);
    Bench::makeProgramFolder(folder, BENCH_PLUGINS_DIR, "DriverName=SQLite", "Database=" + database.string() + "\r\n",
                             Query, "");

    // unixODBC reads its data sources from the files these variables name.
    Bench::writeText(work / "odbcinst.ini", "");
    Bench::writeText(work / "odbc.ini", "[rows]\nDriver=" BENCH_SQLITE_ODBC "\nDatabase=" + database.string() + "\n");
    Bench::writeText(work / "query.sql", std::string(Query) + "\n");
    setenv("ODBCSYSINI", work.c_str(), 1);
    setenv("ODBCINI", (work / "odbc.ini").c_str(), 1);

    // The console over ODBC reaches the very data source isql reads (the children inherit the variables).
    const fs::path odbcFolder = work / "odbc-program";
    Bench::makeProgramFolder(odbcFolder, BENCH_PLUGINS_DIR, "DriverName=ODBC", "DSN=rows\r\n", Query, "");

    // isql answers 0 even when it cannot run the query: check once, untimed, that it reaches every row of the
    // table through the driver, so that a broken peer is not taken for a fast or slow one.
    Bench::writeText(work / "count.sql", "select count(*) from t\n");
    const Bench::ChildRun check = Bench::runChild({"/usr/bin/isql", "-b", "rows"}, true, (work / "count.sql").string());
    if (check.output.find(std::to_string(Rows)) == std::string::npos) {
        std::fprintf(stderr, "rows_bench: isql does not read the table through the SQLite driver:\n%s\n",
                     check.output.c_str());
        fs::remove_all(work);
        return 1;
    }

    const std::string self = fs::canonical("/proc/self/exe").string();
    long peakKilobytes = 0;
    double rowBytes = 0;
    // The floor reads every row, or it is no floor: checked once, untimed.
    const Bench::ChildRun floorCheck = Bench::runChild({BENCH_ROWS_FLOOR, database.string(), Query}, true);
    if (floorCheck.output.find(std::to_string(Rows) + " rows") == std::string::npos) {
        std::fprintf(stderr, "rows_bench: the floor program does not read the table:\n%s\n", floorCheck.output.c_str());
        fs::remove_all(work);
        return 1;
    }

    // Interleaved rounds, so that a busy moment of the machine falls on every side alike.
    std::vector<double> ourTimes, sqliteTimes, isqlTimes, odbcTimes, floorTimes;
    for (int i = 0; i < Runs; ++i) {
        const Bench::ChildRun odbc = Bench::runChild({self, "--console", odbcFolder.string(), "query"}, true);
        if (odbc.output.find("SECONDS") == std::string::npos) {
            std::fprintf(stderr, "rows_bench: the console over ODBC failed:\n%s\n", odbc.output.c_str());
            fs::remove_all(work);
            return 1;
        }
        odbcTimes.push_back(Bench::valueOf(odbc.output, "SECONDS"));
        const Bench::ChildRun run = Bench::runChild({self, "--console", folder.string(), "query"}, true);
        peakKilobytes = std::max(peakKilobytes, static_cast<long>(Bench::valueOf(run.output, "PEAK_KB")));
        rowBytes = Bench::valueOf(run.output, "ROW_BYTES");
        ourTimes.push_back(Bench::valueOf(run.output, "SECONDS"));
        sqliteTimes.push_back(Bench::runChild({"/usr/bin/sqlite3", database.string(), Query}).seconds);
        isqlTimes.push_back(
            Bench::runChild({"/usr/bin/isql", "-b", "rows"}, false, (work / "query.sql").string()).seconds);
        floorTimes.push_back(Bench::runChild({BENCH_ROWS_FLOOR, database.string(), Query}).seconds);
    }
    const double ours = median(ourTimes), sqlite = median(sqliteTimes), isql = median(isqlTimes);
    const double floor = median(floorTimes);
    const Bench::ChildRun idle = Bench::runChild({self, "--console", folder.string(), "idle"}, true);
    const double idleKilobytes = Bench::valueOf(idle.output, "PEAK_KB");

    bool met = true;
    met &= Bench::report("1,000,000 rows: Query Select until painted", "s", ours, "sqlite3 > /dev/null", sqlite,
                         ours / sqlite, "<= 1.5", ours / sqlite <= 1.5);
    met &= Bench::report("1,000,000 rows: Query Select until painted", "s", ours, "isql -b > /dev/null", isql,
                         ours / isql, "< 1", ours / isql < 1.0);
    met &= Bench::report("1,000,000 rows: Query Select until painted", "s", ours,
                         "floor: SQLite's column texts, untouched", floor, ours / floor, "<= 1.6", ours / floor <= 1.6);
    const double overOdbc = median(odbcTimes);
    met &= Bench::report("1,000,000 rows over ODBC: Query Select until painted", "s", overOdbc,
                         "isql -b > /dev/null, same driver", isql, overOdbc / isql, "<= 1", overOdbc <= isql);
    const double allowed = 3 * rowBytes / 1024 + idleKilobytes;
    met &= Bench::report("1,000,000 rows: console peak memory", "MB", peakKilobytes / 1024.0,
                         "3 x row bytes + idle footprint", allowed / 1024, peakKilobytes / allowed, "<= 1",
                         peakKilobytes <= allowed);

    // The servers: ours and the server's own client take turns, as above.
    try {
        for (const Bench::Server &server : Bench::testServers()) {
            makeServerTable(server);
            const fs::path serverFolder = work / server.name;
            Bench::makeProgramFolder(serverFolder, BENCH_PLUGINS_DIR, server.driverLine, server.parameterLines(), Query, "");
            std::vector<double> consoleTimes, clientTimes;
            long serverPeak = 0;
            double serverRowBytes = 0;
            for (int i = 0; i < Runs; ++i) {
                const ConsoleFigures run = runConsoleChild(self, serverFolder, "query");
                consoleTimes.push_back(run.seconds);
                serverPeak = std::max(serverPeak, run.peakKilobytes);
                serverRowBytes = run.rowBytes;
                clientTimes.push_back(Bench::runChild(server.clientCommand(Query)).seconds);
            }
            const double idlePeak = static_cast<double>(runConsoleChild(self, serverFolder, "idle").peakKilobytes);
            server.run("drop table t");
            const double console = median(consoleTimes), client = median(clientTimes);
            const std::string figure = "1,000,000 rows from " + server.name + ": Query Select until painted";
            const std::string peer = server.name == "MariaDB" ? "mariadb --batch --quick > /dev/null"
                                                              : "psql -A -t > /dev/null";
            met &= Bench::report(figure.c_str(), "s", console, peer.c_str(), client, console / client, "<= 1",
                                 console <= client);
            const double serverAllowed = 3 * serverRowBytes / 1024 + idlePeak;
            met &= Bench::report(("1,000,000 rows from " + server.name + ": console peak memory").c_str(), "MB",
                                 serverPeak / 1024.0, "3 x row bytes + idle footprint", serverAllowed / 1024,
                                 serverPeak / serverAllowed, "<= 1", serverPeak <= serverAllowed);
        }
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "rows_bench: %s\n", failure.what());
        met = false;
    }
    fs::remove_all(work);
    return met ? 0 : 1;
}
