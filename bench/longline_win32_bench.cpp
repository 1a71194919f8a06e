// Long lines in the Windows window's word-wrapped areas, under the system's own EDIT control: a statement
// of one line read from sqlselect.txt, and a message of one line shown in the message area. The window must
// show them, scroll through them and take a key without freezing. Showing is set against the same bytes in
// lines of 100 characters; Page Down and a key against the same at a line of 100 KB. The figures of the Qt
// window's longline benchmark, with the same bars, at sizes the EDIT control holds in seconds.
#include "LongStatement.h"
#include "ControlIds.h"
#include "EditArea.h"
#include "Measure.h"
#include "unitduDiruVIZ.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Times {
    double shown = 0;    // from making the window (or setting the message) until painted
    double pageDown = 0; // a page down into text not shown before, until painted (per press)
    double end = 0;      // the first Ctrl+End, until painted
    double key = 0;      // a character typed inside the line, until painted (per press)
};

constexpr int Runs = 9;
// Keys pressed in one timing, each waited for until painted: a single press takes a millisecond or less.
constexpr int PressesPerTiming = 10;

// A key as the window's message loop hands it to the control, with Ctrl held or not; then the control's
// painting, done at once.
void press(HWND area, WPARAM key, bool control = false)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageA(area, WM_KEYDOWN, key, 1);
    SendMessageA(area, WM_KEYUP, key, 1 | (LPARAM{3} << 30));
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

void scroll(HWND area, Times &times)
{
    SetFocus(area);
    times.pageDown = Bench::median(Runs, [&] {
                         for (int i = 0; i < PressesPerTiming; ++i) {
                             press(area, VK_NEXT);
                             UpdateWindow(area);
                         }
                     })
        / PressesPerTiming;
    times.end = Bench::seconds([&] {
        press(area, VK_END, true);
        UpdateWindow(area);
    });
}

std::size_t textLength(HWND area)
{
    return static_cast<std::size_t>(GetWindowTextLengthA(area));
}

// The window started in `folder`, its SELECT area then scrolled to the end and typed in.
Times selectArea(HINSTANCE instance, const fs::path &folder)
{
    Times times;
    const auto start = std::chrono::steady_clock::now();
    TForm1 form(folder.string() + "\\");
    form.create(instance);
    ShowWindow(form.handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(form.handle());
    times.shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const HWND area = GetDlgItem(form.handle(), ControlId::memoQuerySelect);
    scroll(area, times);
    // Inside the line's first few thousand characters.
    press(area, VK_HOME, true);
    for (int i = 0; i < 2000; ++i)
        press(area, VK_RIGHT);
    const std::size_t before = textLength(area);
    times.key = Bench::median(Runs, [&] {
                    for (int i = 0; i < PressesPerTiming; ++i) {
                        SendMessageA(area, WM_CHAR, 'x', 1);
                        UpdateWindow(area);
                    }
                })
        / PressesPerTiming;
    if (textLength(area) != before + Runs * PressesPerTiming)
        std::abort();
    return times;
}

// A message of `bytes` shown in the message area of a window, as the window shows what a library answers,
// then the area scrolled to its end.
Times messageArea(HINSTANCE instance, const fs::path &folder, const std::string &message)
{
    TForm1 form(folder.string() + "\\");
    form.create(instance);
    ShowWindow(form.handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(form.handle());
    const HWND area = GetDlgItem(form.handle(), ControlId::memoError);
    Times times;
    times.shown = Bench::seconds([&] {
        form.messageArea().setText(message);
        UpdateWindow(area);
    });
    scroll(area, times);
    if (form.messageArea().text() != message)
        std::abort();
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    // The sizes: BENCH_LONGLINE_BYTES for the statement and the message alike, for trying others by hand.
    std::size_t longBytes = 2'000'000;
    if (const char *bytes = std::getenv("BENCH_LONGLINE_BYTES"))
        longBytes = std::strtoull(bytes, nullptr, 10);
    constexpr std::size_t SmallBytes = 100'000;
    (void)argc;
    (void)argv;
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    const fs::path folder = fs::temp_directory_path() / ("longline-win32-bench-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder / "Plugins");

    const auto selectTimes = [&](std::size_t bytes, bool oneLine) {
        std::ofstream(folder / "sqlselect.txt", std::ios::binary | std::ios::trunc) << Bench::statement(bytes, oneLine);
        return selectArea(instance, folder);
    };
    const Times oneLine = selectTimes(longBytes, true);
    const Times inLines = selectTimes(longBytes, false);
    const Times smallLine = selectTimes(SmallBytes, true);
    fs::remove(folder / "sqlselect.txt");
    const Times message = messageArea(instance, folder, Bench::statement(longBytes, true));
    const Times messageInLines = messageArea(instance, folder, Bench::statement(longBytes, false));
    const Times smallMessage = messageArea(instance, folder, Bench::statement(SmallBytes, true));
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    // NOTE: showing is timed once: it is seconds of work, far above the clock's noise, and a freeze would
    // show as many times the bar. A page down and a key take milliseconds: medians of 9 timings of 10 presses.
    const std::string size = longBytes >= 1'000'000 ? std::to_string(longBytes / 1'000'000) + " MB"
                                                    : std::to_string(longBytes / 1'000) + " KB";
    bool met = true;
    const auto figure = [&](const std::string &name, double ours, const char *peerName, double peer, double bar) {
        const std::string barText = "<= " + std::to_string(static_cast<int>(bar));
        met &= Bench::report(name.c_str(), "ms", ours * 1e3, peerName, peer * 1e3, ours / peer, barText.c_str(),
                             ours / peer <= bar);
    };
    figure("Windows window, " + size + " one-line statement in sqlselect.txt: window made until painted",
           oneLine.shown, "same bytes in lines of 100", inLines.shown, 1);
    figure("Windows window, " + size + " one-line statement: Page Down until painted", oneLine.pageDown,
           "at 100 KB", smallLine.pageDown, 2);
    figure("Windows window, " + size + " one-line statement: a key typed until painted", oneLine.key, "at 100 KB",
           smallLine.key, 2);
    Bench::note(("Windows window, " + size + " one-line statement: the first Ctrl+End until painted").c_str(), "ms",
                oneLine.end * 1e3, "at 100 KB", smallLine.end * 1e3, oneLine.end / smallLine.end);
    figure("Windows window, " + size + " one-line message: shown until painted", message.shown,
           "same bytes in lines of 100", messageInLines.shown, 1);
    figure("Windows window, " + size + " one-line message: Page Down until painted", message.pageDown, "at 100 KB",
           smallMessage.pageDown, 2);
    Bench::note(("Windows window, " + size + " one-line message: the first Ctrl+End until painted").c_str(), "ms",
                message.end * 1e3, "at 100 KB", smallMessage.end * 1e3, message.end / smallMessage.end);
    return met ? 0 : 1;
}
