/*
 * Loads a file's version block once, then probes it with one query per language and code page pair
 * until a text turns up. The existence check and the size call come first, so a file without a
 * block never reaches the allocation. The platform calls arrive as a table of function pointers,
 * which the one-argument overload fills in.
 */
#include "FileVersion.h"

#include "VersionInfo.h"

#include <memory>
#ifdef _WIN32
#include "WidePath.h"

#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// A plain stat: no path object, so a file without version information costs no allocation at all.
bool fileExists(const std::string &path)
{
#ifdef _WIN32
    wchar_t buffer[WidePath::ClassicPathLimit];
    std::wstring longForm;
    const DWORD attributes = ::GetFileAttributesW(WidePath::forSystem(path, buffer, longForm));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
#endif
}

} // namespace

const VersionInfoApi &PlatformVersionInfoApi()
{
    // Static, so the returned reference stays valid after the call.
    static constexpr VersionInfoApi api{&VersionInfo::GetFileVersionInfoSizeA, &VersionInfo::GetFileVersionInfoA,
                                        &VersionInfo::VerQueryValueA};
    return api;
}

std::string GetFileVersionString(const std::string &path)
{
    return GetFileVersionString(path, PlatformVersionInfoApi());
}

std::string GetFileVersionString(const std::string &path, const VersionInfoApi &api)
{
    std::string result;
    if (!fileExists(path))
        return result;
    std::uint32_t handle = 0;
    const std::uint32_t size = api.getSize(path.c_str(), &handle);
    if (size == 0)
        return result;
    // The trailing () zeroes the buffer; without it, a failed getInfo would leave the queries
    // reading indeterminate bytes.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]());
    api.getInfo(path.c_str(), handle, size, buffer.get()); // on failure the queries find nothing
    for (const char *language : VersionLanguages) {
        for (const char *codePage : VersionCodePages) {
            // The first queries ask for 000004B0, 000004E4, then 040904B0.
            const std::string query = std::string("StringFileInfo\\") + language + codePage + "\\FileVersion";
            void *value = nullptr;
            std::uint32_t length = 0;
            if (api.queryValue(buffer.get(), query.c_str(), &value, &length) && value != nullptr)
                result = static_cast<const char *>(value);
            // A text found but empty does not end the search.
            if (!result.empty())
                return result;
        }
    }
    return result;
}
