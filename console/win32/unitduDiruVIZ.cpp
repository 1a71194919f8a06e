#include "unitduDiruVIZ.h"

#include "ControlIds.h"
#include "ErrorBox.h"
#include "ResourceIds.h"

#include <algorithm>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

const char *const DefaultDriverLines[] = {
    "GetDriverFunc=getSQLDriverDBX4Mysql",
    "LibraryName=plugins\\dbx4mysql.dll",
    "VendorLib=notused.dll",
};
const char *const DefaultParamLines[] = {
    "HostName=localhost", "Database=", "User_Name=", "Password=", "BlobSize=-1", "ErrorResourceFile=",
    "LocaleCode=0000",    "",
};
const char *const DefaultSelectLines[] = {""};

constexpr int ClientWidth = 681;
constexpr int ClientHeight = 470;
constexpr DWORD WindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD WindowExStyle = 0;

// The text that appending `lines` one by one to an empty area gives: each line ends with CR LF.
std::string linesText(std::span<const char *const> lines)
{
    std::string text;
    for (const char *line : lines)
        text.append(line).append("\r\n");
    return text;
}

// The controls in tab order: the order they are made in is the order Tab walks.
struct ControlLayout {
    int id;
    const char *className;
    const char *caption;
    DWORD style;
    int x, y, width, height;
};

constexpr DWORD Button = BS_PUSHBUTTON;
// NOTE: no ES_AUTOHSCROLL where the area wraps its words; ES_WANTRETURN only where Enter adds a line.
constexpr DWORD Statement = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;
constexpr DWORD LinesArea = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN;

const ControlLayout Controls[] = {
    {ControlId::buttonOpen, "BUTTON", "&Connect", Button, 8, 144, 75, 25},
    {ControlId::buttonClose, "BUTTON", "&Disconnect", Button, 8, 168, 75, 25},
    {ControlId::memoQuerySelect, "EDIT", "", Statement, 392, 24, 281, 73},
    {ControlId::buttonQuerySelect, "BUTTON", "Query &Select", Button, 576, 8, 97, 17},
    {ControlId::memoQueryOther, "EDIT", "", Statement, 392, 120, 281, 73},
    {ControlId::buttonQueryOther, "BUTTON", "Query &Other", Button, 576, 104, 97, 17},
    // The spin fields (336, 144 and 336, 168, 49 x 22) and the rows list (8, 200, 665 x 153) come here.
    {ControlId::memoError, "EDIT", "", WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 8, 376, 665, 57},
    {ControlId::memoDrivers, "EDIT", "", LinesArea, 8, 24, 185, 113},
    {ControlId::memoParams, "EDIT", "", LinesArea, 200, 24, 185, 113},
};

struct LabelLayout {
    int id;
    int x, y;
    const char *caption;
};

const LabelLayout Labels[] = {
    {ControlId::Label2, 8, 8, "drivers"},
    {ControlId::Label3, 200, 8, "connection params"},
    {ControlId::Label4, 392, 8, "sql query SELECT statement"},
    {ControlId::Label6, 392, 104, "sql query OTHER statement"},
    {ControlId::Label7, 224, 152, "Key Field for SELECT"},
    {ControlId::Label8, 224, 176, "Maximum nr. of rows"},
    {ControlId::Label5, 8, 360, "message"},
    {ControlId::Label1, 8, 436, nullptr}, // the status line, spaces until an action sets it
    {ControlId::Label9, 8, 456, "Label9"},
};

// The width the glyphs of `caption` take when drawn one after another at the advance of each one's bitmap,
// in the face selected into `dc`; 0 for a face that has no outlines (a raster font draws what it measures).
LONG glyphBitmapsWidth(HDC dc, const std::string &caption)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, caption.data(), static_cast<int>(caption.size()), nullptr, 0);
    std::wstring characters(static_cast<std::size_t>(std::max(0, length)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, caption.data(), static_cast<int>(caption.size()), characters.data(), length);
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    LONG width = 0;
    for (const wchar_t character : characters) {
        GLYPHMETRICS metrics{};
        if (GetGlyphOutlineW(dc, character, GGO_BITMAP, &metrics, 0, nullptr, &identity) == GDI_ERROR)
            return 0;
        width += metrics.gmCellIncX;
    }
    return width;
}

