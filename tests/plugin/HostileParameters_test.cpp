// Parameter values that try to carry other connection settings, against the test servers (see
// Databases_test.cpp for how they are named): none may set anything but its own parameter. MariaDB
// Connector/C reads a host holding ';' or '=' as a connection string (local_infile, plugin_dir,
// default_auth: a client plug-in loaded from any folder), one holding "://" as a connection plug-in's name
// and one holding ',' as a list of hosts with their ports; libpq expands a dbname that reads as a connection
// string or URI when asked to. A folder of "client plug-ins" that leave a mark when loaded shows whether any
// was.
#include "PluginTesting.h"

#include <unistd.h>

#include <optional>

using namespace plugin_testing;

namespace {

namespace fs = std::filesystem;

enum class Server { MariaDb, Postgres };

void PrintTo(Server server, std::ostream *out)
{
    *out << (server == Server::MariaDb ? "MariaDB" : "PostgreSQL");
}

std::optional<std::string> environmentValue(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

// The names a MariaDB client would look for a plug-in under: the one the hostile values ask for, and the
// authentication plug-ins a server may ask for, which the client loads from its plug-in folder.
const char *const PlugInNames[] = {"evil",           "dialog",          "mysql_clear_password", "client_ed25519",
                                   "sha256_password", "caching_sha2_password", "auth_gssapi_client"};

struct Hostile {
    std::string name;
    std::vector<std::string> params; // the test server's lines, one of them replaced
    std::string messagePart;         // what the failed connect must say
};

class HostileParameters : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(loadLibrary());
        const std::string prefix = GetParam() == Server::MariaDb ? "DUDIRUVIZ_MARIADB_" : "DUDIRUVIZ_PG_";
        for (const char *name : {"HOST", "PORT", "USER", "PASSWORD", "DATABASE"}) {
            const auto value = environmentValue(prefix + name);
            if (!value) {
                if (environmentValue("DUDIRUVIZ_REQUIRE_SERVERS") == std::optional<std::string>("1"))
                    FAIL() << "server required but not named: " << prefix << name;
                GTEST_SKIP() << "server not named (" << prefix << name << "); run scripts/test";
            }
            values_.push_back(*value);
        }
        ASSERT_FALSE(folder_.path().empty());
        plugIns_ = folder_.path() / "plugins";
        fs::create_directories(plugIns_);
        for (const char *name : PlugInNames)
            fs::copy_file(MARKING_CLIENT_PLUGIN, plugIns_ / (std::string(name) + ".so"));
        drivers_ = {GetParam() == Server::MariaDb ? "DriverName=MariaDB" : "DriverName=PostgreSQL"};
    }

    // The test server's lines, with `name`'s value replaced by `value` (or added when it has none).
    std::vector<std::string> paramsWith(const std::string &name, const std::string &value) const
    {
        std::vector<std::string> params = {"HostName=" + values_[0], "Port=" + values_[1], "User_Name=" + values_[2],
                                           "Password=" + values_[3], "Database=" + values_[4]};
        for (std::string &line : params)
            if (line.rfind(name + "=", 0) == 0)
                line = name + "=" + value;
        return params;
    }

    // The marks the plug-ins left, if any were loaded.
    std::vector<std::string> marks() const
    {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(plugIns_))
            if (entry.path().extension() == ".loaded")
                found.push_back(entry.path().filename().string());
        return found;
    }

    // Connects with `params` on a new connector; the connect's message, and whether it connected.
    bool connect(const std::vector<std::string> &params, std::string &message)
    {
        const std::int32_t connector = DllSQLCreateConnector(message);
        EXPECT_GT(connector, 0) << message;
        VectorLineList lines;
        for (const std::string &line : params)
            lines.appendLine(line);
        const bool connected = DllSQLConnect(connector, drivers_, lines, message);
        DllSQLState().FreeConnector(connector);
        return connected;
    }

    std::vector<Hostile> table() const
    {
        const std::string &host = values_[0], &port = values_[1], &user = values_[2], &password = values_[3],
                          &database = values_[4];
        const std::string folder = plugIns_.string();
        // Settings that load a plug-in from the folder and let the server read local files.
        const std::string smuggled = "local_infile=1;plugin_dir=" + folder + ";default_auth=evil";
        if (GetParam() == Server::MariaDb) {
            const std::string refused = "MariaDB/MySQL: HostName holds ";
            return {
                {"a whole connection string as the host",
                 paramsWith("HostName", "host=" + host + ";port=" + port + ";" + smuggled), refused + "';' or '='"},
                {"settings after the host", paramsWith("HostName", host + ";" + smuggled), refused + "';' or '='"},
                {"the settings alone", paramsWith("HostName", smuggled), refused + "';' or '='"},
                {"one setting without ';'", paramsWith("HostName", "plugin_dir=" + folder), refused + "';' or '='"},
                {"with the user and password in it",
                 paramsWith("HostName", "host=" + host + ";port=" + port + ";user=" + user + ";password=" + password
                                            + ";database=" + database + ";" + smuggled),
                 refused + "';' or '='"},
                {"a connection plug-in's name", paramsWith("HostName", "evil://" + host), refused + "\"://\""},
                {"a list of hosts with ports", paramsWith("HostName", host + "," + host + ":" + port), refused + "','"},
                // Not read as settings by the client: they reach the server whole, as an odd name or password.
                {"settings after the user name", paramsWith("User_Name", user + ";" + smuggled),
                 "Access denied for user '" + user + ";local_infile=1;"},
                {"a connection string as the user name",
                 paramsWith("User_Name", "host=" + host + ";port=" + port + ";user=" + user + ";" + smuggled),
                 "Access denied for user 'host="},
                {"settings after the database", paramsWith("Database", database + ";" + smuggled),
                 "'" + database + ";local_infile=1;plugin_dir="}, // too long a name for the server
                {"a setting after the database", paramsWith("Database", database + ";local_infile=1"),
                 "to database '" + database + ";local_infile=1'"},
                {"settings after the password", paramsWith("Password", password + ";" + smuggled), "Access denied"},
                {"settings after the port", paramsWith("Port", port + ";" + smuggled), "is not a port number"},
            };
        }
        return {
            {"a conninfo string as the database", paramsWith("Database", "dbname=" + database),
             "database \"dbname=" + database + "\" does not exist"},
            {"a URI as the database",
             paramsWith("Database", "postgresql://" + host + ":" + port + "/" + database),
             "database \"postgresql://" + host + ":" + port + "/"},
            {"a conninfo string as the host",
             paramsWith("HostName", host + " port=" + port + " dbname=" + database + " sslmode=disable"),
             "could not translate host name"},
            {"MariaDB's settings after the host", paramsWith("HostName", host + ";" + smuggled),
             "could not translate host name"},
            {"a URI as the host", paramsWith("HostName", "postgresql://" + host + ":" + port + "/" + database),
             "could not translate host name"},
            {"more keywords after the user name", paramsWith("User_Name", user + " dbname=postgres"),
             "password authentication failed for user \"" + user + " dbname=postgres\""},
            {"more keywords after the password",
             paramsWith("Password", password + " user=" + user + " dbname=postgres"),
             "password authentication failed for user \"" + user + "\""},
            {"more keywords after the port", paramsWith("Port", port + " host=" + host), "is not a port number"},
        };
    }

    std::vector<std::string> values_; // host, port, user, password, database
    VectorLineList drivers_;
    TemporaryFolder folder_;
    fs::path plugIns_;
};

