// The library over ODBC, through the binding as the console uses it, against the SQLite3 ODBC driver
// (Debian's libsqliteodbc) that the system's driver manager finds: unixODBC on Linux, and on Windows odbc32,
// which under Wine hands every call to the host's unixODBC, so the same driver answers there.
#include "../TemporaryFolder.h"
#include "qvSQLLoader.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder as the ODBC driver is to see it. Under Wine the driver is the host's, which knows no drive
// letters: it gets the Unix path that Wine's own kernel32 gives (for a folder that exists).
std::string driverFolder(const fs::path &folder)
{
#ifdef _WIN32
    using ToUnix = char *(CDECL *)(const wchar_t *);
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix != nullptr) {
        char *unixPath = toUnix(folder.wstring().c_str());
        if (unixPath != nullptr) {
            std::string converted = unixPath;
            HeapFree(GetProcessHeap(), 0, unixPath);
            return converted;
        }
    }
#endif
    return folder.string();
}

std::string lastMessage(std::int32_t connector)
{
    const char *text = DllSQLState().GetLastError(connector);
    return text != nullptr ? text : "";
}

VectorLineList linesOf(const std::vector<std::string> &lines)
{
    VectorLineList list;
    for (const std::string &line : lines)
        list.appendLine(line);
    return list;
}

class Odbc : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DllSQLLoaded()) {
            ASSERT_TRUE(LoadDllSQL(RORIVIDI_LIBRARY)) << RORIVIDI_LIBRARY << ": " << DllSQLLoadFailure();
        }
        ASSERT_FALSE(folder_.path().empty());
        driverFolder_ = driverFolder(folder_.path());
        database_ = inFolder("odbc.sqlite");
        connector_ = connect({"Driver=SQLite3", "Database=" + database_}, connectMessage_);
        ASSERT_GT(connector_, 0) << connectMessage_;
    }

    void TearDown() override
    {
        for (std::int32_t connector : connectors_)
            DllSQLState().FreeConnector(connector);
    }

    // A new connector connected with DriverName=ODBC and `params`: its number, or 0 with the reason.
    std::int32_t connect(const std::vector<std::string> &params, std::string &message)
    {
        const std::int32_t connector = DllSQLCreateConnector(message);
        EXPECT_GT(connector, 0) << message;
        connectors_.push_back(connector);
        return DllSQLConnect(connector, VectorLineList{"DriverName=ODBC"}, linesOf(params), message) ? connector : 0;
    }

    std::int32_t run(const std::string &sql)
    {
        std::string message;
        return DllSQLExecSQL(connector_, sql, message);
    }

    std::vector<std::string> rows(const std::string &sql, std::int32_t maxRows = 0, std::int32_t keyField = -1)
    {
        VectorLineList lines;
        result_ = DllSQLExecSelect(connector_, sql, lines, maxRows, keyField, message_);
        return lines.lines();
    }

    // A file of the test's folder as the driver is to see it ('/' is a separator on Windows too).
    std::string inFolder(const std::string &name) const { return driverFolder_ + "/" + name; }

    TemporaryFolder folder_;
    std::string driverFolder_;
    std::string database_;
    std::vector<std::int32_t> connectors_;
    std::int32_t connector_ = 0;
    std::string connectMessage_;
    std::int32_t result_ = 0;
    std::string message_;
};

TEST_F(Odbc, ConnectSaysWhatItReachedThroughWhichDriver)
{
    EXPECT_EQ(connectMessage_.rfind("connected: ODBC, SQLite 3.", 0), 0u) << connectMessage_;
    EXPECT_NE(connectMessage_.find(", driver SQLite3"), std::string::npos) << connectMessage_;
    // The driver made the file it was given, by its full name.
    EXPECT_TRUE(fs::exists(folder_.path() / "odbc.sqlite"));
}

