// How the rows list shows a row's bytes.
//
// Rows are bytes in the ANSI code page. A character of that code page is shown as itself; a zero byte, a
// control character (C0, DEL and the C1 range the code page decodes to) and a byte the code page cannot
// decode are shown as an escape "\xHH", never dropped, so a row that looks clean is clean. Fields (the text
// between tabs) start at tab stops of eight columns; an escape takes four columns, a character one, or two
// when the code page spends two bytes on it (the wide characters of the East Asian code pages).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace RowDisplay {

// Which byte sequences a code page decodes; answers are cached per lead byte.
class CodePage {
public:
    explicit CodePage(unsigned codePage);
    unsigned number() const { return number_; }
    // The length of the printable character at bytes[i], or 0 when it must show as an escape.
    std::size_t characterAt(std::string_view bytes, std::size_t i) const;

private:
    unsigned number_;
    // Per byte: 0 escape, 1 a character of one byte, 2 the lead byte of a longer sequence.
    unsigned char kind_[256];
    bool utf8_;
};

// A piece of a row drawn by itself at `column`: a run of characters, or one escape.
struct Piece {
    std::string text;
    std::size_t column = 0;
    bool escape = false;
};

// The pieces that cover the columns [firstColumn, endColumn), in the order of the row's bytes; a piece that
// reaches into the range from before it is given whole, starting before firstColumn.
std::vector<Piece> layout(std::string_view row, std::size_t firstColumn, std::size_t endColumn,
                          const CodePage &codePage);

// The columns the whole row takes.
std::size_t columnCount(std::string_view row, const CodePage &codePage);

enum class Tabs { Expand, Keep };
// The row as the screen shows it: escapes written out, tabs as spaces up to their stop or kept as tabs.
std::string text(std::string_view row, const CodePage &codePage, Tabs tabs = Tabs::Expand);

} // namespace RowDisplay
