// The console's logic driven without a window: a view of plain byte texts stands in for the controls, and
// the recording connector library in a program folder of the test's own tells what the library was asked.
#include "ConsoleCore.h"
#include "Recording.h"
#include "TemporaryFolder.h"
#include "qvSQLLoader.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "SettingsFile.h"
#include "VersionResource.h"
#include "WidePath.h"

#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string DefaultDrivers =
    "GetDriverFunc=getSQLDriverDBX4Mysql\r\nLibraryName=plugins\\dbx4mysql.dll\r\nVendorLib=notused.dll\r\n";
const std::string DefaultParams = "HostName=localhost\r\nDatabase=\r\nUser_Name=\r\nPassword=\r\nBlobSize=-1\r\n"
                                  "ErrorResourceFile=\r\nLocaleCode=0000\r\n\r\n";
const std::string DefaultSelect = "\r\n";

// A text area as bytes, with the marks a window keeps: a revision that moves with every change and whether
// the user changed it since it was last set.
class PlainArea final : public TextArea {
public:
    std::string text() const override { return text_; }
    void setText(std::string_view bytes) override
    {
        text_ = bytes;
        ++revision_;
        modified_ = false;
    }
    std::size_t lineCount() const override { return TextLines::split(text_).size(); }
    std::string line(std::size_t index) const override { return std::string(TextLines::split(text_).at(index)); }
    void clearLines() override { setText({}); }
    void appendLine(std::string_view line) override { setText(TextLines::appendLine(text_, line)); }

    // What typing does: the text changes and counts as edited.
    void type(std::string_view bytes)
    {
        text_ = bytes;
        ++revision_;
        modified_ = true;
    }
    std::uint64_t revision() const { return revision_; }
    bool modified() const { return modified_; }

private:
    std::string text_;
    std::uint64_t revision_ = 0;
    bool modified_ = false;
};

// The rows area; every change is noted in the view's log, so a test sees what came first.
class LoggedRows final : public LineList {
public:
    explicit LoggedRows(std::vector<std::string> &log) : log_(log) {}
    std::size_t lineCount() const override { return lines_.size(); }
    std::string line(std::size_t index) const override { return lines_.at(index); }
    void clearLines() override
    {
        lines_.clear();
        log_.push_back("rows cleared");
    }
    void appendLine(std::string_view line) override { lines_.emplace_back(line); }
    const std::vector<std::string> &lines() const { return lines_; }

private:
    std::vector<std::string> &log_;
    std::vector<std::string> lines_;
};

class FakeView final : public ConsoleView {
public:
    FakeView()
    {
        areas[0].setText(DefaultDrivers);
        areas[1].setText(DefaultParams);
        areas[2].setText(DefaultSelect);
    }

    TextArea &editedText(EditedText which) override { return area(which); }
    void loadEditedText(EditedText which, std::string_view bytes) override { area(which).setText(bytes); }
    std::uint64_t editedTextRevision(EditedText which) const override
    {
        return areas[static_cast<std::size_t>(which)].revision();
    }
    bool editedTextModified(EditedText which) const override { return areas[static_cast<std::size_t>(which)].modified(); }
    LineList &rows() override { return rowsArea; }
    std::int32_t keyField() override { return key; }
    std::int32_t maximumRows() override { return maxRows; }
    void showMessage(std::string_view bytes) override
    {
        message = bytes;
        log.push_back("message");
    }
    void showStatus(const std::string &text) override
    {
        status = text;
        log.push_back("status");
    }
    void showCaption(const std::string &text) override { caption = text; }
    void showAbout(const std::string &text) override { about = text; }
    void showError(const std::string &text) override { errors.push_back(text); }

    PlainArea &area(EditedText which) { return areas[static_cast<std::size_t>(which)]; }

    PlainArea areas[EditedTextCount];
    std::vector<std::string> log;
    LoggedRows rowsArea{log};
    std::int32_t key = -1;
    std::int32_t maxRows = 0;
    std::string message;
    std::string status = std::string(59, ' ');
    std::string caption = "Form1";
    std::string about = "Label9";
    std::vector<std::string> errors;
};

