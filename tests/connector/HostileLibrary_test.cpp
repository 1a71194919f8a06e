// Files that are no usable library, handed to the loader: each must end as "not loaded", quickly, with
// no crash and without reading more than the headers.
#include "../TemporaryFolder.h"
#include "qvSQLLoader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readPrefix(const char *path, std::size_t length)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct HostileFile {
    const char *name;
    std::function<void(const fs::path &)> make;
};

class HostileLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.empty()); }
    void TearDown() override
    {
        // A case may leave the folder unreadable; the folder goes with everything in it all the same.
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, ignored);
        UnloadDllSQL();
    }
    // A folder of this run's own: runs side by side or left over from a killed one do not meet in it.
    const TemporaryFolder temporary;
    const fs::path &folder = temporary.path();
};

TEST_F(HostileLibrary, IsNotLoaded)
{
    const std::string library = readPrefix(RECORDING_LIBRARY, 1 << 20);
    ASSERT_GT(library.size(), 40000u);
    std::mt19937 random(42);
    std::string noise(4096, '\0');
    for (char &c : noise)
        c = static_cast<char>(random());

    const HostileFile cases[] = {
        {"empty", [](const fs::path &p) { writeFile(p, ""); }},
        {"random bytes", [&](const fs::path &p) { writeFile(p, noise); }},
        {"ELF magic then noise", [&](const fs::path &p) { writeFile(p, library.substr(0, 16) + noise); }},
        {"ELF header only", [&](const fs::path &p) { writeFile(p, library.substr(0, 64)); }},
        // Cut inside its loadable segments: the dynamic linker would map past the end and die of SIGBUS.
        {"truncated at 2000 bytes", [&](const fs::path &p) { writeFile(p, library.substr(0, 2000)); }},
        {"truncated at 20000 bytes", [&](const fs::path &p) { writeFile(p, library.substr(0, 20000)); }},
        {"truncated at 40000 bytes", [&](const fs::path &p) { writeFile(p, library.substr(0, 40000)); }},
        {"program headers pointing past the end",
         [&](const fs::path &p) {
             std::string bytes = library.substr(0, 64);
             bytes[0x20] = bytes[0x21] = bytes[0x22] = bytes[0x23] = '\x7f'; // e_phoff, 64-bit
             writeFile(p, bytes);
         }},
        {"a folder", [](const fs::path &p) { fs::create_directory(p); }},
        {"a FIFO, with no writer", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a dangling link", [](const fs::path &p) { fs::create_symlink(p.parent_path() / "nowhere.so", p); }},
        {"unreadable noise",
         [&](const fs::path &p) {
             writeFile(p, noise);
             fs::permissions(p, fs::perms::none);
         }},
        {"4 GB of nothing, sparse",
         [](const fs::path &p) {
             writeFile(p, "");
             fs::resize_file(p, std::uintmax_t{4} << 30);
         }},
    };
    int index = 0;
    for (const HostileFile &hostile : cases) {
        SCOPED_TRACE(hostile.name);
        const fs::path path = folder / ("case" + std::to_string(index++)) / "roRIVIDI.dll";
        fs::create_directories(path.parent_path());
        hostile.make(path);
        EXPECT_FALSE(LoadDllSQL(path.string()));
        EXPECT_FALSE(DllSQLLoaded());
        std::string message;
        EXPECT_EQ(DllSQLExecSQL(1, "select 1", message), -1);
        EXPECT_EQ(message, "DLLSQL not loaded");
    }
}

// The check in front of the linker must not turn away a good library, wherever it lies.
TEST_F(HostileLibrary, AGoodLibraryStillLoadsThroughALink)
{
    const fs::path link = folder / "roRIVIDI.dll";
    fs::create_symlink(RECORDING_LIBRARY, link);
    EXPECT_TRUE(LoadDllSQL(link.string()));
}

} // namespace
