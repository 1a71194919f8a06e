// The Windows loader behind the binding: where it looks for a library, and that it shows no box of its own.
#include "DynamicLibrary.h"
#include "WidePath.h"

#include "../TemporaryFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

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

// Puts an environment variable back however the test ends.
class EnvironmentVariable {
public:
    EnvironmentVariable(const wchar_t *name, const std::wstring &value) : name_(name)
    {
        const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
        had_ = length > 0;
        if (had_) {
            previous_.resize(length);
            previous_.resize(GetEnvironmentVariableW(name, previous_.data(), length));
        }
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~EnvironmentVariable() { SetEnvironmentVariableW(name_, had_ ? previous_.c_str() : nullptr); }
    EnvironmentVariable(const EnvironmentVariable &) = delete;
    EnvironmentVariable &operator=(const EnvironmentVariable &) = delete;
    const std::wstring &previous() const { return previous_; }

private:
    const wchar_t *name_;
    bool had_ = false;
    std::wstring previous_;
};

// The answer of the copy of the dependency the process holds: 42 the real one, 666 the decoy, 0 none.
int loadedDependency()
{
    const HMODULE dependency = GetModuleHandleW(L"dudiruviz_dependency.dll");
    if (dependency == nullptr)
        return 0;
    const auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void *>(GetProcAddress(dependency, "DependencyAnswer")));
    return answer != nullptr ? answer() : -1;
}

// A connector imports its database's client library, which its installer put beside it or on PATH. The
// system looks for it there, and never in the current folder, where a decoy of the same name always waits.
TEST(DynamicLibrary, ALibrarysDependencyComesFromItsFolderOrPathNeverFromTheCurrentFolder)
{
    const struct {
        const char *name;
        bool besideTheLibrary;
        bool onPath;
        int loaded; // the answer of the dependency loaded, 0 for none: then the library is not loaded
    } cases[] = {
        {"beside the library", true, false, 42},
        {"only on PATH", false, true, 42},
        {"beside the library and on PATH", true, true, 42},
        {"in the current folder only", false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(loadedDependency(), 0) << "a copy from before is still loaded";
        const TemporaryFolder root;
        ASSERT_FALSE(root.path().empty());
        const std::filesystem::path libraryFolder = root.path() / "Plugins", pathFolder = root.path() / "client",
                                    current = root.path() / "elsewhere";
        for (const auto &folder : {libraryFolder, pathFolder, current})
            std::filesystem::create_directory(folder);
        const std::filesystem::path library = libraryFolder / "roRIVIDI.dll";
        std::filesystem::copy_file(DEPENDENT_LIBRARY, library);
        std::filesystem::copy_file(DEPENDENCY_DECOY, current / "dudiruviz_dependency.dll");
        if (c.besideTheLibrary)
            std::filesystem::copy_file(DEPENDENCY_REAL, libraryFolder / "dudiruviz_dependency.dll");
        if (c.onPath)
            std::filesystem::copy_file(DEPENDENCY_REAL, pathFolder / "dudiruviz_dependency.dll");
        const EnvironmentVariable path(L"PATH", L"");
        SetEnvironmentVariableW(L"PATH", (pathFolder.wstring() + L";" + path.previous()).c_str());
        const CurrentFolder here(current);

        DynamicLibrary::Handle loaded = DynamicLibrary::load(library.string().c_str());
        EXPECT_EQ(loaded != nullptr, c.loaded != 0) << DynamicLibrary::whyNotLoaded();
        EXPECT_EQ(loadedDependency(), c.loaded);
        if (loaded == nullptr) {
            // In the system's words, and naming the library it could not find (not the decoy it would not
            // take).
            EXPECT_NE(DynamicLibrary::whyNotLoaded().find("It needs dudiruviz_dependency.dll, which is in none"),
                      std::string::npos)
                << DynamicLibrary::whyNotLoaded();
        } else {
            EXPECT_EQ(DynamicLibrary::whyNotLoaded(), "");
            DynamicLibrary::unload(loaded);
        }
        EXPECT_EQ(loadedDependency(), 0) << "the dependency went with the library";
    }
}

// The program's folder may be named in any script and be longer than MAX_PATH: paths are UTF-8 here and
// reach the system whole.
TEST(DynamicLibrary, ALibraryInAFolderOfAnyNameOrLengthLoads)
{
    const TemporaryFolder root;
    ASSERT_FALSE(root.path().empty());
    const std::string base = root.path().string();
    const std::string longName(120, 'x');
    const std::vector<std::string> folders[] = {
        {"\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"}, // Тест
        {"\xE6\xB8\xAC\xE8\xA9\xA6"},             // 測試
        {longName, longName, longName},              // over 260 characters
    };
    for (const std::vector<std::string> &names : folders) {
        std::string folder = base;
        for (const std::string &name : names) {
            folder += "\\" + name;
            ASSERT_TRUE(CreateDirectoryW(WidePath::forSystem(folder).c_str(), nullptr)) << GetLastError();
        }
        SCOPED_TRACE(folder);
        const std::string library = folder + "\\roRIVIDI.dll";
        ASSERT_TRUE(CopyFileW(WidePath::fromUtf8(RECORDING_LIBRARY).c_str(), WidePath::forSystem(library).c_str(), FALSE));
        DynamicLibrary::Handle loaded = DynamicLibrary::load(library.c_str());
        ASSERT_NE(loaded, nullptr) << DynamicLibrary::whyNotLoaded();
        EXPECT_NE(DynamicLibrary::resolve(loaded, "ExecSelect"), nullptr);
        DynamicLibrary::unload(loaded);
        // What the temporary folder cannot remove beyond MAX_PATH.
        DeleteFileW(WidePath::forSystem(library).c_str());
        for (std::size_t level = names.size(); level > 0; --level, folder.erase(folder.find_last_of('\\')))
            RemoveDirectoryW(WidePath::forSystem(folder).c_str());
    }
}

} // namespace
