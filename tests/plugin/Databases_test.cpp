// The same cases against every database the library drives: SQLite in a temporary file, MariaDB and
// PostgreSQL on the local test servers named by the DUDIRUVIZ_MARIADB_* and DUDIRUVIZ_PG_* variables.
#include "PluginTesting.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>

using namespace plugin_testing;

namespace {

enum class Kind { Sqlite, MariaDb, Postgres };

std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::Sqlite: return "SQLite";
    case Kind::MariaDb: return "MariaDB";
    case Kind::Postgres: return "PostgreSQL";
    }
    return "?";
}

void PrintTo(Kind kind, std::ostream *out)
{
    *out << kindName(kind);
}

std::optional<std::string> environment(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

// How each database spells the few things the cases need.
struct Dialect {
    std::string blobType;
    std::function<std::string(std::string_view bytes)> blobLiteral;
    std::function<std::string(std::string_view text)> textLiteral;
    std::string millionRows; // two fields: the row number and 100 'x'
    std::string endlessRows; // the row numbers 1, 2, 3, ... without an end in any time a test waits
    std::string failsAtRow100; // the row number and a field whose value fails at row 100 of 200
    std::string syntaxErrorText;
    std::string badCredentialsText;
    bool severalStatementsPerExecSQL;
    std::string comments; // comments in each of the forms the database takes, to put before a statement
    std::function<std::string(const std::string &column)> failsAt100; // an expression that fails where column = 100
};

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string quoted(std::string_view text, bool doubleBackslashes)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || (doubleBackslashes && c == '\\'))
            out += c;
        out += c;
    }
    return out + "'";
}

Dialect dialectOf(Kind kind)
{
    const auto xLiteral = [](std::string_view bytes) { return "X'" + hex(bytes) + "'"; };
    switch (kind) {
    case Kind::Sqlite:
        return {"BLOB", xLiteral, [](std::string_view t) { return quoted(t, false); },
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                "SELECT i, printf('%.100c', 'x') FROM n",
                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r",
                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 200) "
                "SELECT n, abs(CASE WHEN n = 100 THEN -9223372036854775807 - 1 ELSE n END) FROM r",
                "syntax error", "file is not a database", true, "-- a comment\n/* and another */ ",
                [](const std::string &c) { return "abs(CASE WHEN " + c + " = 100 THEN -9223372036854775807 - 1 ELSE " + c + " END)"; }};
    case Kind::MariaDb:
        return {"LONGBLOB", xLiteral, [](std::string_view t) { return quoted(t, true); },
                "SELECT seq, REPEAT('x', 100) FROM seq_1_to_1000000",
                // A recursive query ends after max_recursive_iterations (1000) here and is built whole before
                // its first row, so a sequence of 10^12 rows, which streams, stands in for one without end.
                "SELECT seq FROM seq_1_to_1000000000000", "SELECT seq, EXP(IF(seq = 100, 1000, 0)) FROM seq_1_to_200",
                "You have an error in your SQL syntax",
                "Access denied", false, "# a comment\n-- another\n/* and a third */ ",
                [](const std::string &c) { return "EXP(IF(" + c + " = 100, 1000, 0))"; }};
    case Kind::Postgres:
        return {"BYTEA", [](std::string_view bytes) { return "decode('" + hex(bytes) + "', 'hex')"; },
                [](std::string_view t) { return quoted(t, false); },
                "SELECT i, repeat('x', 100) FROM generate_series(1, 1000000) AS i",
                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r",
                "SELECT i, 1.0 / (100 - i) FROM generate_series(1, 200) AS i", "syntax error",
                "password authentication failed", true, "/* a /* nested */ comment */ -- and another\n",
                [](const std::string &c) { return "1.0 / (100 - " + c + ")"; }};
    }
    return {};
}

// Where a case connects to, and the lines that get it there.
struct Target {
    VectorLineList drivers;
    std::vector<std::string> params;
    std::vector<std::string> badParams; // the same place with a wrong password (or, for SQLite, a bad file)
    std::string secret;                 // a password that must never show in a message
};

VectorLineList linesOf(const std::vector<std::string> &lines)
{
    VectorLineList list;
    for (const std::string &line : lines)
        list.appendLine(line);
    return list;
}

