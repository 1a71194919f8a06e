// Paths on Windows. The program holds a path as UTF-8 bytes, whatever the ANSI code page: the program's
// folder may be named in any script (`Тест` on a Western system). Only at the system's door does it become
// UTF-16, for the W functions. The texts inside the files and at the library's boundary stay 8-bit, as ever.
// Header-only, for the binding, the version lookup and the settings files alike.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <string_view>

namespace WidePath {

// The UTF-16 form of a UTF-8 text; empty when it is empty or not UTF-8.
inline std::wstring fromUtf8(std::string_view text)
{
    if (text.empty() || text.size() > 0x7FFFFFFF)
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

// The UTF-8 form of a UTF-16 text (an unpaired surrogate becomes U+FFFD).
inline std::string toUtf8(std::wstring_view text)
{
    if (text.empty() || text.size() > 0x7FFFFFFF)
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// The folder of the running program, without its trailing separator, as the system names it; empty when
// the system does not say. Its path may be longer than MAX_PATH.
inline std::wstring programFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// Beyond this length a path needs the \\?\ form: MAX_PATH less room for a file name of 8.3 (the limit
// CreateDirectoryW keeps to).
inline constexpr std::size_t ClassicPathLimit = MAX_PATH - 12;

// A path as the W functions take it: UTF-16 and full (its dots resolved, its separators backslashes), with
// the \\?\ prefix where it is longer than the classic limit, under which the system takes it whole whatever
// its length. Empty when `path` is empty or not UTF-8.
inline std::wstring forSystem(std::string_view path)
{
    const std::wstring wide = fromUtf8(path);
    if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    std::wstring full(wide.size() + MAX_PATH, L'\0');
    DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length + 1);
        length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size())
        return wide;
    full.resize(length);
    if (full.size() < ClassicPathLimit)
        return full;
    // NOTE: the prefix turns off every change the system makes to a path, which the full path has had
    // already. A share (\\server\share) takes \\?\UNC\.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The same without allocating where the path is short, for the version lookup, which allocates nothing for a
// file without version information: a short path is converted into `buffer` as it is, a long one into
// `longForm` as forSystem() makes it. Points to the one used; empty when `path` is not UTF-8.
inline const wchar_t *forSystem(std::string_view path, wchar_t (&buffer)[ClassicPathLimit], std::wstring &longForm)
{
    buffer[0] = L'\0';
    if (path.size() < ClassicPathLimit) {
        const int length = path.empty() ? 0
                                        : ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                                                static_cast<int>(path.size()), buffer,
                                                                static_cast<int>(ClassicPathLimit) - 1);
        if (length > 0 && static_cast<std::size_t>(length) < ClassicPathLimit) {
            buffer[length] = L'\0';
            return buffer;
        }
        if (length == 0)
            return buffer;
    }
    longForm = forSystem(path);
    return longForm.c_str();
}

// A path as a message shows it: in the ANSI code page, since messages are 8-bit texts shown with the A
// functions; a character outside it shows as the system replaces it ('?' at worst).
inline std::string forMessage(std::string_view path)
{
    const std::wstring wide = fromUtf8(path);
    if (wide.empty())
        return std::string(path);
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string(path);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

} // namespace WidePath

#endif