std::string readBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The recording library loaded from the same file as the binding: the same instance, so the test reads
// what the core's calls did and sets what the library answers. Unlike a reset, opening it keeps the calls.
class LibraryProbe {
public:
    explicit LibraryProbe(const std::string &path) : handle_(FixtureLibrary::open(path.c_str())) {}
    ~LibraryProbe()
    {
        if (handle_)
            FixtureLibrary::close(handle_);
    }
    LibraryProbe(const LibraryProbe &) = delete;
    LibraryProbe &operator=(const LibraryProbe &) = delete;
    bool isOpen() const { return handle_ != nullptr; }
    std::string calls() const { return symbol<const char *(*)()>("FixtureCalls")(); }
    void clearCalls() const { symbol<void (*)()>("FixtureClearCalls")(); }
    void setConnectorNumber(std::int32_t n) const { symbol<void (*)(std::int32_t)>("FixtureSetConnectorNumber")(n); }
    void setConnectResult(std::int32_t n) const { symbol<void (*)(std::int32_t)>("FixtureSetConnectResult")(n); }
    void setExecResult(std::int32_t n) const { symbol<void (*)(std::int32_t)>("FixtureSetExecResult")(n); }
    void setMessage(const char *text) const { symbol<void (*)(const char *)>("FixtureSetMessage")(text); }
    void addRow(const std::string &row) const
    {
        symbol<void (*)(const char *, std::int32_t)>("FixtureAddRow")(row.data(), static_cast<std::int32_t>(row.size()));
    }
    void throwIn(const char *entry) const { symbol<void (*)(const char *)>("FixtureThrowIn")(entry); }

private:
    template <typename Function>
    Function symbol(const char *name) const
    {
        void *found = FixtureLibrary::symbol(handle_, name);
        if (found == nullptr)
            throw std::runtime_error(std::string("fixture lacks ") + name);
        return reinterpret_cast<Function>(found);
    }
    void *handle_;
};

void setEnvironment(const char *name, const char *value)
{
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

void unsetEnvironment(const char *name)
{
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Something that stands where a settings file should and cannot be read: a pipe where there are pipes, a
// folder elsewhere. Returns the start of the reason the read gives.
std::string makeUnreadable(const std::filesystem::path &path)
{
#ifdef _WIN32
    std::filesystem::create_directory(path);
    return "";
#else
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make a pipe");
    return "Not a regular file";
#endif
}

bool isUnreadableThing(const std::filesystem::path &path)
{
#ifdef _WIN32
    return std::filesystem::is_directory(path);
#else
    return std::filesystem::is_fifo(path);
#endif
}

class ConsoleCoreTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetEnvironment("FIXTURE_CRASH_ON_LOAD");
        UnloadDllSQL();
    }

    std::filesystem::path file(const char *name) const { return folder_.path() / name; }
    std::string library() const { return (folder_.path() / "Plugins" / "roRIVIDI.dll").string(); }
    void installLibrary(const char *from) const
    {
        std::filesystem::create_directories(folder_.path() / "Plugins");
        std::filesystem::copy_file(from, library());
    }

    TemporaryFolder folder_;
    FakeView view_;
};

enum class Files { Present, Missing, Unreadable, TooLarge };
enum class Library { Missing, WrongVersion, WithoutAnEntryPoint, CrashingAsItStarts, Good };

struct StartUpCase {
    const char *name;
    Files files;
    Library library;
};

