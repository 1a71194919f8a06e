#include "DynamicLibrary.h"

#include <cstdint>
#include <windows.h>

namespace DynamicLibrary {

bool mayLoad(const std::string &)
{
    return true; // the system's loader refuses what is no library without harm
}

namespace {

bool hasFolder(const char *path)
{
    for (const char *c = path; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/' || *c == ':')
            return true;
    return false;
}

// NOTE: the classic search order tries the current folder right after the program's own, so a library
// (or one it needs) planted wherever the user happens to stand would be loaded. A bare name is looked for
// only in the program's folder and the system's; a named file is taken by its full path, and what it needs
// comes from its own folder and the system's.
HMODULE loadOutsideTheCurrentFolder(const char *path)
{
    if (!hasFolder(path))
        return LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full)
        return nullptr;
    return LoadLibraryExA(full, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

} // namespace

Handle load(const char *path)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    // Keep the system from showing its own error box for a missing or broken library: the binding reports
    // the failure in its own words. Per thread, so that other threads keep the mode they chose.
    DWORD oldMode = 0;
    const bool modeSet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX, &oldMode) != FALSE;
    HMODULE module = loadOutsideTheCurrentFolder(path);
    if (modeSet)
        SetThreadErrorMode(oldMode, nullptr);
    // NOTE: 16-bit era loaders returned error codes below 32 in place of a handle; such a value is no library.
    if (reinterpret_cast<std::uintptr_t>(module) < 32)
        return nullptr;
    return module;
}

void *resolve(Handle library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unload(Handle library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

// The system's own loader deals with a library whose start-up fails; the binding keeps no places here.
Place placeOf(Handle library)
{
    return reinterpret_cast<Place>(library);
}

std::vector<Place> placesOfAll()
{
    return {};
}

} // namespace DynamicLibrary
