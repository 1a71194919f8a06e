#include "WindowDriver.h"

#include "ControlIds.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifndef DUDIRUVIZ_EXE
#error "DUDIRUVIZ_EXE names the program under test"
#endif

std::string windowsPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string windows = "Z:" + path;
    for (char &c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

namespace {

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
    : folder_(temporary_.path().string() + "\\")
{
    if (temporary_.path().empty())
        throw std::runtime_error("cannot make a program folder");
    const std::string program = folder_ + "duDiruVIZ.exe";
    if (!CopyFileA(windowsPath(DUDIRUVIZ_EXE).c_str(), program.c_str(), FALSE))
        throw std::runtime_error("cannot copy the program to " + program);
    if (!library.empty()) {
        CreateDirectoryA((folder_ + "Plugins").c_str(), nullptr);
        if (!CopyFileA(windowsPath(library).c_str(), (folder_ + "Plugins\\roRIVIDI.dll").c_str(), FALSE))
            throw std::runtime_error("cannot copy the library " + library);
    }
    prepareFolder(folder_);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + program + "\"";
    // Started from another folder: the program must find its files beside itself, not in the current folder.
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_))
        throw std::runtime_error("cannot start " + program);
    waitFor([this] { return (window_ = windowOf(process_.dwProcessId, DUDIRUVIZ_WINDOW_CLASS)) != nullptr; }, 60000);
    if (!window_)
        throw std::runtime_error("no window appeared within 60 s");
    // The window is up once its message loop answers.
    DWORD_PTR ignored;
    SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_BLOCK, 30000, &ignored);
}

ConsoleProgram::~ConsoleProgram()
{
    if (running()) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool ConsoleProgram::running() const
{
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

HWND ConsoleProgram::focus() const
{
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
    DWORD status = 1;
    GetExitCodeProcess(process_.hProcess, &status);
    return status == 0;
}

HWND ConsoleProgram::errorBox() const
{
    return windowOf(process_.dwProcessId, "#32770");
}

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
    PostMessageA(control, WM_SYSCHAR, static_cast<unsigned char>(letter), keyData(key, false, true));
}

void click(HWND button)
{
    PostMessageA(button, BM_CLICK, 0, 0);
}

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
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool fileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
