// The settings files on Windows. A path is UTF-8 (WidePath.h) and goes to the W functions, so that a
// program folder named outside the ANSI code page, or longer than MAX_PATH, works; the texts in the files
// are bytes, read and written as they are.
#include "SettingsFilePlatform.h"

#include "WidePath.h"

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

std::wstring systemPath(const std::string &path)
{
    return WidePath::forSystem(path);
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
    return ::CreateFileW(systemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
    const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    Handle file(::CreateFileW(systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw SettingsFileError(createError(path, systemReason(::GetLastError())));
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                               FILE_NAME_NORMALIZED);
    if (length >= final.size()) {
        final.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED);
    }
    if (length == 0 || length >= final.size())
        throw SettingsFileError(createError(path, systemReason(::GetLastError())));
    final.resize(length);
    // NOTE: the system answers with the \\?\ prefix of long paths, which the W functions take as they are.
    return WidePath::toUtf8(final);
}

// Replaces the file's bytes where they are: only where no new file can be made beside it.
void writeInPlace(const std::string &path, const std::string &target, std::string_view text)
{
    Handle file(::CreateFileW(systemPath(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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

// A new file beside `target`, for the text to go to first; on failure an invalid handle and `error`.
// NOTE: GetTempFileNameW takes no folder longer than MAX_PATH less 14, so the name is made here.
HANDLE createTemporaryBeside(const std::wstring &target, std::wstring &temporary, DWORD &error)
{
    const std::size_t separator = target.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos ? std::wstring(L".\\") : target.substr(0, separator + 1);
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[40];
        swprintf(name, sizeof name / sizeof name[0], L"dud%04lX%04lX.tmp", ::GetCurrentProcessId() & 0xFFFF,
                 static_cast<unsigned long>(::InterlockedIncrement(&counter) + ::GetTickCount()) & 0xFFFF);
        temporary = folder + name;
        const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    temporary.clear();
    return INVALID_HANDLE_VALUE;
}

// Errors by which a file system says it cannot replace a file (some network file systems): the file is then
// replaced the plain way, by renaming the new one over it.
bool cannotReplaceThere(DWORD error)
{
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED
        || error == ERROR_INVALID_PARAMETER;
}

// NOTE: ReplaceFileW keeps the replaced file's security and attributes on Windows; Wine's replaces like a
// rename, and so does the fall-back where the file system cannot replace. Either way the new file would get
// the folder's defaults: a sqlconnection.txt its user had locked down (it holds a password) would be open to
// everyone after the next save. So the new file takes over the old one's access list, owner and group (as
// far as the user may give them) and attributes as soon as it is made, before a byte of the text is in it.
void takeOverSecurityAndAttributes(const std::wstring &old, const std::wstring &made, DWORD attributes)
{
    const SECURITY_INFORMATION parts[] = {DACL_SECURITY_INFORMATION, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION};
    for (const SECURITY_INFORMATION part : parts) {
        DWORD size = 0;
        ::GetFileSecurityW(old.c_str(), part, nullptr, 0, &size);
        if (size == 0)
            continue;
        std::unique_ptr<char[]> descriptor(new char[size]);
        if (::GetFileSecurityW(old.c_str(), part, descriptor.get(), size, &size))
            ::SetFileSecurityW(made.c_str(), part, descriptor.get());
    }
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
        | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (attributes & kept)
        ::SetFileAttributesW(made.c_str(), attributes & kept);
}

DWORD replaceBySystem(const wchar_t *replaced, const wchar_t *replacement)
{
    if (::ReplaceFileW(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return 0;
    const DWORD error = ::GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

} // namespace

namespace SettingsFiles {

unsigned long (*ReplaceFileCall)(const wchar_t *replaced, const wchar_t *replacement) = &replaceBySystem;

std::string shownPath(const std::string &path)
{
    return WidePath::forMessage(path);
}

} // namespace SettingsFiles

bool SettingsFileExists(const std::string &path)
{
    if (::GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A link to a file not made yet counts as missing, as on the other systems.
        Handle file(::CreateFileW(systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
    const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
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
    const std::wstring systemTarget = systemPath(target);
    const DWORD attributes = ::GetFileAttributesW(systemTarget.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw SettingsFileError(createError(path, systemReason(ERROR_DIRECTORY)));
    if (existed) {
        // Only a file on a disk is replaced: not a device or a pipe that stands under its name.
        Handle probe(openForReading(target));
        if (probe.valid() && ::GetFileType(probe.get()) != FILE_TYPE_DISK)
            throw SettingsFileError(
                createError(path, "Not a regular file: \"" + WidePath::forMessage(target) + "\" is a device"));
    }
    // A text the file already holds needs no write, so saving it succeeds on a full disk.
    if (existed && holdsBytes(target, text))
        return;
    // A read-only file keeps its text, although replacing it would succeed.
    if (existed && (attributes & FILE_ATTRIBUTE_READONLY))
        failBeforeWriting(path, ERROR_ACCESS_DENIED);

    std::wstring temporary;
    DWORD error = 0;
    Handle file(createTemporaryBeside(systemTarget, temporary, error));
    if (!file.valid()) {
        // Only a folder the user may not write to leaves the file itself to take the text; a full disk
        // says nothing of that.
        if (existed && error == ERROR_ACCESS_DENIED)
            return writeInPlace(path, target, text);
        failBeforeWriting(path, error);
    }
    const auto fail = [&](DWORD failure) -> void {
        ::DeleteFileW(temporary.c_str());
        throw SettingsFileError(createError(path, systemReason(failure)));
    };
    if (existed)
        takeOverSecurityAndAttributes(systemTarget, temporary, attributes);
    writeToDisk(file, text, fail);
    // The old file's own security, attributes (hidden, for one), owner and identity stay: the system moves
    // the new text into the old file's place rather than the other way round. A file made new gets the
    // folder's inherited permissions, as any new file does.
    if (existed) {
        const DWORD failure = ReplaceFileCall(systemTarget.c_str(), temporary.c_str());
        if (failure == 0)
            return;
        if (!cannotReplaceThere(failure))
            fail(failure);
    }
    if (!::MoveFileExW(temporary.c_str(), systemTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(::GetLastError());
}
