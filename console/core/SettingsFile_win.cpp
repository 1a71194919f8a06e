// The settings files on Windows: the A functions throughout, so that paths stay the bytes the program holds.
#include "SettingsFilePlatform.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace SettingsFiles;

namespace {

// The system's reason for an error, as it words it, without the line break it ends with.
std::string systemReason(DWORD error)
{
    char *text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? std::string(text, length) : "Error " + std::to_string(error);
    if (text != nullptr)
        ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

bool refusedToTheUser(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_SHARING_VIOLATION;
}

[[noreturn]] void failBeforeWriting(const std::string &path, DWORD error)
{
    if (refusedToTheUser(error))
        throw WriteRefused(createError(path, systemReason(error)));
    throw SettingsFileError(createError(path, systemReason(error)));
}

// Closes a handle on every way out.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (valid())
            ::CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    // Closes now and reports whether that went well.
    bool close()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

HANDLE openForReading(const std::string &path)
{
    // Others may go on reading and writing it; a file being replaced may also be renamed meanwhile.
    return ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes all of `text` at the file's position; on failure `fail` gets the error and does not return.
template <typename Fail>
void writeAll(Handle &file, std::string_view text, Fail fail)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1u << 24));
        DWORD put = 0;
        if (!::WriteFile(file.get(), text.data() + written, piece, &put, nullptr))
            fail(::GetLastError());
        written += put;
    }
}

// Writes all of `text` at the file's position, then waits until it is on the disk and closes it; on failure
// `fail` gets the error and does not return.
template <typename Fail>
void writeToDisk(Handle &file, std::string_view text, Fail fail)
{
    writeAll(file, text, fail);
    if (!::FlushFileBuffers(file.get()))
        fail(::GetLastError());
    if (!file.close())
        fail(::GetLastError());
}

// Whether the file holds exactly `text`; false when it cannot be read.
bool holdsBytes(const std::string &target, std::string_view text)
{
    Handle file(openForReading(target));
    if (!file.valid())
        return false;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) != text.size())
        return false;
    std::unique_ptr<char[]> buffer(new char[65536]);
    std::size_t compared = 0;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.get(), 65536, &got, nullptr))
            return false;
        if (got == 0)
            return compared == text.size();
        if (got > text.size() - compared || std::memcmp(buffer.get(), text.data() + compared, got) != 0)
            return false;
        compared += got;
    }
}

// The file a write to `path` reaches: a link (a symbolic link of the file system) is followed to the file it
// names, so that the file is replaced and the link stays.
std::string fileWrittenThrough(const std::string &path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    Handle file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw SettingsFileError(createError(path, systemReason(::GetLastError())));
    char final[MAX_PATH * 4];
    const DWORD length = ::GetFinalPathNameByHandleA(file.get(), final, sizeof final, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof final)
        throw SettingsFileError(createError(path, systemReason(::GetLastError())));
    std::string target(final, length);
    // NOTE: the system answers with the \\?\ prefix of long paths, which the A functions take as they are.
    return target;
}

// Replaces the file's bytes where they are: only where no new file can be made beside it.
void writeInPlace(const std::string &path, const std::string &target, std::string_view text)
{
    Handle file(::CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        failBeforeWriting(path, ::GetLastError());
    const auto fail = [&](DWORD error) -> void { throw SettingsFileError(createError(path, systemReason(error))); };
    // The room is taken first, so that a full disk fails before a byte of the old text changes.
    LARGE_INTEGER size;
    size.QuadPart = static_cast<LONGLONG>(text.size());
    LARGE_INTEGER old;
    if (!::GetFileSizeEx(file.get(), &old))
        fail(::GetLastError());
    if (old.QuadPart < size.QuadPart
        && (!::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.get())))
        fail(::GetLastError());
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN))
        fail(::GetLastError());
    writeAll(file, text, fail);
    if (!::SetEndOfFile(file.get()))
        fail(::GetLastError());
    writeToDisk(file, std::string_view(), fail);
}

} // namespace

bool SettingsFileExists(const std::string &path)
{
    if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A link to a file not made yet counts as missing, as on the other systems.
        Handle file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (file.valid())
            return true;
        const DWORD error = ::GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    // Only "nothing there" is missing: anything else is for the read at start-up to report.
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME;
}

std::string ReadSettingsFile(const std::string &path, const SettingsFileLimits &limits)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw SettingsFileError(openError(path, systemReason(ERROR_DIRECTORY)));
    Handle file(openForReading(path));
    if (!file.valid())
        throw SettingsFileError(openError(path, systemReason(::GetLastError())));
    // A pipe or a device under the name of the file is not read: it might never end.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        throw SettingsFileError(openError(path, "Not a regular file"));
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size))
        throw SettingsFileError(openError(path, systemReason(::GetLastError())));
    if (static_cast<std::uint64_t>(size.QuadPart) > limits.bytes)
        throw SettingsFileError(openError(path, tooLarge(limits)));

    std::string text;
    text.reserve(static_cast<std::size_t>(size.QuadPart));
    HeldText held(&text, limits);
    std::unique_ptr<char[]> buffer(new char[65536]);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.get(), 65536, &got, nullptr))
            throw SettingsFileError(openError(path, systemReason(::GetLastError())));
        if (got == 0)
            break;
        held.add(std::string_view(buffer.get(), got));
        if (const std::string reason = held.beyondLimits(); !reason.empty())
            throw SettingsFileError(openError(path, reason));
    }
    return text;
}

void SettingsFiles::replaceFile(const std::string &path, std::string_view text)
{
    const std::string target = fileWrittenThrough(path);
    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw SettingsFileError(createError(path, systemReason(ERROR_DIRECTORY)));
    if (existed) {
        // Only a file on a disk is replaced: not a device or a pipe that stands under its name.
        Handle probe(openForReading(target));
        if (probe.valid() && ::GetFileType(probe.get()) != FILE_TYPE_DISK)
            throw SettingsFileError(createError(path, "Not a regular file: \"" + target + "\" is a device"));
    }
    // A text the file already holds needs no write, so saving it succeeds on a full disk.
    if (existed && holdsBytes(target, text))
        return;
    // A read-only file keeps its text, although replacing it would succeed.
    if (existed && (attributes & FILE_ATTRIBUTE_READONLY))
        failBeforeWriting(path, ERROR_ACCESS_DENIED);

    const std::size_t slash = target.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    char temporaryName[MAX_PATH];
    if (::GetTempFileNameA(folder.c_str(), "dud", 0, temporaryName) == 0) {
        const DWORD error = ::GetLastError();
        // Only a folder the user may not write to leaves the file itself to take the text; a full disk
        // says nothing of that.
        if (existed && error == ERROR_ACCESS_DENIED)
            return writeInPlace(path, target, text);
        failBeforeWriting(path, error);
    }
    const std::string temporary = temporaryName;
    const auto fail = [&](DWORD error) -> void {
        ::DeleteFileA(temporary.c_str());
        throw SettingsFileError(createError(path, systemReason(error)));
    };
    Handle file(::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!file.valid())
        fail(::GetLastError());
    writeToDisk(file, text, fail);
    if (!::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(::GetLastError());
}
