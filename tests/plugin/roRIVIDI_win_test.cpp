// The reference library as the Windows console meets it: a DLL in Plugins/ with the ten plain names, a
// FileVersion the console accepts, SQLite compiled in, and the demo a fresh program folder gets. Everything
// goes through the binding, as the console does.
#include "../TemporaryFolder.h"
#include "FileVersion.h"
#include "VersionText.h"
#include "qvSQLLoader.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const EntryPoints[] = {"CreateConnector", "FreeConnector", "PrepareConnection", "AddDriver", "AddParam",
                                   "Connect", "Disconnect", "ExecSQL", "ExecSelect", "GetLastError"};

// The names in a loaded module's export table.
std::set<std::string> exportedNames(HMODULE module)
{
    const auto *base = reinterpret_cast<const std::uint8_t *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (directory.VirtualAddress == 0)
        return names;
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + directory.VirtualAddress);
    const auto *nameAddresses = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char *>(base + nameAddresses[i]));
    return names;
}

bool inside(HMODULE module, const void *address)
{
    const auto *base = reinterpret_cast<const std::uint8_t *>(module);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const auto *at = static_cast<const std::uint8_t *>(address);
    return at >= base && at < base + nt->OptionalHeader.SizeOfImage;
}

TEST(WindowsLibrary, ExportsTheTenPlainNamesAndNothingElse)
{
    HMODULE module = LoadLibraryA(RORIVIDI_LIBRARY);
    ASSERT_NE(module, nullptr) << RORIVIDI_LIBRARY;
    EXPECT_EQ(exportedNames(module), std::set<std::string>(std::begin(EntryPoints), std::end(EntryPoints)));
    for (const char *name : EntryPoints) {
        SCOPED_TRACE(name);
        const void *address = reinterpret_cast<const void *>(GetProcAddress(module, name));
        ASSERT_NE(address, nullptr);
        EXPECT_TRUE(inside(module, address));
    }
    // The library's GetLastError, not kernel32's, which a careless .def file exports under the same name
    // through a thunk inside the library. Kernel32's would answer the thread's error code, made 0 here.
    const auto getLastError = reinterpret_cast<QvGetLastError>(
        reinterpret_cast<void *>(GetProcAddress(module, "GetLastError")));
    ASSERT_NE(getLastError, nullptr);
    SetLastError(0);
    const char *text = getLastError(-7);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).find("no connector -7"), 0u) << text;
    FreeLibrary(module);
}

TEST(WindowsLibrary, FileVersionIsTheOneTheConsoleRequires)
{
    const std::string version = GetFileVersionString(RORIVIDI_LIBRARY);
    EXPECT_EQ(version, QV_CONNECTOR_REQUIRED_VERSION);
    EXPECT_EQ(MajorMinorVersion(version), "1.0");
}

class WindowsSqlite : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DllSQLLoaded()) {
            ASSERT_TRUE(LoadDllSQL(RORIVIDI_LIBRARY)) << DllSQLLoadFailure();
        }
        ASSERT_FALSE(folder_.path().empty());
        std::string message;
        connector_ = DllSQLCreateConnector(message);
        ASSERT_GT(connector_, 0) << message;
    }
    void TearDown() override
    {
        if (connector_ > 0)
            DllSQLState().FreeConnector(connector_);
    }
    bool connect(const std::string &driverLine, const std::string &paramLine, std::string &message)
    {
        const VectorLineList drivers = {driverLine};
        const VectorLineList params = {paramLine};
        return DllSQLConnect(connector_, drivers, params, message);
    }
    std::vector<std::string> select(const std::string &sql, std::int32_t &result, std::string &message)
    {
        VectorLineList rows;
        result = DllSQLExecSelect(connector_, sql, rows, 0, -1, message);
        return rows.lines();
    }

    TemporaryFolder folder_;
    std::int32_t connector_ = 0;
};

TEST_F(WindowsSqlite, CreatesInsertsAndSelectsRows)
{
    const std::string database = (folder_.path() / "rows.sqlite").string();
    std::string message;
    ASSERT_TRUE(connect("DriverName=SQLite", "Database=" + database, message)) << message;
    EXPECT_EQ(message.rfind("connected: SQLite 3.", 0), 0u) << message;
    EXPECT_NE(message.find(database), std::string::npos) << message;
    EXPECT_EQ(DllSQLExecSQL(connector_, "CREATE TABLE parts (id INTEGER PRIMARY KEY, name TEXT, price REAL, note TEXT)",
                            message),
              0)
        << message;
    EXPECT_EQ(DllSQLExecSQL(connector_,
                            "INSERT INTO parts VALUES (1, 'bolt', 0.25, NULL), (2, 'nut', 1.5, 'tab\there'),"
                            " (3, 'washer', NULL, 'two\r\nlines')",
                            message),
              3)
        << message;
    std::int32_t result = 0;
    EXPECT_EQ(select("SELECT id, name, price, note FROM parts ORDER BY id", result, message),
              (std::vector<std::string>{"1\tbolt\t0.25\t\\N", "2\tnut\t1.5\ttab\\there",
                                        "3\twasher\t\\N\ttwo\\r\\nlines"}))
        << message;
    EXPECT_EQ(result, 3) << message;
    // The rows are in the file, not only in the connection: a second connector reads them.
    DllSQLDisconnect(connector_);
    ASSERT_TRUE(connect("DriverName=SQLite", "Database=" + database, message)) << message;
    EXPECT_EQ(select("SELECT count(*) FROM parts", result, message), std::vector<std::string>{"3"}) << message;
}

