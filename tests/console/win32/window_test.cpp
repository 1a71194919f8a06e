// The Windows window driven from another process under the system (Wine in the build): its caption, the
// place of every control, the keys, the spin fields, the rows, the files it leaves and a library that crashes.
#include "../RowsKeyCases.h"
#include "ControlIds.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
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

std::string statusOf(const ConsoleProgram &program)
{
    return textOf(program.control(ControlId::Label1));
}

// Waits for the text of `control` to become `expected`; the text it has then.
std::string textBecomes(HWND control, const std::string &expected)
{
    waitFor([&] { return textOf(control) == expected; }, 5000);
    return textOf(control);
}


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

// The design's layout is for 96 dots per inch; on another display every edge is scaled, as the window does.
int scaled(int pixels, int dpi)
{
    return pixels * dpi / 96;
}

RECT scaledRect(RECT design, int dpi)
{
    return RECT{scaled(design.left, dpi), scaled(design.top, dpi), scaled(design.right, dpi), scaled(design.bottom, dpi)};
}

// The size an auto-sized label takes to show the whole of `caption`, measured in its own context with the
// window's face at `height`: as DrawText lays out a label of SS_LEFTNOWORDWRAP | SS_NOPREFIX, or as wide as
// the glyphs' bitmaps drawn one after another, where that is wider (Wine draws labels that way).
SIZE labelTextExtent(HWND label, const std::string &caption, int height)
{
    HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, font);
    RECT box{0, 0, 0, 0};
    DrawTextA(dc, caption.data(), static_cast<int>(caption.size()), &box, DT_CALCRECT | DT_LEFT | DT_EXPANDTABS | DT_NOPREFIX);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    LONG drawn = 0;
    for (const char c : caption) {
        GLYPHMETRICS glyph{};
        GetGlyphOutlineA(dc, static_cast<unsigned char>(c), GGO_BITMAP, &glyph, 0, nullptr, &identity);
        drawn += glyph.gmCellIncX;
    }
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    DeleteObject(font);
    return SIZE{std::max(box.right - box.left, drawn), std::max<LONG>(box.bottom - box.top, metrics.tmHeight)};
}

struct ControlPlace {
    int id;
    RECT place; // left, top, right, bottom at 96 dots per inch
    const char *caption; // null: not looked at
    bool tabStop;
};

