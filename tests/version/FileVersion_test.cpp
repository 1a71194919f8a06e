#include "FileVersion.h"
#include "VersionInfo.h"
#include "VersionText.h"

#include "AllocationCounter.h"
#include "VersionFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// The platform operations, counted; by default they pass through to the real ones.
struct Calls {
    int sizeQueries = 0;
    int infoReads = 0;
    std::vector<std::string> queries;
    bool sawZeroFilledBuffer = false;
};
Calls calls;

std::uint32_t countingSize(const char *path, std::uint32_t *handle)
{
    ++calls.sizeQueries;
    return VersionInfo::GetFileVersionInfoSizeA(path, handle);
}
bool countingInfo(const char *path, std::uint32_t handle, std::uint32_t length, void *data)
{
    ++calls.infoReads;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    calls.sawZeroFilledBuffer = true;
    for (std::uint32_t i = 0; i < length; ++i)
        calls.sawZeroFilledBuffer = calls.sawZeroFilledBuffer && bytes[i] == 0;
    return VersionInfo::GetFileVersionInfoA(path, handle, length, data);
}
bool countingQuery(const void *block, const char *subBlock, void **buffer, std::uint32_t *length)
{
    calls.queries.emplace_back(subBlock);
    return VersionInfo::VerQueryValueA(block, subBlock, buffer, length);
}
const VersionInfoApi countingApi{&countingSize, &countingInfo, &countingQuery};

struct FixtureCase {
    const char *file;
    const char *expected;
    int queries; // how many queries the lookup makes before it stops
};

// 0409/04B0 is the 3rd combination tried, 0409/04E4 the 4th, 0413/04E4 the 12th; a miss tries all 26.
const FixtureCase fixtureCases[] = {
    {"pe32_english.dll", "1.0.3.7", 3},
    {"pe64_english.dll", "1.0.3.7", 3},
    {"pe32_dutch.dll", "1.1.0.0", 12},
    {"pe32_italian.dll", "", 26},
    {"pe32_empty_first.dll", "2.0.0.0", 3},
    {"pe32_comma.dll", "1, 0, 0, 0", 4},
    {"pe32_languages_neutral.dll", "3.0.0.0", 3},
    {"pe32_languages_english.dll", "3.9.0.0", 3},
    {"pe64_languages_english.dll", "3.9.0.0", 3},
    {"pe32_languages_first.dll", "3.7.0.0", 3},
#ifndef _WIN32 // the ELF fixtures, and blocks of our own tool, come from a Linux build
    {"pe64_bytes.dll", "2.0.0.0", 3},
    {"fixture_version_elf_english.so", "1.0.3.7", 3},
    {"fixture_version_elf_bytes.so", "2.0.0.0", 3},
    {"fixture_version_elf_dutch.so", "1.1.0.0", 12},
    {"fixture_version_elf_italian.so", "", 26},
    {"fixture_version_elf_comma.so", "1, 0, 0, 0", 4},
    {"fixture_version_elf_empty_first.so", "2.0.0.0", 3},
    {"elf32_version.so", "3.2.1.0", 7}, // 0407/04B0
#endif
};

TEST(GetFileVersionString, FindsTheFileVersionOfEveryFixture)
{
    for (const FixtureCase &c : fixtureCases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(GetFileVersionString(fixturePath(c.file)), c.expected);
    }
#ifndef _WIN32 // the ELF fixtures, and blocks of our own tool, come from a Linux build
    EXPECT_EQ(GetFileVersionString(ELF_OBJECT_FIXTURE), "1.2.3.4");
#endif
}

TEST(GetFileVersionString, QueriesLanguageMajorAndStopsAtTheFirstNonEmptyText)
{
    // Written out, not built from the tables under test: a swapped or mistyped language shows here.
    const std::vector<std::string> allQueries = {
        "StringFileInfo\\000004B0\\FileVersion", "StringFileInfo\\000004E4\\FileVersion",
        "StringFileInfo\\040904B0\\FileVersion", "StringFileInfo\\040904E4\\FileVersion",
        "StringFileInfo\\080904B0\\FileVersion", "StringFileInfo\\080904E4\\FileVersion",
        "StringFileInfo\\040704B0\\FileVersion", "StringFileInfo\\040704E4\\FileVersion",
        "StringFileInfo\\080704B0\\FileVersion", "StringFileInfo\\080704E4\\FileVersion",
        "StringFileInfo\\041304B0\\FileVersion", "StringFileInfo\\041304E4\\FileVersion",
        "StringFileInfo\\081304B0\\FileVersion", "StringFileInfo\\081304E4\\FileVersion",
        "StringFileInfo\\040C04B0\\FileVersion", "StringFileInfo\\040C04E4\\FileVersion",
        "StringFileInfo\\080C04B0\\FileVersion", "StringFileInfo\\080C04E4\\FileVersion",
        "StringFileInfo\\0C0C04B0\\FileVersion", "StringFileInfo\\0C0C04E4\\FileVersion",
        "StringFileInfo\\100C04B0\\FileVersion", "StringFileInfo\\100C04E4\\FileVersion",
        "StringFileInfo\\040A04B0\\FileVersion", "StringFileInfo\\040A04E4\\FileVersion",
        "StringFileInfo\\080A04B0\\FileVersion", "StringFileInfo\\080A04E4\\FileVersion",
    };

    for (const FixtureCase &c : fixtureCases) {
        SCOPED_TRACE(c.file);
        calls = {};
        EXPECT_EQ(GetFileVersionString(fixturePath(c.file), countingApi), c.expected);
        EXPECT_EQ(calls.sizeQueries, 1);
        EXPECT_EQ(calls.infoReads, 1);
        EXPECT_TRUE(calls.sawZeroFilledBuffer);
        const std::vector<std::string> expected(allQueries.begin(), allQueries.begin() + c.queries);
        EXPECT_EQ(calls.queries, expected);
    }
}