class Databases : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(loadLibrary());
        dialect_ = dialectOf(GetParam());
        std::string missing;
        if (!findTarget(missing)) {
            if (environment("DUDIRUVIZ_REQUIRE_SERVERS") == std::optional<std::string>("1"))
                FAIL() << kindName(GetParam()) << " server required but not named: " << missing;
            GTEST_SKIP() << kindName(GetParam()) << " server not named (" << missing << "); run scripts/test";
        }
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        table_ = "plugin_";
        for (char c : name.substr(0, name.find('/')))
            table_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        connector_ = connectNew();
        ASSERT_GT(connector_, 0);
        connectMessage_ = lastMessage(connector_);
        ASSERT_GE(run("DROP TABLE IF EXISTS " + table_), 0) << lastMessage(connector_);
    }

    void TearDown() override
    {
        if (connector_ > 0) {
            std::string message;
            DllSQLExecSQL(connector_, "DROP TABLE IF EXISTS " + table_, message);
            DllSQLState().FreeConnector(connector_);
        }
    }

    bool findTarget(std::string &missing)
    {
        target_.secret = "never-shown-" + std::to_string(getpid());
        switch (GetParam()) {
        case Kind::Sqlite: {
            const std::string file = (folder_.path() / "cases.sqlite").string();
            const std::string notDatabase = (folder_.path() / "not-a-database.sqlite").string();
            std::ofstream(notDatabase) << "This is plain text and no SQLite database at all, "
                                          "long enough to fill a database header.\n";
            target_.drivers = {"DriverName=SQLite"};
            target_.params = {"Database=" + file};
            target_.badParams = {"Database=" + notDatabase, "Password=" + target_.secret};
            return true;
        }
        case Kind::MariaDb:
        case Kind::Postgres: {
            const std::string prefix = GetParam() == Kind::MariaDb ? "DUDIRUVIZ_MARIADB_" : "DUDIRUVIZ_PG_";
            std::vector<std::string> values;
            for (const char *name : {"HOST", "PORT", "USER", "PASSWORD", "DATABASE"}) {
                const auto value = environment(prefix + name);
                if (!value) {
                    missing = prefix + name;
                    return false;
                }
                values.push_back(*value);
            }
            target_.drivers = {GetParam() == Kind::MariaDb ? "DriverName=MariaDB" : "DriverName=PostgreSQL"};
            target_.params = {"HostName=" + values[0], "Port=" + values[1], "User_Name=" + values[2],
                              "Password=" + values[3], "Database=" + values[4]};
            target_.badParams = target_.params;
            target_.badParams[3] = "Password=" + target_.secret;
            return true;
        }
        }
        return false;
    }

    std::int32_t connectNew()
    {
        std::string message;
        const std::int32_t connector = DllSQLCreateConnector(message);
        EXPECT_GT(connector, 0) << message;
        EXPECT_TRUE(DllSQLConnect(connector, target_.drivers, linesOf(target_.params), message)) << message;
        return connector;
    }

    std::int32_t run(const std::string &sql, std::int32_t connector = 0)
    {
        std::string message;
        return DllSQLExecSQL(connector != 0 ? connector : connector_, sql, message);
    }

    std::vector<std::string> rows(const std::string &sql, std::int32_t maxRows = 0, std::int32_t keyField = -1)
    {
        return select(connector_, sql, maxRows, keyField, result_, message_);
    }

    // A table of (id, name, note) with `count` rows: 1 'one' 'uno', 2 'two' 'dos', ...
    void makeNumbers(int count)
    {
        static const char *const names[][2] = {{"one", "uno"},    {"two", "dos"},   {"three", "tres"},
                                               {"four", "cuatro"}, {"five", "cinco"}};
        ASSERT_EQ(run("CREATE TABLE " + table_ + " (id INTEGER, name VARCHAR(20), note VARCHAR(20))"), 0)
            << lastMessage(connector_);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (" + std::to_string(i + 1) + ", '" + names[i][0]
                          + "', '" + names[i][1] + "')"),
                      1)
                << lastMessage(connector_);
    }

    TemporaryFolder folder_;
    Dialect dialect_;
    Target target_;
    std::string table_;
    std::int32_t connector_ = 0;
    std::string connectMessage_;
    std::int32_t result_ = 0;
    std::string message_;
};

TEST_P(Databases, ConnectSaysWhatItConnectedTo)
{
    const std::string &message = connectMessage_;
    EXPECT_EQ(message.rfind("connected: ", 0), 0u) << message;
    EXPECT_EQ(message.find(target_.secret), std::string::npos);
    EXPECT_NE(message.find(kindName(GetParam())), std::string::npos) << message;
}

TEST_P(Databases, BadCredentialsFailWithTheDatabaseReasonAndNoPassword)
{
    std::string message;
    const std::int32_t connector = DllSQLCreateConnector(message);
    ASSERT_GT(connector, 0);
    EXPECT_FALSE(DllSQLConnect(connector, target_.drivers, linesOf(target_.badParams), message));
    EXPECT_NE(message.find(dialect_.badCredentialsText), std::string::npos) << message;
    EXPECT_EQ(message.find(target_.secret), std::string::npos) << message;
    // A connector that failed to connect runs nothing.
    EXPECT_EQ(DllSQLExecSQL(connector, "SELECT 1", message), -1);
    EXPECT_NE(message.find("not connected"), std::string::npos) << message;
    DllSQLState().FreeConnector(connector);
}

TEST_P(Databases, MaxRowsLimitsTheRowsDelivered)
{
    ASSERT_NO_FATAL_FAILURE(makeNumbers(5));
    struct Case {
        std::int32_t maxRows;
        std::size_t expected;
        bool saysStopped;
    };
    for (const Case &c : {Case{0, 5, false}, Case{1, 1, true}, Case{3, 3, true}, Case{5, 5, false},
                          Case{9, 5, false}}) {
        SCOPED_TRACE("maxRows " + std::to_string(c.maxRows));
        const auto got = rows("SELECT id FROM " + table_ + " ORDER BY id", c.maxRows);
        EXPECT_EQ(result_, static_cast<std::int32_t>(c.expected)) << message_;
        ASSERT_EQ(got.size(), c.expected);
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], std::to_string(i + 1));
        EXPECT_EQ(message_.find("stopped at the maximum") != std::string::npos, c.saysStopped) << message_;
        if (c.maxRows == 1) {
            EXPECT_EQ(message_, "stopped at the maximum of 1 row; the result has more");
        }
    }
}

