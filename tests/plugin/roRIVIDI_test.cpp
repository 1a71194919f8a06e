// The connector library's own rules: its exports, the driver table, the parameter lines, connector numbers
// and guarded calls. Everything here runs on SQLite or fails before reaching a server.
#include "PluginTesting.h"

#include "FileVersion.h"
#include "VersionText.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

using namespace plugin_testing;

namespace {

class Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(loadLibrary());
        std::string message;
        connector_ = DllSQLCreateConnector(message);
        ASSERT_GT(connector_, 0) << message;
        database_ = (folder_.path() / "library.sqlite").string();
    }
    void TearDown() override
    {
        if (connector_ > 0)
            DllSQLState().FreeConnector(connector_);
    }

    bool connect(const VectorLineList &drivers, const VectorLineList &params, std::string &message)
    {
        return DllSQLConnect(connector_, drivers, params, message);
    }

    TemporaryFolder folder_;
    std::string database_;
    std::int32_t connector_ = 0;
};

// The names a shared object exports (its defined dynamic symbols, without version suffixes).
std::set<std::string> exportedNames(const std::string &file)
{
    std::set<std::string> exported;
    FILE *pipe = popen(("nm -D --defined-only '" + file + "'").c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run nm";
        return exported;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type != "A")
            exported.insert(name.substr(0, name.find('@')));
    }
    EXPECT_EQ(pclose(pipe), 0) << file;
    return exported;
}

