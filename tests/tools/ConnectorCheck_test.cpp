// The connector checker, run as a program on libraries with one fault each and on the reference library,
// and in this process on the recording fixture, which is told where to crash.
#include "ConnectorCheck.h"
#include "Json.h"
#include "Recording.h"
#include "../TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The initial values are what a run that never started looks like: status -1 and no output. No
// test here expects either together with a report, so a pipe that could not be made shows up as a
// failed expectation.
struct ProgramRun {
    int exitStatus = -1;
    std::string output;
};

// Runs the checker with `arguments`, its standard output caught, and `environment` ("NAME=value") added.
// A sanitizer build must not end the run with its own report on a library that leaks on purpose, nor hold
// freed memory back in quarantine, which the rounds would count as growth.
ProgramRun runChecker(const std::vector<std::string> &arguments, const std::vector<std::string> &environment = {})
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    // From here there are two processes. The child turns itself into the checker and never returns
    // from the branch below; the parent collects what it prints.
    const pid_t child = fork();
    if (child == 0) {
        // The copy on the standard output descriptor survives execv. Both original ends are closed
        // afterwards, so the checker holds just that one write end and the parent sees end of file
        // once it is gone. Standard error is left alone and goes where the test's own goes.
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const char *asan = std::getenv("ASAN_OPTIONS");
        // The added settings come last because AddressSanitizer lets a later setting override an
        // earlier one; whatever the caller had in the variable otherwise stays in force.
        const std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0:quarantine_size_mb=0";
        setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
        // putenv keeps the pointer it is given instead of copying the text, unlike setenv above.
        // That holds here because the strings belong to the caller's vector, which outlives the
        // call to execv.
        for (const std::string &setting : environment)
            putenv(const_cast<char *>(setting.c_str()));
        // The first element is the program's own name by convention, and execv needs the null
        // pointer pushed last to find the end. The elements point into `arguments`, so nothing is
        // copied.
        std::vector<char *> argv{const_cast<char *>(CHECKER_PROGRAM)};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execv(CHECKER_PROGRAM, argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stream buffers
        // inherited from the test process, which would otherwise run or be written twice. 127 is
        // the shell's status for a command that could not be run, and differs from the 0, 1 and 2
        // the tests expect.
        _exit(127);
    }
    // The parent must give up its write end before reading: while it stays open, read would wait
    // for more instead of returning 0, and the loop would never end.
    close(pipeEnds[1]);
    ProgramRun run;
    char buffer[4096];
    ssize_t got;
    // The output is drained before waiting for the child. The other way round, a report larger
    // than the pipe's buffer would block the checker in its write while the parent waited for it
    // to exit.
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A death by signal is told as a shell tells it: SIGSEGV, number 11 on Linux, becomes 139. A
    // checker that crashed itself can so never pass for one that ended with 0, 1 or 2.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The checks of a JSON report, by id: status and reason.
struct Verdicts {
    // The key is the check's id and the pair is status, then reason. An id reported twice would
    // keep its last verdict, so the map's size is the number of distinct ids.
    std::map<std::string, std::pair<std::string, std::string>> byId;
    std::string result;

    // Nothing is caught here: an exception from parsing reaches the test that asked.
    static Verdicts of(const std::string &json)
    {
        Verdicts verdicts;
        const Json report = Json::parse(json);
        verdicts.result = report["result"].text;
        for (const Json &check : report["checks"].items)
            verdicts.byId[check["id"].text] = {check["status"].text, check["reason"].text};
        return verdicts;
    }
    // `at` throws for an id the report does not hold, so a renamed or dropped check fails the test
    // instead of comparing as an empty text.
    std::string status(const std::string &id) const { return byId.at(id).first; }
    std::string reason(const std::string &id) const { return byId.at(id).second; }
    // One line per check, in the order of the ids, to be printed when an expectation fails.
    std::string all() const
    {
        std::string text;
        for (const auto &[id, verdict] : byId)
            text += id + ": " + verdict.first + " " + verdict.second + "\n";
        return text;
    }
};

// A report made in this process takes the same way through JSON as one printed by the program, so
// both kinds of test read verdicts alike and the formatter is exercised too.
Verdicts verdictsOf(const ConnectorCheck::Report &report)
{
    return Verdicts::of(ConnectorCheck::formatJson(report));
}

// A settings folder as the console leaves it: every line ends with CR LF.
void writeSettings(const fs::path &folder, const std::vector<std::string> &drivers, const std::vector<std::string> &params,
                   const std::string &select, const std::string &other)
{
    // Each call closes its file on return, so the settings are complete before a checker is
    // started. An empty text still writes a line: `other` given as "" leaves a file of just CR LF,
    // not an empty one.
    const auto write = [&](const char *name, const std::vector<std::string> &lines) {
        std::ofstream out(folder / name, std::ios::binary);
        for (const std::string &line : lines)
            out << line << "\r\n";
    };
    write("sqldriver.txt", drivers);
    write("sqlconnection.txt", params);
    write("sqlselect.txt", {select});
    write("sqlother.txt", {other});
}

// One library and the single check it must fail. `reasonPart` is looked at only when
// `failingCheck` is not null, and is searched for within the reason, so it need not be the whole
// text.
struct Fault {
    const char *name;
    const char *library;
    const char *failingCheck; // null: none fails
    const char *reasonPart;
};

// Whether the rounds check can tell a library that keeps its memory from one that grows it a little (see
// CMakeLists.txt). A real leak still fails it either way.
#ifdef CHECKER_MEMORY_BLURRED
constexpr bool MemoryMeasured = false;
#else
// When false, a "warn" from the rounds check is accepted where "pass" is required otherwise; a
// "fail" never is.
constexpr bool MemoryMeasured = true;
#endif

// The first row is the control, which must pass everything. The reasons pin down numbers as well
// as wording: fields count from 0, so keyField 3 is the first one past a row of 3 fields, and a
// limit of 1 row that still delivers 6 was plainly not applied.
const Fault Faults[] = {
    {"none", FIXTURE_CONTRACT_NONE, nullptr, nullptr},
    {"wrong count", FIXTURE_CONTRACT_WRONG_COUNT, "select-count", "gave 7 but delivered 6 rows"},
    {"rows from another thread", FIXTURE_CONTRACT_ROWS_FROM_OTHER_THREAD, "rows-in-select", "from another thread"},
    {"rows after return", FIXTURE_CONTRACT_ROWS_AFTER_RETURN, "rows-in-select", "outside ExecSelect, the first during GetLastError"},
    {"stale message", FIXTURE_CONTRACT_STALE_MESSAGE, "last-error", "still the earlier failure's \"no statement to run\""},
    {"crash on an unknown number", FIXTURE_CONTRACT_CRASH_ON_UNKNOWN, "unknown-connector", "FreeConnector(0) crashed: Access violation (SIGSEGV)"},
    {"wrong sentinel", FIXTURE_CONTRACT_WRONG_SENTINEL, "unknown-connector", "ExecSQL(0) (zero) gave 0, not -1"},
    {"leaking memory", FIXTURE_CONTRACT_LEAK_MEMORY, "rounds", "memory grew by"},
    {"leaking files", FIXTURE_CONTRACT_LEAK_FILES, "rounds", "open file descriptors grew by 900"},
    {"maxRows ignored", FIXTURE_CONTRACT_IGNORE_MAX_ROWS, "max-rows", "maxRows 1 delivered 6 rows"},
    {"keyField past the last", FIXTURE_CONTRACT_KEY_FIELD_PAST_LAST, "key-field", "keyField 3, past the last of 3 fields, delivered 6 rows"},
};

// Every library is checked in a process of its own, so memory, files or a crash left by one fault
// cannot colour the verdicts on the next.
TEST(ConnectorCheck, EachFaultFailsTheCheckThatNamesItAndNoOther)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // Every check has to come out as "pass" or "fail" here, never "skip", so the settings include
    // a password line and a second statement for the checks that need them.
    writeSettings(folder.path(), {"DriverName=Fake"}, {"Database=table", "Password=secret"}, "SELECT * FROM table",
                  "UPDATE table SET x = 1");
    for (const Fault &fault : Faults) {
        SCOPED_TRACE(fault.name);
        const ProgramRun run = runChecker({"--json", fault.library, folder.path().string()});
        Verdicts verdicts;
        // Output that is not a report stops the test with that output shown, rather than with a
        // bare exception.
        ASSERT_NO_THROW(verdicts = Verdicts::of(run.output)) << run.output;
        for (const auto &[id, verdict] : verdicts.byId) {
            if (fault.failingCheck != nullptr && id == fault.failingCheck) {
                EXPECT_EQ(verdict.first, "fail") << id;
                EXPECT_NE(verdict.second.find(fault.reasonPart), std::string::npos) << verdict.second;
            } else {
                // The library without a fault keeps every promise; every other check stays as it was.
                if (id == "rounds" && !MemoryMeasured && verdict.first == "warn")
                    continue;
                EXPECT_EQ(verdict.first, "pass") << id << ": " << verdict.second;
            }
        }
        // The loop above looks only at ids that are present, so a check missing from the report
        // would slip by without this count. It has to be changed whenever a check is added or
        // removed.
        EXPECT_EQ(verdicts.byId.size(), 17u);
        // One failed check is enough for exit status 1. Warnings do not raise it, so 0 holds even
        // where the rounds check only warns.
        EXPECT_EQ(run.exitStatus, fault.failingCheck != nullptr ? 1 : 0);
        if (fault.failingCheck != nullptr) {
            EXPECT_EQ(verdicts.result, "fail");
        } else if (MemoryMeasured || verdicts.result != "warn") {
            EXPECT_EQ(verdicts.result, "pass");
        }
    }
}

