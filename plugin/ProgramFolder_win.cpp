#include "ProgramFolder.h"

#include "AnsiText.h"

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

namespace {

// Anything but a drive ("C:..."), a root or a share (a leading separator) is a name below the program folder.
// NOTE: std::filesystem is kept away from these names: its narrow strings are not the ANSI code page, and a
// folder name with one byte above 127 came back from it one byte longer.
bool isRelative(const std::string &name)
{
    if (!name.empty() && (name[0] == '\\' || name[0] == '/'))
        return false;
    const bool drive = name.size() >= 2 && name[1] == ':'
        && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return !drive;
}

} // namespace

std::optional<DatabaseFile> databaseFile(const std::string &name)
{
    std::string path = name;
    if (isRelative(name)) {
        const auto folder = programFolder();
        if (!folder)
            return std::nullopt;
        path = *folder + "\\" + name;
    }
    // NOTE: SQLite's Windows layer reads every file name as UTF-8: a name with an ANSI byte above 127 would
    // open another file, named with replacement characters.
    std::string buffer;
    const std::string *utf8 = utf8FromAnsi(path, buffer);
    if (utf8 == nullptr)
        return std::nullopt;
    return DatabaseFile{path, *utf8};
}