std::string currentErrorText()
{
    try {
        throw;
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace

TForm1::TForm1(std::string programFolder)
    : core(*this, std::move(programFolder))
{
}

TForm1::~TForm1()
{
    if (window_)
        DestroyWindow(window_);
    if (windowFont_)
        DeleteObject(windowFont_);
    if (rowsFont_)
        DeleteObject(rowsFont_);
}

void TForm1::create(HINSTANCE instance)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TForm1::windowProc;
    windowClass.hInstance = instance;
    // The program's icon at the sizes this display's title bar, task bar and task switcher ask for.
    const auto icon = [instance](int width, int height) {
        auto loaded = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(DUDIRUVIZ_ICON), IMAGE_ICON,
                                                    GetSystemMetrics(width), GetSystemMetrics(height), 0));
        return loaded ? loaded : LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    };
    windowClass.hIcon = icon(SM_CXICON, SM_CYICON);
    windowClass.hIconSm = icon(SM_CXSMICON, SM_CYSMICON);
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = DUDIRUVIZ_WINDOW_CLASS;
    RegisterClassExA(&windowClass);

    // The program declares itself aware of the display's dots per inch (its manifest), so the system draws
    // it as it is instead of stretching a 96-DPI bitmap; it scales its layout and faces itself, as a scaled
    // form does.
    if (const HDC screen = GetDC(nullptr)) {
        if (const int dpi = GetDeviceCaps(screen, LOGPIXELSY); dpi > 0)
            dpi_ = dpi;
        ReleaseDC(nullptr, screen);
    }
    windowFont_ = CreateFontA(scaled(-11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    rowsFont_ = CreateFontA(scaled(-13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");

    RECT frame{0, 0, scaled(ClientWidth), scaled(ClientHeight)};
    AdjustWindowRectEx(&frame, WindowStyle, FALSE, WindowExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT desktop{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &desktop, 0);
    const int x = desktop.left + (desktop.right - desktop.left - width) / 2;
    const int y = desktop.top + (desktop.bottom - desktop.top - height) / 2;
    CreateWindowExA(WindowExStyle, DUDIRUVIZ_WINDOW_CLASS, "Form1", WindowStyle, x, y, width, height, nullptr,
                    nullptr, instance, this);
    if (!window_)
        throw std::runtime_error("The window could not be made (error " + std::to_string(GetLastError()) + ").");
    // The title bar and the task switcher ask the window itself for its icons.
    SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowClass.hIcon));
    SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windowClass.hIconSm));
    fillDefaultTexts();
    // The first area in tab order has the focus when the window is first activated.
    SetPropA(window_, "duDiruVIZ.focus", memoQuerySelect_.handle());
    // The window's creation ends with the start-up, before it is first shown.
    event([this] { core.start(); });
}