TEST(ConnectorCheck, WrongPasswordThatConnectsWarns)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // The fixture takes any password when there is none to compare: "Password=" alone is wrong only for a
    // library that checks. Here the line's name differs in case, which the checker must still find.
    writeSettings(folder.path(), {"DriverName=Fake"}, {"password=secret"}, "SELECT 1", "");
    const ProgramRun run = runChecker({"--json", FIXTURE_CONTRACT_NONE, folder.path().string()});
    const Verdicts verdicts = Verdicts::of(run.output);
    EXPECT_EQ(verdicts.status("connect-wrong-password"), "warn") << verdicts.all();
    EXPECT_NE(verdicts.reason("connect-wrong-password").find("connected"), std::string::npos);
    // The statement file holds an empty line, which counts as having no statement to run.
    EXPECT_EQ(verdicts.status("other-statement"), "skip");
    EXPECT_EQ(run.exitStatus, 0);
}

// One case of the suite below. `driver` is a complete line for sqldriver.txt, not just a name.
struct Database {
    const char *name;
    const char *driver;
    const char *prefix; // of the test servers' variables; null: SQLite in a file of the test's own
};

std::optional<std::vector<std::string>> serverParams(const char *prefix)
{
    std::vector<std::string> params;
    const std::pair<const char *, const char *> names[] = {
        {"HOST", "HostName="}, {"PORT", "Port="}, {"USER", "User_Name="}, {"PASSWORD", "Password="}, {"DATABASE", "Database="}};
    for (const auto &[variable, line] : names) {
        const char *value = std::getenv((std::string(prefix) + variable).c_str());
        if (value == nullptr)
            return std::nullopt;
        params.push_back(line + std::string(value));
    }
    return params;
}

