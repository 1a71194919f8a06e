/*
 * Joins a standard EDIT with a child window holding two arrow buttons, each run by a window
 * procedure that finds its SpinEdit object through the window itself. No number is stored: a step
 * from a key or a button reads the field's text, adds to it, clamps the sum and writes the text
 * back. A held button lives in two fields, held_ and shown_, which the mouse messages set and
 * which painting and the repeat timer read. create must run before the other members that use the
 * windows.
 */
#include "SpinEdit.h"

#include "VersionText.h"

#include <algorithm>
#include <string>

namespace {

const char *const Self = "duDiruVIZ.SpinEdit";
const char *const ButtonsClass = "duDiruVIZ.SpinButtons";
constexpr int ButtonsWidth = 15; // at 96 dots per inch, scaled by the display's
// Held down, a button steps once at once, again after the first delay, then at each repeat.
constexpr UINT FirstDelay = 500;
constexpr UINT RepeatDelay = 50;
constexpr UINT_PTR RepeatTimer = 1;

// NOTE: the buttons are a class of our own, not the common controls' up-down: loading those controls costs
// a start-up about 10 ms of processor time under Wine, for two small buttons.
void registerButtonsClass(HINSTANCE instance, WNDPROC procedure)
{
    // The class is registered once per process: a second field finds it here and goes straight on
    // to make its buttons.
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExA(instance, ButtonsClass, &existing))
        return;
    WNDCLASSEXA buttonsClass{};
    // The style has no CS_DBLCLKS, so the second of two quick clicks arrives as another
    // WM_LBUTTONDOWN and steps again.
    buttonsClass.cbSize = sizeof buttonsClass;
    buttonsClass.lpfnWndProc = procedure;
    buttonsClass.hInstance = instance;
    buttonsClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    buttonsClass.lpszClassName = ButtonsClass;
    RegisterClassExA(&buttonsClass);
}

} // namespace

void SpinEdit::create(HWND parent, int editId, int buttonsId, int x, int y, int width, int height, HFONT font)
{
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
    // WS_CLIPCHILDREN keeps the field's own painting from covering the buttons, which are its
    // children.
    edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", std::to_string(clamp(initial_)).c_str(),
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN | ES_AUTOHSCROLL, x, y, width,
                            height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(editId)), instance, nullptr);
    SendMessageA(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The property goes on before the procedure is replaced: editProc reaches the object, and
    // through it editDefault_, only by this property.
    SetPropA(edit_, Self, this);
    editDefault_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SpinEdit::editProc)));
    // The buttons sit inside the field, at the right of its text, so the field keeps its whole rectangle
    // and its clicks come to the field itself.
    RECT inside;
    GetClientRect(edit_, &inside);
    int buttonsWidth = ButtonsWidth;
    if (const HDC dc = GetDC(edit_)) {
        // Whole pixels, rounded down: at 144 dots per inch, 15 * 144 / 96 gives 22.
        buttonsWidth = ButtonsWidth * GetDeviceCaps(dc, LOGPIXELSX) / 96;
        ReleaseDC(edit_, dc);
    }
    registerButtonsClass(instance, &SpinEdit::buttonsProc);
    buttons_ = CreateWindowExA(0, ButtonsClass, nullptr, WS_CHILD | WS_VISIBLE, inside.right - buttonsWidth, 0,
                               buttonsWidth, inside.bottom, edit_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(buttonsId)), instance, this);
    // The right margin is the high word; it stops the text where the buttons begin.
    SendMessageA(edit_, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, buttonsWidth));
}

// Takes 64 bits so that a step past the largest int is still a plain number when it is compared.
// minimum_ must not exceed maximum_.
int SpinEdit::clamp(std::int64_t value) const
{
    return static_cast<int>(std::clamp<std::int64_t>(value, minimum_, maximum_));
}

int SpinEdit::value() const
{
    const int length = GetWindowTextLengthA(edit_);
    // One more character for the terminating null, which the resize then drops: "42" needs a
    // buffer of 3 and leaves 2.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    text.resize(static_cast<std::size_t>(std::max(0, GetWindowTextA(edit_, text.data(), length + 1))));
    return StrToIntDef(text, minimum_);
}

// Replaces whatever was typed, even text that held no number.
void SpinEdit::setValue(std::int64_t value)
{
    SetWindowTextA(edit_, std::to_string(clamp(value)).c_str());
}

// Counts from the number as typed and clamps afterwards: with a maximum of 100, a typed 250
// stepped down becomes 249, then 100.
void SpinEdit::stepBy(int steps)
{
    setValue(static_cast<std::int64_t>(value()) + steps);
    // The caret after the number, where typing goes on.
    SendMessageA(edit_, EM_SETSEL, GetWindowTextLengthA(edit_), GetWindowTextLengthA(edit_));
}

int SpinEdit::buttonAt(POINT point) const
{
    RECT area;
    GetClientRect(buttons_, &area);
    if (!PtInRect(&area, point))
        return 0;
    // The halves must match those WM_PAINT draws. In an area 17 high the split is at 8: y = 7 is
    // the upper button, y = 8 the lower.
    return point.y < area.bottom / 2 ? 1 : -1;
}