// The library exports the ten entry points; each driver module exports its factory alone.
TEST(LibraryFile, ExportsExactlyItsEntryPoints)
{
    struct Case {
        const char *file;
        std::set<std::string> names;
    };
    const std::vector<Case> cases = {
        {RORIVIDI_LIBRARY,
         {"AddDriver", "AddParam", "Connect", "CreateConnector", "Disconnect", "ExecSQL", "ExecSelect", "FreeConnector",
          "GetLastError", "PrepareConnection"}},
        {RORIVIDI_MARIADB_MODULE_FILE, {"roRIVIDI_openMariaDbSession_v2"}},
        {RORIVIDI_POSTGRESQL_MODULE_FILE, {"roRIVIDI_openPostgresSession_v2"}},
        {RORIVIDI_ODBC_MODULE_FILE, {"roRIVIDI_openOdbcSession_v2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(exportedNames(c.file), c.names);
    }
}

TEST(LibraryFile, DeclaresFileVersionOnePointZero)
{
    const std::string version = GetFileVersionString(RORIVIDI_LIBRARY);
    EXPECT_EQ(version, "1.0.0.0");
    EXPECT_EQ(MajorMinorVersion(version), "1.0");
}

TEST_F(Library, DriverLinesChooseTheDatabase)
{
    // Servers are looked for on a closed local port, so a chosen server driver shows in its failure message.
    const std::string secret = "never-shown-password";
    const VectorLineList params = {"HostName=127.0.0.1", "Port=1", "Database=" + database_, "User_Name=nobody",
                                   "Password=" + secret};
    struct Case {
        const char *what;
        VectorLineList drivers;
        std::string messageStart; // "connected: SQLite" for a connect that works
    };
    const std::vector<Case> cases = {
        {"the console's default lines mean MariaDB/MySQL",
         {"GetDriverFunc=getSQLDriverDBX4Mysql", "LibraryName=plugins\\dbx4mysql.dll", "VendorLib=notused.dll"},
         "MariaDB/MySQL: "},
        {"DriverName alone", {"DriverName=SQLite"}, "connected: SQLite"},
        {"DriverName in any case", {"drivername=sqlite3"}, "connected: SQLite"},
        {"DriverName wins over the default lines",
         {"DriverName=SQLite", "GetDriverFunc=getSQLDriverDBX4Mysql", "LibraryName=plugins\\dbx4mysql.dll"},
         "connected: SQLite"},
        {"SQLite by function and library",
         {"GetDriverFunc=getSQLDriverSQLITE", "LibraryName=plugins\\SQLITE3.DLL"},
         "connected: SQLite"},
        {"SQLite by library alone, with a forward slash", {"LibraryName=drivers/sqlite3.dll"}, "connected: SQLite"},
        {"MySQL by its own function", {"GetDriverFunc=getSQLDriverMYSQL", "LibraryName=dbxmys.dll"},
         "MariaDB/MySQL: "},
        {"MariaDB by name", {"DriverName=MariaDB"}, "MariaDB/MySQL: "},
        {"PostgreSQL by function and library", {"GetDriverFunc=getSQLDriverPOSTGRESQL", "LibraryName=dbxpg.dll"},
         "PostgreSQL: "},
        {"PostgreSQL by name", {"DriverName=PostgreSQL"}, "PostgreSQL: "},
        {"unknown function", {"GetDriverFunc=getSQLDriverFOO", "LibraryName=dbx4mysql.dll"},
         "unknown driver: GetDriverFunc=getSQLDriverFOO"},
        {"unknown library", {"LibraryName=plugins\\dbxora.dll"}, "unknown driver: LibraryName=plugins\\dbxora.dll"},
        {"unknown DriverName", {"DriverName=Oracle"}, "unknown driver: DriverName=Oracle"},
        {"lines that disagree", {"GetDriverFunc=getSQLDriverSQLITE", "LibraryName=dbx4mysql.dll"},
         "the driver lines disagree"},
        {"no driver at all", {"VendorLib=notused.dll"}, "no driver named"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        const bool connected = connect(c.drivers, params, message);
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
        EXPECT_EQ(connected, c.messageStart.rfind("connected:", 0) == 0) << message;
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
}

TEST_F(Library, ParameterLinesAreCheckedWithoutQuotingThem)
{
    struct Case {
        const char *what;
        VectorLineList params;
        bool connects;
        std::string messagePart;
        VectorLineList drivers = {"DriverName=SQLite"};
    };
    const std::vector<Case> cases = {
        {"the console's other default names are ignored",
         {"HostName=localhost", "Database=" + database_, "User_Name=", "Password=", "BlobSize=-1",
          "ErrorResourceFile=", "LocaleCode=0000", ""},
         true, "connected: SQLite"},
        {"the first line of a name counts", {"Database=" + database_, "Database=/nonexistent/x.sqlite"}, true,
         database_},
        {"a line without '='", {"Database=" + database_, "secret-password-typed-alone"}, false,
         "parameter line 2 has no '='"},
        {"a port that is no number", {"HostName=127.0.0.1", "Port=54x"}, false, "Port=54x is not a port number",
         {"DriverName=MariaDB"}},
        {"a port out of range", {"HostName=127.0.0.1", "Port= 70000"}, false, "Port=70000 is not a port number",
         {"DriverName=PostgreSQL"}},
        {"a file database takes no port", {"Database=" + database_, "Port=none"}, true, "connected: SQLite"},
        {"blanks around a value are no part of it", {"Database= " + database_ + " \t"}, true,
         ", " + database_},
        {"no database file", {"HostName=localhost"}, false, "Database= is empty"},
        {"a folder that does not exist", {"Database=/nonexistent-dudiruviz/x.sqlite"}, false,
         "unable to open database file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        EXPECT_EQ(connect(c.drivers, c.params, message), c.connects) << message;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        EXPECT_EQ(message.find("secret-password"), std::string::npos) << message;
    }
}

TEST_F(Library, RelativeSqliteDatabaseIsInTheProgramFolder)
{
    const std::filesystem::path programFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string name = "relative-" + std::to_string(getpid()) + ".sqlite";
    const std::filesystem::path inProgramFolder = programFolder / name;
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder must not matter: work from elsewhere.
    std::filesystem::current_path(folder_.path());

    std::string message;
    const bool connected = connect({"DriverName=SQLite"}, {"Database=" + name}, message);
    const std::int32_t created = DllSQLExecSQL(connector_, "CREATE TABLE here (x INTEGER)", message);
    DllSQLDisconnect(connector_);
    const bool inProgram = std::filesystem::exists(inProgramFolder);
    const bool inCurrent = std::filesystem::exists(folder_.path() / name);
    std::filesystem::current_path(before);
    std::filesystem::remove(inProgramFolder);

    EXPECT_TRUE(connected) << message;
    EXPECT_EQ(created, 0) << message;
    EXPECT_TRUE(inProgram) << inProgramFolder;
    EXPECT_FALSE(inCurrent);
}

TEST_F(Library, AFailedConnectLeavesTheConnectorUnconnected)
{
    std::string message;
    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "SELECT 1", message), 1) << message;
    EXPECT_FALSE(connect({"DriverName=Oracle"}, {"Database=" + database_}, message));
    EXPECT_EQ(DllSQLExecSQL(connector_, "SELECT 1", message), -1);
    EXPECT_NE(message.find("not connected"), std::string::npos) << message;
    // A connect without a new set of lines uses the latest set again.
    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    EXPECT_EQ(DllSQLState().Connect(connector_), 1);
    EXPECT_EQ(DllSQLExecSQL(connector_, "SELECT 1", message), 1) << message;
}

TEST_F(Library, BadConnectorNumbersGiveSentinelsAndAMessage)
{
    for (const std::int32_t bad : {0, -1, 999999, INT32_MIN}) {
        SCOPED_TRACE(bad);
        const std::string named = "no connector " + std::to_string(bad);
        std::string message;
        EXPECT_FALSE(DllSQLConnect(bad, VectorLineList{"DriverName=SQLite"}, VectorLineList{"Database=" + database_}, message));
        EXPECT_NE(message.find(named), std::string::npos) << message;
        EXPECT_EQ(DllSQLExecSQL(bad, "SELECT 1", message), -1);
        EXPECT_NE(message.find(named), std::string::npos) << message;
        VectorLineList rows = {"left over"};
        EXPECT_EQ(DllSQLExecSelect(bad, "SELECT 1", rows, 0, -1, message), -1);
        EXPECT_EQ(rows.lineCount(), 0u);
        EXPECT_NE(message.find(named), std::string::npos) << message;
        DllSQLDisconnect(bad);
        EXPECT_EQ(DllSQLState().FreeConnector(bad), 0);
        EXPECT_NE(lastMessage(bad).find(named), std::string::npos);
    }
}

TEST_F(Library, ConnectorsAreNumberedUpwardAndFreedOnce)
{
    std::string message;
    const std::int32_t next = DllSQLCreateConnector(message);
    const std::int32_t after = DllSQLCreateConnector(message);
    EXPECT_EQ(next, connector_ + 1);
    EXPECT_EQ(after, connector_ + 2);
    EXPECT_EQ(lastMessage(next), "");

    ASSERT_TRUE(DllSQLConnect(next, VectorLineList{"DriverName=SQLite"}, VectorLineList{"Database=" + database_}, message)) << message;
    EXPECT_EQ(DllSQLState().FreeConnector(next), 1);
    EXPECT_EQ(DllSQLState().FreeConnector(next), 0);
    EXPECT_EQ(DllSQLExecSQL(next, "SELECT 1", message), -1);
    EXPECT_NE(message.find("no connector"), std::string::npos) << message;
    // Numbers are never given out again.
    const std::int32_t later = DllSQLCreateConnector(message);
    EXPECT_EQ(later, connector_ + 3);
    EXPECT_EQ(DllSQLState().FreeConnector(after), 1);
    EXPECT_EQ(DllSQLState().FreeConnector(later), 1);
}

TEST_F(Library, StatementsNeedAConnectionAndSaneLimits)
{
    std::string message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "SELECT 1", message), -1);
    EXPECT_NE(message.find("not connected"), std::string::npos) << message;
    std::int32_t result = 0;
    EXPECT_TRUE(select(connector_, "SELECT 1", 0, -1, result, message).empty());
    EXPECT_EQ(result, -1);
    EXPECT_NE(message.find("not connected"), std::string::npos) << message;

    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    struct Case {
        std::int32_t maxRows, keyField;
        const char *messagePart;
    };
    for (const Case &c : {Case{-1, -1, "maximum row count"}, Case{0, -2, "key field"},
                          Case{INT32_MIN, INT32_MIN, "maximum row count"}}) {
        SCOPED_TRACE(c.messagePart);
        EXPECT_TRUE(select(connector_, "SELECT 1", c.maxRows, c.keyField, result, message).empty());
        EXPECT_EQ(result, -1);
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }
}

TEST_F(Library, SqliteRunsEveryStatementOfExecSQLButOneInExecSelect)
{
    std::string message;
    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    EXPECT_EQ(DllSQLExecSQL(connector_,
                            "CREATE TABLE t (x INTEGER);\r\nINSERT INTO t VALUES (1), (2);\r\n"
                            "INSERT INTO t VALUES (3);\r\n-- done\r\n",
                            message),
              3)
        << message;
    std::int32_t result = 0;
    EXPECT_EQ(select(connector_, "SELECT x FROM t ORDER BY x;\r\n", 0, -1, result, message),
              (std::vector<std::string>{"1", "2", "3"}))
        << message;
    EXPECT_TRUE(select(connector_, "SELECT x FROM t; DELETE FROM t", 0, -1, result, message).empty());
    EXPECT_EQ(result, -1);
    EXPECT_NE(message.find("one statement"), std::string::npos) << message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "SELECT count(*) FROM t", message), 1) << message;
    EXPECT_EQ(select(connector_, "SELECT count(*) FROM t", 0, -1, result, message), std::vector<std::string>{"3"});
}

