#include "EditArea.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

const char *const Self = "duDiruVIZ.EditArea";
// NOTE: the control's own mark of a line break that is none of the text's.
const std::string_view SoftBreak = "\r\r\n";

template <typename Char>
bool isBlank(Char c)
{
    return c == ' ' || c == '\t';
}

// Where a line may wrap: at the start of a word that follows a blank.
// NOTE: the control's own rule (Wine's) asks the system for the breaks of its whole text, afresh after every
// change, so each key typed cost time in proportion to the text. This one looks only at the line it is given.
// NOTE: a text box of the common controls (the manifest asks for them) keeps its text in UTF-16 and hands
// the rule UTF-16 whoever created it; the system's own keeps it as the window was made, here in the code
// page. `attach` gives each the rule of its kind: read as bytes, UTF-16 would break inside words.
template <typename Char>
int wordBreakOf(const Char *text, int index, int length, int action)
{
    const auto startsWord = [&](int i) { return i > 0 && i < length && isBlank(text[i - 1]) && !isBlank(text[i]); };
    switch (action) {
    case WB_LEFT:
        if (index > 0)
            --index;
        while (index > 0 && !startsWord(index))
            --index;
        return index;
    case WB_RIGHT:
        while (index < length && !startsWord(index))
            ++index;
        return index;
    case WB_ISDELIMITER:
        return index >= 0 && index < length && isBlank(text[index]);
    default:
        return 0;
    }
}

int CALLBACK wordBreakA(LPSTR text, int index, int length, int action)
{
    return wordBreakOf(text, index, length, action);
}

int CALLBACK wordBreakW(LPWSTR text, int index, int length, int action)
{
    return wordBreakOf(text, index, length, action);
}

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
    wraps_ = (GetWindowLongA(edit_, GWL_STYLE) & ES_AUTOHSCROLL) == 0;
    const UINT codePage = GetACP();
    utf8_ = codePage == CP_UTF8;
    for (int byte = 0; byte < 256; ++byte)
        leadByte_[byte] = !utf8_ && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(byte));
    if (wraps_) {
        // Asked before the window procedure below takes over, which would make any window an ANSI one.
        const LPARAM rule = IsWindowUnicode(edit_) ? reinterpret_cast<LPARAM>(&wordBreakW)
                                                   : reinterpret_cast<LPARAM>(&wordBreakA);
        SendMessageA(edit_, EM_SETWORDBREAKPROC, 0, rule);
        RECT area{};
        SendMessageA(edit_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
        if (HDC dc = GetDC(edit_)) {
            const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(edit_, WM_GETFONT, 0, 0)));
            TEXTMETRICA metrics{};
            if (GetTextMetricsA(dc, &metrics) && metrics.tmAveCharWidth > 0)
                pieceLength_ = std::max<std::size_t>(16, static_cast<std::size_t>(area.right - area.left) / metrics.tmAveCharWidth);
            SelectObject(dc, old);
            ReleaseDC(edit_, dc);
        }
    }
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
    case WM_COPY:
    case WM_CUT:
        if (self->wraps_) {
            const LRESULT result = CallWindowProcA(original, window, message, wParam, lParam);
            self->copySelection();
            return result;
        }
        break;
    case WM_PASTE:
        if (self->wraps_ && !(GetWindowLongA(window, GWL_STYLE) & ES_READONLY)) {
            self->paste();
            return 0;
        }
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
    std::string shown(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(edit_, shown.data(), length + 1);
    shown.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    if (!wraps_ && keptLines_.empty())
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
            appendInPieces(line, shown);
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
        appendInPieces(escaped, shown);
        if (keptLines)
            keptLines->emplace_back(std::move(escaped), std::string(line));
    }
    if (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        shown += "\r\n";
    return shown;
}

void EditArea::appendInPieces(std::string_view line, std::string &shown) const
{
    if (!wraps_ || line.size() <= MaxLineLength) {
        shown.append(line);
        return;
    }
    // The length of the character at byte i: a piece ends between characters.
    const auto characterLength = [&](std::size_t i) -> std::size_t {
        const auto byte = static_cast<unsigned char>(line[i]);
        std::size_t length = 1;
        if (utf8_) {
            while (length < 4 && i + length < line.size() && (static_cast<unsigned char>(line[i + length]) & 0xC0) == 0x80)
                ++length;
        } else if (leadByte_[byte] && i + 1 < line.size()) {
            length = 2;
        }
        return length;
    };
    std::size_t from = 0;
    const std::size_t maxPiece = pieceLength_;
    while (line.size() - from > maxPiece) {
        std::size_t end = from;
        for (std::size_t next = end + characterLength(end); next - from <= maxPiece; next += characterLength(next))
            end = next;
        // After a space among the piece's last quarter, where wrapping by words would end a screen line
        // anyway. (A space is never the second byte of a two-byte character.)
        std::size_t cut = end;
        for (std::size_t j = end; j > end - maxPiece / 4 && j > from + 1; --j) {
            if (line[j - 1] == ' ') {
                cut = j;
                break;
            }
        }
        shown.append(line.substr(from, cut - from));
        shown.append(SoftBreak);
        from = cut;
    }
    shown.append(line.substr(from));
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
        if (wraps_ && shown.compare(lineEnd, SoftBreak.size(), SoftBreak) == 0) {
            i = lineEnd + SoftBreak.size();
            continue;
        }
        endLine();
        const std::size_t breakLength = shown.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1;
        bytes.append(shown.substr(lineEnd, breakLength));
        i = lineEnd + breakLength;
    }
    return bytes;
}

void EditArea::copySelection() const
{
    // The control copied its selection with the soft breaks in it: the clipboard gets the text's own.
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(edit_))
        return;
    std::wstring copied;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *characters = static_cast<const wchar_t *>(GlobalLock(data))) {
            copied = characters;
            GlobalUnlock(data);
        }
    }
    std::wstring joined;
    joined.reserve(copied.size());
    for (std::size_t i = 0; i < copied.size(); ++i) {
        if (copied.compare(i, 3, L"\r\r\n") == 0) {
            i += 2;
            continue;
        }
        joined += copied[i];
    }
    if (joined.size() != copied.size()) {
        EmptyClipboard();
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (joined.size() + 1) * sizeof(wchar_t))) {
            if (void *characters = GlobalLock(memory)) {
                std::memcpy(characters, joined.c_str(), (joined.size() + 1) * sizeof(wchar_t));
                GlobalUnlock(memory);
                if (!SetClipboardData(CF_UNICODETEXT, memory))
                    GlobalFree(memory);
            } else {
                GlobalFree(memory);
            }
        }
    }
    CloseClipboard();
}

void EditArea::paste()
{
    // What is pasted goes in as a text set here would show: its long lines in pieces, every line break a
    // CR LF (a CR CR LF in it would otherwise be taken for a soft break).
    if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(edit_))
        return;
    std::string pasted;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const auto *bytes = static_cast<const char *>(GlobalLock(data))) {
            pasted = bytes;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    const std::string shown = shownText(pasted, nullptr);
    SendMessageA(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(shown.c_str()));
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
