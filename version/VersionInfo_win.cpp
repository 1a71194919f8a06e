#include "VersionInfo.h"

#include "VersionResource.h"
#include "WidePath.h"

#include <windows.h>

#include <string>

namespace {

// A file read at offsets, for our own look at its version block before the system reads it.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const wchar_t *path)
    {
        if (*path == L'\0')
            return;
        file_ = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER size;
        if (file_ == INVALID_HANDLE_VALUE || ::GetFileType(file_) != FILE_TYPE_DISK
            || !::GetFileSizeEx(file_, &size)) {
            close();
            return;
        }
        size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
    ~FileSource() override { close(); }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    bool isOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, void *out, std::size_t length) const override
    {
        if (!isOpen() || offset > size_ || length > size_ - offset)
            return false;
        auto *bytes = static_cast<char *>(out);
        while (length > 0) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            const DWORD piece = length > 0x10000000 ? 0x10000000 : static_cast<DWORD>(length);
            DWORD got = 0;
            if (!::ReadFile(file_, bytes, piece, &got, &at) || got == 0)
                return false; // an error, or the file shrank under us
            bytes += got;
            offset += got;
            length -= got;
        }
        return true;
    }

private:
    void close()
    {
        if (file_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t size_ = 0;
};

// NOTE: the system's reader trusts the block's own length: a VS_VERSIONINFO that claims more than its
// resource holds sends it reading past its buffer, and the process dies before any window. So the system
// is asked only about a file whose block our reader found whole inside its resource; any other file counts
// as one without version information.
bool holdsASoundBlock(const wchar_t *path)
{
    const FileSource file(path);
    return file.isOpen() && VersionResource::FindVersionBlock(file).has_value();
}

} // namespace

namespace VersionInfo {

std::uint32_t GetFileVersionInfoSizeA(const char *path, std::uint32_t *handle)
{
    if (handle != nullptr)
        *handle = 0;
    // Without allocating for a short path: a file without version information costs none.
    wchar_t buffer[WidePath::ClassicPathLimit];
    std::wstring longForm;
    const wchar_t *wide = WidePath::forSystem(path != nullptr ? path : "", buffer, longForm);
    if (!holdsASoundBlock(wide))
        return 0;
    DWORD unused = 0;
    return ::GetFileVersionInfoSizeW(wide, &unused);
}

bool GetFileVersionInfoA(const char *path, std::uint32_t handle, std::uint32_t length, void *data)
{
    wchar_t buffer[WidePath::ClassicPathLimit];
    std::wstring longForm;
    const wchar_t *wide = WidePath::forSystem(path != nullptr ? path : "", buffer, longForm);
    if (!holdsASoundBlock(wide))
        return false;
    return ::GetFileVersionInfoW(wide, handle, length, data) != FALSE;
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