void TForm1::createControls()
{
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window_, GWLP_HINSTANCE));
    const auto make = [&](const ControlLayout &layout) {
        const bool edit = std::string_view(layout.className) == "EDIT";
        const RECT place = scaledPlace(layout.x, layout.y, layout.width, layout.height);
        HWND made = CreateWindowExA(edit ? WS_EX_CLIENTEDGE : 0, layout.className, layout.caption,
                                    WS_CHILD | WS_VISIBLE | layout.style, place.left, place.top,
                                    place.right - place.left, place.bottom - place.top, window_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance, nullptr);
        SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), FALSE);
        return made;
    };
    const auto makeSpinEdit = [&](SpinEdit &field, int id, int buttonsId, int x, int y) {
        const RECT place = scaledPlace(x, y, 49, 22);
        field.create(window_, id, buttonsId, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     windowFont_);
    };
    for (const ControlLayout &layout : Controls) {
        if (layout.id == ControlId::memoError) {
            makeSpinEdit(SpinEdit1, ControlId::SpinEdit1, ControlId::SpinEdit1Buttons, 336, 144);
            makeSpinEdit(SpinEdit2, ControlId::SpinEdit2, ControlId::SpinEdit2Buttons, 336, 168);
            const RECT rows = scaledPlace(8, 200, 665, 153);
            memoRows_.create(window_, ControlId::memoRows, rows.left, rows.top, rows.right - rows.left,
                             rows.bottom - rows.top, rowsFont_);
        }
        HWND made = make(layout);
        // Areas take any length of text, as the settings files may hold it.
        if (std::string_view(layout.className) == "EDIT")
            SendMessageA(made, EM_SETLIMITTEXT, 0, 0);
    }
    memoDrivers_.attach(control(ControlId::memoDrivers));
    memoParams_.attach(control(ControlId::memoParams));
    memoQuerySelect_.attach(control(ControlId::memoQuerySelect), [this] { event([this] { buttonQuerySelectClick(); }); });
    memoQueryOther_.attach(control(ControlId::memoQueryOther), [this] { event([this] { buttonQueryOtherClick(); }); });
    memoError_.attach(control(ControlId::memoError));

    // Each label is sized to its caption as it will draw it, before the window is first shown: nothing is on
    // screen yet that would need painting again.
    for (const LabelLayout &label : Labels) {
        const std::string caption = label.caption ? label.caption : std::string(StatusSpaces, ' ');
        HWND made = CreateWindowExA(0, "STATIC", caption.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                                    scaled(label.x), scaled(label.y), 0, 0, window_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(label.id)), instance, nullptr);
        SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), FALSE);
        const SIZE extent = labelExtent(made, caption);
        SetWindowPos(made, nullptr, 0, 0, extent.cx, extent.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

RECT TForm1::scaledPlace(int x, int y, int width, int height) const
{
    return RECT{scaled(x), scaled(y), scaled(x + width), scaled(y + height)};
}

void TForm1::fillDefaultTexts()
{
    memoDrivers_.setText(linesText(DefaultDriverLines));
    memoParams_.setText(linesText(DefaultParamLines));
    memoQuerySelect_.setText(linesText(DefaultSelectLines));
    memoQueryOther_.setText({});
}

SIZE TForm1::labelExtent(HWND label, const std::string &caption)
{
    // Measured in the label's own context, with its own font and the way it draws (DrawText with the flags
    // of SS_LEFTNOWORDWRAP | SS_NOPREFIX), as an auto-sized label does: whatever face the display's DPI
    // gave the window, the label takes the size of the caption as it will show.
    SIZE extent{0, 0};
    const HDC dc = GetDC(label);
    if (!dc)
        return extent;
    const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
    RECT box{0, 0, 0, 0};
    DrawTextA(dc, caption.data(), static_cast<int>(caption.size()), &box,
              DT_CALCRECT | DT_LEFT | DT_EXPANDTABS | DT_NOPREFIX);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    extent.cx = box.right - box.left;
    // NOTE: Wine draws a label's text unsmoothed, each glyph at the advance of its bitmap, which at small
    // sizes can be a pixel wider than the advance it measures text with (DrawText, GetTextExtentPoint32):
    // "rows shown: 5" measured 71 pixels and drew 75, its last digit cut off. The label takes the wider.
    if (caption.find_first_of("\t\r\n") == std::string::npos)
        extent.cx = std::max(extent.cx, glyphBitmapsWidth(dc, caption));
    // An empty caption still takes a line, as the label keeps its place for the next one.
    extent.cy = std::max<LONG>(box.bottom - box.top, metrics.tmHeight);
    SelectObject(dc, oldFont);
    ReleaseDC(label, dc);
    return extent;
}

void TForm1::setLabel(int id, const std::string &caption)
{
    HWND label = control(id);
    const SIZE extent = labelExtent(label, caption);
    // Before the window is first shown there is nothing on screen to paint again.
    const bool shown = IsWindowVisible(window_);
    // What the old caption covered is painted again with the new one, the label included.
    RECT covered{};
    if (shown) {
        GetWindowRect(label, &covered);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT *>(&covered), 2);
    }
    // NOTE: sized before the caption is set: the label draws its new caption within the size it has then.
    SetWindowPos(label, nullptr, 0, 0, extent.cx, extent.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextA(label, caption.c_str());
    if (shown) {
        covered.right = std::max<LONG>(covered.right, covered.left + extent.cx);
        covered.bottom = std::max<LONG>(covered.bottom, covered.top + extent.cy);
        RedrawWindow(window_, &covered, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
}

bool TForm1::dialogMessage(MSG &message)
{
    return window_ && IsDialogMessageA(window_, &message);
}

template <typename Handler>
void TForm1::event(Handler handler)
{
    // NOTE: a library's message box or login dialog runs a message loop of its own, which hands the window
    // its clicks and keys while the call goes on. An action started then would run inside the call (its
    // rows mixed with the outer call's, a crash blamed on the wrong call, the window closed under the
    // library): it is refused. Painting and the library's own windows go on.
    if (handlingEvent_) {
        MessageBeep(MB_OK);
        return;
    }
    struct Handling {
        bool &flag;
        explicit Handling(bool &flag) : flag(flag) { flag = true; }
        ~Handling() { flag = false; }
    } handling(handlingEvent_);
    try {
        handler();
    } catch (...) {
        showError(currentErrorText());
    }
    memoRows_.showRows();
}

void TForm1::buttonOpenClick()
{
    core.connect();
}

void TForm1::buttonCloseClick()
{
    core.disconnect();
}

void TForm1::buttonQuerySelectClick()
{
    core.querySelect();
}

void TForm1::buttonQueryOtherClick()
{
    core.queryOther();
}

LRESULT CALLBACK TForm1::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *self = static_cast<TForm1 *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto *self = reinterpret_cast<TForm1 *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcA(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT TForm1::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        createControls();
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int notice = HIWORD(wParam);
        if (notice == BN_CLICKED) {
            switch (id) {
            case ControlId::buttonOpen:
                event([this] { buttonOpenClick(); });
                return 0;
            case ControlId::buttonClose:
                event([this] { buttonCloseClick(); });
                return 0;
            case ControlId::buttonQuerySelect:
                event([this] { buttonQuerySelectClick(); });
                return 0;
            case ControlId::buttonQueryOther:
                event([this] { buttonQueryOtherClick(); });
                return 0;
            default:
                break;
            }
        }
        if (notice == EN_CHANGE) {
            for (EditedText which : {EditedText::Drivers, EditedText::Params, EditedText::Select, EditedText::Other})
                if (area(which).handle() == reinterpret_cast<HWND>(lParam))
                    area(which).noteChange();
        }
        return 0;
    }
    case WM_MEASUREITEM:
        if (wParam == ControlId::memoRows) {
            memoRows_.measure(*reinterpret_cast<MEASUREITEMSTRUCT *>(lParam));
            return TRUE;
        }
        break;
    case WM_DRAWITEM:
        if (wParam == ControlId::memoRows) {
            memoRows_.draw(*reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
            return TRUE;
        }
        break;
    case WM_CTLCOLORSTATIC:
        // The message area is read-only, not disabled: it keeps the face of a text area.
        if (reinterpret_cast<HWND>(lParam) == control(ControlId::memoError)) {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_ACTIVATE:
        // Back from a message box or another program, the control that had the focus has it again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(window_, focus))
                SetPropA(window_, "duDiruVIZ.focus", focus);
        } else if (auto focus = static_cast<HWND>(GetPropA(window_, "duDiruVIZ.focus")); focus && IsWindow(focus)) {
            SetFocus(focus);
            return 0;
        }
        break;
    case WM_CLOSE:
        // The window stays open while a settings file cannot be written, so that no edit is lost with it.
        event([this] {
            if (core.close())
                DestroyWindow(window_);
        });
        return 0;
    case WM_DESTROY:
        RemovePropA(window_, "duDiruVIZ.focus");
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcA(window_, message, wParam, lParam);
}

EditArea &TForm1::area(EditedText which)
{
    switch (which) {
    case EditedText::Drivers:
        return memoDrivers_;
    case EditedText::Params:
        return memoParams_;
    case EditedText::Select:
        return memoQuerySelect_;
    case EditedText::Other:
        break;
    }
    return memoQueryOther_;
}

TextArea &TForm1::editedText(EditedText which)
{
    return area(which);
}

void TForm1::loadEditedText(EditedText which, std::string_view bytes)
{
    area(which).setText(bytes);
}

std::uint64_t TForm1::editedTextRevision(EditedText which) const
{
    return const_cast<TForm1 *>(this)->area(which).revision();
}

bool TForm1::editedTextModified(EditedText which) const
{
    return const_cast<TForm1 *>(this)->area(which).modified();
}

LineList &TForm1::rows()
{
    return memoRows_;
}

std::int32_t TForm1::keyField()
{
    return SpinEdit1.value();
}

std::int32_t TForm1::maximumRows()
{
    return SpinEdit2.value();
}

void TForm1::showMessage(std::string_view bytes)
{
    // The control draws a lone CR or LF as a box: the library's line breaks are shown as CR LF.
    memoError_.setText(TextLines::normalizeLineBreaks(bytes));
}

void TForm1::showStatus(const std::string &text)
{
    setLabel(ControlId::Label1, text);
}

void TForm1::showCaption(const std::string &text)
{
    SetWindowTextA(window_, text.c_str());
}

void TForm1::showAbout(const std::string &text)
{
    setLabel(ControlId::Label9, text);
}

void TForm1::showError(const std::string &text)
{
    // The rows that arrived before the error are in sight behind the box.
    memoRows_.showRows();
    ErrorBox::show(window_, text);
}
