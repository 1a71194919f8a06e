// The reference library as the Windows console meets it: a DLL in Plugins/ with the ten plain names, a
// FileVersion the console accepts, SQLite compiled in, and the demo a fresh program folder gets. Everything
// goes through the binding, as the console does.
#include "../TemporaryFolder.h"
#include "FileVersion.h"
#include "VersionText.h"
#include "qvSQLLoader.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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
    // The demo's one note with characters above ASCII (rows 3 and 8), in the code page Wine takes from its
    // default locale, and a statement that names it.
    ASSERT_EQ(GetACP(), 1252u);
    const std::string note = "Gr\xf6\xdf" "e M \x97 \xbd Zoll";
    EXPECT_NE(rows[2].find("\t" + note + "\t"), std::string::npos) << rows[2];
    EXPECT_NE(rows[7].find("\t" + note + "\t"), std::string::npos) << rows[7];
    EXPECT_EQ(this->select("SELECT count(*) FROM demo WHERE note = '" + note + "'", result, message),
              std::vector<std::string>{"52"})
        << message;
    EXPECT_EQ(DllSQLExecSQL(connector_, readFile(folder_.path() / "sqlother.txt"), message), 10) << message;
    DllSQLDisconnect(connector_);

    // A second run finds the settings and writes nothing, not even over a changed database.
    std::ofstream(folder_.path() / "demo.sqlite", std::ios::binary | std::ios::trunc) << "someone's own file";
    EXPECT_EQ(runDemoDb(folder_.path()), 0);
    EXPECT_EQ(readFile(folder_.path() / "demo.sqlite"), "someone's own file");
}

// The library's texts are in the ANSI code page and SQLite's in UTF-8: rows, statements and messages cross
// between the two. These run in Wine's default code page and again in a double-byte one (see
// tests/plugin/CMakeLists.txt), each against the bytes of that code page written out here.
struct CodePageTexts {
    UINT codePage;
    std::string utf8;   // characters above ASCII that the code page has
    std::string ansi;   // the same in the code page
    std::string lacked; // in UTF-8, two characters the code page lacks, each with a lookalike a best fit would give
};

const CodePageTexts CodePages[] = {
    // "Größe — ½"; lacked: "Ā" and "Ł" (best fit: "A" and "L").
    {1252, "Gr\xc3\xb6\xc3\x9f" "e \xe2\x80\x94 \xc2\xbd", "Gr\xf6\xdf" "e \x97 \xbd", "\xc4\x80\xc5\x81"},
    // "表示の日本" (the second byte of 表 is 0x5C, a backslash's code, which is no backslash there); lacked: "Ā"
    // and "—" (best fit: "A" and the horizontal bar 0x815C).
    {932, "\xe8\xa1\xa8\xe7\xa4\xba\xe3\x81\xae\xe6\x97\xa5\xe6\x9c\xac",
     "\x95\x5c\x8e\xa6\x82\xcc\x93\xfa\x96\x7b", "\xc4\x80\xe2\x80\x94"},
};

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 15];
    }
    return text;
}

