// The Windows loader behind the binding: where it looks for a library, and that it shows no box of its own.
#include "DynamicLibrary.h"

#include "../TemporaryFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace {

// Puts the current folder back however the test ends.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path &folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }
    CurrentFolder(const CurrentFolder &) = delete;
    CurrentFolder &operator=(const CurrentFolder &) = delete;

private:
    std::filesystem::path previous_;
};

TEST(DynamicLibrary, ABareNameIsNeverTakenFromTheCurrentFolder)
{
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // A name no other folder on the search path has.
    const std::string name = "dudiruviz_planted_connector.dll";
    std::filesystem::copy_file(RECORDING_LIBRARY, folder.path() / name);
    {
        const CurrentFolder here(folder.path());
        EXPECT_EQ(DynamicLibrary::load(name.c_str()), nullptr);
        // Named with its folder, even relative to the current one, it is the user's choice and loads.
        DynamicLibrary::Handle library = DynamicLibrary::load((".\\" + name).c_str());
        ASSERT_NE(library, nullptr);
        EXPECT_NE(DynamicLibrary::resolve(library, "ExecSelect"), nullptr);
        DynamicLibrary::unload(library);
    }
    DynamicLibrary::Handle library = DynamicLibrary::load((folder.path() / name).string().c_str());
    ASSERT_NE(library, nullptr);
    DynamicLibrary::unload(library);
}

TEST(DynamicLibrary, FailuresShowNoBoxAndLeaveTheErrorModeAsItWas)
{
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string notALibrary = (folder.path() / "roRIVIDI.dll").string();
    {
        HANDLE file = CreateFileA(notALibrary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, "MZ but nothing more", 19, &written, nullptr);
        CloseHandle(file);
    }
    ASSERT_TRUE(SetThreadErrorMode(0, nullptr));
    const std::string missing = (folder.path() / "missing.dll").string();
    for (const std::string &path : {notALibrary, missing, std::string("dudiruviz_nowhere.dll"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(DynamicLibrary::load(path.c_str()), nullptr);
        EXPECT_EQ(GetThreadErrorMode(), 0u);
    }
}

} // namespace