// Takes the button now under the mouse, not a state: shown_ turns true only when that is the held
// one. Nothing is repainted while the answer stays the same, as in most mouse moves.
void SpinEdit::press(int button)
{
    if (shown_ == (button != 0 && button == held_))
        return;
    shown_ = !shown_;
    InvalidateRect(buttons_, nullptr, FALSE);
}

LRESULT CALLBACK SpinEdit::buttonsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams));
    // Null for messages that come before WM_NCCREATE or after WM_NCDESTROY; those get the default
    // handling.
    auto *self = reinterpret_cast<SpinEdit *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcA(window, message, wParam, lParam);
    // Signed, because with the mouse captured the pointer can be left of or above the window: a
    // low word of 0xFFFF is -1, not 65535.
    const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        RECT upper = area, lower = area;
        upper.bottom = lower.top = area.bottom / 2;
        DrawFrameControl(dc, &upper, DFC_SCROLL,
                         DFCS_SCROLLUP | (self->shown_ && self->held_ > 0 ? DFCS_PUSHED : 0));
        DrawFrameControl(dc, &lower, DFC_SCROLL,
                         DFCS_SCROLLDOWN | (self->shown_ && self->held_ < 0 ? DFCS_PUSHED : 0));
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        self->held_ = self->buttonAt(at);
        if (self->held_ == 0)
            return 0;
        // Capture brings the moves and the release here even when the mouse has left the buttons.
        SetCapture(window);
        self->press(self->held_);
        self->stepBy(self->held_);
        SetTimer(window, RepeatTimer, FirstDelay, nullptr);
        return 0;
    case WM_MOUSEMOVE:
        if (self->held_ != 0)
            self->press(self->buttonAt(at));
        return 0;
    case WM_TIMER:
        if (wParam != RepeatTimer)
            break;
        // Only while the mouse is over the button it went down on, as a held scroll arrow does.
        if (self->held_ != 0 && self->shown_)
            self->stepBy(self->held_);
        // Setting a timer with the same identifier replaces it, so the first tick turns the 500 ms
        // delay into 50 ms repeats. It runs on while the mouse is off the button, so stepping
        // resumes when it returns.
        SetTimer(window, RepeatTimer, RepeatDelay, nullptr);
        return 0;
    case WM_LBUTTONUP:
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
        if (self->held_ == 0)
            return 0;
        KillTimer(window, RepeatTimer);
        self->press(0);
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this procedure at
        // once: that inner call finds nothing held and returns.
        self->held_ = 0;
        if (message != WM_CAPTURECHANGED && GetCapture() == window)
            ReleaseCapture();
        return 0;
    case WM_NCDESTROY:
        KillTimer(window, RepeatTimer);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        self->buttons_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool SpinEdit::acceptsCharacter(unsigned char c)
{
    // A minus sign is let through whatever the minimum is; the range is applied later, to the
    // whole number.
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
        return true;
    // Control characters (Backspace, the clipboard keys) are editing, not typing; Enter is not.
    return (c < 0x20 && c != '\r' && c != '\n') || c == 0x7F;
}

LRESULT CALLBACK SpinEdit::editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = static_cast<SpinEdit *>(GetPropA(window, Self));
    switch (message) {
    case WM_GETDLGCODE:
        // Enter comes here as a character, to be refused with a beep, instead of pressing a default button.
        if (lParam != 0 && reinterpret_cast<const MSG *>(lParam)->message == WM_KEYDOWN
            && reinterpret_cast<const MSG *>(lParam)->wParam == VK_RETURN)
            return DLGC_WANTALLKEYS | CallWindowProcA(self->editDefault_, window, message, wParam, lParam);
        break;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_UP:
            self->stepBy(1);
            return 0;
        case VK_DOWN:
            self->stepBy(-1);
            return 0;
        case VK_PRIOR:
        case VK_NEXT:
            return 0;
        default:
            break;
        }
        break;
    case WM_CHAR:
        if (!acceptsCharacter(static_cast<unsigned char>(wParam))) {
            MessageBeep(MB_OK);
            return 0;
        }
        break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        return 0;
    case WM_KILLFOCUS: {
        const int current = self->value();
        // Text whose value is in range stays exactly as typed, an empty field included, since it
        // counts as the minimum. The message still goes on to the EDIT, which has its caret to
        // remove.
        if (self->clamp(current) != current)
            self->setValue(current);
        break;
    }
    case WM_NCDESTROY: {
        // Once the property is gone this procedure could no longer find the object, so the EDIT's
        // own procedure is put back and gets this last message directly.
        const WNDPROC original = self->editDefault_;
        RemovePropA(window, Self);
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        return CallWindowProcA(original, window, message, wParam, lParam);
    }
    default:
        break;
    }
    return CallWindowProcA(self->editDefault_, window, message, wParam, lParam);
}
