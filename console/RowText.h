// How the rows area reads a row and places it in columns, without the toolkit: the rows area only draws
// what this lays out, and the rules can be tested and fuzzed on their own.
//
// Rows are bytes: a zero byte, a control character or a byte that is not part of a valid UTF-8 sequence is
// shown as an escape "\xHH", never dropped. A column is a character, a space of a tab or a character of an
// escape; a tab reaches the next column of eight, a wide character (CJK, emoji) takes two columns, and a mark
// that composes with the character before it takes none, as it is drawn as the one composed character.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace RowText {

using Column = std::ptrdiff_t;
constexpr Column EndOfRow = std::numeric_limits<Column>::max();

// Rows up to this long are laid out whole. Of a longer row only the columns in sight are decoded and drawn,
// placed on the grid of the face's character width: a row of megabytes (a blob) must not be decoded and
// laid out whole for every paint, and the toolkit's text positions do not reach that far anyway.
constexpr std::size_t WholeRowBytes = 2048;

// The [begin, end) ranges of UTF-16 units of the escapes in a screen text.
using Escapes = std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>;

// How a row looks on screen; `escapes` gets where its escapes are.
std::u16string displayText(std::string_view bytes, Escapes *escapes = nullptr);
// The part of a row's screen text that covers the columns [firstColumn, endColumn), which may be any
// numbers. The row is read from its start only as far as the part goes. `startColumn` gets the column where
// the part begins: before firstColumn when a tab or an escape reaches across it, which is then taken whole.
std::u16string displaySlice(std::string_view bytes, Column firstColumn, Column endColumn, Column &startColumn,
                            Escapes *escapes = nullptr);
// A row as it is copied: as the screen shows it, except that a tab stays a tab, so that fields copied from
// the rows keep their boundaries.
std::u16string copiedText(std::string_view bytes);
// A row's width in columns, as layoutRow places it.
Column columnCount(std::string_view bytes);

// A piece of a row drawn by itself, `x` pixels from where the row begins: a field's text up to an escape or
// a wide character, an escape, or one wide character.
struct Run {
    std::u16string text;
    int x = 0;
    bool escape = false;
};
struct Layout {
    std::vector<Run> runs; // in the order of the row's bytes
    int end = 0;           // where the part laid out ends, in pixels from where the row begins
};
// The width in pixels of a text drawn in the rows' face.
using TextWidth = std::function<int(std::u16string_view)>;
// How a row is drawn in a face whose columns are `cell` pixels wide: whole when it is short, otherwise only
// the part that covers the columns [firstColumn, endColumn), each column on that grid. `width` measures the
// pieces of text, which may be drawn narrower or wider than their columns.
Layout layoutRow(std::string_view bytes, Column firstColumn, Column endColumn, int cell, const TextWidth &width);

} // namespace RowText