// A text of many statements runs every one of them and counts them all, however many there are; one that
// fails at the end undoes them all.
TEST_F(Library, SqliteRunsATextOfManyStatements)
{
    std::string message;
    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    std::string selects;
    for (int i = 0; i < 100000; ++i)
        selects += "SELECT 1;";
    EXPECT_EQ(DllSQLExecSQL(connector_, selects, message), 100000) << message;
    EXPECT_EQ(message, "");
    std::int32_t result = 0;
    EXPECT_TRUE(select(connector_, selects, 0, -1, result, message).empty());
    EXPECT_EQ(result, -1);
    EXPECT_NE(message.find("one statement"), std::string::npos) << message;

    ASSERT_EQ(DllSQLExecSQL(connector_, "CREATE TABLE t (x INTEGER)", message), 0) << message;
    std::string inserts;
    for (int i = 0; i < 20000; ++i)
        inserts += "INSERT INTO t VALUES (" + std::to_string(i) + ");\r\n";
    EXPECT_EQ(DllSQLExecSQL(connector_, inserts + "-- done\r\n", message), 20000) << message;
    EXPECT_EQ(DllSQLExecSQL(connector_, inserts + "INSERT INTO no_such VALUES (1);", message), -1);
    EXPECT_NE(message.find("no such table"), std::string::npos) << message;
    EXPECT_EQ(select(connector_, "SELECT count(*), sum(x) FROM t", 0, -1, result, message),
              std::vector<std::string>{"20000\t199990000"})
        << message;
}

