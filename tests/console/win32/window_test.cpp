// The Windows window driven from another process under the system (Wine in the build): its caption, the
// place of every control, the keys, the spin fields, the rows, the files it leaves and a library that crashes.
#include "ControlIds.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace std::string_literals;

#ifndef SCRIPTED_CONNECTOR
#error "SCRIPTED_CONNECTOR names the connector library the tests drive"
#endif

namespace {

const std::string NotLoaded = " roRIVIDI.dll  not loaded - I need version 1.0 in my Plugins folder!";
const std::string Loaded = " roRIVIDI.dll 1.0.0.0 loaded - connector number 7 created";

RECT placeIn(HWND window, HWND control)
{
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&place), 2);
    return place;
}

SIZE textExtent(const char *face, int height, const std::string &text, int *lineHeight = nullptr)
{
    HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &extent);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    if (lineHeight)
        *lineHeight = metrics.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return extent;
}

std::string statusOf(const ConsoleProgram &program)
{
    return textOf(program.control(ControlId::Label1));
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Waits for the text of `control` to become `expected`; the text it has then.
std::string textBecomes(HWND control, const std::string &expected)
{
    waitFor([&] { return textOf(control) == expected; }, 5000);
    return textOf(control);
}

} // namespace

TEST(WindowStartUp, CaptionSaysWhatWasLoaded)
{
    const struct {
        const char *name;
        std::string library;
        std::string caption;
    } cases[] = {
        {"no library in Plugins", "", NotLoaded},
        {"a library of version 1.0.0.0", SCRIPTED_CONNECTOR, Loaded},
        {"a library of version 2.0.0.0", FIXTURE_V2_0_0_0,
         " roRIVIDI.dll 2.0.0.0 not loaded - I need version 1.0 in my Plugins folder!"},
        {"a library of version 1.0.0.0 without ExecSelect", FIXTURE_V1_0_WITHOUT_EXECSELECT,
         " roRIVIDI.dll 1.0.0.0 not loaded - I need version 1.0 in my Plugins folder!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleProgram program(c.library);
        EXPECT_EQ(textOf(program.window()), c.caption);
        EXPECT_TRUE(fileExists(program.folder() + "Plugins")) << "the Plugins folder was not made";
        EXPECT_TRUE(program.closeAndWait());
    }
}

TEST(WindowLayout, EveryControlAtItsPlaceAndSize)
{
    ConsoleProgram program;
    const HWND window = program.window();

    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    EXPECT_STREQ(className, "TForm1");
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, 681);
    EXPECT_EQ(client.bottom - client.top, 470);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "the window must be fixed in size";
    // Between the connection params and the statements the window's own face shows.
    HDC screen = GetDC(window);
    EXPECT_EQ(GetPixel(screen, 388, 60), GetSysColor(COLOR_BTNFACE));
    ReleaseDC(window, screen);
    RECT frame, desktop;
    GetWindowRect(window, &frame);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &desktop, 0);
    EXPECT_NEAR((frame.left + frame.right) / 2, (desktop.left + desktop.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (desktop.top + desktop.bottom) / 2, 1);

    const struct {
        int id;
        RECT place;
        const char *caption; // null: not looked at
        bool tabStop;
    } controls[] = {
        {ControlId::buttonOpen, {8, 144, 83, 169}, "&Connect", false},
        {ControlId::buttonClose, {8, 168, 83, 193}, "&Disconnect", false},
        {ControlId::memoQuerySelect, {392, 24, 673, 97}, "\r\n", true},
        {ControlId::buttonQuerySelect, {576, 8, 673, 25}, "Query &Select", false},
        {ControlId::memoQueryOther, {392, 120, 673, 193}, "", true},
        {ControlId::buttonQueryOther, {576, 104, 673, 121}, "Query &Other", false},
        {ControlId::memoRows, {8, 200, 673, 353}, nullptr, true},
        {ControlId::memoError, {8, 376, 673, 433}, "", true},
        {ControlId::memoDrivers, {8, 24, 193, 137}, nullptr, true},
        {ControlId::memoParams, {200, 24, 385, 137}, nullptr, true},
    };
    for (const auto &c : controls) {
        SCOPED_TRACE("control " + std::to_string(c.id));
        const HWND control = program.control(c.id);
        ASSERT_NE(control, nullptr);
        const RECT place = placeIn(window, control);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right, c.place.right);
        EXPECT_EQ(place.bottom, c.place.bottom);
        if (c.caption) {
            EXPECT_EQ(textOf(control), c.caption);
        }
        EXPECT_EQ((GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP) != 0, c.tabStop);
    }

    // A spin field takes its rectangle, its buttons inside it at the right.
    const struct {
        int edit, buttons;
        RECT place;
        const char *value;
    } spins[] = {
        {ControlId::SpinEdit1, ControlId::SpinEdit1Buttons, {336, 144, 385, 166}, "-1"},
        {ControlId::SpinEdit2, ControlId::SpinEdit2Buttons, {336, 168, 385, 190}, "0"},
    };
    for (const auto &s : spins) {
        SCOPED_TRACE("spin field " + std::to_string(s.edit));
        const HWND field = program.control(s.edit);
        const RECT edit = placeIn(window, field);
        EXPECT_EQ(edit.left, s.place.left);
        EXPECT_EQ(edit.top, s.place.top);
        EXPECT_EQ(edit.right, s.place.right);
        EXPECT_EQ(edit.bottom, s.place.bottom);
        const HWND buttonsControl = GetDlgItem(field, s.buttons);
        ASSERT_NE(buttonsControl, nullptr);
        RECT inside, buttons;
        GetClientRect(field, &inside);
        MapWindowPoints(field, window, reinterpret_cast<POINT *>(&inside), 2);
        buttons = placeIn(window, buttonsControl);
        EXPECT_EQ(buttons.right, inside.right);
        EXPECT_EQ(buttons.top, inside.top);
        EXPECT_EQ(buttons.bottom, inside.bottom);
        EXPECT_GT(buttons.left, edit.left + (edit.right - edit.left) / 2);
        EXPECT_EQ(textOf(program.control(s.edit)), s.value);
    }

    // Labels are as large as their captions in the window's face.
    const std::string about = textOf(program.control(ControlId::Label9));
    EXPECT_NE(about, "Label9") << "the start-up did not set the about line";
    const struct {
        int id;
        POINT place;
        std::string caption;
    } labels[] = {
        {ControlId::Label2, {8, 8}, "drivers"},
        {ControlId::Label3, {200, 8}, "connection params"},
        {ControlId::Label4, {392, 8}, "sql query SELECT statement"},
        {ControlId::Label6, {392, 104}, "sql query OTHER statement"},
        {ControlId::Label7, {224, 152}, "Key Field for SELECT"},
        {ControlId::Label8, {224, 176}, "Maximum nr. of rows"},
        {ControlId::Label5, {8, 360}, "message"},
        {ControlId::Label1, {8, 436}, std::string(59, ' ')},
        {ControlId::Label9, {8, 456}, about},
    };
    for (const auto &l : labels) {
        SCOPED_TRACE(l.caption);
        const RECT place = placeIn(window, program.control(l.id));
        EXPECT_EQ(textOf(program.control(l.id)), l.caption);
        const SIZE extent = textExtent("MS Sans Serif", -11, l.caption);
        EXPECT_EQ(place.left, l.place.x);
        EXPECT_EQ(place.top, l.place.y);
        EXPECT_EQ(place.right - place.left, extent.cx);
        EXPECT_EQ(place.bottom - place.top, extent.cy);
    }

    // The rows come one a line in the fixed-pitch face.
    int rowHeight = 0;
    textExtent("Courier New", -13, "x", &rowHeight);
    EXPECT_EQ(SendMessageA(program.control(ControlId::memoRows), LB_GETITEMHEIGHT, 0, 0), rowHeight);
    EXPECT_TRUE(program.closeAndWait());
}

