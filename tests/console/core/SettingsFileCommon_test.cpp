// What the settings files promise on every system, run on Linux and under Wine: each system's own file
// (SettingsFile_posix.cpp, SettingsFile_win.cpp) must keep the same promises. SettingsFile_test.cpp goes
// further into what only POSIX has (devices, owners, full disks).
#include "SettingsFile.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A file that is missing or can't be opened gives an empty string, not an error, so comparing with
// a non-empty text fails there too. Binary mode matters on Windows, where text mode would turn CR
// LF into LF and hide what was really stored.
std::string readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes as the function returns, so the bytes are
// there for the next call to read.
void writeBytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Counts folders as well as files, without going into them; "." and ".." are not among the
// entries.
std::size_t entriesIn(const fs::path &folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class SettingsFiles : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running; with an empty folder path, file()
    // would give names relative to the working directory.
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
    std::string file(const char *name = "sqlselect.txt") const { return (folder_.path() / name).string(); }

    TemporaryFolder folder_;
};

TEST_F(SettingsFiles, ReadTurnsEveryLineBreakIntoCrLf)
{
    // The mixed case holds four breaks, LF, CR, CR LF and LF, so it must give four CR LF. Texts
    // with a zero byte need the s suffix, as a plain literal would end at that byte.
    const struct {
        const char *name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR", "a\rb", "a\r\nb"},
        {"mixed, CR LF split by nothing", "\n\r\r\n\n", "\r\n\r\n\r\n\r\n"},
        {"zero bytes and high bytes", "a\0b\xff\n"s, "a\0b\xff\r\n"s},
        {"empty", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), c.bytes);
        EXPECT_TRUE(SettingsFileExists(file()));
        EXPECT_EQ(ReadSettingsFile(file()), c.text);
    }
}

TEST_F(SettingsFiles, WriteGivesExactlyTheTextAndLeavesNothingBeside)
{
    EXPECT_FALSE(SettingsFileExists(file()));
    // Its only breaks are CR LF, so reading changes nothing and must give the same bytes back.
    const std::string text = "SELECT 1\r\nFROM t\r\n\r\n\xe9\0end"s;
    WriteSettingsFile(file(), text);
    EXPECT_EQ(readBytes(file()), text);
    EXPECT_EQ(ReadSettingsFile(file()), text);
    // Written again over an older, longer text.
    WriteSettingsFile(file(), "x");
    EXPECT_EQ(readBytes(file()), "x");
    EXPECT_EQ(entriesIn(folder_.path()), 1u) << "no temporary file is left";
}

TEST_F(SettingsFiles, AFolderInThePlaceOfTheFileIsAnErrorAndStays)
{
    ASSERT_TRUE(fs::create_directory(file()));
    EXPECT_TRUE(SettingsFileExists(file()));
    try {
        ReadSettingsFile(file());
        // This records a failure without throwing, so the test goes on to the write below.
        ADD_FAILURE() << "a folder was read";
    } catch (const SettingsFileError &error) {
        // rfind from position 0 matches only at the start. The reason after the prefix is left
        // open here, and shown if the check fails.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot open file \"" + file() + "\". ", 0), 0u) << error.what();
    }
    try {
        WriteSettingsFile(file(), "text");
        ADD_FAILURE() << "a folder was written";
    } catch (const SettingsFileError &error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + file() + "\". ", 0), 0u) << error.what();
    }
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(entriesIn(folder_.path()), 1u);
}

TEST_F(SettingsFiles, ATextTheFileHoldsIsNotWrittenAgain)
{
    writeBytes(file(), "same\r\n");
    const auto written = fs::last_write_time(file());
    // File times can be coarse: without the pause, a second write might get the same time and go
    // unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteSettingsFile(file(), "same\r\n");
    EXPECT_EQ(fs::last_write_time(file()), written);
    EXPECT_EQ(entriesIn(folder_.path()), 1u);
    // Both texts are six bytes long, so comparing sizes alone would wrongly skip this write.
    WriteSettingsFile(file(), "diff\r\n");
    EXPECT_EQ(readBytes(file()), "diff\r\n") << "a text of the same size, other bytes, is written";
}

TEST_F(SettingsFiles, AReadOnlyFileKeepsItsTextButAllowsTheSameText)
{
#ifndef _WIN32
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes every file";
#endif
    writeBytes(file(), "kept\r\n");
    fs::permissions(file(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Holding the text already, it keeps nothing from closing.
    EXPECT_NO_THROW(WriteSettingsFile(file(), "kept\r\n"));
    EXPECT_THROW(WriteSettingsFile(file(), "changed"), SettingsFileError);
    // Windows refuses to delete a read-only file, so the permission is given back before the test
    // ends.
    fs::permissions(file(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(readBytes(file()), "kept\r\n");
}

TEST_F(SettingsFiles, LimitsHoldForTheTextAsHeld)
{
    // At most 10 bytes and 3 lines. The second case is 9 bytes on disk but 11 once its two LFs
    // become CR LF; the third is exactly 10 bytes, so only its fourth line breaks a limit.
    const SettingsFileLimits limits{10, 3};
    const struct {
        const char *name;
        std::string bytes;
        const char *reason; // empty when the text is within the limits
    } cases[] = {
        {"within", "ab\r\ncd\r\n", ""},
        {"bytes, once LF becomes CR LF", "ab\ncdef\ng", "File too large"},
        {"lines", "a\r\nb\r\nc\r\nd", "Too many lines"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), c.bytes);
        if (*c.reason == '\0') {
            EXPECT_NO_THROW(ReadSettingsFile(file(), limits));
            continue;
        }
        try {
            ReadSettingsFile(file(), limits);
            ADD_FAILURE() << "read beyond the limits";
        } catch (const SettingsFileError &error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        // A text the console could not read back is never written: the file stays as it was.
        writeBytes(file(), "old");
        // The same bytes that were refused on reading are now the text to save, under the same
        // limits.
        EXPECT_THROW(WriteSettingsFile(file(), c.bytes, limits), SettingsFileError);
        EXPECT_EQ(readBytes(file()), "old");
    }
}

} // namespace