TEST_F(Odbc, SelectShowsTextNullNumbersAndBinaryAsTheOtherDrivers)
{
    ASSERT_EQ(run("CREATE TABLE t (id INTEGER, name TEXT, price REAL, data BLOB)"), 0) << lastMessage(connector_);
    ASSERT_EQ(run("INSERT INTO t VALUES (1, 'one', 2.5, X'00410942'), (2, NULL, NULL, NULL), "
                  "(3, 'tab\there', -7, X'5C4E')"),
              3)
        << lastMessage(connector_);
    struct Case {
        const char *name;
        std::string sql;
        std::int32_t keyField;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"text, numbers and NULL", "SELECT id, name, price FROM t ORDER BY id", -1,
         {"1\tone\t2.5", "2\t\\N\t\\N", "3\ttab\\there\t-7.0"}},
        {"binary among other fields: escaped", "SELECT id, data FROM t ORDER BY id", -1,
         {std::string("1\t\0A\\tB", 7), "2\t\\N", "3\t\\\\N"}},
        {"binary as the key field: its raw bytes", "SELECT id, data FROM t ORDER BY id", 1,
         {std::string("\0A\tB", 4), "\\N", "\\N"}},
        {"the key field alone", "SELECT id, name FROM t ORDER BY id", 0, {"1", "2", "3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows(c.sql, 0, c.keyField), c.expected) << message_;
        EXPECT_EQ(result_, static_cast<std::int32_t>(c.expected.size())) << message_;
        EXPECT_EQ(message_, "");
    }
}

// Values far longer than one piece of SQLGetData come whole, text and binary alike.
TEST_F(Odbc, LongValuesAreReadInPiecesUntilWhole)
{
    std::string bytes, hex;
    for (int i = 0; i < 70000; ++i) {
        bytes += static_cast<char>(i % 251);
        static const char digits[] = "0123456789ABCDEF";
        hex += digits[(i % 251) >> 4];
        hex += digits[(i % 251) & 15];
    }
    ASSERT_EQ(run("CREATE TABLE t (text TEXT, data BLOB)"), 0) << lastMessage(connector_);
    ASSERT_EQ(run("INSERT INTO t VALUES (printf('%.100000c', 'y') || 'end', X'" + hex + "')"), 1)
        << lastMessage(connector_);
    EXPECT_TRUE(rows("SELECT text FROM t") == std::vector<std::string>{std::string(100000, 'y') + "end"})
        << message_;
    // Compared as a whole, but not printed: 70000 bytes would bury the test's output.
    const auto data = rows("SELECT data FROM t", 0, 0);
    ASSERT_EQ(data.size(), 1u) << message_;
    EXPECT_EQ(data[0].size(), bytes.size());
    EXPECT_TRUE(data[0] == bytes);
}

TEST_F(Odbc, MaxRowsAndKeyFieldMeanWhatTheyMeanForTheOtherDrivers)
{
    ASSERT_EQ(run("CREATE TABLE t (id INTEGER)"), 0) << lastMessage(connector_);
    ASSERT_EQ(run("INSERT INTO t VALUES (1), (2), (3), (4), (5)"), 5) << lastMessage(connector_);
    struct Case {
        std::int32_t maxRows;
        std::int32_t keyField;
        std::int32_t result;
        std::string message;
    };
    const Case cases[] = {
        {0, -1, 5, ""},
        {2, -1, 2, "stopped at the maximum of 2 rows; the result has more"},
        {5, 0, 5, ""},
        {9, -1, 5, ""},
        {0, 1, -1, "key field 1 is past the last field: the result has 1 field, counted from 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("maxRows " + std::to_string(c.maxRows) + ", keyField " + std::to_string(c.keyField));
        const auto got = rows("SELECT id FROM t ORDER BY id", c.maxRows, c.keyField);
        EXPECT_EQ(result_, c.result);
        EXPECT_EQ(message_, c.message);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(std::max(c.result, 0)));
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], std::to_string(i + 1));
    }
}

