// Finding and loading a driver module with the Windows loader. The Windows builds make no driver modules
// yet: a connect that needs one says which file it looked for and where.
#include "DriverModule.h"

#include <windows.h>

#include <optional>

namespace {

// Any object of this library: its address names the module we were loaded from.
const char anchor = 0;

std::string windowsMessage(DWORD error)
{
    char *text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "Windows error " + std::to_string(error) : message;
}

// The folder this library was loaded from, with its trailing separator. Modules are looked for there and
// nowhere else: not on the loader's search path, not in the current folder, not in the program folder.
std::optional<std::string> libraryFolder(std::string &message)
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            &anchor, &self)) {
        message = "cannot tell which folder the connector library was loaded from";
        return std::nullopt;
    }
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            break;
        // NOTE: a path that does not fit is cut and the result is the full buffer, not an error.
        if (length < path.size()) {
            path.resize(length);
            const std::size_t separator = path.find_last_of("\\/");
            if (separator != std::string::npos)
                return path.substr(0, separator + 1);
            break;
        }
        if (path.size() >= 32768)
            break;
        path.resize(path.size() * 2);
    }
    message = "cannot tell which folder the connector library was loaded from";
    return std::nullopt;
}

} // namespace

OpenSessionFunction *loadFactory(const DriverModuleFiles &module, std::string &message)
{
    const auto folder = libraryFolder(message);
    if (!folder)
        return nullptr;
    const std::string path = *folder + module.file;
    const std::string cannotLoad = std::string("cannot load the driver module ") + module.file + " (" + path + "): ";
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        message = cannotLoad + "there is no such file; this build of the connector library comes without it";
        return nullptr;
    }
    // No system error box for a broken module: the reason goes into the message instead.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    // The module's own dependencies are looked for beside it first.
    HMODULE handle = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD error = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (handle == nullptr) {
        message = cannotLoad + windowsMessage(error);
        return nullptr;
    }
    FARPROC factory = GetProcAddress(handle, module.factory);
    if (factory == nullptr) {
        FreeLibrary(handle);
        message = std::string("the driver module ") + module.file + " (" + path + ") does not belong to this "
            + "connector library: it has no " + module.factory;
        return nullptr;
    }
    return reinterpret_cast<OpenSessionFunction *>(reinterpret_cast<void (*)()>(factory));
}