// A query cut short at its maximum is not read to its end: one without an end returns, and an error in a
// row past the maximum, which nobody asked for, changes nothing. The connection runs the next statement.
// (Registered with a time limit, so that a query read to its end fails the test instead of hanging it.)
TEST_P(Databases, MaxRowsStopsTheQueryAtTheMaximum)
{
    std::vector<std::string> firstTen;
    for (int i = 1; i <= 10; ++i)
        firstTen.push_back(std::to_string(i));
    struct Case {
        const char *name;
        std::string sql;
        bool failsWhenReadWhole;
    };
    for (const Case &c : {Case{"without an end", dialect_.endlessRows, false},
                          Case{"failing past the maximum", dialect_.failsAtRow100, true},
                          Case{"after comments", dialect_.comments + dialect_.endlessRows, false}}) {
        SCOPED_TRACE(c.name);
        if (c.failsWhenReadWhole) {
            rows(c.sql, 0, 0);
            EXPECT_EQ(result_, -1) << "the query was meant to fail when read whole: " << message_;
        }
        EXPECT_EQ(rows(c.sql, 10, 0), firstTen) << message_;
        EXPECT_EQ(result_, 10);
        EXPECT_EQ(message_, "stopped at the maximum of 10 rows; the result has more");
        EXPECT_EQ(rows("SELECT 6 * 7"), std::vector<std::string>{"42"}) << message_;
        EXPECT_EQ(message_, "");
    }
    // Nor does an error in the very row after the maximum, which is read to learn that there are more.
    const auto ninetyNine = rows(dialect_.failsAtRow100, 99, 0);
    EXPECT_EQ(result_, 99) << message_;
    ASSERT_EQ(ninetyNine.size(), 99u);
    EXPECT_EQ(ninetyNine.back(), "99");
    EXPECT_EQ(message_.rfind("stopped at the maximum of 99 rows; reading on failed: ", 0), 0u) << message_;
    EXPECT_GT(message_.size(), std::string("stopped at the maximum of 99 rows; reading on failed: ").size());
    // Nor does a caller that gives up (its callback throws) wait for the end of a query that has none.
    static int rowsSeen;
    rowsSeen = 0;
    const QvRowCallback throwing = [](int32_t, const char *, int32_t) {
        if (++rowsSeen == 2)
            throw std::bad_alloc();
    };
    EXPECT_EQ(DllSQLState().ExecSelect(connector_, dialect_.endlessRows.c_str(), 0, -1, throwing), -1);
    EXPECT_EQ(lastMessage(connector_), "out of memory");
    EXPECT_EQ(rows("SELECT 6 * 7"), std::vector<std::string>{"42"}) << message_;
    // Nor does a query none of whose rows can be shown read on.
    EXPECT_TRUE(rows(dialect_.endlessRows, 0, 5).empty());
    EXPECT_EQ(result_, -1);
    EXPECT_NE(message_.find("past the last field"), std::string::npos) << message_;
    EXPECT_EQ(rows("SELECT 6 * 7"), std::vector<std::string>{"42"}) << message_;
}

// Stopping a query at its maximum leaves a transaction the user began open and whole.
TEST_P(Databases, MaxRowsInsideATransactionKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(makeNumbers(5));
    ASSERT_EQ(run("BEGIN"), 0) << lastMessage(connector_);
    ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (6, 'six', 'seis')"), 1) << lastMessage(connector_);
    // Long enough to be still running when the maximum is reached.
    EXPECT_EQ(rows(dialect_.millionRows, 2, 0), (std::vector<std::string>{"1", "2"}));
    EXPECT_NE(message_.find("stopped at the maximum"), std::string::npos) << message_;
    EXPECT_EQ(run("INSERT INTO " + table_ + " VALUES (7, 'seven', 'siete')"), 1) << lastMessage(connector_);
    EXPECT_EQ(run("COMMIT"), 0) << lastMessage(connector_);

    const std::int32_t other = connectNew();
    std::int32_t result = 0;
    std::string message;
    EXPECT_EQ(select(other, "SELECT COUNT(*) FROM " + table_, 0, -1, result, message),
              std::vector<std::string>{"7"})
        << message;
    DllSQLState().FreeConnector(other);
}

// A statement that writes as it returns rows, cut short at the maximum: every row it was to write stands,
// however long it still had to run when the maximum came. (SQLite and PostgreSQL make all the writes before
// the first row comes, so there only MariaDB, which streams them, could lose any.)
TEST_P(Databases, MaxRowsLeavesTheWritesOfAStatementThatReturnsRows)
{
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (id INTEGER)"), 0) << lastMessage(connector_);
    const std::string numbers =
        GetParam() == Kind::Sqlite    ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                                        "SELECT i FROM n"
        : GetParam() == Kind::MariaDb ? "SELECT seq FROM seq_1_to_100000"
                                      : "SELECT i FROM generate_series(1, 100000) AS i";
    EXPECT_EQ(rows("INSERT INTO " + table_ + " (id) " + numbers + " RETURNING id", 3).size(), 3u) << message_;
    EXPECT_EQ(result_, 3) << message_;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM " + table_), std::vector<std::string>{"100000"}) << message_;
}

// A statement that is read to its end past the maximum fails as a whole when a later row fails: one that
// writes as it returns rows (nothing of it stands), and a query inside a transaction on a server (where some
// errors end the transaction). A query elsewhere is stopped, and the error in a row nobody asked for changes
// nothing.
TEST_P(Databases, AnErrorPastTheMaximumFailsWhatIsReadToItsEnd)
{
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (id INTEGER)"), 0) << lastMessage(connector_);
    const std::string numbers =
        GetParam() == Kind::Sqlite    ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                                        "SELECT i FROM n"
        : GetParam() == Kind::MariaDb ? "SELECT seq FROM seq_1_to_200"
                                      : "SELECT i FROM generate_series(1, 200) AS i";
    EXPECT_TRUE(rows("INSERT INTO " + table_ + " (id) " + numbers + " RETURNING id, " + dialect_.failsAt100("id"),
                     10)
                    .size()
                <= 10u);
    EXPECT_EQ(result_, -1) << message_;
    EXPECT_EQ(message_.find("stopped at the maximum"), std::string::npos) << message_;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM " + table_), std::vector<std::string>{"0"}) << message_;

    ASSERT_EQ(run("BEGIN"), 0) << lastMessage(connector_);
    EXPECT_EQ(rows(dialect_.failsAtRow100, 10, 0).size(), 10u) << message_;
    if (GetParam() != Kind::Sqlite) {
        EXPECT_EQ(result_, -1) << message_;
        EXPECT_NE(message_, "");
        EXPECT_EQ(message_.find("stopped at the maximum"), std::string::npos) << message_;
    } else {
        EXPECT_EQ(result_, 10) << message_;
        EXPECT_EQ(message_, "stopped at the maximum of 10 rows; the result has more");
    }
    EXPECT_EQ(run("ROLLBACK"), 0) << lastMessage(connector_);
}