const ControlPlace Controls[] = {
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

struct SpinPlace {
    int edit, buttons;
    RECT place;
    const char *value;
};

const SpinPlace Spins[] = {
    {ControlId::SpinEdit1, ControlId::SpinEdit1Buttons, {336, 144, 385, 166}, "-1"},
    {ControlId::SpinEdit2, ControlId::SpinEdit2Buttons, {336, 168, 385, 190}, "0"},
};

struct LabelPlace {
    int id;
    POINT place;
    std::string caption; // empty: the about line, as the start-up set it
};

const LabelPlace Labels[] = {
    {ControlId::Label2, {8, 8}, "drivers"},
    {ControlId::Label3, {200, 8}, "connection params"},
    {ControlId::Label4, {392, 8}, "sql query SELECT statement"},
    {ControlId::Label6, {392, 104}, "sql query OTHER statement"},
    {ControlId::Label7, {224, 152}, "Key Field for SELECT"},
    {ControlId::Label8, {224, 176}, "Maximum nr. of rows"},
    {ControlId::Label5, {8, 360}, "message"},
    {ControlId::Label1, {8, 436}, std::string(59, ' ')},
    {ControlId::Label9, {8, 456}, ""},
};

// The window of `program` as the design lays it out, scaled for a display of `dpi` dots per inch.
void expectLayout(const ConsoleProgram &program, int dpi)
{
    const HWND window = program.window();

    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    EXPECT_STREQ(className, "TForm1");
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, scaled(681, dpi));
    EXPECT_EQ(client.bottom - client.top, scaled(470, dpi));
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "the window must be fixed in size";
    // Between the connection params and the statements the window's own face shows.
    HDC screen = GetDC(window);
    EXPECT_EQ(GetPixel(screen, scaled(388, dpi), scaled(60, dpi)), GetSysColor(COLOR_BTNFACE));
    ReleaseDC(window, screen);
    RECT frame, desktop;
    GetWindowRect(window, &frame);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &desktop, 0);
    EXPECT_NEAR((frame.left + frame.right) / 2, (desktop.left + desktop.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (desktop.top + desktop.bottom) / 2, 1);

    for (const auto &c : Controls) {
        SCOPED_TRACE("control " + std::to_string(c.id));
        const HWND control = program.control(c.id);
        ASSERT_NE(control, nullptr);
        const RECT place = placeIn(window, control);
        const RECT expected = scaledRect(c.place, dpi);
        EXPECT_EQ(place.left, expected.left);
        EXPECT_EQ(place.top, expected.top);
        EXPECT_EQ(place.right, expected.right);
        EXPECT_EQ(place.bottom, expected.bottom);
        if (c.caption) {
            EXPECT_EQ(textOf(control), c.caption);
        }
        EXPECT_EQ((GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP) != 0, c.tabStop);
    }

    // A spin field takes its rectangle, its buttons inside it at the right.
    for (const auto &s : Spins) {
        SCOPED_TRACE("spin field " + std::to_string(s.edit));
        const HWND field = program.control(s.edit);
        const RECT edit = placeIn(window, field);
        const RECT expected = scaledRect(s.place, dpi);
        EXPECT_EQ(edit.left, expected.left);
        EXPECT_EQ(edit.top, expected.top);
        EXPECT_EQ(edit.right, expected.right);
        EXPECT_EQ(edit.bottom, expected.bottom);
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
        EXPECT_EQ(buttons.right - buttons.left, scaled(15, dpi));
        EXPECT_EQ(textOf(program.control(s.edit)), s.value);
    }

    // Labels are as large as their captions in the window's face.
    const std::string about = textOf(program.control(ControlId::Label9));
    EXPECT_NE(about, "Label9") << "the start-up did not set the about line";
    for (const auto &l : Labels) {
        const std::string caption = l.caption.empty() ? about : l.caption;
        SCOPED_TRACE(caption);
        const HWND label = program.control(l.id);
        const RECT place = placeIn(window, label);
        EXPECT_EQ(textOf(label), caption);
        const SIZE extent = labelTextExtent(label, caption, scaled(-11, dpi));
        EXPECT_EQ(place.left, scaled(l.place.x, dpi));
        EXPECT_EQ(place.top, scaled(l.place.y, dpi));
        EXPECT_EQ(place.right - place.left, extent.cx);
        EXPECT_EQ(place.bottom - place.top, extent.cy);
    }

    // The rows come one a line in the fixed-pitch face.
    const HWND rows = program.control(ControlId::memoRows);
    HFONT rowsFace = CreateFontA(scaled(-13, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    HDC rowsDc = GetDC(rows);
    HGDIOBJ oldFace = SelectObject(rowsDc, rowsFace);
    TEXTMETRICA rowMetrics{};
    GetTextMetricsA(rowsDc, &rowMetrics);
    SelectObject(rowsDc, oldFace);
    ReleaseDC(rows, rowsDc);
    DeleteObject(rowsFace);
    EXPECT_EQ(SendMessageA(rows, LB_GETITEMHEIGHT, 0, 0), rowMetrics.tmHeight);
}

} // namespace

TEST(WindowLayout, EveryControlAtItsPlaceAndSize)
{
    ConsoleProgram program;
    expectLayout(program, 96);
    EXPECT_TRUE(program.closeAndWait());
}

// The window on a display of 144 dots per inch, as Wine gives it to the programs it starts once its
// registry says so: every place, size and face scaled by one and a half, nothing overlapping, no text cut.
// Run by a test of its own (CMakeLists.txt), in a Wine prefix of its own.
class WindowAt144Dpi : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const DWORD dpi = 144;
        for (const auto &[root, path] : {std::pair{HKEY_CURRENT_USER, "Control Panel\\Desktop"},
                                         std::pair{HKEY_CURRENT_CONFIG, "Software\\Fonts"}}) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
            RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dpi), sizeof dpi);
            RegCloseKey(key);
        }
    }
};

