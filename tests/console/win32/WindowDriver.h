// Drives the console's Windows window from another process, as a user would: starts the program in a folder
// of its own, finds its window, posts keys and clicks to its controls and reads back what they show.
#pragma once

#include "../../TemporaryFolder.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A path the Win32 functions take: a Unix path (as the build passes it in under Wine) becomes one on Z:.
std::string windowsPath(const std::string &path);

class ConsoleProgram {
public:
    // Copies the program into a new folder, with `library` (when not empty) as Plugins\roRIVIDI.dll, and
    // starts it; waits for its window.
    explicit ConsoleProgram(const std::string &library = {});
    // The same, with `prepareFolder` run on the new folder (with its trailing separator) before the start.
    ConsoleProgram(const std::string &library, const std::function<void(const std::string &folder)> &prepareFolder);
    // The same, with the program folder a subfolder of the new folder (its trailing separator included):
    // the one `subfolder` names for it (UTF-8, its parts separated by backslashes), such as a name outside
    // the code page or one that takes the paths beyond MAX_PATH.
    ConsoleProgram(const std::string &library, const std::function<std::string(const std::string &base)> &subfolder,
                   const std::function<void(const std::string &folder)> &prepareFolder);
    ~ConsoleProgram();
    ConsoleProgram(const ConsoleProgram &) = delete;
    ConsoleProgram &operator=(const ConsoleProgram &) = delete;

    HWND window() const { return window_; }
    HWND control(int id) const { return GetDlgItem(window_, id); }
    const std::string &folder() const { return folder_; }
    bool running() const;

    // The control that has the keyboard focus in the program.
    HWND focus() const;
    // Asks the window to close; true when the program ended within 30 s with status 0.
    bool closeAndWait();
    // The program's error box, when one is shown.
    HWND errorBox() const;

private:
    // Removed only after the program has ended and let go of its files.
    TemporaryFolder temporary_;
    std::string folder_; // with its trailing separator; UTF-8
    std::vector<std::string> created_; // the folders made inside the temporary one
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// The text of a window of any process.
std::string textOf(HWND window);
// Whether `condition` holds within `milliseconds`, asked every 20 ms.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 10000);

// Input as the program's message loop gets it from the keyboard.
void typeText(HWND control, const std::string &text);
void pressKey(HWND control, WPARAM key);
// Alt and a letter: the access key.
void pressAccessKey(HWND control, char letter);
void click(HWND button);
// A key as the keyboard gives it, to the control that has the focus in the window in the foreground:
// `modifiers` (VK_SHIFT, VK_CONTROL, VK_MENU) held down around it.
void sendKey(WORD key, const std::vector<WORD> &modifiers = {});

// Files by UTF-8 paths of any length.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);
bool fileExists(const std::string &path);