// Each statement of a text is compiled where it stands in the text: SQLite never makes a copy of the rest
// of the text for it (which made a text of N statements cost some N² bytes of copying: a million
// "SELECT 1;" took five minutes). Under a heap limit far below the size of the text no such copy can be
// made, so the text runs only if none is. The limit holds for the whole process and SQL can only lower it:
// the check runs in a process of its own.
TEST_F(Library, SqliteRunsATextWithoutCopyingIt)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "SELECT 1;";
    text += "\n-- " + std::string(std::size_t{16} << 20, 'x') + "\n"; // 16 MB
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string message;
            const bool connected = connect({"DriverName=SQLite"}, {"Database=:memory:"}, message);
            const bool limited =
                connected && DllSQLExecSQL(connector_, "PRAGMA hard_heap_limit = 8000000", message) == 1;
            const std::int32_t ran = limited ? DllSQLExecSQL(connector_, text, message) : -2;
            std::fprintf(stderr, "connected %d, limited %d, ran %d: %s\n", connected, limited, ran,
                         message.c_str());
            std::_Exit(ran == 1000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// After a statement that handles transactions itself, the statements that follow again run whole or not at
// all: a failure reported with -1 leaves no change behind but the transaction statements and what ran
// before them.
TEST_F(Library, SqliteUndoesTheStatementsAfterATransactionStatementWhenALaterOneFails)
{
    std::string message;
    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    ASSERT_EQ(DllSQLExecSQL(connector_, "CREATE TABLE t (x INTEGER)", message), 0) << message;
    struct Case {
        const char *name;
        const char *text;
        std::vector<std::string> rowsAfter;
        const char *userVersionAfter;
    } cases[] = {
        {"a pragma first", "PRAGMA user_version = 5; INSERT INTO t VALUES (1); INSERT INTO no_such VALUES (1)", {}, "5"},
        {"a pragma between",
         "INSERT INTO t VALUES (2); PRAGMA user_version = 6; INSERT INTO t VALUES (3); INSERT INTO no_such VALUES (1)",
         {"2"}, "6"},
        {"the text's own transaction", "BEGIN; INSERT INTO t VALUES (4); INSERT INTO no_such VALUES (1)", {"2"}, "6"},
    };
    std::int32_t result = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DllSQLExecSQL(connector_, c.text, message), -1);
        EXPECT_NE(message.find("no such table"), std::string::npos) << message;
        EXPECT_EQ(select(connector_, "SELECT x FROM t ORDER BY x", 0, -1, result, message), c.rowsAfter) << message;
        EXPECT_EQ(select(connector_, "PRAGMA user_version", 0, -1, result, message),
                  std::vector<std::string>{c.userVersionAfter});
    }
    // The transaction the text began is still the user's to end.
    EXPECT_EQ(DllSQLExecSQL(connector_, "COMMIT", message), 0) << message;
    EXPECT_EQ(select(connector_, "SELECT x FROM t ORDER BY x", 0, -1, result, message), std::vector<std::string>{"2"});
}