TEST(WindowKeys, TabWalksTheAreasInOrder)
{
    ConsoleProgram program;
    const int order[] = {ControlId::memoQuerySelect, ControlId::memoQueryOther, ControlId::SpinEdit1,
                         ControlId::SpinEdit2,       ControlId::memoRows,       ControlId::memoError,
                         ControlId::memoDrivers,     ControlId::memoParams,     ControlId::memoQuerySelect};
    ASSERT_TRUE(waitFor([&] { return program.focus() == program.control(order[0]); }))
        << "the first area does not have the focus at start, but " << GetDlgCtrlID(program.focus());
    for (std::size_t i = 1; i < std::size(order); ++i) {
        const HWND from = program.focus();
        pressKey(from, VK_TAB);
        waitFor([&] { return program.focus() != from; }, 5000);
        EXPECT_EQ(GetDlgCtrlID(program.focus()), order[i]) << "after Tab number " << i;
    }
    EXPECT_TRUE(program.closeAndWait());
}

TEST(WindowKeys, AccessKeysRunTheirActions)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    const struct {
        char letter;
        std::string status;
        std::string message;
    } cases[] = {
        {'c', "connected", "Connect 7 drivers=3 params=8"},
        {'s', "rows shown: 0", "ExecSelect max=0 key=-1 sql=[\r\n]"},
        {'o', "rows affected: 3", "ExecSQL sql=[]"},
        {'d', "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("Alt+") + c.letter);
        // A status the action must replace.
        SetWindowTextA(program.control(ControlId::Label1), "before");
        pressAccessKey(program.focus(), c.letter);
        EXPECT_EQ(textBecomes(program.control(ControlId::Label1), c.status), c.status);
        EXPECT_EQ(textOf(program.control(ControlId::memoError)), c.message);
        // The status line is as large as its new caption.
        const RECT place = placeIn(program.window(), program.control(ControlId::Label1));
        EXPECT_EQ(place.right - place.left, textExtent("MS Sans Serif", -11, c.status).cx);
    }
    EXPECT_TRUE(program.closeAndWait());
}

