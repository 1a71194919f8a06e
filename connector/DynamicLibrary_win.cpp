#include "DynamicLibrary.h"

#include <cstdint>
#include <windows.h>

namespace DynamicLibrary {

bool mayLoad(const std::string &)
{
    return true; // the system's loader refuses what is no library without harm
}

Handle load(const char *path)
{
    // Keep the system from showing its own error box for a missing or broken library.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path);
    SetErrorMode(oldMode);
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