// A check made when a writing statement ends (a deferred foreign key) decides whether its writes stand, also
// when the statement returned more rows than were asked for.
TEST_P(Databases, AWritingStatementPastTheMaximumEndsWithItsChecks)
{
    if (GetParam() == Kind::MariaDb)
        GTEST_SKIP() << "MariaDB checks foreign keys at once";
    const std::string parent = table_ + "_parent";
    run("DROP TABLE IF EXISTS " + table_);
    run("DROP TABLE IF EXISTS " + parent);
    ASSERT_EQ(run("CREATE TABLE " + parent + " (id INTEGER PRIMARY KEY)"), 0) << lastMessage(connector_);
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (x INTEGER REFERENCES " + parent
                  + " (id) DEFERRABLE INITIALLY DEFERRED)"),
              0)
        << lastMessage(connector_);
    if (GetParam() == Kind::Sqlite) {
        ASSERT_EQ(run("PRAGMA foreign_keys = ON"), 0) << lastMessage(connector_);
    }
    const std::string insert = "INSERT INTO " + table_ + " VALUES (5), (6), (7) RETURNING x";
    const std::string statement = GetParam() == Kind::Postgres
        ? "WITH i AS (" + insert + ") SELECT x FROM i" // a WITH that writes is not stopped like a query
        : insert;
    for (const std::int32_t maxRows : {1, 2, 3}) {
        SCOPED_TRACE("maxRows " + std::to_string(maxRows));
        rows(statement, maxRows);
        EXPECT_EQ(result_, -1) << message_;
        std::string lower = message_;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(lower.find("foreign key"), std::string::npos) << message_;
        EXPECT_EQ(rows("SELECT COUNT(*) FROM " + table_), std::vector<std::string>{"0"}) << message_;
    }
    run("DROP TABLE " + table_);
    run("DROP TABLE " + parent);
}

