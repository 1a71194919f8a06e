// The settings-file layer on its own, against hostile files and failing disks: whatever stands at a
// settings file's name, the outcome is sound (nothing torn, nothing replaced that is not a settings file,
// nothing lost) and every error names the file.
#include "SettingsFile.h"
#include "TextArea.h"

#include "../TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message of the SettingsFileError that `work` throws; empty when it throws none.
template <typename Work>
std::string errorOf(Work work)
{
    try {
        work();
    } catch (const SettingsFileError &error) {
        return error.what();
    }
    return {};
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

    std::string file(const std::string &name) const { return (folder_.path() / name).string(); }

    TemporaryFolder folder_;
};

} // namespace

// Start-up reads only what exists and makes the rest from the defaults: a name that cannot be told apart
// from a file must count as existing, so that the read says why, instead of the first close failing on it.
TEST_F(SettingsFileTest, OnlyNothingThereCountsAsMissing)
{
    ASSERT_EQ(::symlink("loop-b", file("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", file("loop-b").c_str()), 0);
    ASSERT_EQ(::symlink("not-made-yet.txt", file("dangling").c_str()), 0);
    writeBytes(file("plain.txt"), "x");
    const struct {
        const char *name;
        bool exists;
    } cases[] = {
        {"plain.txt", true},
        {"loop-a", true},
        {"missing.txt", false},
        {"dangling", false},
        {"plain.txt/below", false},
        {"missing-folder/file.txt", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsFileExists(file(c.name)), c.exists);
    }
    EXPECT_EQ(errorOf([&] { ReadSettingsFile(file("loop-a")); }),
              "Cannot open file \"" + file("loop-a") + "\". Too many levels of symbolic links");
}

// The limits bound the text as the console holds it, every line break a CR LF: a file of lone line breaks
// just under the limit in bytes grows past it once read.
TEST_F(SettingsFileTest, LimitsCountEveryLineBreakAsCrLf)
{
    const SettingsFileLimits limits{8, 100};
    const std::string tooLarge = "File too large: settings files hold at most 8 bytes";
    const std::string grown = tooLarge + ", every line break counted as CR LF";
    const struct {
        const char *name;
        std::string bytes;
        std::string reason; // empty: read whole
    } cases[] = {
        {"CR LF to the limit", "123456\r\n", ""},
        {"LF grows past it", "1234567\n", grown},
        {"lone CRs grow past it", "\r\r\r\r\r", grown},
        {"mixed, to the limit", "a\rb\n\r\n", ""},
        {"one byte past it", "123456789", tooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("case.txt");
        writeBytes(path, c.bytes);
        const std::string error = errorOf([&] { EXPECT_EQ(ReadSettingsFile(path, limits), TextLines::normalizeLineBreaks(c.bytes)); });
        EXPECT_EQ(error, c.reason.empty() ? "" : "Cannot open file \"" + path + "\". " + c.reason);
    }
}

// Read in pieces, a CR LF may be cut between two of them; it stays one line break.
TEST_F(SettingsFileTest, ReadsLineBreaksAcrossItsReadsAsOne)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += std::string(static_cast<std::size_t>(i % 97), 'x') + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
    // A CR LF astride each multiple of 64 KiB, as a reader with a buffer of that size meets it.
    for (std::size_t at = 65535; at + 1 < bytes.size(); at += 65536) {
        bytes[at] = '\r';
        bytes[at + 1] = '\n';
    }
    writeBytes(file("pieces.txt"), bytes);
    EXPECT_EQ(ReadSettingsFile(file("pieces.txt")), TextLines::normalizeLineBreaks(bytes));
}

// A file the console wrote must read back: a text beyond the limits as the reading counts them is refused
// before anything is written, and the old file stays.
TEST_F(SettingsFileTest, WritesOnlyWhatReadsBack)
{
    const SettingsFileLimits limits{8, 100};
    const struct {
        const char *name;
        std::string text;
        bool written;
    } cases[] = {
        {"CR LF to the limit", "123456\r\n", true},
        {"lone LF that grows past it", "1234567\n", false},
        {"lone CRs that grow past it", "\r\r\r\r\r", false},
        {"past the limit", "123456789", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("case.txt");
        writeBytes(path, "old");
        const std::string error = errorOf([&] { WriteSettingsFile(path, c.text, limits); });
        if (c.written) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(ReadSettingsFile(path, limits), TextLines::normalizeLineBreaks(c.text));
        } else {
            EXPECT_EQ(error, "Cannot create file \"" + path + "\". File too large: settings files hold at most 8 bytes, "
                             "every line break counted as CR LF");
            EXPECT_EQ(readBytes(path), "old");
        }
    }
}

// Every line costs the window a block of its document however short it is: a file of nothing but line
// breaks, far under the limit in bytes, is refused by its lines, counted as the areas count them.
TEST_F(SettingsFileTest, BoundsTheLinesOnReadingAndWriting)
{
    const SettingsFileLimits limits{100, 3};
    const std::string tooMany = "Too many lines: settings files hold at most 3 lines";
    const struct {
        const char *name;
        std::string text;
        SettingsFileLimits limits;
        std::string reason; // empty: within the limits
    } cases[] = {
        {"three lines, the last without a break", "a\r\nb\r\nc", limits, ""},
        {"three line breaks", "\r\n\r\n\r\n", limits, ""},
        {"a fourth line without a break", "a\r\nb\r\nc\r\nd", limits, tooMany},
        {"four lone LFs", "\n\n\n\n", limits, tooMany},
        {"line breaks to the real limit", std::string(MaxSettingsFileLines, '\n'), {}, ""},
        {"one past the real limit", std::string(MaxSettingsFileLines, '\n') + "x", {},
         "Too many lines: settings files hold at most 1,000,000 lines"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("case.txt");
        writeBytes(path, c.text);
        const std::string readError = errorOf([&] { EXPECT_EQ(ReadSettingsFile(path, c.limits), TextLines::normalizeLineBreaks(c.text)); });
        EXPECT_EQ(readError, c.reason.empty() ? "" : "Cannot open file \"" + path + "\". " + c.reason);
        writeBytes(path, "old");
        const std::string writeError = errorOf([&] { WriteSettingsFile(path, c.text, c.limits); });
        EXPECT_EQ(writeError, c.reason.empty() ? "" : "Cannot create file \"" + path + "\". " + c.reason);
        EXPECT_EQ(readBytes(path), c.reason.empty() ? c.text : "old");
    }
}
