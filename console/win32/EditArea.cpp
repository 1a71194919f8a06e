#include "EditArea.h"

namespace {

const char *const Self = "duDiruVIZ.EditArea";

const MSG *keyDown(LPARAM lParam)
{
    const MSG *message = reinterpret_cast<const MSG *>(lParam);
    return message && message->message == WM_KEYDOWN ? message : nullptr;
}

} // namespace

void EditArea::attach(HWND edit, std::function<void()> onEnter)
{
    edit_ = edit;
    onEnter_ = std::move(onEnter);
    SetPropA(edit_, Self, this);
    editDefault_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditArea::editProc)));
}

LRESULT CALLBACK EditArea::editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = static_cast<EditArea *>(GetPropA(window, Self));
    const WNDPROC original = self->editDefault_;
    switch (message) {
    case WM_GETDLGCODE: {
        LRESULT code = CallWindowProcA(original, window, message, wParam, lParam);
        if (const MSG *key = keyDown(lParam)) {
            // NOTE: a multi-line EDIT asks for every key, Tab and Escape included, which would keep the focus
            // in it for good and let Escape close the window.
            if (key->wParam == VK_TAB || key->wParam == VK_ESCAPE)
                code &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
            else if (key->wParam == VK_RETURN && self->onEnter_)
                code |= DLGC_WANTALLKEYS;
        }
        return code;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Enter runs its action with or without Shift, Ctrl or Alt (with Alt it comes as a system key). The
        // area still gets the key: the system's menu keys must see that Alt was not pressed alone.
        if (wParam == VK_RETURN && self->onEnter_)
            self->onEnter_();
        break;
    case WM_CHAR:
        // No line break from Enter here (Ctrl+Enter gives a line feed).
        if ((wParam == '\r' || wParam == '\n') && self->onEnter_)
            return 0;
        break;
    case WM_SYSCHAR:
        // NOTE: Alt+Enter's character would go on to the system menu, which has no item for it and beeps.
        if (wParam == '\r' && self->onEnter_)
            return 0;
        break;
    case WM_SETTEXT: {
        const LRESULT result = CallWindowProcA(original, window, message, wParam, lParam);
        self->noteChange();
        return result;
    }
    case WM_NCDESTROY:
        RemovePropA(window, Self);
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        self->edit_ = nullptr;
        break;
    default:
        break;
    }
    return CallWindowProcA(original, window, message, wParam, lParam);
}

std::string EditArea::text() const
{
    if (setBytes_ && setRevision_ == revision_ && !modified())
        return *setBytes_;
    const int length = GetWindowTextLengthA(edit_);
    std::string bytes(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(edit_, bytes.data(), length + 1);
    bytes.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return bytes;
}

void EditArea::setText(std::string_view bytes)
{
    std::string terminated(bytes);
    SetWindowTextA(edit_, terminated.c_str());
    SendMessageA(edit_, EM_SETMODIFY, FALSE, 0);
    // After the control's own notice of the change, so that the kept bytes belong to this revision.
    ++revision_;
    setBytes_ = std::move(terminated);
    setRevision_ = revision_;
}

bool EditArea::modified() const
{
    return SendMessageA(edit_, EM_GETMODIFY, 0, 0) != 0;
}

const EditArea::SplitText &EditArea::splitText() const
{
    if (!split_ || split_->revision != revision_) {
        split_.emplace();
        split_->revision = revision_;
        split_->bytes = text();
        split_->lines = TextLines::split(split_->bytes);
    }
    return *split_;
}

std::size_t EditArea::lineCount() const
{
    return splitText().lines.size();
}

std::string EditArea::line(std::size_t index) const
{
    return std::string(splitText().lines.at(index));
}

void EditArea::clearLines()
{
    setText({});
}

void EditArea::appendLine(std::string_view line)
{
    setText(TextLines::appendLine(text(), line));
}