// A procedure's rows cut short at the maximum: the statements it runs after them still run.
TEST_P(Databases, MaxRowsLetsAProcedureRunToItsEnd)
{
    if (GetParam() != Kind::MariaDb)
        GTEST_SKIP() << "no procedure here answers with rows and runs on";
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (id INTEGER)"), 0) << lastMessage(connector_);
    const std::string procedure = table_ + "_fill";
    ASSERT_EQ(run("DROP PROCEDURE IF EXISTS " + procedure), 0) << lastMessage(connector_);
    ASSERT_EQ(run("CREATE PROCEDURE " + procedure + "() BEGIN SELECT seq FROM seq_1_to_100000; INSERT INTO "
                  + table_ + " VALUES (1); SELECT 2; END"),
              0)
        << lastMessage(connector_);
    EXPECT_EQ(rows("CALL " + procedure + "()", 3), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_NE(message_.find("stopped at the maximum"), std::string::npos) << message_;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM " + table_), std::vector<std::string>{"1"}) << message_;
    EXPECT_EQ(run("DROP PROCEDURE " + procedure), 0) << lastMessage(connector_);
}

// A procedure that fails after its first rows: an error past the maximum, or in a later result, fails the
// call, whatever the maximum and the key field.
TEST_P(Databases, AProcedureThatFailsLaterFailsTheCall)
{
    if (GetParam() != Kind::MariaDb)
        GTEST_SKIP() << "no procedure here answers with rows and runs on";
    const std::string procedure = table_ + "_failing";
    ASSERT_EQ(run("DROP PROCEDURE IF EXISTS " + procedure), 0) << lastMessage(connector_);
    ASSERT_EQ(run("CREATE PROCEDURE " + procedure + "() BEGIN SELECT seq FROM seq_1_to_5; "
                  + dialect_.failsAtRow100 + "; END"),
              0)
        << lastMessage(connector_);
    struct Case {
        std::int32_t maxRows;
        std::int32_t keyField;
        const char *messagePart;
    };
    for (const Case &c : {Case{0, -1, "DOUBLE value is out of range"}, Case{3, 0, "DOUBLE value is out of range"},
                          Case{0, 5, "; the statement still ran, and failed: DOUBLE value is out of range"}}) {
        SCOPED_TRACE("maxRows " + std::to_string(c.maxRows) + ", keyField " + std::to_string(c.keyField));
        rows("CALL " + procedure + "()", c.maxRows, c.keyField);
        EXPECT_EQ(result_, -1) << message_;
        EXPECT_NE(message_.find(c.messagePart), std::string::npos) << message_;
        EXPECT_EQ(rows("SELECT 6 * 7"), std::vector<std::string>{"42"}) << message_;
    }
    EXPECT_EQ(run("DROP PROCEDURE " + procedure), 0) << lastMessage(connector_);
}

// A caller whose row callback throws (out of memory, say): the library turns it into its message, and the
// rest of the result is read and dropped, so the same connection runs the next statement.
TEST_P(Databases, ARowCallbackThatThrowsLeavesTheConnectionReady)
{
    ASSERT_NO_FATAL_FAILURE(makeNumbers(5));
    static int rowsSeen;
    rowsSeen = 0;
    const QvRowCallback throwing = [](int32_t, const char *, int32_t) {
        if (++rowsSeen == 2)
            throw std::bad_alloc();
    };
    const std::string query = "SELECT id FROM " + table_ + " ORDER BY id";
    EXPECT_EQ(DllSQLState().ExecSelect(connector_, query.c_str(), 0, -1, throwing), -1);
    EXPECT_EQ(lastMessage(connector_), "out of memory");
    EXPECT_EQ(rowsSeen, 2);

    const auto got = rows(query);
    EXPECT_EQ(got.size(), 5u) << message_;
    EXPECT_EQ(message_, "");
    EXPECT_EQ(run("DELETE FROM " + table_ + " WHERE id = 1"), 1) << lastMessage(connector_);
}

TEST_P(Databases, KeyFieldChoosesTheFieldShown)
{
    ASSERT_NO_FATAL_FAILURE(makeNumbers(2));
    struct Case {
        std::int32_t keyField;
        std::vector<std::string> expected;
        std::int32_t result;
    };
    const std::vector<Case> cases = {
        {-1, {"1\tone\tuno", "2\ttwo\tdos"}, 2},
        {0, {"1", "2"}, 2},
        {2, {"uno", "dos"}, 2},
        {3, {}, -1},
        {40, {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("keyField " + std::to_string(c.keyField));
        EXPECT_EQ(rows("SELECT id, name, note FROM " + table_ + " ORDER BY id", 0, c.keyField), c.expected);
        EXPECT_EQ(result_, c.result) << message_;
        if (c.result < 0) {
            EXPECT_NE(message_.find("key field " + std::to_string(c.keyField) + " is past the last field"),
                      std::string::npos)
                << message_;
        }
    }
}

TEST_P(Databases, NullIsDistinctFromEveryText)
{
    const auto text = dialect_.textLiteral;
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (a VARCHAR(20), b VARCHAR(20), c VARCHAR(20), d VARCHAR(20), "
                  "e VARCHAR(20), f VARCHAR(20))"),
              0)
        << lastMessage(connector_);
    ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (NULL, '', 'NULL', " + text("\\N") + ", " + text("a\tb")
                  + ", " + text("x\r\ny\\") + ")"),
              1)
        << lastMessage(connector_);
    EXPECT_EQ(rows("SELECT a, b, c, d, e, f FROM " + table_),
              std::vector<std::string>{"\\N\t\tNULL\t\\\\N\ta\\tb\tx\\r\\ny\\\\"});
    EXPECT_EQ(result_, 1) << message_;
    EXPECT_EQ(rows("SELECT a FROM " + table_), std::vector<std::string>{"\\N"});
    EXPECT_EQ(rows("SELECT b FROM " + table_), std::vector<std::string>{""});
}

TEST_P(Databases, UnicodeTextArrivesByteForByte)
{
    const std::string unicode = "Grüße · Ελληνικά · 日本語 · ✓ 😀";
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (t VARCHAR(100))"), 0) << lastMessage(connector_);
    ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (" + dialect_.textLiteral(unicode) + ")"), 1)
        << lastMessage(connector_);
    EXPECT_EQ(rows("SELECT t FROM " + table_), std::vector<std::string>{unicode});
    EXPECT_EQ(rows("SELECT t FROM " + table_ + " WHERE t = " + dialect_.textLiteral(unicode)).size(), 1u)
        << message_;
}

// Shown alone, a BLOB is its raw bytes and reads back exactly; among other fields it takes the escapes of
// text, so that neither its TAB nor its "\N" can pass for a field boundary or for NULL.
TEST_P(Databases, BlobIsRawBytesAloneAndEscapedAmongOtherFields)
{
    const std::string blob("\0A\0B\t\n\r\\\xff\0", 10);
    const std::string escaped("\0A\0B\\t\\n\\r\\\\\xff\0", 14);
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (id INTEGER, data " + dialect_.blobType + ")"), 0)
        << lastMessage(connector_);
    ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (7, " + dialect_.blobLiteral(blob) + ")"), 1)
        << lastMessage(connector_);
    ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (8, " + dialect_.blobLiteral("\\N") + "), (9, NULL)"), 2)
        << lastMessage(connector_);
    struct Case {
        std::string sql;
        std::int32_t keyField;
        std::vector<std::string> rows;
    };
    const std::string from = " FROM " + table_ + " WHERE id = 7";
    const Case cases[] = {
        {"SELECT data" + from, -1, {blob}},
        {"SELECT id, data" + from, 1, {blob}},
        {"SELECT id, data" + from, -1, {"7\t" + escaped}},
        {"SELECT data, id" + from, -1, {escaped + "\t7"}},
        {"SELECT id, data FROM " + table_ + " WHERE id > 7 ORDER BY id", -1, {"8\t\\\\N", "9\t\\N"}},
        {"SELECT id, data FROM " + table_ + " WHERE data IS NULL", -1, {"9\t\\N"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(rows(c.sql, 0, c.keyField), c.rows) << message_;
    }
}

TEST_P(Databases, ExecSQLGivesRowsAffected)
{
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (id INTEGER, name VARCHAR(20))"), 0) << lastMessage(connector_);
    struct Step {
        std::string sql;
        std::int32_t affected;
    };
    const std::vector<Step> steps = {
        {"INSERT INTO " + table_ + " VALUES (1, 'a'), (2, 'b'), (3, 'c')", 3},
        {"UPDATE " + table_ + " SET name = 'z' WHERE id >= 2", 2},
        {"UPDATE " + table_ + " SET name = 'y' WHERE id = 99", 0},
        {"UPDATE " + table_ + " SET name = name", 3}, // rows matched, whether changed or not
        {"DELETE FROM " + table_ + " WHERE id = 1", 1},
        {"SELECT id FROM " + table_, 2}, // a statement that returns rows counts them
        {"DELETE FROM " + table_, 2},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.sql);
        std::string message;
        EXPECT_EQ(DllSQLExecSQL(connector_, step.sql, message), step.affected) << message;
    }
}

// A text with nothing to run gets the same answer from every database and both calls. What MariaDB runs
// inside /*! */ is a statement, and a comment left open is for the database to judge.
TEST_P(Databases, TextWithNothingToRunIsRefusedAlike)
{
    for (const std::string &text : {std::string(), std::string(" \r\n\t"), std::string(";\r\n ; "),
                                    dialect_.comments, dialect_.comments + ";" + dialect_.comments}) {
        SCOPED_TRACE("text \"" + text + "\"");
        std::string message;
        EXPECT_EQ(DllSQLExecSQL(connector_, text, message), -1);
        EXPECT_EQ(message, "no statement to run");
        EXPECT_TRUE(rows(text).empty());
        EXPECT_EQ(result_, -1);
        EXPECT_EQ(message_, "no statement to run");
    }
    if (GetParam() == Kind::MariaDb) {
        EXPECT_EQ(rows("/*! SELECT 6 * 7 */"), std::vector<std::string>{"42"}) << message_;
        EXPECT_EQ(rows("/*M! SELECT 6 * 7 */"), std::vector<std::string>{"42"}) << message_;
    }
    std::string message;
    const std::int32_t open = DllSQLExecSQL(connector_, "/* left open", message);
    if (GetParam() == Kind::Sqlite) {
        EXPECT_EQ(open, -1);
        EXPECT_EQ(message, "no statement to run");
    } else {
        EXPECT_EQ(open, -1);
        EXPECT_NE(message, "no statement to run");
        EXPECT_NE(message, "");
    }
}

// A statement that writes as it returns rows, given a key field past its last field: SQLite learns the
// fields before it runs, so nothing is written; the other databases learn them from the first answer, and
// the statement is never stopped half way, so the message says it ran.
TEST_P(Databases, KeyFieldPastTheEndOfAWritingStatementSaysWhetherItRan)
{
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (a INTEGER)"), 0) << lastMessage(connector_);
    EXPECT_TRUE(rows("INSERT INTO " + table_ + " VALUES (1), (2) RETURNING a", 0, 3).empty());
    EXPECT_EQ(result_, -1);
    EXPECT_NE(message_.find("key field 3 is past the last field"), std::string::npos) << message_;
    const bool ran = GetParam() != Kind::Sqlite;
    EXPECT_EQ(message_.find("the statement still ran to its end") != std::string::npos, ran) << message_;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM " + table_), std::vector<std::string>{ran ? "2" : "0"}) << message_;
    if (!ran)
        return;
    // And when it failed as it ran, the message says that too, and nothing of it stands. (PostgreSQL may
    // fail it before its first row, and so before the key field is looked at.)
    EXPECT_TRUE(rows("INSERT INTO " + table_ + " VALUES (3), (4) RETURNING a, 1 / (a - 4)", 0, 5).empty());
    EXPECT_EQ(result_, -1);
    EXPECT_NE(message_.find("ivision by"), std::string::npos) << message_; // "division by zero", "Division by 0"
    if (GetParam() == Kind::MariaDb || message_.find("key field") != std::string::npos) {
        EXPECT_EQ(message_.find("key field 5 is past the last field"), 0u) << message_;
        EXPECT_NE(message_.find("; the statement still ran, and failed: "), std::string::npos) << message_;
    }
    EXPECT_EQ(rows("SELECT COUNT(*) FROM " + table_), std::vector<std::string>{"2"}) << message_;
}

// A procedure's rows of affected rows: every result it answers with counts, not only the first.
TEST_P(Databases, ExecSQLCountsEveryResultOfAProcedure)
{
    if (GetParam() != Kind::MariaDb)
        GTEST_SKIP() << "no procedure here answers with rows";
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (id INTEGER)"), 0) << lastMessage(connector_);
    const std::string procedure = table_ + "_fill";
    ASSERT_EQ(run("DROP PROCEDURE IF EXISTS " + procedure), 0) << lastMessage(connector_);
    ASSERT_EQ(run("CREATE PROCEDURE " + procedure + "() BEGIN SELECT seq FROM seq_1_to_2; SELECT seq FROM "
                  "seq_1_to_4; INSERT INTO " + table_ + " VALUES (1), (2), (3); END"),
              0)
        << lastMessage(connector_);
    std::string message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "CALL " + procedure + "()", message), 2 + 4 + 3) << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM " + table_), std::vector<std::string>{"3"}) << message_;
    EXPECT_EQ(run("DROP PROCEDURE " + procedure), 0) << lastMessage(connector_);
}

