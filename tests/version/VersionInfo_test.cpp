/*
 * Exercises the path-based version calls on files on disk: the size query, the read into a
 * caller's buffer, and the lookup of a value in that buffer. One test feeds in paths that carry no
 * version information and expects size zero and refusals; the other runs the three calls in order
 * on fixtures with known texts. The size from the first call decides the length of the buffer for
 * the second, and the third looks only into that buffer.
 */
#include "VersionInfo.h"

#include "../TemporaryFolder.h"
#include "VersionFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

TEST(VersionInfo, FilesWithoutVersionInformationHaveSizeZero)
{
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string fifo = (folder.path() / "fifo").string();
    // A plain open for reading blocks on a FIFO that has no writer, so a reader that opened this
    // path that way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::string paths[] = {
        fixturePath("no_such_file.dll"),
        std::string(VERSION_FIXTURE_DIR),          // a folder
        fixturePath("empty.bin"),
        fixturePath("text.txt"),                   // starts like a PE file, and is none
        fixturePath("fixture_version_elf_none.so"),
        fixturePath("pe32_none.dll"),
        fifo,                                      // opening it must not wait for a writer
        "",
    };
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        // Starts away from zero, so the check below proves that the call writes the handle even
        // when it finds nothing.
        std::uint32_t handle = 123;
        EXPECT_EQ(VersionInfo::GetFileVersionInfoSizeA(path.c_str(), &handle), 0u);
        EXPECT_EQ(handle, 0u);
        // With 0xEE in every byte, the failed read itself has to leave something the query
        // refuses.
        Bytes buffer(4096, 0xEE);
        EXPECT_FALSE(VersionInfo::GetFileVersionInfoA(path.c_str(), 0, 4096, buffer.data()));
        void *value = nullptr;
        std::uint32_t length = 0;
        EXPECT_FALSE(VersionInfo::VerQueryValueA(buffer.data(), "", &value, &length));
    }
    EXPECT_EQ(VersionInfo::GetFileVersionInfoSizeA(nullptr, nullptr), 0u);
}

TEST(VersionInfo, ReadsAndQueriesRealFiles)
{
    // Paths vary in leading backslash and letter case, and the expected texts are UTF-8.
    const struct {
        const char *file;
        const char *path;
        const char *expected;
    } cases[] = {
        {"pe32_english.dll", "StringFileInfo\\040904B0\\FileVersion", "1.0.3.7"},
        {"pe32_english.dll", "\\StringFileInfo\\040904b0\\productname", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"pe64_english.dll", "StringFileInfo\\040904B0\\CompanyName", "duDiruVIZ fixtures"},
        {"pe32_dutch.dll", "StringFileInfo\\041304E4\\FileVersion", "1.1.0.0"},
        {"pe64_bytes.dll", "StringFileInfo\\040904B0\\ProductName", "byte counts"},
        {"fixture_version_elf_english.so", "StringFileInfo\\040904B0\\ProductName", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"fixture_version_elf_bytes.so", "StringFileInfo\\040904B0\\ProductName", "byte counts"},
        {"elf32_version.so", "StringFileInfo\\040704B0\\FileVersion", "3.2.1.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.path);
        const std::string path = fixturePath(c.file);
        std::uint32_t handle = 0;
        const std::uint32_t size = VersionInfo::GetFileVersionInfoSizeA(path.c_str(), &handle);
        ASSERT_NE(size, 0u);
        Bytes buffer(size, 0);
        ASSERT_TRUE(VersionInfo::GetFileVersionInfoA(path.c_str(), handle, size, buffer.data()));
        void *value = nullptr;
        std::uint32_t length = 0;
        ASSERT_TRUE(VersionInfo::VerQueryValueA(buffer.data(), c.path, &value, &length));
        EXPECT_STREQ(static_cast<const char *>(value), c.expected);
        EXPECT_EQ(length, std::string(c.expected).size() + 1);
        // The answer lies inside the caller's buffer.
        EXPECT_GE(static_cast<std::uint8_t *>(value), buffer.data());
        EXPECT_LT(static_cast<std::uint8_t *>(value), buffer.data() + size);

        // A buffer smaller than asked for is refused and answers nothing.
        Bytes small(size - 1, 0);
        EXPECT_FALSE(VersionInfo::GetFileVersionInfoA(path.c_str(), handle, size - 1, small.data()));
        EXPECT_FALSE(VersionInfo::VerQueryValueA(small.data(), c.path, &value, &length));
    }
}

} // namespace
