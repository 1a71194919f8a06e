#include "ProgramFolder.h"

#include <filesystem>
#include <system_error>

std::optional<std::string> programFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty())
        return std::nullopt;
    return program.parent_path().string();
}

std::optional<DatabaseFile> databaseFile(const std::string &name)
{
    // NOTE: the bytes are passed on as they are: Linux file names are bytes, and SQLite's Unix layer hands
    // them to open() untouched.
    if (std::filesystem::path(name).is_absolute())
        return DatabaseFile{name, name};
    const auto folder = programFolder();
    if (!folder)
        return std::nullopt;
    const std::string path = (std::filesystem::path(*folder) / name).string();
    return DatabaseFile{path, path};
}
