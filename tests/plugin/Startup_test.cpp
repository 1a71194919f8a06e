// Loading the library must not load the MariaDB and PostgreSQL client libraries, nor the ODBC driver manager (and the TLS, Kerberos and
// LDAP libraries under them): each comes with its driver module, on the first connect that needs it. This
// runs in a process of its own, which nothing else has led to load them.
#include "PluginTesting.h"

#include <set>

using namespace plugin_testing;

namespace {

const std::string mariaDbModule = std::filesystem::path(RORIVIDI_MARIADB_MODULE_FILE).filename().string();
const std::string postgresModule = std::filesystem::path(RORIVIDI_POSTGRESQL_MODULE_FILE).filename().string();
const std::string odbcModule = std::filesystem::path(RORIVIDI_ODBC_MODULE_FILE).filename().string();

TEST(Startup, ClientLibrariesAreMappedOnlyByTheConnectThatNeedsThem)
{
    const std::vector<std::string> watched = {"libmariadb.so", "libpq.so", "libodbc.so",
                                              mariaDbModule,   postgresModule, odbcModule};
    for (const std::string &name : watched)
        ASSERT_FALSE(isMapped(name)) << name << " is mapped before the library is loaded: nothing can be told";
    ASSERT_TRUE(LoadDllSQL(RORIVIDI_LIBRARY)) << RORIVIDI_LIBRARY;
    std::string message;
    const std::int32_t connector = DllSQLCreateConnector(message);
    ASSERT_GT(connector, 0) << message;

    // The servers are looked for on a closed local port: the driver is loaded all the same, and its
    // failure message shows that it was reached.
    const VectorLineList closedPort = {"HostName=127.0.0.1", "Port=1", "Database=none", "User_Name=nobody",
                                       "Password=none"};
    struct Step {
        const char *what;
        VectorLineList drivers; // none: no connect
        VectorLineList params;
        std::string messageStart;
        std::set<std::string> mapped; // of `watched`, after the step
    };
    const std::vector<Step> steps = {
        {"loading the library and creating a connector", {}, {}, "", {}},
        {"an SQLite connect and statement", {"DriverName=SQLite"}, {"Database=:memory:"}, "connected: SQLite", {}},
        {"a MariaDB/MySQL connect by the console's default lines",
         {"GetDriverFunc=getSQLDriverDBX4Mysql", "LibraryName=plugins\\dbx4mysql.dll"},
         closedPort,
         "MariaDB/MySQL: ",
         {"libmariadb.so", mariaDbModule}},
        {"a PostgreSQL connect",
         {"DriverName=PostgreSQL"},
         closedPort,
         "PostgreSQL: ",
         {"libmariadb.so", mariaDbModule, "libpq.so", postgresModule}},
        {"an ODBC connect to a driver that is not there",
         {"DriverName=ODBC"},
         {"Driver=No Such ODBC Driver"},
         "ODBC: cannot connect to the driver No Such ODBC Driver",
         {"libmariadb.so", mariaDbModule, "libpq.so", postgresModule, "libodbc.so", odbcModule}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.drivers.lines().empty()) {
            const bool connected = DllSQLConnect(connector, step.drivers, step.params, message);
            EXPECT_EQ(connected, step.messageStart.rfind("connected:", 0) == 0) << message;
            EXPECT_EQ(message.rfind(step.messageStart, 0), 0u) << message;
            EXPECT_EQ(message.find("driver module"), std::string::npos) << message;
            if (connected) {
                EXPECT_EQ(DllSQLExecSQL(connector, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)", message), 1)
                    << message;
            }
        }
        for (const std::string &name : watched)
            EXPECT_EQ(isMapped(name), step.mapped.count(name) == 1) << name;
    }
    DllSQLState().FreeConnector(connector);
}

} // namespace