TEST(WindowKeys, EnterInAStatementRunsItWithoutABreak)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    const struct {
        int area;
        std::string typed;
        std::string text;
        std::string status;
        std::string message;
    } cases[] = {
        {ControlId::memoQuerySelect, "select 1", "select 1\r\n", "rows shown: 0", "ExecSelect max=0 key=-1 sql=[select 1\r\n]"},
        {ControlId::memoQueryOther, "delete", "delete", "rows affected: 3", "ExecSQL sql=[delete]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const HWND area = program.control(c.area);
        // Typed at the start of the area, before the default line break of the SELECT area.
        PostMessageA(area, EM_SETSEL, 0, 0);
        typeText(area, c.typed);
        ASSERT_EQ(textBecomes(area, c.text), c.text);
        pressKey(area, VK_RETURN);
        // Ctrl+Enter: the same key, translated into a line feed.
        PostMessageA(area, WM_CHAR, '\n', 1);
        EXPECT_EQ(textBecomes(program.control(ControlId::Label1), c.status), c.status);
        EXPECT_EQ(textOf(program.control(ControlId::memoError)), c.message);
        // The key's character has been through the area by the time a later one shows.
        typeText(area, "!");
        EXPECT_EQ(textBecomes(area, c.typed + "!" + c.text.substr(c.typed.size())), c.typed + "!" + c.text.substr(c.typed.size()))
            << "Enter added a line break";
    }
    EXPECT_TRUE(program.closeAndWait());
}

