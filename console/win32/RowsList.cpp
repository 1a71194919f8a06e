/*
 * Shows byte rows in a list box that holds none of them: store_ keeps the bytes, the control only
 * the row count and the selection. Appended rows mark the count stale, and showRows later hands it
 * over in one message; draw then lays out the columns in sight of each row it is asked for. The
 * sideways position, firstColumn_, is kept here in character columns; keys, wheels and outside
 * queries reach it through the replaced window procedure. create comes before whatever sends
 * messages to list_.
 */
#include "RowsList.h"

#include "ControlIds.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The window property that holds the object's pointer; listProc finds its object by it until
// WM_NCDESTROY.
const char *const Self = "duDiruVIZ.RowsList";
constexpr int TextMargin = 2; // at 96 dots per inch, scaled by the display's
const COLORREF EscapeColour = RGB(0xA0, 0x20, 0x20);

} // namespace

RowsList::RowsList()
    : codePage_(GetACP())
{
}

void RowsList::create(HWND parent, int id, int x, int y, int width, int height, HFONT font)
{
    // The row height is asked for while the list box is being made, so the face's metrics come first.
    font_ = font;
    if (HDC screen = GetDC(nullptr)) {
        const HGDIOBJ old = SelectObject(screen, font_);
        TEXTMETRICA metrics{};
        if (GetTextMetricsA(screen, &metrics)) {
            lineHeight_ = metrics.tmHeight;
            // At least 1, because draw and lastFirstColumn divide by it.
            charWidth_ = std::max<LONG>(1, metrics.tmAveCharWidth);
        }
        // In whole pixels, rounded down: 2 at 96 dots per inch, 3 at 144.
        textMargin_ = TextMargin * GetDeviceCaps(screen, LOGPIXELSX) / 96;
        SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
    }
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
    // LBS_NODATA requires the owner-drawn fixed style and allows neither sorting nor stored
    // strings. The parent receives WM_MEASUREITEM during this call, while list_ is still null.
    list_ = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", nullptr,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NODATA | LBS_OWNERDRAWFIXED
                                | LBS_NOINTEGRALHEIGHT | LBS_EXTENDEDSEL | LBS_NOTIFY,
                            x, y, width, height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            instance, nullptr);
    SendMessageA(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Set before the procedure is swapped: listProc uses the pointer without checking it, from its
    // first message on.
    SetPropA(list_, Self, this);
    listDefault_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RowsList::listProc)));
}

void RowsList::clearLines()
{
    store_.clearLines();
    firstColumn_ = 0;
    widestColumns_ = 0;
    // Goes back together with the widest width: left at the old count, it would make
    // lastFirstColumn skip as many of the new rows.
    countedRows_ = 0;
    // At once: the rows that the list box would draw are gone from the store.
    SendMessageA(list_, LB_SETCOUNT, 0, 0);
    countStale_ = false;
}

// The control isn't told yet, so a run of appended rows costs a single LB_SETCOUNT in showRows.
void RowsList::appendLine(std::string_view line)
{
    store_.appendLine(line);
    countStale_ = true;
}

void RowsList::showRows()
{
    if (!countStale_)
        return;
    countStale_ = false;
    // NOTE: the list box counts in an int; rows past that stay in the store (and the copy) unseen.
    const std::size_t count = std::min<std::size_t>(store_.lineCount(), 0x7FFFFFFF);
    SendMessageA(list_, LB_SETCOUNT, count, 0);
}

void RowsList::measure(MEASUREITEMSTRUCT &item) const
{
    item.itemHeight = static_cast<UINT>(lineHeight_);
}

