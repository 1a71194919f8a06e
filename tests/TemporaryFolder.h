// A folder of a test's own under the temporary folder, made with mkdtemp (so that runs side by side, or by
// other users, never meet in it) and removed with everything in it.
#pragma once

#include <stdlib.h>
#ifdef _WIN32
#include <io.h>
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
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::string pattern = (std::filesystem::temp_directory_path() / "dudiruviz-test-XXXXXX").string();
            std::error_code failed;
            if (_mktemp_s(pattern.data(), pattern.size() + 1) == 0 && std::filesystem::create_directory(pattern, failed))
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
