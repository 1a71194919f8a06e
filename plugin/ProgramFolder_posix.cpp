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