// Names the case in a failure message (and in ctest's list) instead of printing its bytes.
void PrintTo(const Database &database, std::ostream *out)
{
    *out << database.name;
}

// Has no state of its own; it exists because a parameterized suite needs a class that carries the
// parameter type.
class ReferenceLibrary : public testing::TestWithParam<Database> {};

TEST_P(ReferenceLibrary, PassesEveryCheckAndLeavesTheSettingsAlone)
{
    const Database &database = GetParam();
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    std::vector<std::string> params;
    if (database.prefix == nullptr) {
        params = {"Database=" + (folder.path() / "checked.sqlite").string()};
    } else if (auto server = serverParams(database.prefix)) {
        params = *server;
    } else {
        // Without a server the case is skipped, unless this variable is exactly "1": then it
        // fails, so a run meant to cover the servers cannot succeed by skipping them.
        const char *required = std::getenv("DUDIRUVIZ_REQUIRE_SERVERS");
        if (required != nullptr && std::string(required) == "1")
            FAIL() << "no test server: " << database.prefix << "* not set";
        GTEST_SKIP() << database.prefix << "* not set";
    }
    // Neither statement names a table, so they work on an empty database and on all three products
    // alike. The select gives 3 rows of 2 fields.
    writeSettings(folder.path(), {database.driver}, params,
                  "SELECT 1 AS n, 'one' AS name UNION ALL SELECT 2, 'two' UNION ALL SELECT 3, 'three'", "SELECT 1");
    // Taken after the settings are written and before the checker starts. Size and modification
    // time to the nanosecond are compared later, so even a rewrite with identical bytes would be
    // noticed.
    struct stat before[4];
    const char *files[] = {"sqldriver.txt", "sqlconnection.txt", "sqlselect.txt", "sqlother.txt"};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(stat((folder.path() / files[i]).c_str(), &before[i]), 0);

    const ProgramRun run = runChecker({"--json", RORIVIDI_LIBRARY, folder.path().string()});
    const Verdicts verdicts = Verdicts::of(run.output);
    for (const auto &[id, verdict] : verdicts.byId) {
        // SQLite takes no password; the servers must refuse a wrong one.
        if (id == "connect-wrong-password" && database.prefix == nullptr) {
            EXPECT_EQ(verdict.first, "skip") << verdict.second;
        } else if (!(id == "rounds" && !MemoryMeasured && verdict.first == "warn")) {
            EXPECT_EQ(verdict.first, "pass") << id << ": " << verdict.second;
        }
    }
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    for (int i = 0; i < 4; ++i) {
        struct stat after {};
        ASSERT_EQ(stat((folder.path() / files[i]).c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before[i].st_size) << files[i];
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << files[i];
        EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << files[i];
    }
}

// The last argument makes the case's name part of the test's name, in place of an index.
// GoogleTest wants such names unique and made of letters, digits and underscores, which a new
// entry must respect.
INSTANTIATE_TEST_SUITE_P(Databases, ReferenceLibrary,
                         testing::Values(Database{"SQLite", "DriverName=SQLite", nullptr},
                                         Database{"MariaDB", "DriverName=MariaDB", "DUDIRUVIZ_MARIADB_"},
                                         Database{"PostgreSQL", "DriverName=PostgreSQL", "DUDIRUVIZ_PG_"}),
                         [](const testing::TestParamInfo<Database> &info) { return std::string(info.param.name); });

TEST(ConnectorCheck, TableHasOneLinePerCheckAndProbesWithoutSettings)
{
    const ProgramRun run = runChecker({RORIVIDI_LIBRARY});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    // The runs of spaces are part of the expectation: ids are padded to 24 columns and statuses to
    // 8, so "unknown-connector", 17 characters long, is followed by 7 spaces. With blurred memory
    // only the presence of the rounds line is tested, not its status.
    for (const char *line : {"load                    PASS    loaded", "unknown-connector       PASS",
                             "connect                 SKIP    no settings folder given",
                             MemoryMeasured ? "rounds                  PASS    1000 rounds without a database"
                                            : "rounds                  "})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    // The newline in front ties the match to the start of a line, and the space behind keeps 1003
    // from matching a longer number.
    EXPECT_NE(run.output.find("\nCreateConnector      1003 "), std::string::npos) << run.output;
}

TEST(ConnectorCheck, CommandLineErrorsExitWithTwo)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string notAFolder = (folder.path() / "file").string();
    std::ofstream(notAFolder) << "x";
    // In order: nothing to check, a round count below 1, an unknown option, a settings argument
    // that is a file, and one argument too many.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--rounds", "0", RORIVIDI_LIBRARY}, {"--frobnicate", RORIVIDI_LIBRARY}, {RORIVIDI_LIBRARY, notAFolder},
        {RORIVIDI_LIBRARY, notAFolder, "third"}};
    for (const auto &arguments : cases) {
        // front() may not be called on an empty vector, and the first case is one.
        SCOPED_TRACE(arguments.empty() ? std::string("no arguments") : arguments.front());
        const ProgramRun run = runChecker(arguments);
        EXPECT_EQ(run.exitStatus, 2);
        // Only standard output is caught, so this says that no report, not even a partial one, is
        // printed for a bad command line.
        EXPECT_EQ(run.output, "");
    }
}

