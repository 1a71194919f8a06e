#include "VersionInfo.h"

#include <windows.h>

namespace VersionInfo {

std::uint32_t GetFileVersionInfoSizeA(const char *path, std::uint32_t *handle)
{
    DWORD unused = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path, &unused);
    if (handle != nullptr)
        *handle = 0;
    return size;
}

bool GetFileVersionInfoA(const char *path, std::uint32_t handle, std::uint32_t length, void *data)
{
    return ::GetFileVersionInfoA(path, handle, length, data) != FALSE;
}

bool VerQueryValueA(const void *block, const char *subBlock, void **buffer, std::uint32_t *length)
{
    UINT size = 0;
    const BOOL found = ::VerQueryValueA(block, subBlock, buffer, &size);
    if (length != nullptr)
        *length = size;
    return found != FALSE;
}

} // namespace VersionInfo
