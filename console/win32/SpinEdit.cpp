#include "SpinEdit.h"

#include "VersionText.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace {

const char *const Self = "duDiruVIZ.SpinEdit";
constexpr int ButtonsWidth = 15;

} // namespace

void SpinEdit::create(HWND parent, int editId, int buttonsId, int x, int y, int width, int height, HFONT font)
{
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
    edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", std::to_string(clamp(initial_)).c_str(),
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN | ES_AUTOHSCROLL, x, y, width,
                            height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(editId)), instance, nullptr);
    SendMessageA(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetPropA(edit_, Self, this);
    editDefault_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SpinEdit::editProc)));
    // The buttons sit inside the field, at the right of its text, so the field keeps its whole rectangle
    // and its clicks come to the field itself. NOTE: no buddy, no UDS_SETBUDDYINT or UDS_ARROWKEYS: the
    // control's own reading of the text (16 bits, its own range, no minimum for a text that is no number)
    // is not the field's; it only reports the clicks.
    RECT inside;
    GetClientRect(edit_, &inside);
    buttons_ = CreateWindowExA(0, UPDOWN_CLASSA, nullptr, WS_CHILD | WS_VISIBLE, inside.right - ButtonsWidth, 0,
                               ButtonsWidth, inside.bottom, edit_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(buttonsId)), instance, nullptr);
    // NOTE: the up-down control takes a width of its own choosing as it is made.
    SetWindowPos(buttons_, nullptr, inside.right - ButtonsWidth, 0, ButtonsWidth, inside.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(edit_, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, ButtonsWidth));
    // A range with room on both sides of the position: a click is always reported, never stopped at an end.
    SendMessageA(buttons_, UDM_SETRANGE32, 0, 2);
    SendMessageA(buttons_, UDM_SETPOS32, 0, 1);
}

int SpinEdit::clamp(std::int64_t value) const
{
    return static_cast<int>(std::clamp<std::int64_t>(value, minimum_, maximum_));
}

int SpinEdit::value() const
{
    const int length = GetWindowTextLengthA(edit_);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    text.resize(static_cast<std::size_t>(std::max(0, GetWindowTextA(edit_, text.data(), length + 1))));
    return StrToIntDef(text, minimum_);
}

void SpinEdit::setValue(std::int64_t value)
{
    SetWindowTextA(edit_, std::to_string(clamp(value)).c_str());
}

void SpinEdit::stepBy(int steps)
{
    setValue(static_cast<std::int64_t>(value()) + steps);
    // The caret after the number, where typing goes on.
    SendMessageA(edit_, EM_SETSEL, GetWindowTextLengthA(edit_), GetWindowTextLengthA(edit_));
}

LRESULT SpinEdit::buttonsMoved(const NMUPDOWN &notice)
{
    stepBy(notice.iDelta > 0 ? 1 : -1);
    return TRUE; // the position stays where it is, in the middle of its range
}

bool SpinEdit::acceptsCharacter(unsigned char c)
{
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
    case WM_NOTIFY: {
        const auto *header = reinterpret_cast<const NMHDR *>(lParam);
        if (header->hwndFrom == self->buttons_ && header->code == UDN_DELTAPOS)
            return self->buttonsMoved(*reinterpret_cast<const NMUPDOWN *>(lParam));
        break;
    }
    case WM_VSCROLL:
        if (reinterpret_cast<HWND>(lParam) == self->buttons_)
            return 0;
        break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        return 0;
    case WM_KILLFOCUS: {
        const int current = self->value();
        if (self->clamp(current) != current)
            self->setValue(current);
        break;
    }
    case WM_NCDESTROY: {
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
