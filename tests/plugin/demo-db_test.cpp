// The demo database and settings files that scripts/run writes into a fresh program folder.
#include "PluginTesting.h"

#include <sys/stat.h>
#include <sys/wait.h>

using namespace plugin_testing;

namespace {

const char *const settingsNames[] = {"sqldriver.txt", "sqlconnection.txt", "sqlselect.txt", "sqlother.txt"};

int runDemoDb(const std::filesystem::path &folder)
{
    const std::string command = std::string("'") + DEMO_DB_PROGRAM + "' '" + folder.string() + "' >/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lines of a settings file as the console's text area splits them: at CR LF, none after a final one.
std::vector<std::string> linesOfText(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = text.find("\r\n", from);
        lines.push_back(text.substr(from, end - from));
        if (end == std::string::npos)
            break;
        from = end + 2;
    }
    return lines;
}

TEST(DemoDb, FillsAnEmptyProgramFolderWithADatabaseTheSettingsReach)
{
    TemporaryFolder folder;
    ASSERT_EQ(runDemoDb(folder.path()), 0);
    EXPECT_EQ(readFile(folder.path() / "sqldriver.txt"), "DriverName=SQLite\r\n");
    EXPECT_EQ(readFile(folder.path() / "sqlconnection.txt"), "Database=demo.sqlite\r\n");
    for (const char *name : settingsNames) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(stat((folder.path() / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const std::string text = readFile(folder.path() / name);
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
    // Only the four files and the database: no temporary file is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 5u);

    // Connect with the written lines; Database names the program folder's file, which is elsewhere for a
    // test program, so only that one line is made absolute.
    ASSERT_NO_FATAL_FAILURE(loadLibrary());
    std::string message;
    const std::int32_t connector = DllSQLCreateConnector(message);
    VectorLineList drivers, params;
    for (const std::string &line : linesOfText(readFile(folder.path() / "sqldriver.txt")))
        drivers.appendLine(line);
    params.appendLine("Database=" + (folder.path() / "demo.sqlite").string());
    ASSERT_TRUE(DllSQLConnect(connector, drivers, params, message)) << message;

    LineStore rows;
    EXPECT_EQ(DllSQLExecSelect(connector, readFile(folder.path() / "sqlselect.txt"), rows, 0, -1, message), 300)
        << message;
    ASSERT_EQ(rows.lineCount(), 300u);
    std::size_t withNull = 0, withBlob = 0;
    for (std::size_t i = 0; i < rows.lineCount(); ++i) {
        const std::string_view row = rows.lineView(i);
        withNull += row.find("\\N") != std::string_view::npos;
        // among other fields, the picture's CR and LF are escaped as in text
        withBlob += row.find(std::string_view("PNG\\r\\n\x1a\\n\0\0\0\\rIHDR", 19)) != std::string_view::npos;
    }
    EXPECT_GT(withNull, 50u);
    EXPECT_EQ(withBlob, 12u);
    EXPECT_EQ(DllSQLExecSQL(connector, readFile(folder.path() / "sqlother.txt"), message), 10) << message;
    DllSQLState().FreeConnector(connector);
}

TEST(DemoDb, NeverTouchesAFolderThatHasSettings)
{
    for (const char *existing : settingsNames) {
        SCOPED_TRACE(existing);
        TemporaryFolder folder;
        std::ofstream(folder.path() / existing) << "kept as it is";
        ASSERT_EQ(runDemoDb(folder.path()), 0);
        EXPECT_EQ(readFile(folder.path() / existing), "kept as it is");
        for (const char *name : settingsNames) {
            if (std::string_view(name) != existing) {
                EXPECT_FALSE(std::filesystem::exists(folder.path() / name)) << name;
            }
        }
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "demo.sqlite"));
    }
}

TEST(DemoDb, KeepsADatabaseFileThatExists)
{
    TemporaryFolder folder;
    std::ofstream(folder.path() / "demo.sqlite") << "someone's own file";
    ASSERT_EQ(runDemoDb(folder.path()), 0);
    EXPECT_EQ(readFile(folder.path() / "demo.sqlite"), "someone's own file");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "sqlselect.txt"));
}

} // namespace