TEST_P(Databases, ExecSQLWithSeveralStatementsAddsThemUpOrRunsNone)
{
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (id INTEGER)"), 0) << lastMessage(connector_);
    std::string message;
    const std::int32_t result = DllSQLExecSQL(
        connector_, "INSERT INTO " + table_ + " VALUES (1), (2);\r\nUPDATE " + table_ + " SET id = id + 10;\r\n",
        message);
    if (dialect_.severalStatementsPerExecSQL) {
        EXPECT_EQ(result, 4) << message;
        EXPECT_EQ(rows("SELECT id FROM " + table_ + " ORDER BY id"), (std::vector<std::string>{"11", "12"}));
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_NE(message.find(dialect_.syntaxErrorText), std::string::npos) << message;
        EXPECT_TRUE(rows("SELECT id FROM " + table_).empty());
        EXPECT_EQ(result_, 0) << message_;
    }
}

// A text of several statements runs whole or not at all: one that fails undoes the ones before it. One
// that handles transactions itself still works as written.
TEST_P(Databases, ExecSQLWithSeveralStatementsUndoesThemAllWhenOneFails)
{
    if (!dialect_.severalStatementsPerExecSQL)
        GTEST_SKIP() << "takes one statement per call";
    ASSERT_EQ(run("CREATE TABLE " + table_ + " (id INTEGER)"), 0) << lastMessage(connector_);
    ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (7)"), 1) << lastMessage(connector_);
    struct Case {
        const char *name;
        std::string text;
        std::int32_t result;
        std::vector<std::string> rowsAfter;
    } cases[] = {
        {"the last fails", "DELETE FROM " + table_ + "; INSERT INTO " + table_ + " VALUES (1), (2);\r\nUPDATE " + table_
                               + " SET id = id + 10; INSERT INTO no_such_table VALUES (1)",
         -1, {"7"}},
        {"the second fails to compile", "DELETE FROM " + table_ + "; SELEC 1", -1, {"7"}},
        {"its own transaction", "BEGIN; INSERT INTO " + table_ + " VALUES (8); COMMIT", 1, {"7", "8"}},
        {"all work", "INSERT INTO " + table_ + " VALUES (9); -- and a comment\r\nDELETE FROM " + table_
                         + " WHERE id = 7; /* done */",
         2, {"8", "9"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_EQ(DllSQLExecSQL(connector_, c.text, message), c.result) << message;
        EXPECT_EQ(message.empty(), c.result >= 0) << message;
        EXPECT_EQ(rows("SELECT id FROM " + table_ + " ORDER BY id"), c.rowsAfter) << message_;
    }
    // Nothing is left open: another connection sees the last state and may write.
    const std::int32_t other = connectNew();
    EXPECT_EQ(run("INSERT INTO " + table_ + " VALUES (10)", other), 1) << lastMessage(other);
    DllSQLState().FreeConnector(other);
}

TEST_P(Databases, SyntaxErrorGivesTheDatabaseMessage)
{
    std::string message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "SELEC 1 FROM nowhere", message), -1);
    EXPECT_NE(message.find(dialect_.syntaxErrorText), std::string::npos) << message;
    EXPECT_TRUE(rows("SELEC 1 FROM nowhere").empty());
    EXPECT_EQ(result_, -1);
    EXPECT_NE(message_.find(dialect_.syntaxErrorText), std::string::npos) << message_;
    // The connection stays usable after an error.
    EXPECT_EQ(rows("SELECT 1"), std::vector<std::string>{"1"}) << message_;
    EXPECT_EQ(message_, "");
}