class StartUp : public ConsoleCoreTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUp, ReadsLoadsAndSavesAsTheFilesAndTheLibraryAllow)
{
    const StartUpCase &c = GetParam();
    ASSERT_FALSE(folder_.path().empty());
    // Three files always there; the parameters file as the case says.
    writeBytes(file("sqldriver.txt"), "Driver=mine\n");
    writeBytes(file("sqlselect.txt"), "SELECT 1");
    writeBytes(file("sqlother.txt"), "DELETE FROM t\r\n");
    const std::filesystem::path params = file("sqlconnection.txt");
    switch (c.files) {
    case Files::Present:
        writeBytes(params, "User_Name=me\rPassword=pw");
        break;
    case Files::Missing:
        break;
    case Files::Unreadable:
        makeUnreadable(params);
        break;
    case Files::TooLarge:
        writeBytes(params, "x");
        std::filesystem::resize_file(params, std::uintmax_t{4} << 30);
        break;
    }
    switch (c.library) {
    case Library::Missing:
        break;
    case Library::WrongVersion:
        installLibrary(FIXTURE_V2_0_0_0);
        break;
    case Library::WithoutAnEntryPoint:
        installLibrary(FIXTURE_V1_0_WITHOUT_EXECSELECT);
        break;
    case Library::CrashingAsItStarts:
        installLibrary(FIXTURE_V1_0_0_0);
        setEnvironment("FIXTURE_CRASH_ON_LOAD", "null-write");
        break;
    case Library::Good:
        installLibrary(FIXTURE_V1_0_0_0);
        break;
    }

    ConsoleCore core(view_, folder_.path().string());
    core.start();
    unsetEnvironment("FIXTURE_CRASH_ON_LOAD");

    // The texts that could be read, with every line break as CR LF; the others keep their defaults.
    EXPECT_EQ(view_.area(EditedText::Drivers).text(), "Driver=mine\r\n");
    EXPECT_EQ(view_.area(EditedText::Params).text(),
              c.files == Files::Present ? "User_Name=me\r\nPassword=pw"s : DefaultParams);
    EXPECT_EQ(view_.area(EditedText::Select).text(), "SELECT 1");
    EXPECT_EQ(view_.area(EditedText::Other).text(), "DELETE FROM t\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "Plugins"));

    switch (c.files) {
    case Files::Unreadable:
        ASSERT_EQ(view_.errors.size(), 1u);
        EXPECT_EQ(view_.errors[0].rfind("Cannot open file \"" + params.string() + "\". ", 0), 0u) << view_.errors[0];
        break;
    case Files::TooLarge:
        ASSERT_EQ(view_.errors.size(), 1u);
        EXPECT_EQ(view_.errors[0].rfind("Cannot open file \"" + params.string() + "\". File too large", 0), 0u)
            << view_.errors[0];
        break;
    default:
        EXPECT_EQ(view_.errors, std::vector<std::string>{});
    }

    const bool loads = c.library == Library::Good;
    EXPECT_EQ(DllSQLLoaded(), loads);
    EXPECT_EQ(core.ConnectorNumber, loads ? 1 : 0);
    const char *const found = c.library == Library::Missing        ? ""
                              : c.library == Library::WrongVersion ? "2.0.0.0"
                                                                   : "1.0.0.0";
    EXPECT_EQ(view_.caption, loads ? " roRIVIDI.dll 1.0.0.0 loaded - connector number 1 created"s
                                   : " roRIVIDI.dll "s + found + " not loaded - I need version 1.0 in my Plugins folder!");
    EXPECT_EQ(view_.about, ConsoleCore::AboutText);
    if (c.library == Library::CrashingAsItStarts) {
        // The message area says what happened, on Windows too, where the system's loader catches it itself.
        EXPECT_EQ(view_.message.rfind("Access violation", 0), 0u) << view_.message;
    } else {
        EXPECT_EQ(view_.message, "");
    }
    if (loads) {
        LibraryProbe probe(library());
        ASSERT_TRUE(probe.isOpen());
        EXPECT_EQ(probe.calls(), "CreateConnector()\nGetLastError(1)\n");
    }

    // Closing writes back every text the console read or holds defaults for, and never a file it could
    // not read: that one keeps its bytes.
    EXPECT_TRUE(core.close());
    EXPECT_EQ(readBytes(file("sqldriver.txt")), "Driver=mine\r\n");
    EXPECT_EQ(readBytes(file("sqlselect.txt")), "SELECT 1");
    switch (c.files) {
    case Files::Present:
        EXPECT_EQ(readBytes(params), "User_Name=me\r\nPassword=pw");
        break;
    case Files::Missing:
        EXPECT_EQ(readBytes(params), DefaultParams);
        break;
    case Files::Unreadable:
        EXPECT_TRUE(isUnreadableThing(params));
        break;
    case Files::TooLarge:
        EXPECT_EQ(std::filesystem::file_size(params), std::uintmax_t{4} << 30);
        break;
    }
    if (loads) {
        // Neither a disconnect nor a free at the end.
        LibraryProbe probe(library());
        EXPECT_EQ(probe.calls(), "CreateConnector()\nGetLastError(1)\n");
    }
}

std::vector<StartUpCase> startUpCases()
{
    const std::pair<const char *, Files> files[] = {{"FilesPresent", Files::Present},
                                                    {"FileMissing", Files::Missing},
                                                    {"FileUnreadable", Files::Unreadable},
                                                    {"FileTooLarge", Files::TooLarge}};
    const std::pair<const char *, Library> libraries[] = {{"NoLibrary", Library::Missing},
                                                          {"WrongVersion", Library::WrongVersion},
                                                          {"WithoutExecSelect", Library::WithoutAnEntryPoint},
                                                          {"CrashingAsItStarts", Library::CrashingAsItStarts},
                                                          {"GoodLibrary", Library::Good}};
    static std::vector<std::string> names;
    std::vector<StartUpCase> cases;
    names.reserve(std::size(files) * std::size(libraries));
    for (const auto &[fileName, fileCase] : files)
        for (const auto &[libraryName, libraryCase] : libraries) {
            names.push_back(std::string(fileName) + "_" + libraryName);
            cases.push_back({names.back().c_str(), fileCase, libraryCase});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, StartUp, ::testing::ValuesIn(startUpCases()),
                         [](const ::testing::TestParamInfo<StartUpCase> &info) { return std::string(info.param.name); });

// The actions against a library whose connector is number 7, so that a number taken from anywhere but the
// connector that start-up created shows.
class Actions : public ConsoleCoreTest {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder_.path().empty());
        installLibrary(FIXTURE_V1_0_0_0);
        probe_.emplace(library());
        ASSERT_TRUE(probe_->isOpen());
        probe_->setConnectorNumber(7);
        core_.emplace(view_, folder_.path().string());
        core_->start();
        ASSERT_EQ(core_->ConnectorNumber, 7);
        probe_->clearCalls();
        view_.log.clear();
    }
    void TearDown() override
    {
        probe_.reset();
        ConsoleCoreTest::TearDown();
    }

