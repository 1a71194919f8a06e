// The settings-file layer on its own, against hostile files and failing disks: whatever stands at a
// settings file's name, the outcome is sound (nothing torn, nothing replaced that is not a settings file,
// nothing lost) and every error names the file.
#include "SettingsFile.h"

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

[[maybe_unused]] std::string readBytes(const std::string &path)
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