TEST_P(HostileParameters, NoValueSetsAnotherSetting)
{
    for (const Hostile &c : table()) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_FALSE(connect(c.params, message)) << message;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        EXPECT_EQ(marks(), std::vector<std::string>{});
        for (const std::string &mark : marks())
            fs::remove(plugIns_ / mark); // so that the next case shows its own
        // The password never shows, whatever was done to it.
        EXPECT_EQ(message.find(values_[3]), std::string::npos) << message;
        for (const std::string &line : c.params) {
            if (line.rfind("Password=", 0) == 0) {
                EXPECT_EQ(message.find(line.substr(9)), std::string::npos) << message;
            }
        }
    }
    // The server's own lines still connect, and load nothing from the folder either.
    std::string message;
    EXPECT_TRUE(connect(paramsWith("HostName", values_[0]), message)) << message;
    EXPECT_EQ(marks(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Each, HostileParameters, ::testing::Values(Server::MariaDb, Server::Postgres),
                         [](const ::testing::TestParamInfo<Server> &info) {
                             return std::string(info.param == Server::MariaDb ? "MariaDB" : "PostgreSQL");
                         });

// LOAD DATA LOCAL is off on a connection made with the server's own lines: the server never gets a file of
// the user's, whatever the statement names.
TEST(MariaDbLocalFiles, LoadDataLocalIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(loadLibrary());
    std::vector<std::string> values;
    for (const char *name : {"HOST", "PORT", "USER", "PASSWORD", "DATABASE"}) {
        const auto value = environmentValue(std::string("DUDIRUVIZ_MARIADB_") + name);
        if (!value) {
            if (environmentValue("DUDIRUVIZ_REQUIRE_SERVERS") == std::optional<std::string>("1"))
                FAIL() << "MariaDB server required but not named: DUDIRUVIZ_MARIADB_" << name;
            GTEST_SKIP() << "MariaDB server not named; run scripts/test";
        }
        values.push_back(*value);
    }
    TemporaryFolder folder;
    const fs::path file = folder.path() / "private.txt";
    std::ofstream(file) << "a line of the user's\nanother\n";

    std::string message;
    const std::int32_t connector = DllSQLCreateConnector(message);
    ASSERT_GT(connector, 0) << message;
    ASSERT_TRUE(DllSQLConnect(connector, VectorLineList{"DriverName=MariaDB"},
                              VectorLineList{"HostName=" + values[0], "Port=" + values[1], "User_Name=" + values[2],
                                             "Password=" + values[3], "Database=" + values[4]},
                              message))
        << message;
    const std::string table = "plugin_local_files_" + std::to_string(getpid());
    ASSERT_EQ(DllSQLExecSQL(connector, "CREATE TABLE " + table + " (line TEXT)", message), 0) << message;
    const std::string load = "LOAD DATA LOCAL INFILE '" + file.string() + "' INTO TABLE " + table;
    EXPECT_EQ(DllSQLExecSQL(connector, load, message), -1) << message;
    EXPECT_NE(message, "");
    std::int32_t result = 0;
    EXPECT_TRUE(select(connector, load, 0, -1, result, message).empty());
    EXPECT_EQ(result, -1) << message;
    EXPECT_EQ(select(connector, "SELECT COUNT(*) FROM " + table, 0, -1, result, message),
              std::vector<std::string>{"0"})
        << message;
    EXPECT_EQ(DllSQLExecSQL(connector, "DROP TABLE " + table, message), 0) << message;
    DllSQLState().FreeConnector(connector);
}

} // namespace