    std::optional<LibraryProbe> probe_;
    std::optional<ConsoleCore> core_;
};

TEST_F(Actions, EachCallsTheLibraryWithItsConnectorAndShowsItsAnswer)
{
    struct Case {
        const char *action;
        void (ConsoleCore::*run)();
        const char *calls;
        const char *status;
        const char *message;
    };
    const Case cases[] = {
        {"Connect", &ConsoleCore::connect,
         "PrepareConnection()\nAddDriver(\"Driver=x\")\nAddParam(\"User_Name=me\")\nAddParam(\"\")\nConnect(7)\n"
         "GetLastError(7)\n",
         "connected", "fixture message"},
        {"Disconnect", &ConsoleCore::disconnect, "Disconnect(7)\n", "", ""},
        {"Query Select", &ConsoleCore::querySelect, "ExecSelect(7,\"SELECT a\\r\\nFROM t\",5,2)\nGetLastError(7)\n",
         "rows shown: 2", "fixture message"},
        {"Query Other", &ConsoleCore::queryOther, "ExecSQL(7,\"DELETE\\x01 FROM t\\r\\n\")\nGetLastError(7)\n",
         "rows affected: 3", "fixture message"},
    };
    view_.area(EditedText::Drivers).type("Driver=x");
    view_.area(EditedText::Params).type("User_Name=me\r\n\r\n");
    view_.area(EditedText::Select).type("SELECT a\r\nFROM t");
    view_.area(EditedText::Other).type("DELETE\x01 FROM t\r\n");
    view_.key = 2;
    view_.maxRows = 5;
    probe_->setExecResult(3);
    probe_->addRow("a\tb");
    probe_->addRow(std::string("\0z", 2));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        probe_->clearCalls();
        view_.rowsArea.appendLine("left from before");
        view_.log.clear();
        view_.message = "before";
        ((*core_).*c.run)();
        EXPECT_EQ(probe_->calls(), c.calls);
        EXPECT_EQ(view_.status, c.status);
        EXPECT_EQ(view_.message, c.message);
        // The rows area is emptied before anything else is shown.
        ASSERT_FALSE(view_.log.empty());
        EXPECT_EQ(view_.log.front(), "rows cleared");
        const std::vector<std::string> rows =
            c.run == &ConsoleCore::querySelect ? std::vector<std::string>{"a\tb", std::string("\0z", 2)}
                                               : std::vector<std::string>{};
        EXPECT_EQ(view_.rowsArea.lines(), rows);
        EXPECT_TRUE(view_.errors.empty());
    }
}

