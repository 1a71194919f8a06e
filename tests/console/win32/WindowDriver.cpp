/*
 * Runs the program under test in a folder of its own and works its window through Win32 messages.
 * A ConsoleProgram builds the folder, copies the files in, starts the process, then polls until
 * windowOf finds the window; its destructor ends the process before it deletes files. The input
 * helpers post messages and return at once, so a caller learns their effect by polling textOf or
 * focus through waitFor. sendKey differs: it feeds the system's input queue, and the keys go
 * wherever the focus is.
 */
#include "WindowDriver.h"

#include "ControlIds.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifndef DUDIRUVIZ_EXE
#error "DUDIRUVIZ_EXE names the program under test"
#endif

std::string windowsPath(const std::string &path)
{
    // "/build/a.exe" becomes "Z:\build\a.exe"; an empty path or one without a leading slash comes
    // back unchanged.
    if (path.empty() || path[0] != '/')
        return path;
    std::string windows = "Z:" + path;
    for (char &c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

namespace {

// Paths here are UTF-8, as the program holds them, and go to the W functions: a long one in the \\?\ form.
std::wstring widePath(const std::string &path)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
    // MAX_PATH - 12 is 248, the length from which CreateDirectoryW refuses a plain path, so 247
    // characters stay plain and 248 get the prefix. The prefix turns off path normalisation: such
    // a path must be absolute and use backslashes. A path already prefixed has a backslash at
    // index 1 and is not prefixed twice.
    if (wide.size() >= MAX_PATH - 12 && wide.size() > 2 && wide[1] == L':')
        wide = L"\\\\?\\" + wide;
    return wide;
}

struct Search {
    DWORD process;
    const char *className;
    HWND found;
};

BOOL CALLBACK findWindowOf(HWND window, LPARAM parameter)
{
    auto &search = *reinterpret_cast<Search *>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (process == search.process && std::string(className) == search.className && IsWindowVisible(window)) {
        search.found = window;
        // FALSE ends the enumeration at the first match; hidden windows of the process are passed
        // over.
        return FALSE;
    }
    return TRUE;
}

HWND windowOf(DWORD process, const char *className)
{
    Search search{process, className, nullptr};
    EnumWindows(&findWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Packs the lParam of a key message: repeat count 1 in the low word, the scan code from bit 16,
// bit 29 for Alt held, bits 30 and 31 for a release. Enter, with scan code 0x1C, gives 0x001C0001
// going down and 0xC01C0001 going up.
LPARAM keyData(WPARAM key, bool up, bool alt = false)
{
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    LPARAM data = 1 | (static_cast<LPARAM>(scan) << 16);
    if (alt)
        data |= LPARAM{1} << 29;
    if (up)
        data |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    return data;
}

} // namespace

ConsoleProgram::ConsoleProgram(const std::string &library) : ConsoleProgram(library, [](const std::string &) {}) {}

ConsoleProgram::ConsoleProgram(const std::string &library,
                               const std::function<void(const std::string &folder)> &prepareFolder)
    : ConsoleProgram(library, [](const std::string &) { return std::string(); }, prepareFolder)
{
}

// The other constructors end here. folder_ is initialised from temporary_, so temporary_ must stay
// declared before it.
ConsoleProgram::ConsoleProgram(const std::string &library,
                               const std::function<std::string(const std::string &base)> &subfolderOf,
                               const std::function<void(const std::string &folder)> &prepareFolder)
    : folder_(temporary_.path().string() + "\\")
{
    if (temporary_.path().empty())
        throw std::runtime_error("cannot make a program folder");
    const std::string subfolder = subfolderOf(folder_);
    // CreateDirectoryW makes one level at a time, so "a\b" takes two rounds: first a\, then a\b\.
    // After the last part begin is size + 1, which ends the loop; an empty subfolder runs no round
    // and leaves the program in the temporary folder itself.
    for (std::size_t begin = 0; begin < subfolder.size();) {
        const std::size_t end = std::min(subfolder.find('\\', begin), subfolder.size());
        folder_ += subfolder.substr(begin, end - begin) + "\\";
        created_.push_back(folder_);
        if (!CreateDirectoryW(widePath(folder_).c_str(), nullptr))
            throw std::runtime_error("cannot make the folder " + folder_);
        begin = end + 1;
    }
    const std::string program = folder_ + "duDiruVIZ.exe";
    if (!CopyFileW(widePath(windowsPath(DUDIRUVIZ_EXE)).c_str(), widePath(program).c_str(), FALSE))
        throw std::runtime_error("cannot copy the program to " + program);
    if (!library.empty()) {
        CreateDirectoryW(widePath(folder_ + "Plugins").c_str(), nullptr);
        if (!CopyFileW(widePath(windowsPath(library)).c_str(), widePath(folder_ + "Plugins\\roRIVIDI.dll").c_str(),
                       FALSE))
            throw std::runtime_error("cannot copy the library " + library);
    }
    // Must come before the start, so that files written here are there when the program reads its
    // settings.
    prepareFolder(folder_);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // NOTE: Wine starts no program by a \\?\ path.
    std::wstring plainProgram = widePath(program);
    if (plainProgram.rfind(L"\\\\?\\", 0) == 0)
        plainProgram.erase(0, 4);
    // Quoted because the path may hold spaces, and kept in a string of its own because
    // CreateProcessW needs a command line buffer it may write to.
    std::wstring commandLine = L"\"" + plainProgram + L"\"";
    // Started from another folder: the program must find its files beside itself, not in the current folder.
    if (!CreateProcessW(plainProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_))
        throw std::runtime_error("cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
    waitFor([this] { return (window_ = windowOf(process_.dwProcessId, DUDIRUVIZ_WINDOW_CLASS)) != nullptr; }, 60000);
    if (!window_)
        throw std::runtime_error("no window appeared within 60 s");
    // The window is up once its message loop answers.
    DWORD_PTR ignored;
    SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_BLOCK, 30000, &ignored);
}

ConsoleProgram::~ConsoleProgram()
{
    // A running program's files cannot be deleted, and TerminateProcess returns before the process
    // is gone, hence the wait.
    if (running()) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    // What the temporary folder cannot remove by itself: files and folders beyond MAX_PATH, or named
    // outside the code page.
    for (auto folder = created_.rbegin(); folder != created_.rend(); ++folder) {
        // RemoveDirectoryW takes only empty folders, so the folders go innermost first, each after
        // its files. The search skips subfolders; Plugins is emptied and removed by name below.
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((widePath(*folder) + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW((widePath(*folder) + name).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        const std::wstring plugins = widePath(*folder + "Plugins\\");
        DeleteFileW((plugins + L"roRIVIDI.dll").c_str());
        RemoveDirectoryW(plugins.c_str());
        RemoveDirectoryW(widePath(*folder).c_str());
    }
}

bool ConsoleProgram::running() const
{
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

HWND ConsoleProgram::focus() const
{
    // GetFocus sees only the calling thread's own input queue; this call reads that of the
    // program's main thread.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(process_.dwThreadId, &info))
        return nullptr;
    return info.hwndFocus;
}

bool ConsoleProgram::closeAndWait()
{
    PostMessageA(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0)
        return false;
    // Starts as 1 so that a failed query counts as a bad exit.
    DWORD status = 1;
    GetExitCodeProcess(process_.hProcess, &status);
    return status == 0;
}

HWND ConsoleProgram::errorBox() const
{
    // "#32770" is the system's window class for dialogs, message boxes included.
    return windowOf(process_.dwProcessId, "#32770");
}

// GetWindowText does not fetch a control's text from another process, while WM_GETTEXT is carried
// across. The extra byte is for the terminator, which the copied count leaves out. The timeouts
// keep a hung program from hanging the test.
std::string textOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 10000, &length))
        return "<no answer>";
    std::vector<char> text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_BLOCK, 10000,
                        &copied);
    return std::string(text.data(), copied);
}

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    // The condition is asked before the first sleep and again after the last: 50 ms asks at 0, 20,
    // 40 and 60. Only the sleeps are counted, so a slow condition lengthens the wait.
    for (int waited = 0;; waited += 20) {
        if (condition())
            return true;
        if (waited >= milliseconds)
            return false;
        Sleep(20);
    }
}

void typeText(HWND control, const std::string &text)
{
    // The cast keeps a byte such as 0xE9 from being sign-extended into a different character code.
    for (const char c : text)
        PostMessageA(control, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void pressKey(HWND control, WPARAM key)
{
    PostMessageA(control, WM_KEYDOWN, key, keyData(key, false));
    PostMessageA(control, WM_KEYUP, key, keyData(key, true));
}

void pressAccessKey(HWND control, char letter)
{
    // NOTE: the character alone: a posted key-down would be translated into a second one.
    const WPARAM key = static_cast<WPARAM>(VkKeyScanA(letter) & 0xFF);
    // The low byte of VkKeyScanA's result is the virtual key; the high byte, masked off, is the
    // shift state.
    PostMessageA(control, WM_SYSCHAR, static_cast<unsigned char>(letter), keyData(key, false, true));
}

void click(HWND button)
{
    // Posted, since a sent click would block the caller until the action ended, for example while
    // an error box is open.
    PostMessageA(button, BM_CLICK, 0, 0);
}

// Modifiers are released in reverse order: Shift and Ctrl around Home give six events, Shift, Ctrl
// and Home down, then Home, Ctrl and Shift up. One SendInput call keeps other input from slipping
// in between.
void sendKey(WORD key, const std::vector<WORD> &modifiers)
{
    std::vector<INPUT> keys;
    const auto add = [&keys](WORD code, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        keys.push_back(input);
    };
    for (const WORD modifier : modifiers)
        add(modifier, false);
    add(key, false);
    add(key, true);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        add(*modifier, true);
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

std::string readFile(const std::string &path)
{
    // Sharing for writing lets the file be read while another process has it open to write. A file
    // that cannot be opened reads as empty, so use fileExists to tell the two apart.
    const HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    const HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot write " + path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool fileExists(const std::string &path)
{
    // Folders count too, as the tests' check for Plugins relies on.
    return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