// A relative name is relative to the program folder (the folder of the running .exe), not to the library's
// folder nor to the current one.
TEST_F(WindowsSqlite, RelativeDatabaseNameIsInTheProgramFolder)
{
    char program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    const std::string name = "relative-" + std::to_string(GetCurrentProcessId()) + ".sqlite";
    const std::filesystem::path expected = std::filesystem::path(program).parent_path() / name;
    std::string message;
    ASSERT_TRUE(connect("DriverName=SQLite", "Database=" + name, message)) << message;
    DllSQLDisconnect(connector_);
    std::error_code error;
    EXPECT_TRUE(std::filesystem::exists(expected, error)) << message;
    std::filesystem::remove(expected, error);
}

// Database names are in the ANSI code page, as the console's texts are: the file made is the one an ANSI
// function finds under that name, not one named with replacement characters.
TEST_F(WindowsSqlite, NameWithAnAnsiLetterOpensThatFile)
{
    // 0xE9 is a letter in every Windows Latin, Greek, Cyrillic, ... code page from 1250 to 1258.
    if (GetACP() < 1250 || GetACP() > 1258)
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " is not one of 1250 to 1258";
    char program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    const std::string programFolder = std::string(program).substr(0, std::string(program).find_last_of('\\') + 1);
    const std::string name = "r\xe9sum\xe9-" + std::to_string(GetCurrentProcessId()) + ".sqlite";
    const struct {
        const char *what;
        std::string given;
        std::string file;
    } cases[] = {
        {"absolute", folder_.path().string() + "\\" + name, folder_.path().string() + "\\" + name},
        {"relative to the program folder", name, programFolder + name},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        ASSERT_TRUE(connect("DriverName=SQLite", "Database=" + c.given, message)) << message;
        // The message shows the name as given, in the same code page.
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        EXPECT_EQ(DllSQLExecSQL(connector_, "CREATE TABLE t (x INTEGER)", message), 0) << message;
        DllSQLDisconnect(connector_);
        EXPECT_NE(GetFileAttributesA(c.file.c_str()), INVALID_FILE_ATTRIBUTES) << c.file;
        DeleteFileA(c.file.c_str());
    }
}

// The Windows build has no MariaDB or PostgreSQL driver module: a connect that needs one says which file it
// looked for, and where.
TEST_F(WindowsSqlite, ConnectNamesTheMissingDriverModule)
{
    const struct {
        const char *driverLine;
        const char *module;
    } cases[] = {
        {"DriverName=MariaDB", "roRIVIDI-mariadb.dll"},
        {"DriverName=PostgreSQL", "roRIVIDI-postgresql.dll"},
    };
    const std::string folder = std::filesystem::path(RORIVIDI_LIBRARY).parent_path().filename().string();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driverLine);
        std::string message;
        EXPECT_FALSE(connect(c.driverLine, "HostName=127.0.0.1", message));
        EXPECT_NE(message.find(std::string("cannot load the driver module ") + c.module), std::string::npos)
            << message;
        EXPECT_NE(message.find(folder + "\\" + c.module), std::string::npos) << message;
        EXPECT_NE(message.find("no such file"), std::string::npos) << message;
    }
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs demo-db on `folder`; its exit code, or -1 when it could not run.
int runDemoDb(const std::filesystem::path &folder)
{
    std::string commandLine = "\"" DEMO_DB_PROGRAM "\" \"" + folder.string() + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

TEST_F(WindowsSqlite, DemoDatabaseAndSettingsShowRowsAtOnce)
{
    ASSERT_EQ(runDemoDb(folder_.path()), 0);
    EXPECT_EQ(readFile(folder_.path() / "sqldriver.txt"), "DriverName=SQLite\r\n");
    EXPECT_EQ(readFile(folder_.path() / "sqlconnection.txt"), "Database=demo.sqlite\r\n");
    std::string message;
    ASSERT_TRUE(connect("DriverName=SQLite", "Database=" + (folder_.path() / "demo.sqlite").string(), message))
        << message;
    std::string select = readFile(folder_.path() / "sqlselect.txt");
    std::int32_t result = 0;
    const std::vector<std::string> rows = this->select(select, result, message);
    EXPECT_EQ(result, 300) << message;
    ASSERT_EQ(rows.size(), 300u);
    EXPECT_EQ(rows.front().substr(0, rows.front().find('\t', 2)), "1\tnut 001");
    EXPECT_EQ(DllSQLExecSQL(connector_, readFile(folder_.path() / "sqlother.txt"), message), 10) << message;
    DllSQLDisconnect(connector_);

    // A second run finds the settings and writes nothing, not even over a changed database.
    std::ofstream(folder_.path() / "demo.sqlite", std::ios::binary | std::ios::trunc) << "someone's own file";
    EXPECT_EQ(runDemoDb(folder_.path()), 0);
    EXPECT_EQ(readFile(folder_.path() / "demo.sqlite"), "someone's own file");
}

} // namespace
