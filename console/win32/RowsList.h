// The read-only rows area: a virtual owner-drawn list box over the rows store the binding fills.
//
// A SELECT can return millions of rows: the list box holds no items of its own (LBS_NODATA), only their
// number, and draws the rows in sight from the store. Escapes for control and undecodable bytes come in a
// colour of their own (RowDisplay.h). The keys and the wheel are those of a read-only text area: the left
// and right arrow keys, Home and End, and a wheel turned sideways or with Shift move the columns in sight;
// Ctrl+Home and Ctrl+End go to the first and the last row. Ctrl+C copies the selected rows as shown, a tab
// kept as a tab; Ctrl+A selects them all.
//
// NOTE: LB_GETTEXTLEN and LB_GETTEXT are left to the list box. Holding no strings, it answers with an item's
// data, the size of a pointer: that is all the buffer the system hands over for such a list when another
// program asks (a screen reader, an automation tool), and a row copied there would overrun it. The rows
// leave the window through the clipboard, whose size the window decides.
#pragma once

#include "LineList.h"
#include "RowDisplay.h"
#include "TextArea.h"

#include <windows.h>

#include <cstddef>
#include <string>

class RowsList final : public LineList {
public:
    RowsList();
    RowsList(const RowsList &) = delete;
    RowsList &operator=(const RowsList &) = delete;

    void create(HWND parent, int id, int x, int y, int width, int height, HFONT font);
    HWND handle() const { return list_; }

    std::size_t lineCount() const override { return store_.lineCount(); }
    std::string line(std::size_t index) const override { return store_.line(index); }
    void clearLines() override;
    void appendLine(std::string_view line) override;

    // Tells the list box how many rows there are now: once after an action, not once per row.
    void showRows();

    // For the window's WM_MEASUREITEM and WM_DRAWITEM.
    void measure(MEASUREITEMSTRUCT &item) const;
    void draw(const DRAWITEMSTRUCT &item) const;

    // The selected rows as the screen shows them, one a line with CR LF, tabs kept.
    std::string selectedText() const;
    void copy() const;

    std::size_t firstColumn() const { return firstColumn_; }

private:
    static LRESULT CALLBACK listProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void scrollColumns(std::ptrdiff_t columns);
    void scrollToColumn(std::size_t column);
    // The farthest first column: the widest row's end in sight.
    std::size_t lastFirstColumn();
    // `row` becomes the current row, selected alone, or up from the anchor with `extend`; in sight.
    void moveToRow(std::ptrdiff_t row, bool extend);
    // A wheel turned sideways by `delta` (WHEEL_DELTA a notch, to the right above 0).
    void wheelSideways(int delta);

    LineStore store_;
    RowDisplay::CodePage codePage_;
    HWND list_ = nullptr;
    WNDPROC listDefault_ = nullptr;
    HFONT font_ = nullptr;
    int lineHeight_ = 16;
    int charWidth_ = 8;
    int textMargin_ = 2; // between the area's left edge and the first column
    std::size_t firstColumn_ = 0;
    // The widest row in columns, of the rows before countedRows_: counted when a move sideways needs it.
    std::size_t widestColumns_ = 0;
    std::size_t countedRows_ = 0;
    int wheelLeft_ = 0; // of a sideways wheel's turn, what a column's worth has not used yet
    bool countStale_ = false;
};