TEST_P(Databases, ExecSelectRunsOneStatementOnly)
{
    ASSERT_NO_FATAL_FAILURE(makeNumbers(2));
    EXPECT_TRUE(rows("SELECT id FROM " + table_ + "; DELETE FROM " + table_).empty());
    EXPECT_EQ(result_, -1);
    EXPECT_NE(message_, "");
    // Said as such also when the second statement names what only the first would make.
    const std::string made = table_ + "_made";
    EXPECT_TRUE(rows("CREATE TABLE " + made + " (a INTEGER); INSERT INTO " + made + " VALUES (1)").empty());
    EXPECT_EQ(result_, -1);
    if (GetParam() == Kind::Sqlite) {
        EXPECT_EQ(message_, "ExecSelect runs one statement; the text holds more than one");
    }
    EXPECT_EQ(run("DROP TABLE " + made), -1) << "the first statement ran";
    EXPECT_EQ(rows("SELECT id FROM " + table_ + " ORDER BY id"), (std::vector<std::string>{"1", "2"})) << message_;
    // A statement that returns no rows runs and shows none, whatever key field it is given.
    for (const std::int32_t keyField : {-1, 0, 2, INT32_MAX}) {
        SCOPED_TRACE(keyField);
        const std::string note = "x" + std::to_string(static_cast<long long>(keyField) + 1);
        EXPECT_TRUE(rows("UPDATE " + table_ + " SET note = '" + note + "' WHERE id = 1", 0, keyField).empty());
        EXPECT_EQ(result_, 0) << message_;
        EXPECT_EQ(rows("SELECT note FROM " + table_ + " WHERE id = 1"), std::vector<std::string>{note});
    }
}

TEST_P(Databases, DisconnectThenReconnect)
{
    ASSERT_NO_FATAL_FAILURE(makeNumbers(1));
    DllSQLDisconnect(connector_);
    EXPECT_EQ(lastMessage(connector_), "");
    EXPECT_TRUE(rows("SELECT id FROM " + table_).empty());
    EXPECT_EQ(result_, -1);
    EXPECT_NE(message_.find("not connected"), std::string::npos) << message_;

    std::string message;
    ASSERT_TRUE(DllSQLConnect(connector_, target_.drivers, linesOf(target_.params), message)) << message;
    EXPECT_EQ(rows("SELECT id, name FROM " + table_), std::vector<std::string>{"1\tone"}) << message_;
}