// Runs `sql` on `database` with SQLite itself, no library in between: the first column of every row, or
// nothing with SQLite's message in `error`.
std::vector<std::string> runWithSqlite(const std::filesystem::path &database, const std::string &sql,
                                       std::string &error)
{
    const std::u8string name = database.u8string();
    std::vector<std::string> values;
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    int step = SQLITE_ERROR;
    if (sqlite3_open_v2(reinterpret_cast<const char *>(name.c_str()), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            values.emplace_back(static_cast<const char *>(sqlite3_column_blob(statement, 0)),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    error = step == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return values;
}

class WindowsAnsiText : public WindowsSqlite {
protected:
    void SetUp() override
    {
        WindowsSqlite::SetUp();
        // The run in another code page says which one Wine was to take from the locale: a Wine that took
        // none would otherwise only test the default again.
        if (const char *expected = std::getenv("DUDIRUVIZ_EXPECTED_CODE_PAGE")) {
            ASSERT_EQ(GetACP(), static_cast<UINT>(std::strtoul(expected, nullptr, 10)))
                << "the locale did not set Wine's code page";
        }
        const auto found = std::find_if(std::begin(CodePages), std::end(CodePages),
                                        [](const CodePageTexts &texts) { return texts.codePage == GetACP(); });
        ASSERT_NE(found, std::end(CodePages)) << "no texts for the ANSI code page " << GetACP();
        texts_ = &*found;
        database_ = folder_.path() / "texts.sqlite";
        std::string message;
        ASSERT_TRUE(connect("DriverName=SQLite", "Database=" + database_.string(), message)) << message;
    }
    std::vector<std::string> select(const std::string &sql, std::string &message)
    {
        std::int32_t result = 0;
        std::vector<std::string> rows = WindowsSqlite::select(sql, result, message);
        EXPECT_EQ(result, static_cast<std::int32_t>(rows.size())) << message;
        return rows;
    }

    const CodePageTexts *texts_ = nullptr;
    std::filesystem::path database_;
};

// SQLite's UTF-8 is given to SQLite as bytes (X'...'), so only the way back is tested.
TEST_F(WindowsAnsiText, RowTextsArriveInTheCodePage)
{
    std::string message;
    ASSERT_EQ(DllSQLExecSQL(connector_,
                            "CREATE TABLE t AS SELECT CAST(X'" + hex(texts_->utf8) + "' AS TEXT) AS name, "
                                "CAST(X'" + hex(texts_->utf8 + "\\\t") + "' AS TEXT) AS escaped, 42 AS number",
                            message),
              0)
        << message;
    // Longer than the library converts at a time.
    ASSERT_EQ(DllSQLExecSQL(connector_,
                            "ALTER TABLE t ADD long TEXT;"
                            " UPDATE t SET long = replace(printf('%.3000c', 'x'), 'x', name)",
                            message),
              1)
        << message;
    std::string longAnsi;
    for (int i = 0; i < 3000; ++i)
        longAnsi += texts_->ansi;
    const struct {
        const char *sql;
        std::string row;
    } cases[] = {
        {"SELECT name, number FROM t", texts_->ansi + "\t42"},
        {"SELECT name FROM t", texts_->ansi},
        // Escaped as UTF-8, then converted: a byte 0x5C of a double-byte character is not doubled.
        {"SELECT escaped, number FROM t", texts_->ansi + "\\\\\\t\t42"},
        {"SELECT escaped FROM t", texts_->ansi + "\\\\\\t"},
        {"SELECT long FROM t", longAnsi},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(select(c.sql, message), std::vector<std::string>{c.row}) << message;
    }
}

TEST_F(WindowsAnsiText, StatementsInTheCodePageSelectAndInsertAsUtf8)
{
    std::string message;
    ASSERT_EQ(DllSQLExecSQL(connector_, "CREATE TABLE t (name TEXT)", message), 0) << message;
    const std::string literal = "'" + texts_->ansi + "'";
    EXPECT_EQ(DllSQLExecSQL(connector_, "INSERT INTO t VALUES (" + literal + ")", message), 1) << message;
    EXPECT_EQ(select("SELECT name, hex(name) FROM t WHERE name = " + literal, message),
              std::vector<std::string>{texts_->ansi + "\t" + hex(texts_->utf8)})
        << message;
    EXPECT_EQ(select("SELECT count(*) FROM t WHERE name LIKE " + literal, message), std::vector<std::string>{"1"})
        << message;
    DllSQLDisconnect(connector_);
    EXPECT_EQ(runWithSqlite(database_, "SELECT name FROM t", message), std::vector<std::string>{texts_->utf8})
        << message;
}

// Nothing may pass for another character: what the code page lacks is its default character, as Windows'
// own ANSI functions give it, never a best-fit lookalike.
TEST_F(WindowsAnsiText, CharacterTheCodePageLacksIsTheDefaultCharacter)
{
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    const std::string defaultCharacter(reinterpret_cast<const char *>(info.DefaultChar),
                                       info.DefaultChar[1] != 0 ? 2 : 1);
    std::string message;
    EXPECT_EQ(select("SELECT CAST(X'" + hex(texts_->lacked + texts_->utf8) + "' AS TEXT)", message),
              std::vector<std::string>{defaultCharacter + defaultCharacter + texts_->ansi})
        << message;
}

// Blobs are bytes, shown alone or with other fields; so are the bytes of a text that are not UTF-8 (written in
// the code page by another program, say), while its characters are converted.
TEST_F(WindowsAnsiText, BlobsAndBytesThatAreNotUtf8StayAsTheyAre)
{
    const std::string blob = texts_->utf8 + "\xff\x5c";
    const struct {
        std::string sql;
        std::string row;
    } cases[] = {
        {"SELECT X'" + hex(blob) + "'", blob},
        {"SELECT X'" + hex(blob) + "', 1", texts_->utf8 + "\xff\\\\\t1"},
        {"SELECT CAST(X'FF" + hex(texts_->utf8) + "C3' AS TEXT)", "\xff" + texts_->ansi + "\xc3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        std::string message;
        EXPECT_EQ(select(c.sql, message), std::vector<std::string>{c.row}) << message;
    }
}

// SQLite's messages quote the statement and the database, which it holds in UTF-8.
TEST_F(WindowsAnsiText, MessagesAreInTheCodePage)
{
    std::string message;
    ASSERT_EQ(DllSQLExecSQL(connector_, "CREATE TABLE t (x INTEGER)", message), 0) << message;
    // A name that only SQLite itself wrote.
    runWithSqlite(database_, "CREATE TABLE checked (x INTEGER CONSTRAINT \"" + texts_->utf8 + "\" CHECK (x > 0))",
                  message);
    ASSERT_EQ(message, "");
    EXPECT_EQ(DllSQLExecSQL(connector_, "INSERT INTO checked VALUES (0)", message), -1);
    EXPECT_EQ(message, "CHECK constraint failed: " + texts_->ansi);
    EXPECT_EQ(DllSQLExecSQL(connector_, "DELETE FROM \"" + texts_->ansi + "\"", message), -1);
    EXPECT_EQ(message, "no such table: " + texts_->ansi);
    std::int32_t result = 0;
    // In brackets, a name that is no column is an error; in double quotes SQLite would take it for a string.
    WindowsSqlite::select("SELECT [" + texts_->ansi + "] FROM t", result, message);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(message, "no such column: " + texts_->ansi);
}

} // namespace