TEST(GetFileVersionString, FileWithoutVersionInformationCostsOneSizeQueryAndNoAllocation)
{
    const std::string notVersioned[] = {
#ifndef _WIN32 // the ELF fixtures, and blocks of our own tool, come from a Linux build
        fixturePath("fixture_version_elf_none.so"),
#endif
        fixturePath("pe32_none.dll"),
        std::string(NOT_A_LIBRARY),
        std::string(EMPTY_FILE),
    };
    for (const std::string &path : notVersioned) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::filesystem::exists(path));
        calls = {};
        AllocationCounter counter;
        const std::string result = GetFileVersionString(path, countingApi);
        const int allocations = counter.stop();
        EXPECT_EQ(result, "");
        EXPECT_EQ(calls.sizeQueries, 1);
        EXPECT_EQ(calls.infoReads, 0);
        EXPECT_TRUE(calls.queries.empty());
        EXPECT_EQ(allocations, 0);
    }
}

TEST(GetFileVersionString, MissingFileOrFolderAsksNothing)
{
    const std::string paths[] = {fixturePath("no_such_file.dll"), std::string(VERSION_FIXTURE_DIR), ""};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        calls = {};
        EXPECT_EQ(GetFileVersionString(path, countingApi), "");
        EXPECT_EQ(GetFileVersionString(path), "");
        EXPECT_EQ(calls.sizeQueries, 0);
    }
}

// A platform layer that reports a size but whose queries succeed with chosen answers.
std::vector<const char *> scriptedAnswers; // one per query; null: the query fails
std::size_t scriptedAt = 0;
std::uint32_t scriptedSize(const char *, std::uint32_t *handle)
{
    *handle = 0;
    return 16;
}
bool scriptedInfo(const char *, std::uint32_t, std::uint32_t, void *) { return false; }
bool scriptedQuery(const void *, const char *, void **buffer, std::uint32_t *length)
{
    const char *answer = scriptedAt < scriptedAnswers.size() ? scriptedAnswers[scriptedAt] : nullptr;
    ++scriptedAt;
    if (answer == nullptr)
        return false;
    *buffer = const_cast<char *>(answer);
    *length = static_cast<std::uint32_t>(std::strlen(answer) + 1);
    return true;
}

TEST(GetFileVersionString, PassesOverEmptyAnswersAndFailedQueries)
{
    const VersionInfoApi scripted{&scriptedSize, &scriptedInfo, &scriptedQuery};
    scriptedAnswers = {"", nullptr, "", "", nullptr, "4.5.6.7", "never asked"};
    scriptedAt = 0;
    EXPECT_EQ(GetFileVersionString(std::string(NOT_A_LIBRARY), scripted), "4.5.6.7");
    EXPECT_EQ(scriptedAt, 6u);

    scriptedAnswers.assign(26, "");
    scriptedAt = 0;
    EXPECT_EQ(GetFileVersionString(std::string(NOT_A_LIBRARY), scripted), "");
    EXPECT_EQ(scriptedAt, 26u);
}

TEST(GetFileVersionString, FeedsTheVersionCheck)
{
    const struct {
        const char *file;
        const char *majorMinor;
    } cases[] = {
        {"pe32_english.dll", "1.0"},
#ifndef _WIN32 // the ELF fixtures, and blocks of our own tool, come from a Linux build
        {"fixture_version_elf_english.so", "1.0"},
#endif
        {"pe32_dutch.dll", "1.1"},
        {"pe32_comma.dll", "0.0"},
#ifndef _WIN32 // the ELF fixtures, and blocks of our own tool, come from a Linux build
        {"fixture_version_elf_comma.so", "0.0"},
#endif
        {"pe32_italian.dll", "0.0"},
#ifndef _WIN32 // the ELF fixtures, and blocks of our own tool, come from a Linux build
        {"pe64_bytes.dll", "2.0"},
#endif
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(MajorMinorVersion(GetFileVersionString(fixturePath(c.file))), c.majorMinor);
    }
}

} // namespace