TEST_F(WindowAt144Dpi, EveryPlaceSizeAndFaceScaledNothingOverlappingOrCut)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    RECT client;
    GetClientRect(program.window(), &client);
    ASSERT_EQ(client.right, 1021) << "the display is not at 144 dots per inch, or the window does not scale";
    EXPECT_EQ(client.bottom, 705);
    expectLayout(program, 144);
    // The status line takes the size of what an action says, in the scaled face.
    SendMessageA(program.control(ControlId::memoQuerySelect), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("rows"));
    click(program.control(ControlId::buttonQuerySelect));
    const HWND status = program.control(ControlId::Label1);
    ASSERT_EQ(textBecomes(status, "rows shown: 5"), "rows shown: 5");
    const RECT statusPlace = placeIn(program.window(), status);
    EXPECT_EQ(statusPlace.right - statusPlace.left, labelTextExtent(status, "rows shown: 5", scaled(-11, 144)).cx);

    // The window's own controls, side by side: none overlaps another, and each one's text fits in it. The
    // design has each statement's button reach one pixel into its area, and Connect into Disconnect: those
    // overlap as much scaled, and only those.
    std::map<int, RECT> design;
    for (const auto &c : Controls)
        design[c.id] = c.place;
    for (const auto &c : Spins)
        design[c.edit] = c.place;
    const auto designedToOverlap = [&](HWND one, HWND other) {
        const auto a = design.find(GetDlgCtrlID(one)), b = design.find(GetDlgCtrlID(other));
        RECT common;
        return a != design.end() && b != design.end() && IntersectRect(&common, &a->second, &b->second);
    };
    std::vector<HWND> children;
    for (HWND child = GetWindow(program.window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    ASSERT_EQ(children.size(), 21u);
    HFONT face = CreateFontA(scaled(-11, 144), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    for (std::size_t i = 0; i < children.size(); ++i) {
        const RECT place = placeIn(program.window(), children[i]);
        SCOPED_TRACE("control " + std::to_string(GetDlgCtrlID(children[i])));
        for (std::size_t j = i + 1; j < children.size(); ++j) {
            if (designedToOverlap(children[i], children[j]))
                continue;
            const RECT other = placeIn(program.window(), children[j]);
            RECT common;
            EXPECT_FALSE(IntersectRect(&common, &place, &other)) << "overlaps control " << GetDlgCtrlID(children[j]);
        }
        char className[32] = "";
        GetClassNameA(children[i], className, sizeof className);
        RECT inside;
        GetClientRect(children[i], &inside);
        HDC dc = GetDC(children[i]);
        HGDIOBJ old = SelectObject(dc, face);
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        if (std::string(className) == "Button") {
            const std::string caption = textOf(children[i]);
            RECT text{0, 0, 0, 0};
            DrawTextA(dc, caption.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE);
            // A push button draws its caption inside an edge of two pixels a side.
            EXPECT_LE(text.right + 4, inside.right) << caption;
            EXPECT_LE(text.bottom + 2, inside.bottom) << caption;
        } else if (std::string(className) == "Edit") {
            EXPECT_LE(metrics.tmHeight, inside.bottom) << "a line of text does not fit";
        }
        SelectObject(dc, old);
        ReleaseDC(children[i], dc);
    }
    DeleteObject(face);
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
        const HWND status = program.control(ControlId::Label1);
        const RECT place = placeIn(program.window(), status);
        EXPECT_EQ(place.right - place.left, labelTextExtent(status, c.status, -11).cx);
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

// Enter runs the statement whatever modifier is held with it. The keys are the keyboard's own: with Alt,
// Enter comes as a system key, and the system's handling of Alt (the menu keys) takes its part.
TEST(WindowKeys, EnterWithAnyModifierRunsTheStatement)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    SetForegroundWindow(program.window());
    const struct {
        const char *name;
        int area;
        std::vector<WORD> modifiers;
        std::string statement;
        std::string status;
        std::string message;
    } cases[] = {
        {"Alt+Enter in the SELECT area", ControlId::memoQuerySelect, {VK_MENU}, "alt select", "rows shown: 0",
         "ExecSelect max=0 key=-1 sql=[alt select]"},
        {"Alt+Enter in the other area", ControlId::memoQueryOther, {VK_MENU}, "alt other", "rows affected: 3",
         "ExecSQL sql=[alt other]"},
        {"Shift+Alt+Enter", ControlId::memoQueryOther, {VK_SHIFT, VK_MENU}, "shift alt", "rows affected: 3",
         "ExecSQL sql=[shift alt]"},
        {"Ctrl+Enter", ControlId::memoQuerySelect, {VK_CONTROL}, "ctrl", "rows shown: 0",
         "ExecSelect max=0 key=-1 sql=[ctrl]"},
        {"Shift+Enter", ControlId::memoQueryOther, {VK_SHIFT}, "shift", "rows affected: 3", "ExecSQL sql=[shift]"},
        {"Enter alone", ControlId::memoQuerySelect, {}, "alone", "rows shown: 0", "ExecSelect max=0 key=-1 sql=[alone]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HWND area = program.control(c.area);
        SendMessageA(area, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.statement.c_str()));
        PostMessageA(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessageA(area, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        // The caret at the end, after the click has placed it: posted messages keep their order, and the
        // keys come after them.
        const auto end = static_cast<WPARAM>(c.statement.size());
        PostMessageA(area, EM_SETSEL, end, static_cast<LPARAM>(end));
        ASSERT_TRUE(waitFor([&] { return program.focus() == area; }));
        // A status the action must replace.
        SetWindowTextA(program.control(ControlId::Label1), "before");
        sendKey(VK_RETURN, c.modifiers);
        EXPECT_EQ(textBecomes(program.control(ControlId::Label1), c.status), c.status);
        EXPECT_EQ(textOf(program.control(ControlId::memoError)), c.message);
        // No line break was added, and the keyboard still types into the area: no menu took it over.
        sendKey('X');
        EXPECT_EQ(textBecomes(area, c.statement + "x"), c.statement + "x");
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

// The Win32 window's driver of the table of the rows area's keys (RowsKeyCases.h); tst_TextArea runs the same
// table against the Qt window. The keys are the keyboard's own; the wheel's messages are posted as the
// system sends them, to the rows area under the mouse.
TEST(WindowRows, KeysAndWheelAsTheTableHasThem)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    const HWND rows = program.control(ControlId::memoRows);
    SendMessageA(program.control(ControlId::memoQuerySelect), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("keys"));
    click(program.control(ControlId::buttonQuerySelect));
    const std::string shown = "rows shown: " + std::to_string(RowsKeys::RowCount);
    ASSERT_EQ(textBecomes(program.control(ControlId::Label1), shown), shown);
    SetForegroundWindow(program.window());
    PostMessageA(rows, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(rows, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_TRUE(waitFor([&] { return program.focus() == rows; }));

    // NOTE: keys from the keyboard come after any message posted or sent, so whether a key has been
    // through is seen from a later one that shows: Ctrl+C, which copies the selected rows.
    const auto keysThenCopy = [&](const std::vector<std::pair<WORD, std::vector<WORD>>> &keys) {
        const DWORD copies = GetClipboardSequenceNumber();
        for (const auto &[key, modifiers] : keys)
            sendKey(key, modifiers);
        sendKey('C', {VK_CONTROL});
        return waitFor([&] { return GetClipboardSequenceNumber() != copies; });
    };
    const auto firstColumn = [&] { return SendMessageA(rows, RowsMessage::GetFirstColumn, 0, 0); };
    const auto lastFirstColumn = [&] { return SendMessageA(rows, RowsMessage::GetLastFirstColumn, 0, 0); };
    const auto sideways = [&] {
        const LRESULT first = firstColumn();
        return first == 0 ? RowsKeys::Sideways::Start
            : first == lastFirstColumn() ? RowsKeys::Sideways::End : RowsKeys::Sideways::Between;
    };
    const auto wheel = [&](UINT message, WORD keys, short delta) {
        RECT area;
        GetWindowRect(rows, &area);
        PostMessageA(rows, message, MAKEWPARAM(keys, static_cast<WORD>(delta)),
                     MAKELPARAM((area.left + area.right) / 2, (area.top + area.bottom) / 2));
    };

    for (const RowsKeys::Case &c : RowsKeys::Cases) {
        SCOPED_TRACE(c.name);
        SendMessageA(rows, LB_SETSEL, FALSE, -1);
        SendMessageA(rows, LB_SETSEL, TRUE, RowsKeys::StartRow);
        SendMessageA(rows, LB_SETANCHORINDEX, RowsKeys::StartRow, 0);
        SendMessageA(rows, LB_SETCARETINDEX, RowsKeys::StartRow, FALSE);
        SendMessageA(rows, LB_SETTOPINDEX, RowsKeys::StartRow - 5, 0);
        std::vector<std::pair<WORD, std::vector<WORD>>> start{{static_cast<WORD>(c.from == RowsKeys::Sideways::End ? VK_END : VK_HOME), {}}};
        if (c.from == RowsKeys::Sideways::Between)
            start.insert(start.end(), 3, {VK_RIGHT, {}});
        ASSERT_TRUE(keysThenCopy(start));
        ASSERT_EQ(sideways(), c.from);
        const LRESULT top = SendMessageA(rows, LB_GETTOPINDEX, 0, 0);

        using RowsKeys::Input;
        switch (c.input) {
        case Input::Home: ASSERT_TRUE(keysThenCopy({{VK_HOME, {}}})); break;
        case Input::End: ASSERT_TRUE(keysThenCopy({{VK_END, {}}})); break;
        case Input::CtrlHome: ASSERT_TRUE(keysThenCopy({{VK_HOME, {VK_CONTROL}}})); break;
        case Input::CtrlEnd: ASSERT_TRUE(keysThenCopy({{VK_END, {VK_CONTROL}}})); break;
        case Input::ShiftCtrlHome: ASSERT_TRUE(keysThenCopy({{VK_HOME, {VK_SHIFT, VK_CONTROL}}})); break;
        case Input::ShiftCtrlEnd: ASSERT_TRUE(keysThenCopy({{VK_END, {VK_SHIFT, VK_CONTROL}}})); break;
        case Input::Left: ASSERT_TRUE(keysThenCopy({{VK_LEFT, {}}})); break;
        case Input::Right: ASSERT_TRUE(keysThenCopy({{VK_RIGHT, {}}})); break;
        case Input::WheelDown: wheel(WM_MOUSEWHEEL, 0, -WHEEL_DELTA); ASSERT_TRUE(keysThenCopy({})); break;
        case Input::ShiftWheelDown: wheel(WM_MOUSEWHEEL, MK_SHIFT, -WHEEL_DELTA); ASSERT_TRUE(keysThenCopy({})); break;
        case Input::WheelRight: wheel(WM_MOUSEHWHEEL, 0, WHEEL_DELTA); ASSERT_TRUE(keysThenCopy({})); break;
        case Input::WheelLeft: wheel(WM_MOUSEHWHEEL, 0, -WHEEL_DELTA); ASSERT_TRUE(keysThenCopy({})); break;
        }

        EXPECT_EQ(SendMessageA(rows, LB_GETCARETINDEX, 0, 0), c.current);
        std::vector<int> selected;
        for (int i = 0; i < RowsKeys::RowCount; ++i)
            if (SendMessageA(rows, LB_GETSEL, i, 0) > 0)
                selected.push_back(i);
        ASSERT_FALSE(selected.empty());
        EXPECT_EQ(selected.front(), c.firstSelected);
        EXPECT_EQ(selected.back(), c.lastSelected);
        EXPECT_EQ(selected.size(), static_cast<std::size_t>(c.lastSelected - c.firstSelected + 1));
        const LRESULT topNow = SendMessageA(rows, LB_GETTOPINDEX, 0, 0);
        switch (c.top) {
        case RowsKeys::Top::Same: EXPECT_EQ(topNow, top); break;
        case RowsKeys::Top::Down: EXPECT_GT(topNow, top); break;
        case RowsKeys::Top::First: EXPECT_EQ(topNow, 0); break;
        }
        EXPECT_GT(lastFirstColumn(), 0);
        EXPECT_EQ(sideways(), c.sideways) << "first column " << firstColumn() << " of " << lastFirstColumn();
    }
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

// The statement areas wrap a line between words, never inside one, whichever kind of text box the system
// gives the window (the common controls' keeps its text in UTF-16).
TEST(WindowFiles, AStatementWrapsBetweenWords)
{
    ConsoleProgram program(SCRIPTED_CONNECTOR);
    const std::string text = "UPDATE demo SET quantity = quantity + 1 WHERE id <= 10 AND note <> 'in stock' OR name "
                             "LIKE 'bolt%' AND price BETWEEN 10 AND 20";
    for (const int id : {ControlId::memoQuerySelect, ControlId::memoQueryOther}) {
        SCOPED_TRACE(id);
        const HWND area = program.control(id);
        SendMessageA(area, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        const LRESULT lines = SendMessageA(area, EM_GETLINECOUNT, 0, 0);
        ASSERT_GT(lines, 2) << "the text should take several lines of the area";
        for (LRESULT line = 1; line < lines; ++line) {
            const LRESULT start = SendMessageA(area, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
            ASSERT_GT(start, 0);
            ASSERT_LT(start, static_cast<LRESULT>(text.size()));
            EXPECT_EQ(text[start - 1], ' ') << "line " << line << " starts inside a word: " << text.substr(start);
            EXPECT_NE(text[start], ' ') << "line " << line;
        }
    }
    EXPECT_TRUE(program.closeAndWait());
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

// The program as Explorer shows it: the version from the project's, the product, what it is and whose.
TEST(WindowsProgram, VersionAsExplorerShowsIt)
{
    const std::string program = windowsPath(DUDIRUVIZ_EXE);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    const DWORD versionHigh = MAKELONG(PROJECT_VERSION_MINOR, PROJECT_VERSION_MAJOR);
    const DWORD versionLow = MAKELONG(0, PROJECT_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLow);
    EXPECT_EQ(fixed->dwProductVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLow);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    const struct {
        const char *name;
        std::string value;
    } strings[] = {
        {"FileVersion", PROJECT_VERSION},
        {"ProductVersion", PROJECT_VERSION},
        {"ProductName", "duDiruVIZ"},
        {"FileDescription", "duDiruVIZ test console for SQL connector libraries"},
        {"LegalCopyright", "Copyright (c) 2026 the duDiruVIZ authors"},
        {"OriginalFilename", "duDiruVIZ.exe"},
    };
    for (const auto &s : strings) {
        SCOPED_TRACE(s.name);
        char *value = nullptr;
        const std::string path = std::string("\\StringFileInfo\\040904B0\\") + s.name;
        ASSERT_TRUE(VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void **>(&value), &length));
        EXPECT_EQ(std::string(value), s.value);
    }
}

// The manifest as the system reads it when the program starts: visual styles (Common Controls 6), the
// user's own rights, the systems it was made for and its awareness of the display's dots per inch.
TEST(WindowsProgram, ManifestAsTheSystemReadsIt)
{
    const std::string program = windowsPath(DUDIRUVIZ_EXE);
    ACTCTXA context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = program.c_str();
    context.lpResourceName = MAKEINTRESOURCEA(1); // CREATEPROCESS_MANIFEST_RESOURCE_ID
    const HANDLE manifest = CreateActCtxA(&context);
    ASSERT_NE(manifest, INVALID_HANDLE_VALUE) << "no manifest the system reads (error " << GetLastError() << ")";

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    ASSERT_TRUE(QueryActCtxW(0, manifest, nullptr, RunlevelInformationInActivationContext, &runLevel,
                             sizeof runLevel, nullptr));
    EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_FALSE(runLevel.UiAccess);

    // Windows 7, 8, 8.1, and 10 and 11.
    const GUID systems[] = {
        {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
        {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
        {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
        {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},
    };
    // NOTE: the system's entries carry the highest version tested after the type, which MinGW-w64's headers
    // leave out: the layout is written here.
    struct Element {
        GUID Id;
        ACTCTX_COMPATIBILITY_ELEMENT_TYPE Type;
        ULONGLONG MaxVersionTested;
    };
    struct Compatibility {
        DWORD ElementCount;
        Element Elements[16];
    } listed{};
    ASSERT_TRUE(QueryActCtxW(0, manifest, nullptr, CompatibilityInformationInActivationContext, &listed,
                             sizeof listed, nullptr));

    for (const GUID &system : systems) {
        bool found = false;
        for (DWORD i = 0; i < listed.ElementCount; ++i)
            found = found || (listed.Elements[i].Type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS
                              && IsEqualGUID(listed.Elements[i].Id, system));
        EXPECT_TRUE(found) << "a supported system is missing: {" << std::hex << system.Data1 << "-...}";
    }

    WCHAR setting[64] = L"";
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, manifest, nullptr, L"dpiAware", setting, std::size(setting), &written));
    EXPECT_EQ(std::wstring(setting), L"true");

    // Under the program's manifest a push button is Common Controls 6's, which draws in the system's visual
    // style, not the classic one of the system's own user32.
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(manifest, &cookie));
    const HWND button = CreateWindowExA(0, "BUTTON", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DeactivateActCtx(0, cookie);
    ASSERT_NE(button, nullptr);
    // The module whose code answers the button's messages.
    HMODULE owner = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(GetWindowLongPtrW(button, GWLP_WNDPROC)), &owner);
    char module[MAX_PATH] = "";
    GetModuleFileNameA(owner, module, MAX_PATH);
    std::string name(module);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    EXPECT_NE(name.find("comctl32.dll"), std::string::npos) << module;
    DestroyWindow(button);
    ReleaseActCtx(manifest);
}

// The program's icon as Explorer, the task bar and the window take it: the first icon group of the program,
// each of its images the very bytes of that size's image in the icon file made from the Qt window's images
// (console/win32/make-icon; tst_ProgramIcon holds the file to those images).
TEST(WindowsProgram, IconInTheProgramIsTheIconFile)
{
    const std::string file = readFile(windowsPath(ICON_FILE));
    ASSERT_GE(file.size(), 6u);
    const auto word = [](const char *at) { return static_cast<unsigned>(static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8); };
    const auto dword = [&](const char *at) { return word(at) | word(at + 2) << 16; };
    // The file: a header of three words, then an entry of 16 bytes per image (width, height, colours, a
    // reserved byte, planes, bits, the image's size and where it starts in the file).
    std::map<int, std::string> fileImages;
    for (unsigned i = 0; i < word(file.data() + 4); ++i) {
        const char *entry = file.data() + 6 + 16 * i;
        const int width = entry[0] == 0 ? 256 : static_cast<unsigned char>(entry[0]);
        fileImages[width] = file.substr(dword(entry + 12), dword(entry + 8));
    }
    ASSERT_EQ(fileImages.size(), 5u);

    const HMODULE resources = LoadLibraryExA(windowsPath(DUDIRUVIZ_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources, nullptr);
    const HRSRC group = FindResourceA(resources, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_GROUP_ICON));
    ASSERT_NE(group, nullptr) << "no icon in the program";
    // In the program the entries are of 14 bytes, and name the image's own resource instead of a place.
    const auto *entries = static_cast<const char *>(LockResource(LoadResource(resources, group)));
    std::map<int, std::string> programImages;
    for (unsigned i = 0; i < word(entries + 4); ++i) {
        const char *entry = entries + 6 + 14 * i;
        const int width = entry[0] == 0 ? 256 : static_cast<unsigned char>(entry[0]);
        const HRSRC image = FindResourceA(resources, MAKEINTRESOURCEA(word(entry + 12)), reinterpret_cast<LPCSTR>(RT_ICON));
        ASSERT_NE(image, nullptr);
        programImages[width].assign(static_cast<const char *>(LockResource(LoadResource(resources, image))),
                                    SizeofResource(resources, image));
    }
    EXPECT_EQ(programImages, fileImages);

    // The window takes the image of its display's size from there, large and small.
    for (const int metric : {SM_CXICON, SM_CXSMICON}) {
        const int size = GetSystemMetrics(metric);
        const auto icon = static_cast<HICON>(LoadImageA(resources, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        DestroyIcon(icon);
    }
    FreeLibrary(resources);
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