// A full database fails the statement that fills it, and may take the whole transaction with it. Either
// way the text's own changes are gone, and no transaction is left open for the next text to run inside.
TEST_F(Library, SqliteLeavesNoTransactionOpenWhenAFullDatabaseFailsAText)
{
    std::string message;
    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    ASSERT_EQ(DllSQLExecSQL(connector_, "CREATE TABLE t (x INTEGER); CREATE TABLE big (b BLOB)", message), 0)
        << message;
    std::int32_t result = 0;
    const std::vector<std::string> pages = select(connector_, "PRAGMA page_count", 0, -1, result, message);
    ASSERT_EQ(pages.size(), 1u) << message;
    // Room for a few more pages only (the pragma answers with the new maximum, one row).
    ASSERT_EQ(DllSQLExecSQL(connector_, "PRAGMA max_page_count = " + std::to_string(std::stoi(pages[0]) + 4), message),
              1)
        << message;
    const std::string fill = "INSERT INTO big VALUES (zeroblob(1000000))";
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> rowsAfter; // what ran before a transaction statement is kept
    } cases[] = {
        {"one statement", fill, {}},
        {"after another", "INSERT INTO t VALUES (1); " + fill, {}},
        {"after a transaction statement",
         "INSERT INTO t VALUES (1); PRAGMA user_version = 1; INSERT INTO t VALUES (3); " + fill, {"1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DllSQLExecSQL(connector_, c.text, message), -1);
        EXPECT_NE(message.find("full"), std::string::npos) << message;
        EXPECT_EQ(select(connector_, "SELECT x FROM t ORDER BY x", 0, -1, result, message), c.rowsAfter) << message;
        // The connection is back in autocommit: a new transaction can begin, and what it commits stays.
        ASSERT_EQ(DllSQLExecSQL(connector_, "BEGIN; INSERT INTO t VALUES (2); COMMIT", message), 1) << message;
        std::vector<std::string> committed = c.rowsAfter;
        committed.push_back("2");
        EXPECT_EQ(select(connector_, "SELECT x FROM t ORDER BY x", 0, -1, result, message), committed);
        ASSERT_EQ(DllSQLExecSQL(connector_, "DELETE FROM t", message), static_cast<std::int32_t>(committed.size()))
            << message;
    }
}

// A locale made from the system's definitions in a folder of its own, current while the object lives.
class GeneratedLocale {
public:
    GeneratedLocale(const std::string &source, const std::string &name)
    {
        if (folder_.path().empty())
            return;
        const std::string command = "localedef -i " + source + " -f UTF-8 '" + (folder_.path() / name).string()
                                    + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        const char *oldPath = std::getenv("LOCPATH");
        if (oldPath != nullptr)
            oldPath_ = oldPath;
        setenv("LOCPATH", folder_.path().c_str(), 1);
        if (const char *old = std::setlocale(LC_ALL, nullptr))
            oldLocale_ = old;
        made_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~GeneratedLocale()
    {
        if (!oldLocale_.empty())
            std::setlocale(LC_ALL, oldLocale_.c_str());
        if (oldPath_)
            setenv("LOCPATH", oldPath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    GeneratedLocale(const GeneratedLocale &) = delete;
    GeneratedLocale &operator=(const GeneratedLocale &) = delete;
    bool made() const { return made_; }

private:
    TemporaryFolder folder_;
    std::string oldLocale_;
    std::optional<std::string> oldPath_;
    bool made_ = false;
};

// The console runs in the user's locale. In a Turkish one the C library pairs "i" with "İ" and "I" with
// "ı", yet names and keywords still match in any case.
TEST_F(Library, NamesAndKeywordsMatchInAnyCaseUnderATurkishLocale)
{
    GeneratedLocale turkish("tr_TR", "tr_TR.UTF-8");
    ASSERT_TRUE(turkish.made()) << "localedef could not make tr_TR.UTF-8 (Debian's locales package has its source)";
    ASSERT_NE(std::toupper('i'), 'I') << "the locale does not show the difference";
    std::string message;
    ASSERT_TRUE(connect({"DRIVERNAME=SQLITE"}, {"DATABASE=" + database_}, message)) << message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "create table t (x integer); begin; insert into t values (1); commit", message),
              1)
        << message;
    std::int32_t result = 0;
    EXPECT_EQ(select(connector_, "select x from t", 0, -1, result, message), std::vector<std::string>{"1"}) << message;
}

// SQLite's REAL values show as SQLite writes them, with the digits it takes to read back as the same number,
// and with a point whatever the locale's decimal separator (a comma in German).
TEST_F(Library, SqliteRealsShowEveryDigitTheyNeed)
{
    GeneratedLocale german("de_DE", "de_DE.UTF-8");
    ASSERT_TRUE(german.made()) << "localedef could not make de_DE.UTF-8 (Debian's locales package has its source)";
    std::string message;
    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    struct Case {
        const char *expression;
        const char *shown;
    };
    for (const Case &c : {Case{"0.1 + 0.2", "0.30000000000000004"}, Case{"0.3", "0.3"}, Case{"19.99", "19.99"},
                          Case{"1234567.1234567891", "1234567.1234567892"}, Case{"100.0", "100.0"},
                          Case{"-2.5", "-2.5"}, Case{"1e20", "1.0e+20"}, Case{"1.5e-7", "1.5e-07"},
                          Case{"0.0001", "0.0001"}, Case{"9e999", "Inf"}, Case{"-9e999", "-Inf"},
                          Case{"1.0 / 3", "0.3333333333333333"}}) {
        SCOPED_TRACE(c.expression);
        std::int32_t result = 0;
        EXPECT_EQ(select(connector_, std::string("SELECT ") + c.expression, 0, -1, result, message),
                  std::vector<std::string>{c.shown})
            << message;
    }
}

// A text field escapes its backslashes, TABs, line feeds and carriage returns, wherever they stand (rows are
// read eight bytes at a time), and no other byte: the other control bytes, the bytes next to those four and
// bytes above 0x7F pass as they are.
TEST_F(Library, TextFieldsEscapeTheirFourBytesWhereverTheyStand)
{
    std::string message;
    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    const auto escaped = [](const std::string &text) {
        std::string out;
        for (const char c : text) {
            switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
            }
        }
        return out;
    };
    const auto hex = [](const std::string &bytes) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    const std::string specials = "\\\t\n\r";
    const std::string others = std::string("\0\x01\x08\x0B\x0C\x0E\x1F[]\x7F\x80\xDC\xFF", 13);
    std::vector<std::string> texts = {"", std::string(40, '\\'), "\t\n\r\\\t\n\r\\\t"};
    for (const char c : specials + others)
        for (std::size_t at = 0; at < 18; ++at)
            texts.push_back(std::string(at, 'a') + c + std::string(17 - at, 'b'));
    std::int32_t result = 0;
    for (const std::string &text : texts) {
        SCOPED_TRACE(hex(text));
        EXPECT_EQ(select(connector_, "SELECT CAST(X'" + hex(text) + "' AS TEXT), 'end'", 0, -1, result, message),
                  std::vector<std::string>{escaped(text) + "\tend"})
            << message;
    }
}

// A row receiver that tries to free its connector while rows are still arriving.
class FreeingLines final : public LineList {
public:
    explicit FreeingLines(std::int32_t connector) : connector_(connector) {}
    std::size_t lineCount() const override { return lines_.size(); }
    std::string line(std::size_t index) const override { return lines_.at(index); }
    void clearLines() override { lines_.clear(); }
    void appendLine(std::string_view line) override
    {
        lines_.emplace_back(line);
        freeResults_.push_back(DllSQLState().FreeConnector(connector_));
        disconnectMessages_.push_back((DllSQLState().Disconnect(connector_), lastMessage(connector_)));
    }
    std::int32_t connector_;
    std::vector<std::string> lines_;
    std::vector<std::int32_t> freeResults_;
    std::vector<std::string> disconnectMessages_;
};

TEST_F(Library, ARowCallbackCannotPullTheConnectionAway)
{
    std::string message;
    ASSERT_TRUE(connect({"DriverName=SQLite"}, {"Database=" + database_}, message)) << message;
    FreeingLines rows(connector_);
    EXPECT_EQ(DllSQLExecSelect(connector_, "SELECT 1 UNION ALL SELECT 2", rows, 0, -1, message), 2) << message;
    EXPECT_EQ(rows.lines_, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(rows.freeResults_, (std::vector<std::int32_t>{0, 0}));
    for (const std::string &refused : rows.disconnectMessages_)
        EXPECT_NE(refused.find("running a statement"), std::string::npos) << refused;
    // Still connected afterwards.
    EXPECT_EQ(DllSQLExecSQL(connector_, "SELECT 1", message), 1) << message;
}

} // namespace

namespace {

// The console releases the library at exit with its connector still open, and may load it again: the
// library stays mapped, so its connectors and the client libraries' state outlive the release.
TEST(LibraryFile, ReleasesAndLoadsAgainWithConnectionsOpen)
{
    ASSERT_NO_FATAL_FAILURE(loadLibrary());
    TemporaryFolder folder;
    const VectorLineList sqlite = {"DriverName=SQLite"};
    const VectorLineList file = {"Database=" + (folder.path() / "again.sqlite").string()};
    std::string message;
    std::int32_t previous = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (previous > 0) {
            EXPECT_EQ(DllSQLExecSQL(previous, "SELECT 1", message), 1) << message;
        }
        const std::int32_t connector = DllSQLCreateConnector(message);
        previous = connector;
        ASSERT_GT(connector, 0) << message;
        ASSERT_TRUE(DllSQLConnect(connector, sqlite, file, message)) << message;
        EXPECT_EQ(DllSQLExecSQL(connector, "CREATE TABLE IF NOT EXISTS t (x INTEGER)", message), 0) << message;
        const char *servers[][2] = {{"DriverName=MariaDB", "DUDIRUVIZ_MARIADB_"},
                                    {"DriverName=PostgreSQL", "DUDIRUVIZ_PG_"}};
        for (const auto &server : servers) {
            const std::string prefix = server[1];
            const char *host = std::getenv((prefix + "HOST").c_str());
            if (host == nullptr)
                continue;
            const VectorLineList params = {std::string("HostName=") + host,
                                           "Port=" + std::string(std::getenv((prefix + "PORT").c_str())),
                                           "User_Name=" + std::string(std::getenv((prefix + "USER").c_str())),
                                           "Password=" + std::string(std::getenv((prefix + "PASSWORD").c_str())),
                                           "Database=" + std::string(std::getenv((prefix + "DATABASE").c_str()))};
            const std::int32_t other = DllSQLCreateConnector(message);
            EXPECT_TRUE(DllSQLConnect(other, VectorLineList{server[0]}, params, message)) << message;
        }
        ASSERT_TRUE(UnloadDllSQL());
        ASSERT_TRUE(LoadDllSQL(RORIVIDI_LIBRARY));
    }
}

} // namespace