// A query cut short at its maximum is not read to its end: with a driver that hands rows over as they come
// (the SQLite driver with StepAPI=1), even one without an end returns. (Registered with a time limit, so that
// a query read to its end fails the test instead of hanging it.)
TEST_F(Odbc, MaxRowsStopsTheQueryAtTheMaximum)
{
    std::string message;
    const std::int32_t streaming = connect({"Driver=SQLite3", "Database=" + database_, "StepAPI=1"}, message);
    ASSERT_GT(streaming, 0) << message;
    VectorLineList lines;
    EXPECT_EQ(DllSQLExecSelect(streaming, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r",
                               lines, 3, -1, message),
              3);
    EXPECT_EQ(lines.lines(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(message, "stopped at the maximum of 3 rows; the result has more");
    lines.clearLines();
    EXPECT_EQ(DllSQLExecSelect(streaming, "SELECT 6 * 7", lines, 0, -1, message), 1) << message;
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"42"});
}

#ifndef _WIN32
// Counts the rows without keeping them and watches the process's resident memory while they arrive: a
// library that held the result before delivering it would show it here.
class CountingLines final : public LineList {
public:
    std::size_t lineCount() const override { return count_; }
    std::string line(std::size_t) const override { return {}; }
    void clearLines() override { count_ = 0; }
    void appendLine(std::string_view line) override
    {
        last_ = line;
        if (++count_ % 8192 == 1)
            peakResident_ = std::max(peakResident_, residentBytes());
    }
    static long residentBytes()
    {
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return resident * sysconf(_SC_PAGESIZE);
    }
    std::size_t count_ = 0;
    std::string last_;
    long peakResident_ = 0;
};

TEST_F(Odbc, MillionRowSelectStreamsInFlatMemory)
{
    std::string message;
    const std::int32_t streaming = connect({"Driver=SQLite3", "Database=" + database_, "StepAPI=1"}, message);
    ASSERT_GT(streaming, 0) << message;
    CountingLines counted;
    const long before = CountingLines::residentBytes();
    EXPECT_EQ(DllSQLExecSelect(streaming,
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                               "SELECT i, printf('%.100c', 'x') FROM n",
                               counted, 0, -1, message),
              1000000)
        << message;
    EXPECT_EQ(counted.count_, 1000000u);
    EXPECT_EQ(counted.last_, "1000000\t" + std::string(100, 'x'));
#if defined(__SANITIZE_ADDRESS__)
    (void)before; // AddressSanitizer keeps freed blocks in quarantine: resident memory tells nothing there
#else
    // The rows hold over 100 MB of text; streaming keeps the growth to a few row buffers.
    EXPECT_LT(counted.peakResident_ - before, 32L << 20) << "resident memory grew while rows arrived";
#endif
}
#endif

TEST_F(Odbc, ExecSQLAnswersTheRowsAffected)
{
    struct Case {
        const char *sql;
        std::int32_t affected;
    };
    const Case cases[] = {
        {"CREATE TABLE t (id INTEGER, name TEXT)", 0},
        {"INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')", 3},
        {"UPDATE t SET name = 'z' WHERE id >= 2", 2},
        {"UPDATE t SET name = 'y' WHERE id > 100", 0},
        {"SELECT id FROM t", 3}, // a statement with rows: the rows it returned
        {"DELETE FROM t", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        std::string message;
        EXPECT_EQ(DllSQLExecSQL(connector_, c.sql, message), c.affected) << message;
        EXPECT_EQ(message, "");
    }
    // A statement that returns no rows runs through ExecSelect too, and shows none.
    EXPECT_TRUE(rows("INSERT INTO t VALUES (9, 'nine')").empty());
    EXPECT_EQ(result_, 0) << message_;
    EXPECT_EQ(rows("SELECT name FROM t"), std::vector<std::string>{"nine"}) << message_;
}

TEST_F(Odbc, ErrorsCarryTheDriversDiagnosticRecords)
{
    std::string message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "SELEC 1", message), -1);
    // State, native code and the driver's text.
    EXPECT_EQ(message.rfind("HY000 (1): ", 0), 0u) << message;
    EXPECT_NE(message.find("syntax error"), std::string::npos) << message;
    EXPECT_EQ(lastMessage(connector_), message);
    EXPECT_TRUE(rows("SELECT x FROM no_such_table").empty());
    EXPECT_EQ(result_, -1);
    EXPECT_NE(message_.find("no such table: no_such_table"), std::string::npos) << message_;
    // The connection stays usable.
    EXPECT_EQ(rows("SELECT 6 * 7"), std::vector<std::string>{"42"}) << message_;
    EXPECT_EQ(message_, "");
}

