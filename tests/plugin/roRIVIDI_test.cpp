// The connector library's own rules: its exports, the driver table, the parameter lines, connector numbers
// and guarded calls. Everything here runs on SQLite or fails before reaching a server.
#include "PluginTesting.h"

#include "FileVersion.h"
#include "VersionText.h"

#include <cstdio>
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
            LibFreeConnector(connector_);
    }

    bool connect(const VectorLineList &drivers, const VectorLineList &params, std::string &message)
    {
        return DllSQLConnect(connector_, drivers, params, message);
    }

    TemporaryFolder folder_;
    std::string database_;
    std::int32_t connector_ = 0;
};

TEST(LibraryFile, ExportsExactlyTheTenEntryPoints)
{
    FILE *pipe = popen("nm -D --defined-only '" RORIVIDI_LIBRARY "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type != "A")
            exported.insert(name.substr(0, name.find('@')));
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(exported, (std::set<std::string>{"AddDriver", "AddParam", "Connect", "CreateConnector", "Disconnect",
                                                "ExecSQL", "ExecSelect", "FreeConnector", "GetLastError",
                                                "PrepareConnection"}));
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
    const VectorLineList drivers = {"DriverName=SQLite"};
    struct Case {
        const char *what;
        VectorLineList params;
        bool connects;
        std::string messagePart;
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
        {"a port that is no number", {"Database=" + database_, "Port=54x"}, false, "Port=54x is not a port number"},
        {"a port out of range", {"Database=" + database_, "Port=70000"}, false, "Port=70000 is not a port number"},
        {"no database file", {"HostName=localhost"}, false, "Database= is empty"},
        {"a folder that does not exist", {"Database=/nonexistent-dudiruviz/x.sqlite"}, false,
         "unable to open database file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        EXPECT_EQ(connect(drivers, c.params, message), c.connects) << message;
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
    EXPECT_EQ(LibConnect(connector_), 1);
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
        EXPECT_EQ(LibFreeConnector(bad), 0);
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
    EXPECT_EQ(LibFreeConnector(next), 1);
    EXPECT_EQ(LibFreeConnector(next), 0);
    EXPECT_EQ(DllSQLExecSQL(next, "SELECT 1", message), -1);
    EXPECT_NE(message.find("no connector"), std::string::npos) << message;
    // Numbers are never given out again.
    const std::int32_t later = DllSQLCreateConnector(message);
    EXPECT_EQ(later, connector_ + 3);
    EXPECT_EQ(LibFreeConnector(after), 1);
    EXPECT_EQ(LibFreeConnector(later), 1);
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
        freeResults_.push_back(LibFreeConnector(connector_));
        disconnectMessages_.push_back((LibDisconnect(connector_), lastMessage(connector_)));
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