void RowsList::draw(const DRAWITEMSTRUCT &item) const
{
    const HDC dc = item.hDC;
    const RECT area = item.rcItem;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    // The item is -1 when an empty list box has the focus; then only the focus rectangle below is
    // drawn.
    const bool isRow = item.itemID != static_cast<UINT>(-1) && item.itemID < store_.lineCount();
    if (isRow) {
        FillRect(dc, &area, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        const HGDIOBJ oldFont = SelectObject(dc, font_);
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        const COLORREF textColour = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        // The two extra columns cover what the division drops: 805 pixels at 8 a column give 100 +
        // 2, so a character cut by the right edge is still drawn.
        const std::size_t columnsInSight = static_cast<std::size_t>((area.right - area.left) / charWidth_ + 2);
        const std::vector<RowDisplay::Piece> pieces =
            RowDisplay::layout(store_.lineView(item.itemID), firstColumn_, firstColumn_ + columnsInSight, codePage_);
        for (const RowDisplay::Piece &piece : pieces) {
            SetTextColor(dc, piece.escape && !selected ? EscapeColour : textColour);
            // Signed, since a piece may start left of the first column: with firstColumn_ 10 and 8
            // pixels a column, a piece at column 7 starts 24 pixels before the margin, and
            // ETO_CLIPPED cuts off what falls outside the row.
            const int x = area.left + textMargin_
                + (static_cast<int>(piece.column) - static_cast<int>(firstColumn_)) * charWidth_;
            ExtTextOutA(dc, x, area.top, ETO_CLIPPED, &area, piece.text.data(), static_cast<UINT>(piece.text.size()),
                        nullptr);
        }
        SetBkMode(dc, oldMode);
        SelectObject(dc, oldFont);
    }
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(dc, &area);
}

// Gives the selected rows in list order, each ended by CR LF, with escapes written out and tabs
// kept so that the fields stay apart; empty when nothing is selected.
std::string RowsList::selectedText() const
{
    const LRESULT count = SendMessageA(list_, LB_GETSELCOUNT, 0, 0);
    if (count <= 0)
        return {};
    std::vector<int> indexes(static_cast<std::size_t>(count));
    const LRESULT got = SendMessageA(list_, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                     reinterpret_cast<LPARAM>(indexes.data()));
    // Cut to the number really filled in; an error answer (-1) leaves none.
    indexes.resize(static_cast<std::size_t>(std::max<LRESULT>(0, got)));
    std::sort(indexes.begin(), indexes.end());
    std::string text;
    for (const int index : indexes) {
        if (index < 0 || static_cast<std::size_t>(index) >= store_.lineCount())
            continue;
        text += RowDisplay::text(store_.lineView(static_cast<std::size_t>(index)), codePage_, RowDisplay::Tabs::Keep);
        text += "\r\n";
    }
    return text;
}

void RowsList::copy() const
{
    const std::string text = selectedText();
    if (text.empty() || !OpenClipboard(list_))
        return;
    EmptyClipboard();
    // One byte more for the zero that ends CF_TEXT. Zero bytes within rows are already written as
    // escapes, so none ends the text early.
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
        if (void *bytes = GlobalLock(memory)) {
            std::copy(text.begin(), text.end(), static_cast<char *>(bytes));
            static_cast<char *>(bytes)[text.size()] = '\0';
            GlobalUnlock(memory);
            // Once the clipboard accepts the memory, the system owns it; it is freed here only on
            // failure.
            if (!SetClipboardData(CF_TEXT, memory))
                GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

std::size_t RowsList::lastFirstColumn()
{
    // Each row is counted once, at the first move sideways after it came.
    for (const std::size_t count = store_.lineCount(); countedRows_ < count; ++countedRows_)
        widestColumns_ = std::max(widestColumns_, RowDisplay::columnCount(store_.lineView(countedRows_), codePage_));
    RECT area{};
    GetClientRect(list_, &area);
    // Whole columns between the two margins: 804 pixels wide with margins of 2 and 8 a column show
    // 100, so a widest row of 120 columns lets the first column go to 20.
    const std::size_t inSight = static_cast<std::size_t>(std::max<LONG>(0, (area.right - area.left - 2 * textMargin_) / charWidth_));
    return widestColumns_ > inSight ? widestColumns_ - inSight : 0;
}

void RowsList::scrollToColumn(std::size_t column)
{
    column = std::min(column, lastFirstColumn());
    if (column == firstColumn_)
        return;
    firstColumn_ = column;
    InvalidateRect(list_, nullptr, TRUE);
}

void RowsList::scrollColumns(std::ptrdiff_t columns)
{
    // Signed, so that a step past the left edge stops at 0: column 3 moved by -8 gives -5, which
    // unsigned would be a huge column and land at the right end.
    const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(firstColumn_) + columns;
    scrollToColumn(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, next)));
}

void RowsList::wheelSideways(int delta)
{
    UINT perNotch = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLCHARS, 0, &perNotch, 0);
    // NOTE: a fine-grained wheel sends parts of a notch: they add up until they make a column.
    wheelLeft_ += delta * static_cast<int>(perNotch);
    // With 3 columns a notch, a delta of 30 adds 90 and moves nothing; the next makes 180, which
    // moves one column and leaves 60. Division towards zero does the same leftwards.
    const int columns = wheelLeft_ / WHEEL_DELTA;
    wheelLeft_ -= columns * WHEEL_DELTA;
    scrollColumns(columns);
}