// The variable that triggers the crash is set in the child alone, so this process and later runs
// are not affected by it.
TEST(ConnectorCheck, CrashWhileLoadingIsNamedAndTheRestSkipped)
{
    for (const char *kind : {"null-write", "abort", "throw"}) {
        SCOPED_TRACE(kind);
        const ProgramRun run = runChecker({"--json", RECORDING_UNLOADABLE_LIBRARY}, {std::string("FIXTURE_CRASH_ON_LOAD=") + kind});
        const Verdicts verdicts = Verdicts::of(run.output);
        EXPECT_EQ(verdicts.status("load"), "fail");
        const std::string expected = std::string(kind) == "null-write" ? "crashed while loading: Access violation (SIGSEGV)"
                                   : std::string(kind) == "abort"      ? "crashed while loading: Abnormal termination (SIGABRT)"
                                                                       : "threw an exception while loading: \"thrown by FIXTURE_CRASH_ON_LOAD\"";
        EXPECT_NE(verdicts.reason("load").find(expected), std::string::npos) << verdicts.reason("load");
        EXPECT_EQ(verdicts.status("unknown-connector"), "skip");
        EXPECT_EQ(verdicts.reason("unknown-connector"), "the library did not load");
        // The checker outlives the crash and ends normally with a failed check; had the signal
        // killed it, runChecker would give 128 plus the signal's number.
        EXPECT_EQ(run.exitStatus, 1);
    }
}