TEST_P(Databases, TwoConnectorsKeepTheirOwnConnectionsAndMessages)
{
    ASSERT_NO_FATAL_FAILURE(makeNumbers(1));
    const std::int32_t second = connectNew();
    ASSERT_GT(second, 0);
    EXPECT_NE(second, connector_);

    std::string message;
    EXPECT_EQ(DllSQLExecSQL(second, "INSERT INTO " + table_ + " VALUES (2, 'two', 'dos')", message), 1) << message;
    EXPECT_EQ(rows("SELECT id FROM " + table_ + " ORDER BY id"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(DllSQLExecSQL(second, "SELEC oops", message), -1);
    EXPECT_NE(lastMessage(second), "");
    EXPECT_EQ(lastMessage(connector_), "");

    DllSQLDisconnect(second);
    EXPECT_EQ(rows("SELECT name FROM " + table_ + " ORDER BY id"), (std::vector<std::string>{"one", "two"}))
        << message_;
    DllSQLState().FreeConnector(second);
}

// Counts the rows without keeping them and watches the process's resident memory while they arrive: a
// library that fetched the whole result before delivering would show it here.
class CountingLines final : public LineList {
public:
    std::size_t lineCount() const override { return count_; }
    std::string line(std::size_t) const override { return {}; }
    void clearLines() override { count_ = 0; }
    void appendLine(std::string_view line) override
    {
        if (count_ == 0)
            first_ = line;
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
    std::string first_, last_;
    long peakResident_ = 0;
};

TEST_P(Databases, MillionRowSelectStreamsInFlatMemory)
{
    CountingLines counted;
    std::string message;
    const long before = CountingLines::residentBytes();
    const std::int32_t result = DllSQLExecSelect(connector_, dialect_.millionRows, counted, 0, -1, message);
    EXPECT_EQ(result, 1000000) << message;
    EXPECT_EQ(counted.count_, 1000000u);
    EXPECT_EQ(counted.first_, "1\t" + std::string(100, 'x'));
    EXPECT_EQ(counted.last_, "1000000\t" + std::string(100, 'x'));
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine, so resident memory says nothing about streaming there.
    (void)before;
#else
    // The rows hold over 100 MB of text; streaming keeps the growth to a few row buffers.
    EXPECT_LT(counted.peakResident_ - before, 32L << 20) << "resident memory grew while rows arrived";
#endif
}

// PostgreSQL alone: the test server's lines, or a skip (a failure under DUDIRUVIZ_REQUIRE_SERVERS=1).
class PostgresConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(loadLibrary());
        for (const char *name : {"DUDIRUVIZ_PG_HOST", "DUDIRUVIZ_PG_PORT", "DUDIRUVIZ_PG_USER", "DUDIRUVIZ_PG_PASSWORD",
                                 "DUDIRUVIZ_PG_DATABASE"}) {
            const auto value = environment(name);
            if (!value) {
                if (environment("DUDIRUVIZ_REQUIRE_SERVERS") == std::optional<std::string>("1"))
                    FAIL() << "PostgreSQL server required but not named: " << name;
                GTEST_SKIP() << "PostgreSQL server not named (" << name << "); run scripts/test";
            }
            values_.push_back(*value);
        }
        std::string message;
        connector_ = DllSQLCreateConnector(message);
        ASSERT_GT(connector_, 0) << message;
    }
    void TearDown() override
    {
        if (connector_ > 0)
            DllSQLState().FreeConnector(connector_);
    }
    VectorLineList params(const std::string &database) const
    {
        return {"HostName=" + values_[0], "Port=" + values_[1], "User_Name=" + values_[2], "Password=" + values_[3],
                "Database=" + database};
    }

    std::vector<std::string> values_;
    std::int32_t connector_ = 0;
};

// libpq gets each parameter as one keyword's value: a Database value that reads like a connection string
// must name a database of that odd name, not reach another database.
TEST_F(PostgresConnection, ParameterValuesCannotAddKeywords)
{
    std::string message;
    EXPECT_FALSE(DllSQLConnect(connector_, VectorLineList{"DriverName=PostgreSQL"}, params("dbname=postgres"), message));
    EXPECT_NE(message.find("database \"dbname=postgres\" does not exist"), std::string::npos) << message;
}

// COPY would wait for data from or to the client for ever; the connector declines it and stays usable. One
// that sends rows without end is cancelled rather than read to its end. (Registered with a time limit, so
// that reading it to its end fails the test instead of hanging it.)
TEST_F(PostgresConnection, CopyWithTheClientIsDeclinedWithoutHanging)
{
    std::string message;
    ASSERT_TRUE(DllSQLConnect(connector_, VectorLineList{"DriverName=PostgreSQL"}, params(values_[4]), message))
        << message;
    ASSERT_EQ(DllSQLExecSQL(connector_, "CREATE TEMPORARY TABLE copied (x INTEGER)", message), 0) << message;
    struct Case {
        const char *sql;
        const char *messagePart;
    };
    for (const Case &c : {Case{"COPY copied FROM STDIN", "COPY FROM STDIN is not supported"},
                          Case{"COPY (SELECT 1) TO STDOUT", "COPY TO STDOUT is not supported"},
                          Case{"COPY (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r) "
                               "TO STDOUT",
                               "COPY TO STDOUT is not supported"}}) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(DllSQLExecSQL(connector_, c.sql, message), -1);
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        std::int32_t result = 0;
        EXPECT_TRUE(select(connector_, c.sql, 0, -1, result, message).empty());
        EXPECT_EQ(result, -1);
        EXPECT_EQ(select(connector_, "SELECT 42", 0, -1, result, message), std::vector<std::string>{"42"}) << message;
    }
}

// Statements that write as they send rows are never cancelled half way, neither a COPY of a query that writes
// nor a WITH that writes cut short at the maximum: all their writes stand. A text that begins with COPY runs
// nothing after it.
TEST_F(PostgresConnection, StatementsThatWriteAreNotCancelledHalfWay)
{
    std::string message;
    ASSERT_TRUE(DllSQLConnect(connector_, VectorLineList{"DriverName=PostgreSQL"}, params(values_[4]), message))
        << message;
    ASSERT_EQ(DllSQLExecSQL(connector_, "CREATE TEMPORARY TABLE big (x INTEGER)", message), 0) << message;
    const auto fill = [&] {
        ASSERT_EQ(DllSQLExecSQL(connector_, "INSERT INTO big SELECT i FROM generate_series(1, 200000) AS i", message),
                  200000)
            << message;
    };
    std::int32_t result = 0;
    const auto count = [&] { return select(connector_, "SELECT COUNT(*) FROM big", 0, -1, result, message); };

    ASSERT_NO_FATAL_FAILURE(fill());
    EXPECT_EQ(DllSQLExecSQL(connector_, "COPY (DELETE FROM big RETURNING x) TO STDOUT", message), -1);
    EXPECT_EQ(message, "COPY TO STDOUT is not supported by this connector; the statement still ran to its end");
    EXPECT_EQ(count(), std::vector<std::string>{"0"}) << message;

    ASSERT_NO_FATAL_FAILURE(fill());
    EXPECT_EQ(select(connector_, "WITH d AS (DELETE FROM big RETURNING x) SELECT x FROM d", 2, -1, result, message)
                  .size(),
              2u)
        << message;
    EXPECT_EQ(result, 2) << message;
    EXPECT_EQ(count(), std::vector<std::string>{"0"}) << message;

    EXPECT_EQ(DllSQLExecSQL(connector_, "COPY (SELECT 1) TO STDOUT; INSERT INTO big VALUES (1)", message), -1);
    EXPECT_EQ(count(), std::vector<std::string>{"0"}) << message;
    // A COPY further on cannot be cancelled without the text around it: the message says the text ran.
    EXPECT_EQ(DllSQLExecSQL(connector_, "INSERT INTO big VALUES (1); COPY big TO STDOUT", message), -1);
    EXPECT_EQ(message, "COPY TO STDOUT is not supported by this connector; it still ran to its end, and so did the "
                       "rest of the text");
    EXPECT_EQ(count(), std::vector<std::string>{"1"}) << message;
}

INSTANTIATE_TEST_SUITE_P(Each, Databases, ::testing::Values(Kind::Sqlite, Kind::MariaDb, Kind::Postgres),
                         [](const ::testing::TestParamInfo<Kind> &info) { return kindName(info.param); });

} // namespace
