// A folder of a test's own under the temporary folder, made with mkdtemp (so that runs side by side, or by
// other users, never meet in it) and removed with everything in it.
#pragma once

#include <stdlib.h>
#ifdef _WIN32
#include <process.h>

#include <chrono>
#include <cstdio>
#endif

#include <filesystem>
#include <string>
#include <system_error>

class TemporaryFolder {
public:
    TemporaryFolder()
    {
#ifdef _WIN32
        // No mkdtemp: a made-up name, taken only by the one who creates the folder.
        // NOTE: not _mktemp_s, which has 26 names a process; under Wine every test program has the same process
        // number, so a folder a run could not remove (a library in it still loaded) took one of them for good.
        static unsigned long counter = 0;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            char name[64];
            std::snprintf(name, sizeof name, "dudiruviz-test-%x-%llx-%lx", static_cast<unsigned>(_getpid()),
                          static_cast<unsigned long long>(now), ++counter);
            const std::filesystem::path pattern = std::filesystem::temp_directory_path() / name;
            std::error_code failed;
            if (std::filesystem::create_directory(pattern, failed))
                path_ = pattern;
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "dudiruviz-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
#endif
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    // Empty where no folder could be made.
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};