namespace {

namespace fs = std::filesystem;

// Loads another copy of the library through the binding for the length of a test; the library under test
// is loaded again afterwards.
class OtherCopyLoaded {
public:
    explicit OtherCopyLoaded(const std::string &file)
    {
        UnloadDllSQL();
        loaded_ = LoadDllSQL(file);
    }
    ~OtherCopyLoaded()
    {
        UnloadDllSQL();
        LoadDllSQL(RORIVIDI_LIBRARY);
    }
    OtherCopyLoaded(const OtherCopyLoaded &) = delete;
    OtherCopyLoaded &operator=(const OtherCopyLoaded &) = delete;
    bool loaded() const { return loaded_; }

private:
    bool loaded_ = false;
};

// Changes the current folder for the length of a test.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path &folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder()
    {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
    }
    CurrentFolder(const CurrentFolder &) = delete;
    CurrentFolder &operator=(const CurrentFolder &) = delete;

private:
    fs::path previous_;
};

const std::string secret = "never-shown-password";
const VectorLineList closedPort = {"HostName=127.0.0.1", "Port=1", "User_Name=nobody", "Password=" + secret,
                                   "Database=none"};

std::string fileNameOf(const char *path)
{
    return fs::path(path).filename().string();
}

// A copy of the Plugins folder whose driver module is missing or broken: the connect that needs the module
// fails with a message that names its file and never quotes a parameter line, and nothing crashes; SQLite
// works on. Each case has a copy of its own, as a module once loaded stays loaded.
TEST(DriverModules, AMissingOrBrokenModuleFailsTheConnectByName)
{
    const std::string mariaDb = fileNameOf(RORIVIDI_MARIADB_MODULE_FILE);
    const std::string postgres = fileNameOf(RORIVIDI_POSTGRESQL_MODULE_FILE);
    struct Case {
        const char *what;
        const char *driverName;
        const char *messageStart;
        std::string module;
        std::function<void(const fs::path &module)> put; // what stands in for the module
        std::string reason;                              // in the message
    };
    const auto nothing = [](const fs::path &) {};
    const std::vector<Case> cases = {
        {"MariaDB/MySQL module missing", "MariaDB", "MariaDB/MySQL: ", mariaDb, nothing, "No such file or directory"},
        {"PostgreSQL module missing", "PostgreSQL", "PostgreSQL: ", postgres, nothing, "No such file or directory"},
        {"a text file under the module's name", "MariaDB", "MariaDB/MySQL: ", mariaDb,
         [](const fs::path &module) { std::ofstream(module) << "not a library\n"; }, "not a shared library"},
        {"the module cut short", "PostgreSQL", "PostgreSQL: ", postgres,
         [](const fs::path &module) {
             fs::copy_file(RORIVIDI_POSTGRESQL_MODULE_FILE, module);
             fs::resize_file(module, 4096);
         },
         "cut short"},
        {"a folder under the module's name", "MariaDB", "MariaDB/MySQL: ", mariaDb,
         [](const fs::path &module) { fs::create_directory(module); }, "not a regular file"},
        {"the other module under the module's name", "MariaDB", "MariaDB/MySQL: ", mariaDb,
         [](const fs::path &module) { fs::copy_file(RORIVIDI_POSTGRESQL_MODULE_FILE, module); },
         "has no roRIVIDI_openMariaDbSession_v2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder plugins;
        const fs::path library = plugins.path() / "roRIVIDI.dll";
        fs::copy_file(RORIVIDI_LIBRARY, library);
        c.put(plugins.path() / c.module);
        OtherCopyLoaded copy(library.string());
        ASSERT_TRUE(copy.loaded());
        std::string message;
        const std::int32_t connector = DllSQLCreateConnector(message);
        ASSERT_GT(connector, 0) << message;
        EXPECT_FALSE(DllSQLConnect(connector, VectorLineList{std::string("DriverName=") + c.driverName}, closedPort,
                                   message));
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
        EXPECT_NE(message.find((fs::canonical(plugins.path()) / c.module).string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
        EXPECT_EQ(message.find("nobody"), std::string::npos) << message;
        EXPECT_TRUE(DllSQLConnect(connector, VectorLineList{"DriverName=SQLite"}, VectorLineList{"Database=:memory:"},
                                  message))
            << message;
        DllSQLState().FreeConnector(connector);
    }
}

// A module is looked for in the folder the library was loaded from, and nowhere else: not in the current
// folder, even when the library was loaded by a relative name and the current folder changed since. Once
// the module is in place, the next connect finds it.
TEST(DriverModules, AreLookedForInTheLibrarysOwnFolderOnly)
{
    const std::string module = fileNameOf(RORIVIDI_MARIADB_MODULE_FILE);
    TemporaryFolder top;
    const fs::path plugins = top.path() / "Plugins";
    const fs::path elsewhere = top.path() / "elsewhere";
    fs::create_directory(plugins);
    fs::create_directory(elsewhere);
    fs::copy_file(RORIVIDI_LIBRARY, plugins / "roRIVIDI.dll");
    fs::copy_file(RORIVIDI_MARIADB_MODULE_FILE, elsewhere / module);

    std::optional<CurrentFolder> current(top.path());
    OtherCopyLoaded copy("Plugins/roRIVIDI.dll");
    ASSERT_TRUE(copy.loaded());
    current.emplace(elsewhere);
    std::string message;
    const std::int32_t connector = DllSQLCreateConnector(message);
    ASSERT_GT(connector, 0) << message;
    const VectorLineList mariaDb = {"DriverName=MariaDB"};
    EXPECT_FALSE(DllSQLConnect(connector, mariaDb, closedPort, message));
    const std::string expected = "(" + (fs::canonical(plugins) / module).string() + "): No such file or directory";
    EXPECT_NE(message.find(expected), std::string::npos) << message;

    fs::copy_file(RORIVIDI_MARIADB_MODULE_FILE, plugins / module);
    EXPECT_FALSE(DllSQLConnect(connector, mariaDb, closedPort, message));
    EXPECT_EQ(message.rfind("MariaDB/MySQL: ", 0), 0u) << message;
    EXPECT_EQ(message.find("driver module"), std::string::npos) << message;
    DllSQLState().FreeConnector(connector);
}

} // namespace
