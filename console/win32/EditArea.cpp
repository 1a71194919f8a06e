#include "EditArea.h"

#include <unordered_map>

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
        // Enter runs its action with or without Shift, Ctrl or Alt; the area still gets the key.
        if (wParam == VK_RETURN && self->onEnter_)
            self->onEnter_();
        break;
    case WM_CHAR:
        // No line break from Enter here (Ctrl+Enter gives a line feed).
        if ((wParam == '\r' || wParam == '\n') && self->onEnter_)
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
    std::string shown(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(edit_, shown.data(), length + 1);
    shown.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    if (keptLines_.empty())
        return shown;
    return textFromShown(shown);
}

void EditArea::setText(std::string_view bytes)
{
    std::vector<std::pair<std::string, std::string>> keptLines;
    const std::string shown = shownText(bytes, &keptLines);
    SetWindowTextA(edit_, shown.c_str());
    SendMessageA(edit_, EM_SETMODIFY, FALSE, 0);
    // After the control's own notice of the change, so that the kept bytes belong to this revision.
    ++revision_;
    setBytes_ = std::string(bytes);
    setRevision_ = revision_;
    keptLines_ = std::move(keptLines);
}

std::string EditArea::shownText(std::string_view bytes,
                                std::vector<std::pair<std::string, std::string>> *keptLines) const
{
    std::string shown;
    shown.reserve(bytes.size() + bytes.size() / 64 + 2);
    const std::vector<std::string_view> lines = TextLines::split(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            shown += "\r\n";
        const std::string_view line = lines[i];
        if (line.find('\0') == std::string_view::npos) {
            shown.append(line);
            continue;
        }
        std::string escaped;
        escaped.reserve(line.size() + 8);
        for (const char c : line) {
            if (c == '\0')
                escaped += "\\x00";
            else
                escaped += c;
        }
        shown.append(escaped);
        if (keptLines)
            keptLines->emplace_back(std::move(escaped), std::string(line));
    }
    if (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        shown += "\r\n";
    return shown;
}

std::string EditArea::textFromShown(std::string_view shown) const
{
    // Each line kept as set is found by what it shows; equal lines are taken in order.
    std::unordered_map<std::string_view, std::vector<std::size_t>> kept;
    for (std::size_t k = keptLines_.size(); k-- > 0;)
        kept[keptLines_[k].first].push_back(k);
    std::string bytes;
    bytes.reserve(shown.size());
    std::string line;
    const auto endLine = [&] {
        if (!kept.empty()) {
            if (const auto found = kept.find(line); found != kept.end() && !found->second.empty()) {
                bytes += keptLines_[found->second.back()].second;
                found->second.pop_back();
                line.clear();
                return;
            }
        }
        bytes += line;
        line.clear();
    };
    std::size_t i = 0;
    for (;;) {
        const std::size_t lineEnd = shown.find_first_of("\r\n", i);
        if (lineEnd == std::string_view::npos) {
            line.append(shown.substr(i));
            endLine();
            break;
        }
        line.append(shown.substr(i, lineEnd - i));
        endLine();
        const std::size_t breakLength = shown.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1;
        bytes.append(shown.substr(lineEnd, breakLength));
        i = lineEnd + breakLength;
    }
    return bytes;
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