TEST(WindowSpinFields, TypingSteppingAndLeaving)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    const HWND key = program.control(ControlId::SpinEdit1);
    const HWND rows = program.control(ControlId::SpinEdit2);
    const auto setText = [](HWND field, const char *text) { SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); };
    const auto leave = [&](HWND field) {
        PostMessageA(field, WM_KILLFOCUS, reinterpret_cast<WPARAM>(program.control(ControlId::memoParams)), 0);
    };
    const auto buttonsOf = [&](HWND field) { return GetDlgItem(field, GetDlgCtrlID(field) + 1); };
    const auto clickButton = [&](HWND field, bool up) {
        const HWND buttons = buttonsOf(field);
        RECT area;
        GetClientRect(buttons, &area);
        const LPARAM at = MAKELPARAM(area.right / 2, up ? area.bottom / 4 : area.bottom * 3 / 4);
        PostMessageA(buttons, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(buttons, WM_LBUTTONUP, 0, at);
    };

    const struct {
        const char *name;
        HWND field;
        const char *start;
        std::function<void(HWND)> act;
        const char *expected;
    } cases[] = {
        {"digits, signs and the point are typed", rows, "", [](HWND f) { typeText(f, "+-1.2"); }, "+-1.2"},
        {"letters are refused", rows, "", [](HWND f) { typeText(f, "1a2 b3"); }, "123"},
        {"Enter is refused", rows, "4", [](HWND f) { PostMessageA(f, WM_CHAR, '\r', 1); typeText(f, "5"); }, "45"},
        {"up steps by one", rows, "41", [](HWND f) { pressKey(f, VK_UP); }, "42"},
        {"down stops at the minimum", rows, "0", [](HWND f) { pressKey(f, VK_DOWN); pressKey(f, VK_DOWN); typeText(f, "7"); }, "07"},
        {"down from a text that is no number starts at the minimum", key, "x", [](HWND f) { pressKey(f, VK_DOWN); }, "-1"},
        {"up stops at the maximum", rows, "999999", [](HWND f) { pressKey(f, VK_UP); typeText(f, "0"); }, "9999990"},
        {"the upper button steps up", key, "5", [&](HWND f) { clickButton(f, true); }, "6"},
        {"the lower button steps down", key, "5", [&](HWND f) { clickButton(f, false); }, "4"},
        {"the wheel does nothing", rows, "5", [](HWND f) { PostMessageA(f, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0); typeText(f, "1"); }, "51"},
        {"leaving brings a value above the range to the maximum", rows, "1000000", leave, "999999"},
        {"leaving brings a value below the range to the minimum", key, "-7", leave, "-1"},
        {"leaving keeps a value in the range as typed", rows, "+12", leave, "+12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setText(c.field, c.start);
        PostMessageA(c.field, EM_SETSEL, 0x7FFF, 0x7FFF);
        c.act(c.field);
        EXPECT_EQ(textBecomes(c.field, c.expected), c.expected);
    }

    // Held down, a button steps again and again; let go, it stops.
    {
        setText(rows, "10");
        const HWND buttons = buttonsOf(rows);
        RECT area;
        GetClientRect(buttons, &area);
        const LPARAM at = MAKELPARAM(area.right / 2, area.bottom / 4);
        PostMessageA(buttons, WM_LBUTTONDOWN, MK_LBUTTON, at);
        EXPECT_TRUE(waitFor([&] { return std::atoi(textOf(rows).c_str()) >= 13; }))
            << "held, the upper button stopped at " << textOf(rows);
        PostMessageA(buttons, WM_LBUTTONUP, 0, at);
        // NOTE: a timer's message comes only when no posted one waits, so no step follows the button's release.
        Sleep(200);
        const std::string released = textOf(rows);
        Sleep(1000);
        EXPECT_EQ(textOf(rows), released) << "the button went on stepping after it was let go";
    }

    // The value read is the text's integer, or the minimum for a text that holds none.
    setText(key, "abc");
    setText(rows, "$10");
    click(program.control(ControlId::buttonQuerySelect));
    const std::string expected = "ExecSelect max=16 key=-1 sql=[\r\n]";
    EXPECT_EQ(textBecomes(program.control(ControlId::memoError), expected), expected);
    EXPECT_TRUE(program.closeAndWait());
}

TEST(WindowRows, ControlBytesShowAsEscapes)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    const HWND select = program.control(ControlId::memoQuerySelect);
    const HWND rows = program.control(ControlId::memoRows);
    SendMessageA(select, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("rows"));
    click(program.control(ControlId::buttonQuerySelect));
    ASSERT_EQ(textBecomes(program.control(ControlId::Label1), "rows shown: 5"), "rows shown: 5");
    EXPECT_EQ(SendMessageA(rows, LB_GETCOUNT, 0, 0), 5);

    // Ctrl+A and Ctrl+C in the rows area copy the rows as shown, tabs kept.
    SetForegroundWindow(program.window());
    PostMessageA(rows, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(rows, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_TRUE(waitFor([&] { return program.focus() == rows; }));
    std::vector<INPUT> keys;
    for (const WORD k : {WORD(VK_CONTROL), WORD('A')}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = k;
        keys.push_back(input);
    }
    keys.push_back(keys[1]);
    keys.back().ki.dwFlags = KEYEVENTF_KEYUP;
    keys.push_back(keys[1]);
    keys.back().ki.wVk = 'C';
    keys.push_back(keys.back());
    keys.back().ki.dwFlags = KEYEVENTF_KEYUP;
    keys.push_back(keys[0]);
    keys.back().ki.dwFlags = KEYEVENTF_KEYUP;
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    std::string copied;
    waitFor([&] {
        if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(nullptr))
            return false;
        if (HANDLE data = GetClipboardData(CF_TEXT)) {
            copied = static_cast<const char *>(GlobalLock(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
        return !copied.empty();
    });
    EXPECT_EQ(copied, "id\tname\r\n1\tbell\\x07here\r\n2\tzero\\x00byte\r\n3\tundefined\\x81byte\r\n4\tplain\r\n");
    EXPECT_TRUE(program.closeAndWait());
}

// Screen readers and automation tools ask a list box for an item's text with LB_GETTEXTLEN and LB_GETTEXT.
// For a list that holds no strings the system hands the window only a pointer-sized buffer from another
// process: the answer must fit it, however long the row.
TEST(WindowRows, AnotherProgramReadingRowsOverrunsNothing)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    const HWND rows = program.control(ControlId::memoRows);
    SendMessageA(program.control(ControlId::memoQuerySelect), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("long"));
    click(program.control(ControlId::buttonQuerySelect));
    ASSERT_EQ(textBecomes(program.control(ControlId::Label1), "rows shown: 5"), "rows shown: 5");
    for (int round = 0; round < 3; ++round) {
        for (WPARAM row = 0; row < 5; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            DWORD_PTR length = 0;
            ASSERT_TRUE(SendMessageTimeoutA(rows, LB_GETTEXTLEN, row, 0, SMTO_BLOCK, 10000, &length))
                << "the window did not answer; the program " << (program.running() ? "still runs" : "ended");
            std::vector<char> buffer(4096, '#');
            DWORD_PTR copied = 0;
            ASSERT_TRUE(SendMessageTimeoutA(rows, LB_GETTEXT, row, reinterpret_cast<LPARAM>(buffer.data()),
                                            SMTO_BLOCK, 10000, &copied))
                << "the window did not answer; the program " << (program.running() ? "still runs" : "ended");
            EXPECT_LE(length, sizeof(ULONG_PTR));
            EXPECT_LE(copied, sizeof(ULONG_PTR)) << "more was written than the caller was given";
        }
    }
    ASSERT_TRUE(program.running());
    click(program.control(ControlId::buttonQueryOther));
    EXPECT_EQ(textBecomes(program.control(ControlId::Label1), "rows affected: 3"), "rows affected: 3");
    EXPECT_TRUE(program.closeAndWait());
}

TEST(WindowFiles, TheFourTextsAreSavedOnClosing)
{
    ConsoleProgram program;
    const struct {
        int area;
        const char *file;
        std::string typed;
        std::string saved;
    } cases[] = {
        {ControlId::memoDrivers, "sqldriver.txt", "A=1\r",
         "GetDriverFunc=getSQLDriverDBX4Mysql\r\nLibraryName=plugins\\dbx4mysql.dll\r\nVendorLib=notused.dll\r\nA=1\r\n"},
        {ControlId::memoParams, "sqlconnection.txt", "",
         "HostName=localhost\r\nDatabase=\r\nUser_Name=\r\nPassword=\r\nBlobSize=-1\r\nErrorResourceFile=\r\nLocaleCode=0000\r\n\r\n"},
        {ControlId::memoQuerySelect, "sqlselect.txt", "select *", "\r\nselect *"},
        {ControlId::memoQueryOther, "sqlother.txt", "", ""},
    };
    for (const auto &c : cases) {
        const HWND area = program.control(c.area);
        PostMessageA(area, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
        typeText(area, c.typed);
        EXPECT_EQ(textBecomes(area, c.saved), c.saved) << c.file;
        EXPECT_FALSE(fileExists(program.folder() + c.file)) << c.file << " exists before the window closed";
    }
    ASSERT_TRUE(program.closeAndWait());
    for (const auto &c : cases)
        EXPECT_EQ(readFile(program.folder() + c.file), c.saved) << c.file;
}

// A zero byte would end the text the control holds: what follows it shows (the zero byte as an escape), and
// every line the user did not edit goes back to the file and to the library as it was read.
TEST(WindowFiles, BytesAfterAZeroByteAreKept)
{
    const std::string file = "SELECT 1\0 DROP TABLE t\r\nline2\r\n"s;
    const std::string shown = "SELECT 1\\x00 DROP TABLE t\r\nline2\r\n";
    const std::string refused = "The SELECT statement holds a zero byte (byte 9): the library would get only the "
                                "text before it, so nothing was sent.";
    const struct {
        const char *name;
        int at; // where the character is typed in what the area shows; -1: nothing typed
        std::string saved;
        std::string message;
    } cases[] = {
        {"nothing typed", -1, file, refused},
        {"typed after the last line", static_cast<int>(shown.size()), file + "X", refused},
        {"typed in the line after the zero byte's", 27, "SELECT 1\0 DROP TABLE t\r\nXline2\r\n"s, refused},
        {"typed in the zero byte's line", 0, "XSELECT 1\\x00 DROP TABLE t\r\nline2\r\n",
         "ExecSelect max=0 key=-1 sql=[XSELECT 1\\x00 DROP TABLE t\r\nline2\r\n]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleProgram program(SCRIPTED_CONNECTOR,
                               [&](const std::string &folder) { writeFile(folder + "sqlselect.txt", file); });
        const HWND area = program.control(ControlId::memoQuerySelect);
        ASSERT_EQ(textOf(area), shown);
        if (c.at >= 0) {
            PostMessageA(area, EM_SETSEL, c.at, c.at);
            typeText(area, "X");
            const std::string typed = shown.substr(0, c.at) + "X" + shown.substr(c.at);
            ASSERT_EQ(textBecomes(area, typed), typed);
        }
        click(program.control(ControlId::buttonQuerySelect));
        EXPECT_EQ(textBecomes(program.control(ControlId::memoError), c.message), c.message);
        ASSERT_TRUE(program.closeAndWait());
        EXPECT_EQ(readFile(program.folder() + "sqlselect.txt"), c.saved);
    }
}

// The word-wrapped areas take a line of any length: a statement of one 100 KB line shows, takes a key,
// reaches the library and its file whole, and the library's message of the same length shows.
TEST(WindowFiles, ALongLineShowsAndGoesBackWhole)
{
    std::string line = "SELECT '";
    for (int i = 0; line.size() < 100'000; ++i)
        line += (i % 97 == 96) ? ' ' : static_cast<char>('a' + i % 26);
    line += "'";
    ConsoleProgram program(SCRIPTED_CONNECTOR,
                           [&](const std::string &folder) { writeFile(folder + "sqlselect.txt", line); });
    const HWND area = program.control(ControlId::memoQuerySelect);
    // The control holds the line in pieces, each no longer than the area can wrap quickly.
    const std::string shown = textOf(area);
    std::size_t longest = 0;
    std::string joined;
    for (std::size_t from = 0; from <= shown.size();) {
        std::size_t end = shown.find("\r\r\n", from);
        if (end == std::string::npos)
            end = shown.size();
        longest = std::max(longest, end - from);
        joined += shown.substr(from, end - from);
        from = end + 3;
    }
    EXPECT_EQ(joined, line);
    EXPECT_LE(longest, 256u);

    PostMessageA(area, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
    typeText(area, "X");
    ASSERT_TRUE(waitFor([&] { return textOf(area).back() == 'X'; }));
    click(program.control(ControlId::buttonQuerySelect));
    const std::string message = "ExecSelect max=0 key=-1 sql=[" + line + "X]";
    const HWND messageArea = program.control(ControlId::memoError);
    ASSERT_TRUE(waitFor([&] { return textOf(messageArea).find("\r\r\n") != std::string::npos; }, 60000));
    std::string shownMessage = textOf(messageArea);
    for (std::size_t soft; (soft = shownMessage.find("\r\r\n")) != std::string::npos;)
        shownMessage.erase(soft, 3);
    EXPECT_EQ(shownMessage, message);

    // What is copied and pasted is the line's own text, without the pieces' breaks.
    PostMessageA(area, EM_SETSEL, 0, -1);
    PostMessageA(area, WM_COPY, 0, 0);
    PostMessageA(area, EM_SETSEL, 0, 0);
    PostMessageA(area, WM_PASTE, 0, 0);
    ASSERT_TRUE(waitFor([&] { return textOf(area).size() > 2 * line.size(); }, 30000));
    ASSERT_TRUE(program.closeAndWait());
    EXPECT_EQ(readFile(program.folder() + "sqlselect.txt"), line + "X" + line + "X");
}

TEST(WindowReliability, ALibraryCrashingInExecSelectLeavesTheWindowGoing)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    const HWND params = program.control(ControlId::memoParams);
    PostMessageA(params, EM_SETSEL, 0, 0);
    typeText(params, "Kept=1\r");
    ASSERT_EQ(textBecomes(params, "Kept=1\r\nHostName=localhost\r\nDatabase=\r\nUser_Name=\r\nPassword=\r\nBlobSize=-1\r\n"
                                  "ErrorResourceFile=\r\nLocaleCode=0000\r\n\r\n").substr(0, 8), "Kept=1\r\n");
    click(program.control(ControlId::buttonQueryOther));
    ASSERT_EQ(textBecomes(program.control(ControlId::Label1), "rows affected: 3"), "rows affected: 3");

    SendMessageA(program.control(ControlId::memoQuerySelect), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("crash"));
    click(program.control(ControlId::buttonQuerySelect));
    HWND box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = program.errorBox()) != nullptr; }, 20000))
        << "no error box; the program " << (program.running() ? "still runs" : "ended");
    const std::string said = textOf(GetDlgItem(box, 0xFFFF));
    EXPECT_NE(said.find("roRIVIDI.dll"), std::string::npos) << said;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return program.errorBox() == nullptr; }));
    ASSERT_TRUE(program.running());

    // The row that came before the crash stays; the message and the status are those of before.
    EXPECT_EQ(SendMessageA(program.control(ControlId::memoRows), LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(statusOf(program), "rows affected: 3");
    EXPECT_EQ(textOf(program.control(ControlId::memoError)), "ExecSQL sql=[]");
    // The next action works.
    click(program.control(ControlId::buttonOpen));
    EXPECT_EQ(textBecomes(program.control(ControlId::Label1), "connected"), "connected");
    EXPECT_EQ(textOf(program.control(ControlId::memoError)), "Connect 7 drivers=3 params=9");
    // No edit is lost.
    ASSERT_TRUE(program.closeAndWait());
    EXPECT_EQ(readFile(program.folder() + "sqlconnection.txt").substr(0, 8), "Kept=1\r\n");
    EXPECT_EQ(readFile(program.folder() + "sqlselect.txt"), "crash");
}

// A library that shows a message box or a dialog runs a message loop that hands the window its input while
// the call goes on. Nothing the user does then may start another action; the call ends as it would alone.
TEST(WindowReliability, NoActionStartsWhileALibraryCallRuns)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    const struct {
        const char *name;
        std::string statement;
    } cases[] = {
        {"Query Select clicked again", "pump click"},
        {"Enter in the SELECT area", "pump enter"},
        {"Connect clicked", "pump connect"},
        {"the window asked to close", "pump close"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SendMessageA(program.control(ControlId::memoQuerySelect), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(c.statement.c_str()));
        SetWindowTextA(program.control(ControlId::Label1), "before");
        click(program.control(ControlId::buttonQuerySelect));
        ASSERT_EQ(textBecomes(program.control(ControlId::Label1), "rows shown: 5"), "rows shown: 5")
            << "the program " << (program.running() ? "still runs" : "ended");
        const std::string message = "ExecSelect max=0 key=-1 sql=[" + c.statement + "] calls inside: 0";
        EXPECT_EQ(textOf(program.control(ControlId::memoError)), message);
        EXPECT_EQ(SendMessageA(program.control(ControlId::memoRows), LB_GETCOUNT, 0, 0), 5);
        ASSERT_TRUE(program.running());
    }
    // Once the call is over, actions run again.
    click(program.control(ControlId::buttonQueryOther));
    EXPECT_EQ(textBecomes(program.control(ControlId::Label1), "rows affected: 3"), "rows affected: 3");
    EXPECT_TRUE(program.closeAndWait());
}

// A first start of the program folder users unpack: the reference library in Plugins, and the demo
// database with the settings files that point at it beside the program. Connect and Query Select show rows.
TEST(WindowFirstStart, TheDemoConnectsAndShowsRows)
{
    ConsoleProgram program(RORIVIDI_LIBRARY, [](const std::string &folder) {
        std::string commandLine = "\"" + windowsPath(DEMO_DB_PROGRAM) + "\" \"" + folder.substr(0, folder.size() - 1)
            + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process));
        WaitForSingleObject(process.hProcess, 60000);
        DWORD status = 1;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ASSERT_EQ(status, 0u);
    });
    EXPECT_EQ(textOf(program.window()), " roRIVIDI.dll 1.0.0.0 loaded - connector number 1 created");
    click(program.control(ControlId::buttonOpen));
    ASSERT_EQ(textBecomes(program.control(ControlId::Label1), "connected"), "connected")
        << textOf(program.control(ControlId::memoError));
    EXPECT_EQ(textOf(program.control(ControlId::memoError)).rfind("connected: SQLite 3.", 0), 0u);
    click(program.control(ControlId::buttonQuerySelect));
    ASSERT_TRUE(waitFor([&] { return textOf(program.control(ControlId::Label1)).rfind("rows shown: ", 0) == 0; }))
        << textOf(program.control(ControlId::Label1)) << " " << textOf(program.control(ControlId::memoError));
    const std::string shown = textOf(program.control(ControlId::Label1));
    const LRESULT rows = SendMessageA(program.control(ControlId::memoRows), LB_GETCOUNT, 0, 0);
    EXPECT_GT(rows, 100);
    EXPECT_EQ(shown, "rows shown: " + std::to_string(rows));
    EXPECT_TRUE(program.closeAndWait());
}