TEST(ConnectorCheck, MissingEntryPointIsNamed)
{
    const std::pair<const char *, const char *> libraries[] = {
        {"CreateConnector", FIXTURE_WITHOUT_CreateConnector}, {"FreeConnector", FIXTURE_WITHOUT_FreeConnector},
        {"PrepareConnection", FIXTURE_WITHOUT_PrepareConnection}, {"AddDriver", FIXTURE_WITHOUT_AddDriver},
        {"AddParam", FIXTURE_WITHOUT_AddParam}, {"Connect", FIXTURE_WITHOUT_Connect},
        {"Disconnect", FIXTURE_WITHOUT_Disconnect}, {"ExecSQL", FIXTURE_WITHOUT_ExecSQL},
        {"ExecSelect", FIXTURE_WITHOUT_ExecSelect}, {"GetLastError", FIXTURE_WITHOUT_GetLastError}};
    for (const auto &[entry, library] : libraries) {
        SCOPED_TRACE(entry);
        ConnectorCheck::Options options;
        options.library = library;
        const Verdicts verdicts = verdictsOf(ConnectorCheck::run(options));
        EXPECT_EQ(verdicts.status("entry-points"), "fail");
        // Compared whole, not searched, so a report that named a second entry point as missing
        // would fail too.
        EXPECT_EQ(verdicts.reason("entry-points"), std::string("missing: ") + entry);
        EXPECT_EQ(verdicts.status("create-free"), "skip");
    }
}

// One way to go wrong in one entry point.
struct Crash {
    const char *entry;
    const char *kind; // as FixtureCrashIn takes it, or "throw"
    const char *named; // what the reason of the failing check must hold
};

// Each crash is caught, named by the call it happened in, and the run goes on to the end.
TEST(ConnectorCheck, CrashInAnyEntryPointIsCaughtAndNamed)
{
    // The expected texts include the arguments, so they also fix which call is named, not just
    // which function. A stack overflow reaches the process as SIGSEGV, hence the same wording as
    // for a null write.
    const Crash crashes[] = {
        {"CreateConnector", "null-write", "CreateConnector() crashed: Access violation (SIGSEGV) at address 0x0"},
        {"PrepareConnection", "abort", "PrepareConnection() crashed: Abnormal termination (SIGABRT)"},
        {"AddParam", "divide-by-zero", "AddParam(line 1) crashed: Arithmetic error (SIGFPE)"},
        {"Connect", "stack-overflow", "Connect(0) crashed: Access violation (SIGSEGV)"},
        {"ExecSQL", "throw", "ExecSQL(0, \"\") threw an exception: \"fixture error in ExecSQL\""},
        {"ExecSelect", "abort", "ExecSelect(0, \"\", 0, -1) crashed: Abnormal termination (SIGABRT)"},
        {"GetLastError", "null-write", "GetLastError(1) crashed: Access violation (SIGSEGV)"},
        {"Disconnect", "throw", "Disconnect(0) threw an exception: \"fixture error in Disconnect\""},
    };
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    writeSettings(folder.path(), {"DriverName=Any"}, {"Database=x"}, "SELECT 1", "");
    for (const Crash &crash : crashes) {
        SCOPED_TRACE(std::string(crash.entry) + " " + crash.kind);
        // Set up before the run and alive until after it, as the checker loads this same library
        // within this process.
        Recording recording(RECORDING_LIBRARY);
        if (std::string(crash.kind) == "throw")
            recording.throwIn(crash.entry);
        else
            recording.crashIn(crash.entry, crash.kind);
        ConnectorCheck::Options options;
        options.library = RECORDING_LIBRARY;
        options.settingsFolder = folder.path().string();
        // Far fewer than the 1000 rounds a run does when no number is given, as the checker goes
        // through all its checks once per crash here.
        options.rounds = 120;
        const Verdicts verdicts = verdictsOf(ConnectorCheck::run(options));
        bool named = false;
        // Any failing check may be the one that names the crash; which of them meets it first is
        // left open.
        for (const auto &[id, verdict] : verdicts.byId)
            named = named || (verdict.first == "fail" && verdict.second.find(crash.named) != std::string::npos);
        EXPECT_TRUE(named) << verdicts.all();
        // The fault lies in a call, so loading must still be reported as successful.
        EXPECT_EQ(verdicts.status("load"), "pass");
    }
}

} // namespace