TEST_F(Actions, EditedTextsAreSavedBeforeTheLibraryIsCalledAndOnlyWhenChanged)
{
    view_.area(EditedText::Other).type("DELETE FROM t");
    core_->queryOther();
    EXPECT_EQ(readBytes(file("sqlother.txt")), "DELETE FROM t");
    // Files for texts that never changed are made too (defaults, first run): the library may end the process.
    EXPECT_EQ(readBytes(file("sqlconnection.txt")), DefaultParams);
    // A text its file holds is not written again before the next call; a changed one is.
    writeBytes(file("sqlother.txt"), "written by someone else");
    view_.area(EditedText::Select).type("SELECT 10");
    core_->disconnect();
    EXPECT_EQ(readBytes(file("sqlother.txt")), "written by someone else");
    EXPECT_EQ(readBytes(file("sqlselect.txt")), "SELECT 10");
}

TEST_F(Actions, ATextHoldingAZeroByteIsHeldBack)
{
    struct Case {
        const char *name;
        EditedText area;
        std::string text;
        void (ConsoleCore::*run)();
        const char *message;
        const char *status;
    };
    const Case cases[] = {
        {"driver", EditedText::Drivers, "A=1\r\nB=\0x"s, &ConsoleCore::connect,
         "Line 2 of the drivers holds a zero byte (byte 3): the library would get only the text before it, so "
         "nothing was sent.",
         "unchanged"},
        {"parameter", EditedText::Params, "\0"s, &ConsoleCore::connect,
         "Line 1 of the connection params holds a zero byte (byte 1): the library would get only the text before "
         "it, so nothing was sent.",
         "unchanged"},
        {"select", EditedText::Select, "SELECT 1\0 WHERE"s, &ConsoleCore::querySelect,
         "The SELECT statement holds a zero byte (byte 9): the library would get only the text before it, so "
         "nothing was sent.",
         "rows shown: -1"},
        {"other", EditedText::Other, "DELETE FROM t\0 WHERE a=1"s, &ConsoleCore::queryOther,
         "The OTHER statement holds a zero byte (byte 14): the library would get only the text before it, so "
         "nothing was sent.",
         "rows affected: -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeView view;
        ConsoleCore core(view, folder_.path().string());
        core.ConnectorNumber = 7;
        view.area(c.area).type(c.text);
        view.status = "unchanged";
        probe_->clearCalls();
        (core.*c.run)();
        EXPECT_EQ(probe_->calls(), "");
        EXPECT_EQ(view.message, c.message);
        EXPECT_EQ(view.status, c.status);
        EXPECT_EQ(view.log.front(), "rows cleared");
    }
}

TEST_F(Actions, AnErrorInTheLibraryGoesToTheErrorBoxAndKeepsTheEarlierTexts)
{
    probe_->throwIn("ExecSQL");
    view_.message = "earlier";
    view_.status = "rows shown: 1";
    core_->queryOther();
    ASSERT_EQ(view_.errors.size(), 1u);
#if defined(_WIN32) && !defined(_WIN64)
    // NOTE: 32-bit MinGW cannot pass a C++ exception out of a library (each module unwinds by its own tables):
    // the library ends in abort, which the crash guard reports.
    EXPECT_NE(view_.errors[0].find("Abnormal termination"), std::string::npos) << view_.errors[0];
#else
    EXPECT_NE(view_.errors[0].find("ExecSQL"), std::string::npos) << view_.errors[0];
#endif
    EXPECT_EQ(view_.message, "earlier");
    EXPECT_EQ(view_.status, "rows shown: 1");
}

TEST_F(ConsoleCoreTest, WithoutALibraryEveryActionAnswersWithItsSentinel)
{
    ConsoleCore core(view_, folder_.path().string());
    core.start();
    ASSERT_FALSE(DllSQLLoaded());
    struct Case {
        const char *action;
        void (ConsoleCore::*run)();
        const char *message;
        const char *status;
    };
    const Case cases[] = {
        {"Connect", &ConsoleCore::connect, "DLLSQL not loaded", ""},
        {"Disconnect", &ConsoleCore::disconnect, "", ""},
        {"Query Select", &ConsoleCore::querySelect, "DLLSQL not loaded", "rows shown: -1"},
        {"Query Other", &ConsoleCore::queryOther, "DLLSQL not loaded", "rows affected: -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        view_.rowsArea.appendLine("left from before");
        view_.log.clear();
        view_.message = "before";
        (core.*c.run)();
        EXPECT_EQ(view_.message, c.message);
        EXPECT_EQ(view_.status, c.status);
        EXPECT_EQ(view_.log.front(), "rows cleared");
        EXPECT_EQ(view_.rowsArea.lineCount(), 0u);
    }
    // Nothing is saved before a call that cannot reach a library.
    EXPECT_FALSE(std::filesystem::exists(file("sqldriver.txt")));
}

TEST_F(ConsoleCoreTest, AFileThatCannotBeWrittenKeepsNoneOfTheOthersFromBeingSaved)
{
    ConsoleCore core(view_, folder_.path().string());
    core.start();
    ASSERT_TRUE(std::filesystem::create_directory(file("sqldriver.txt")));
    view_.area(EditedText::Other).type("DELETE FROM t");
    EXPECT_FALSE(core.close());
    ASSERT_EQ(view_.errors.size(), 1u);
    EXPECT_EQ(view_.errors[0].rfind("Cannot create file \"" + file("sqldriver.txt").string() + "\". ", 0), 0u)
        << view_.errors[0];
    EXPECT_EQ(readBytes(file("sqlconnection.txt")), DefaultParams);
    EXPECT_EQ(readBytes(file("sqlselect.txt")), DefaultSelect);
    EXPECT_EQ(readBytes(file("sqlother.txt")), "DELETE FROM t");
    // Once the way is clear, closing again writes it.
    std::filesystem::remove(file("sqldriver.txt"));
    EXPECT_TRUE(core.close());
    EXPECT_EQ(readBytes(file("sqldriver.txt")), DefaultDrivers);
}

TEST_F(ConsoleCoreTest, AnUnreadFileTheUserEditedIsWritten)
{
    makeUnreadable(file("sqlselect.txt"));
    ConsoleCore core(view_, folder_.path().string());
    core.start();
    ASSERT_EQ(view_.errors.size(), 1u);
    ASSERT_TRUE(core.close());
    EXPECT_TRUE(isUnreadableThing(file("sqlselect.txt")));
    // The user typed over the defaults the area showed instead: that text is theirs to keep.
    std::filesystem::remove(file("sqlselect.txt"));
    view_.area(EditedText::Select).type("SELECT 42");
    EXPECT_TRUE(core.close());
    EXPECT_EQ(readBytes(file("sqlselect.txt")), "SELECT 42");
}

#ifdef _WIN32
// The program's folder may be named outside the ANSI code page (Тест, 測試 on a Western system) or be longer
// than MAX_PATH: the settings files are read, the library is loaded and the texts are saved all the same.
TEST_F(ConsoleCoreTest, AProgramFolderOfAnyNameOrLengthWorks)
{
    ASSERT_FALSE(folder_.path().empty());
    const std::string longName(100, 'p');
    const std::vector<std::string> folders[] = {
        {"\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"}, // Тест
        {"\xE6\xB8\xAC\xE8\xA9\xA6"},             // 測試
        {longName, longName, longName},
    };
    int round = 0;
    for (const std::vector<std::string> &names : folders) {
        std::string folder = WidePath::toUtf8(folder_.path().wstring());
        for (const std::string &name : names) {
            folder += "\\" + name;
            ASSERT_TRUE(CreateDirectoryW(WidePath::forSystem(folder).c_str(), nullptr));
        }
        SCOPED_TRACE(folder);
        ASSERT_TRUE(CreateDirectoryW(WidePath::forSystem(folder + "\\Plugins").c_str(), nullptr));
        // A copy of the library of its own in each folder, numbered as the binding sees it: one loaded
        // before is let go.
        ASSERT_TRUE(CopyFileW(WidePath::fromUtf8(FIXTURE_V1_0_0_0).c_str(),
                              WidePath::forSystem(folder + "\\Plugins\\roRIVIDI.dll").c_str(), FALSE));
        WriteSettingsFile(folder + "\\sqlselect.txt", "SELECT " + std::to_string(++round));

        FakeView view;
        ConsoleCore core(view, folder);
        core.start();
        EXPECT_EQ(view.errors, std::vector<std::string>{});
        EXPECT_EQ(view.caption, " roRIVIDI.dll 1.0.0.0 loaded - connector number 1 created");
        EXPECT_EQ(view.area(EditedText::Select).text(), "SELECT " + std::to_string(round));
        view.area(EditedText::Other).type("DELETE FROM t");
        EXPECT_TRUE(core.close());
        EXPECT_EQ(view.errors, std::vector<std::string>{});
        EXPECT_EQ(ReadSettingsFile(folder + "\\sqlother.txt"), "DELETE FROM t");
        EXPECT_EQ(ReadSettingsFile(folder + "\\sqlconnection.txt"), DefaultParams);
        UnloadDllSQL();
        // What the temporary folder cannot remove beyond MAX_PATH.
        for (const char *name : {"sqldriver.txt", "sqlconnection.txt", "sqlselect.txt", "sqlother.txt",
                                 "Plugins\\roRIVIDI.dll"})
            DeleteFileW(WidePath::forSystem(folder + "\\" + name).c_str());
        RemoveDirectoryW(WidePath::forSystem(folder + "\\Plugins").c_str());
        for (std::size_t level = names.size(); level > 0; --level, folder.erase(folder.find_last_of('\\')))
            RemoveDirectoryW(WidePath::forSystem(folder).c_str());
    }
}

// A library of version 1.0 that the system will not load: not loaded, as the design has it, and the message
// area gives the system's reason. A library whose version block lies about its length has no version.
TEST_F(ConsoleCoreTest, AVersion10LibraryTheSystemRefusesIsNotLoadedAndTheMessageSaysWhy)
{
    installLibrary(FIXTURE_V1_0_WITH_DEPENDENCY); // what it imports is found nowhere
    ConsoleCore core(view_, folder_.path().string());
    core.start();
    EXPECT_FALSE(DllSQLLoaded());
    EXPECT_EQ(view_.caption, " roRIVIDI.dll 1.0.0.0 not loaded - I need version 1.0 in my Plugins folder!");
    EXPECT_EQ(view_.message.rfind("Cannot load library \"roRIVIDI.dll\". ", 0), 0u) << view_.message;
    // The system says a module was not found; the message names which.
    EXPECT_NE(view_.message.find("It needs dudiruviz_dependency.dll, which is in none of the folders searched"),
              std::string::npos)
        << view_.message;
    EXPECT_TRUE(core.close());
}

TEST_F(ConsoleCoreTest, ALibraryWithACorruptVersionBlockIsNotLoaded)
{
    installLibrary(FIXTURE_V1_0_0_0);
    std::string bytes = readBytes(library());
    const auto found = VersionResource::FindVersionBlock(
        MemorySource({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()}));
    ASSERT_TRUE(found.has_value());
    bytes[static_cast<std::size_t>(found->offset)] = '\xFF';
    bytes[static_cast<std::size_t>(found->offset) + 1] = '\xFF';
    writeBytes(library(), bytes);
    ConsoleCore core(view_, folder_.path().string());
    core.start();
    EXPECT_FALSE(DllSQLLoaded());
    EXPECT_EQ(view_.caption, " roRIVIDI.dll  not loaded - I need version 1.0 in my Plugins folder!");
    EXPECT_TRUE(core.close());
}
#endif

} // namespace
