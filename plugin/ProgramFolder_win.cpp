#include "ProgramFolder.h"

#include <windows.h>

#include <string>

std::optional<std::string> programFolder()
{
    // The executable's module, not this library's: the console keeps its settings beside the .exe.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::nullopt;
        // NOTE: a path that does not fit is cut and the result is the full buffer, not an error.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return std::nullopt;
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos)
        return std::nullopt;
    return path.substr(0, separator);
}
