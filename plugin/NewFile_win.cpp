/*
 * Creates a hidden-style temporary file under a name nobody holds, writes and flushes it, and then
 * moves it to its real name. createTemporary hands its path to publish, which either renames the
 * file or deletes it. Both turn the system's last error into text through windowsMessage.
 */
#include "NewFile.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace NewFile {

namespace {

std::string windowsMessage(DWORD code)
{
    char *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are passed for them.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "Windows error " + std::to_string(code) : message;
}

} // namespace

std::optional<std::string> createTemporary(const std::string &folder, const std::string &name,
                                           const std::string &bytes, std::string &error)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string temporary;
    // CREATE_NEW never opens a file that is there: a name taken by another process is simply skipped.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[32];
        // At most 20 characters and the terminating zero: two hexadecimal numbers of up to 8
        // digits, an attempt of up to 2, three dots. `attempt` makes each round's name differ even
        // within one clock tick.
        std::snprintf(suffix, sizeof suffix, ".%lx.%lx.%u", GetCurrentProcessId(), GetTickCount(), attempt);
        temporary = folder + "\\." + name + suffix;
        file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name is worth another try; other errors end the loop at once.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot create a file in " + folder + ": " + windowsMessage(GetLastError());
        return std::nullopt;
    }
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size()) {
        DWORD n = 0;
        // WriteFile counts in a DWORD, so large content goes in pieces of at most 1 MiB: 2.5 MiB
        // takes 1, 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
        ok = WriteFile(file, bytes.data() + written, chunk, &n, nullptr) && n > 0;
        written += n;
    }
    ok = ok && FlushFileBuffers(file);
    const DWORD code = GetLastError();
    // CloseHandle stands first so that it runs after a failed write too; the file was opened
    // without sharing, so DeleteFileA needs it closed.
    ok = CloseHandle(file) && ok;
    if (!ok) {
        error = "cannot write " + name + ": " + windowsMessage(code);
        DeleteFileA(temporary.c_str());
        return std::nullopt;
    }
    return temporary;
}

bool publish(const std::string &temporary, const std::string &target, std::string &error)
{
    // Without MOVEFILE_REPLACE_EXISTING a file under the target name stops the move.
    if (MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    // The message is built before DeleteFileA, which may change the last error.
    error = "cannot create " + target + ": " + windowsMessage(GetLastError());
    DeleteFileA(temporary.c_str());
    return false;
}

} // namespace NewFile