// Moves the caret to a row, clamped to the list, so PTRDIFF_MAX means the last one. The selection
// becomes that row, or with `extend` the range from the anchor to it.
void RowsList::moveToRow(std::ptrdiff_t row, bool extend)
{
    const LRESULT count = SendMessageA(list_, LB_GETCOUNT, 0, 0);
    if (count <= 0)
        return;
    const auto to = static_cast<LPARAM>(std::clamp<std::ptrdiff_t>(row, 0, count - 1));
    // Read before the selection changes below, which may move the anchor.
    const LRESULT anchor = SendMessageA(list_, LB_GETANCHORINDEX, 0, 0);
    SendMessageA(list_, LB_SETSEL, FALSE, -1);
    if (extend && anchor >= 0 && anchor < count) {
        // The message selects a range given in ascending order and deselects one given in
        // descending order, hence min and max: from anchor 7 up to row 0 it gets 0 and 7.
        SendMessageA(list_, LB_SELITEMRANGEEX, static_cast<WPARAM>(std::min<LPARAM>(anchor, to)), std::max<LPARAM>(anchor, to));
        // Put back, so that the next extension starts from the same row.
        SendMessageA(list_, LB_SETANCHORINDEX, static_cast<WPARAM>(anchor), 0);
    } else {
        SendMessageA(list_, LB_SETSEL, TRUE, to);
        SendMessageA(list_, LB_SETANCHORINDEX, static_cast<WPARAM>(to), 0);
    }
    // FALSE scrolls until the whole row is in sight, not just a part of it.
    SendMessageA(list_, LB_SETCARETINDEX, static_cast<WPARAM>(to), FALSE);
}

LRESULT CALLBACK RowsList::listProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = static_cast<RowsList *>(GetPropA(window, Self));
    switch (message) {
    case WM_KEYDOWN: {
        const bool control = GetKeyState(VK_CONTROL) < 0;
        if (control && wParam == 'C') {
            self->copy();
            return 0;
        }
        if (control && wParam == 'A') {
            SendMessageA(window, LB_SETSEL, TRUE, -1);
            return 0;
        }
        // A single-column list box would take the left and right arrows as up and down.
        if (wParam == VK_LEFT || wParam == VK_RIGHT) {
            // With Ctrl a step is eight columns, the distance between tab stops.
            const std::ptrdiff_t step = control ? 8 : 1;
            self->scrollColumns(wParam == VK_LEFT ? -step : step);
            return 0;
        }
        // As in a read-only text area (and the Qt window): Home and End go to the rows' start and end,
        // Ctrl+Home and Ctrl+End to the first and the last row; a list box would jump rows for both.
        if (wParam == VK_HOME || wParam == VK_END) {
            if (control)
                self->moveToRow(wParam == VK_HOME ? 0 : PTRDIFF_MAX, GetKeyState(VK_SHIFT) < 0);
            else
                self->scrollToColumn(wParam == VK_HOME ? 0 : self->lastFirstColumn());
            return 0;
        }
        break;
    }
    case WM_MOUSEHWHEEL:
        self->wheelSideways(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        // Shift turns the wheel sideways, as in other programs' lists: turned towards the user, the
        // columns move on to the right.
        if (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) {
            self->wheelSideways(-GET_WHEEL_DELTA_WPARAM(wParam));
            return 0;
        }
        break;
    case RowsMessage::GetFirstColumn:
        return static_cast<LRESULT>(self->firstColumn_);
    case RowsMessage::GetLastFirstColumn:
        return static_cast<LRESULT>(self->lastFirstColumn());
    case WM_NCDESTROY: {
        // Taken first and called last: the property and this procedure are gone by the time the
        // list box handles its final message.
        const WNDPROC original = self->listDefault_;
        RemovePropA(window, Self);
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        return CallWindowProcA(original, window, message, wParam, lParam);
    }
    default:
        break;
    }
    return CallWindowProcA(self->listDefault_, window, message, wParam, lParam);
}