TEST_F(Odbc, AFailedConnectSaysWhyAndShowsNoPassword)
{
    const std::string secret = "never-shown-odbc";
    struct Case {
        const char *name;
        std::vector<std::string> params;
        std::string messagePart;
    };
    const Case cases[] = {
        {"no such driver", {"Driver=No Such ODBC Driver", "Password=" + secret},
         "ODBC: cannot connect to the driver No Such ODBC Driver: "},
        {"no such data source", {"DSN=no-such-data-source", "User_Name=ann", "Password=" + secret},
         "ODBC: cannot connect to the data source no-such-data-source: IM002 (0): "},
        {"a database the driver cannot open",
         {"Driver=SQLite3", "Database=" + inFolder("no-folder/x.sqlite"), "Password=" + secret},
         "[SQLite]connect failed"},
        {"a value refused before any driver is asked", {"Driver=SQLite3", "Password=" + secret + ";x"},
         "parameter line 2 (Password) holds a ';'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_EQ(connect(c.params, message), 0);
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
}

// Values that try to carry attributes of their own, against the real driver manager and driver: each is
// refused, or reaches the driver as one value. The SQLite3 driver splits the string at every ';' itself,
// braces or not, and would load whatever LoadExt names.
TEST_F(Odbc, HostileValuesAddNoAttribute)
{
    const fs::path folder = folder_.path();
    std::string marker = inFolder("evil.so");
#ifdef MARKING_CLIENT_PLUGIN
    // A library that leaves evil.so.loaded beside itself when anything loads it.
    fs::copy_file(MARKING_CLIENT_PLUGIN, folder / "evil.so");
#endif
    const auto loaded = [&] { return fs::exists(folder / "evil.so.loaded"); };
    const std::string database = inFolder("hostile.sqlite");
    struct Case {
        const char *name;
        std::vector<std::string> params;
        bool connects;
        std::string messagePart;
    };
    const Case cases[] = {
        {"a library to load after the database", {"Driver=SQLite3", "Database=" + database + ";LoadExt=" + marker},
         false, "parameter line 2 (Database) holds a ';'"},
        {"... inside braces of its own", {"Driver=SQLite3", "Database={" + database + ";LoadExt=" + marker + ";}"},
         false, "parameter line 2 (Database) holds a ';'"},
        {"another driver after the driver", {"Driver=SQLite3;Driver=" + marker}, false,
         "parameter line 1 (Driver) holds a ';'"},
        {"another driver after a closing brace", {"Driver=SQLite3}Driver=" + marker, "Database=" + database}, false,
         "Can't open lib 'SQLite3}Driver=" + marker + "'"},
        {"another driver after the database's closing brace",
         {"Driver=SQLite3", "Database=" + database + "}Driver=" + marker}, false, "[SQLite]connect failed"},
        {"a second driver line", {"Driver=SQLite3", "Database=" + database, "Driver=" + marker}, false,
         "parameter line 3 gives Driver a second time"},
        {"a data source besides the driver", {"Driver=SQLite3", "Database=" + database, "DSN=x"}, false,
         "both a data source (DSN) and a driver"},
        {"the attribute's name holding the rest", {"Driver=SQLite3", "Database;LoadExt=" + marker}, false,
         "parameter line 2 has a name that is no ODBC attribute name"},
        {"'=' in a value is part of it", {"Driver=SQLite3", "Database=" + inFolder("a=b.sqlite")}, true,
         "connected: ODBC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_EQ(connect(c.params, message) != 0, c.connects) << message;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        EXPECT_FALSE(loaded()) << "a value loaded a library";
    }
    EXPECT_TRUE(fs::exists(folder / "a=b.sqlite"));
#ifdef MARKING_CLIENT_PLUGIN
    // The watch works: the same library named on a line of its own, as the user may, is loaded.
    std::string message;
    connect({"Driver=SQLite3", "Database=" + database, "LoadExt=" + marker}, message);
    EXPECT_TRUE(loaded()) << message;
#endif
}

// The same over Debian's ODBC drivers for MariaDB (odbc-mariadb) and PostgreSQL (odbc-postgresql), on the
// test servers named by the DUDIRUVIZ_MARIADB_* and DUDIRUVIZ_PG_* variables (see Databases_test.cpp).
enum class Server { MariaDb, Postgres };

struct ServerDialect {
    const char *name;
    const char *variablePrefix;
    const char *driver; // as odbcinst.ini names it
    std::string binaryLiteral; // the bytes 00 41 09 42
    const char *syntaxErrorText;
    const char *badPasswordText;
    const char *unknownDatabaseText;
    const char *comments; // in each of the forms the database takes
};

ServerDialect dialectOf(Server server)
{
    if (server == Server::MariaDb)
        return {"MariaDB", "DUDIRUVIZ_MARIADB_", "MariaDB Unicode", "X'00410942'", "You have an error in your SQL syntax",
                "Access denied for user", "Unknown database", "# a comment\n-- another\n/* and a third */ "};
    return {"PostgreSQL", "DUDIRUVIZ_PG_", "PostgreSQL ANSI", "'\\x00410942'::bytea", "syntax error",
            "password authentication failed", "does not exist", "/* a /* nested */ comment */ -- and another\n"};
}

void PrintTo(Server server, std::ostream *out)
{
    *out << dialectOf(server).name;
}

std::string environmentValue(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

bool serversRequired()
{
    return environmentValue("DUDIRUVIZ_REQUIRE_SERVERS") == "1";
}

// The servers to run the cases on. NOTE: under Wine a skipped test counts as failed (see CMakeLists.txt):
// there only the servers that are named, or required, get their cases.
std::vector<Server> serversToTest()
{
    std::vector<Server> servers;
    for (Server server : {Server::MariaDb, Server::Postgres}) {
#ifdef _WIN32
        if (environmentValue(std::string(dialectOf(server).variablePrefix) + "PORT").empty() && !serversRequired())
            continue;
#endif
        servers.push_back(server);
    }
    return servers;
}

class OdbcServers : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        if (!DllSQLLoaded()) {
            ASSERT_TRUE(LoadDllSQL(RORIVIDI_LIBRARY)) << RORIVIDI_LIBRARY << ": " << DllSQLLoadFailure();
        }
        dialect_ = dialectOf(GetParam());
        for (const char *name : {"HOST", "PORT", "USER", "PASSWORD", "DATABASE"}) {
            const std::string variable = dialect_.variablePrefix + std::string(name);
            const std::string value = environmentValue(variable);
            if (value.empty()) {
                if (serversRequired())
                    FAIL() << dialect_.name << " server required but not named: " << variable;
                GTEST_SKIP() << dialect_.name << " server not named (" << variable << "); run scripts/test";
            }
            values_.push_back(value);
        }
        connector_ = DllSQLCreateConnector(message_);
        ASSERT_GT(connector_, 0) << message_;
    }

    void TearDown() override
    {
        if (connector_ > 0)
            DllSQLState().FreeConnector(connector_);
    }

    // The server's lines, with `name`'s value replaced by `value`.
    std::vector<std::string> params(const std::string &name = "", const std::string &value = "") const
    {
        std::vector<std::string> lines = {"Driver=" + std::string(dialect_.driver), "Server=" + values_[0],
                                          "Port=" + values_[1], "User_Name=" + values_[2], "Password=" + values_[3],
                                          "Database=" + values_[4]};
        for (std::string &line : lines)
            if (line.rfind(name + "=", 0) == 0)
                line = name + "=" + value;
        return lines;
    }

    bool connect(const std::vector<std::string> &lines)
    {
        return DllSQLConnect(connector_, VectorLineList{"DriverName=ODBC"}, linesOf(lines), message_);
    }

    ServerDialect dialect_;
    std::vector<std::string> values_; // host, port, user, password, database
    std::int32_t connector_ = 0;
    std::string message_;
};

TEST_P(OdbcServers, RowsCountsAndErrorsAsWithTheOtherDrivers)
{
    ASSERT_TRUE(connect(params())) << message_;
    EXPECT_EQ(message_.rfind("connected: ODBC, " + std::string(dialect_.name), 0), 0u) << message_;
    EXPECT_NE(message_.find(", driver " + std::string(dialect_.driver)), std::string::npos) << message_;

    const std::string table = std::string("plugin_odbc_") + (GetParam() == Server::MariaDb ? "mariadb" : "postgres");
    std::string message;
    DllSQLExecSQL(connector_, "DROP TABLE IF EXISTS " + table, message);
    EXPECT_EQ(DllSQLExecSQL(connector_, "CREATE TABLE " + table + " (id INTEGER, name VARCHAR(20))", message), 0)
        << message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "INSERT INTO " + table + " VALUES (1, 'one'), (2, NULL), (3, 'three')", message),
              3)
        << message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "UPDATE " + table + " SET name = 'x' WHERE id >= 2", message), 2) << message;

    VectorLineList rows;
    EXPECT_EQ(DllSQLExecSelect(connector_, "SELECT id, name, 2.5 FROM " + table + " ORDER BY id", rows, 0, -1, message),
              3)
        << message;
    EXPECT_EQ(rows.lines(), (std::vector<std::string>{"1\tone\t2.5", "2\tx\t2.5", "3\tx\t2.5"}));
    rows.clearLines();
    EXPECT_EQ(DllSQLExecSelect(connector_, "SELECT NULL, " + dialect_.binaryLiteral, rows, 0, -1, message), 1)
        << message;
    EXPECT_EQ(rows.lines(), std::vector<std::string>{std::string("\\N\t\0A\\tB", 8)});
    rows.clearLines();
    EXPECT_EQ(DllSQLExecSelect(connector_, "SELECT id FROM " + table + " ORDER BY id", rows, 2, -1, message), 2);
    EXPECT_EQ(message, "stopped at the maximum of 2 rows; the result has more");

    // A text of the database's comments alone is refused as through the database's own driver.
    EXPECT_EQ(DllSQLExecSQL(connector_, dialect_.comments, message), -1);
    EXPECT_EQ(message, "no statement to run");

    EXPECT_EQ(DllSQLExecSQL(connector_, "SELEC 1", message), -1);
    EXPECT_NE(message.find(dialect_.syntaxErrorText), std::string::npos) << message;
    EXPECT_EQ(message.find("42"), 0u) << "a syntax error's SQLSTATE is of class 42: " << message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "DROP TABLE " + table, message), 0) << message;
}

// A value holding what reads as another attribute reaches the driver as one value: MariaDB's driver reads the
// braces and gets the value as written, psqlODBC keeps the braces as part of it; neither reads an attribute
// out of it. A wrong password never shows.
TEST_P(OdbcServers, ValuesReachTheDriverAsOneValue)
{
    const std::string secret = "never-shown-" + std::string(dialect_.name);
    struct Case {
        const char *name;
        std::vector<std::string> params;
        std::vector<std::string> messageParts;
    };
    const Case cases[] = {
        {"a wrong password", params("Password", secret), {dialect_.badPasswordText}},
        {"a wrong password with braces", params("Password", "}" + secret + "{"), {dialect_.badPasswordText}},
        {"a user name holding an attribute", params("User_Name", values_[2] + "}Database=postgres"),
         {dialect_.badPasswordText, values_[2] + "}", "Database=postgres"}},
        {"a database holding an attribute", params("Database", values_[4] + "}Server=192.0.2.1"),
         {"database", values_[4] + "}", "Server=192.0.2.1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(connect(c.params)) << message_;
        for (const std::string &part : c.messageParts)
            EXPECT_NE(message_.find(part), std::string::npos) << part << " in " << message_;
        EXPECT_EQ(message_.find(secret), std::string::npos) << message_;
    }
}

INSTANTIATE_TEST_SUITE_P(Each, OdbcServers, ::testing::ValuesIn(serversToTest()),
                         [](const ::testing::TestParamInfo<Server> &info) { return std::string(dialectOf(info.param).name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OdbcServers);

} // namespace
