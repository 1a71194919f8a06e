#include "RowDisplay.h"

#include <windows.h>

namespace RowDisplay {

namespace {

constexpr std::size_t TabWidth = 8;
constexpr std::size_t EscapeWidth = 4;

bool isControl(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Whether `bytes` is exactly one character of the code page, and a printable one.
bool decodesToOneCharacter(unsigned codePage, const char *bytes, int length)
{
    wchar_t decoded[3];
    const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, length, decoded, 3);
    if (count == 1)
        return !isControl(decoded[0]);
    // A character beyond the basic plane, as a surrogate pair.
    return count == 2 && decoded[0] >= 0xD800 && decoded[0] <= 0xDBFF && decoded[1] >= 0xDC00 && decoded[1] <= 0xDFFF;
}

std::size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

void appendEscape(std::string &out, unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += '\\';
    out += 'x';
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

enum class Item { Tab, Escape, Character };

// Walks the row while the column reached is below `endColumn`: visit(item, column, width, begin, length) for
// each tab, escape and character. Gives the column reached.
template <typename Visit>
std::size_t walk(std::string_view row, std::size_t endColumn, const CodePage &codePage, Visit &&visit)
{
    std::size_t column = 0;
    std::size_t i = 0;
    while (i < row.size() && column < endColumn) {
        if (row[i] == '\t') {
            const std::size_t width = TabWidth - column % TabWidth;
            visit(Item::Tab, column, width, i, std::size_t{1});
            column += width;
            ++i;
            continue;
        }
        const std::size_t length = codePage.characterAt(row, i);
        if (length == 0) {
            visit(Item::Escape, column, EscapeWidth, i, std::size_t{1});
            column += EscapeWidth;
            ++i;
        } else {
            // NOTE: the East Asian code pages spend two bytes on a character drawn two columns wide; in
            // UTF-8 the length says nothing about the width, and one column is the better guess.
            const std::size_t width = (length == 2 && codePage.number() != CP_UTF8) ? 2 : 1;
            visit(Item::Character, column, width, i, length);
            column += width;
            i += length;
        }
    }
    return column;
}

} // namespace

CodePage::CodePage(unsigned codePage)
    : number_(codePage), utf8_(codePage == CP_UTF8)
{
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char one = static_cast<char>(byte);
        if (byte == '\t' || decodesToOneCharacter(codePage, &one, 1) == false) {
            const bool lead = utf8_ ? utf8Length(static_cast<unsigned char>(byte)) != 0
                                    : IsDBCSLeadByteEx(codePage, static_cast<BYTE>(byte)) != FALSE;
            kind_[byte] = lead ? 2 : 0;
        } else {
            kind_[byte] = 1;
        }
    }
}

std::size_t CodePage::characterAt(std::string_view bytes, std::size_t i) const
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (kind_[lead] != 2)
        return kind_[lead];
    const std::size_t length = utf8_ ? utf8Length(lead) : 2;
    if (i + length > bytes.size())
        return 0;
    return decodesToOneCharacter(number_, bytes.data() + i, static_cast<int>(length)) ? length : 0;
}

std::vector<Piece> layout(std::string_view row, std::size_t firstColumn, std::size_t endColumn,
                          const CodePage &codePage)
{
    std::vector<Piece> pieces;
    bool inRun = false; // the last piece is a run of characters that the next character may extend
    walk(row, endColumn, codePage, [&](Item item, std::size_t column, std::size_t width, std::size_t begin, std::size_t length) {
        if (column + width <= firstColumn || item == Item::Tab) {
            inRun = false;
            return;
        }
        if (item == Item::Escape) {
            Piece piece;
            appendEscape(piece.text, static_cast<unsigned char>(row[begin]));
            piece.column = column;
            piece.escape = true;
            pieces.push_back(std::move(piece));
            inRun = false;
            return;
        }
        if (!inRun) {
            pieces.push_back(Piece{std::string(), column, false});
            inRun = true;
        }
        pieces.back().text.append(row.substr(begin, length));
    });
    return pieces;
}

std::size_t columnCount(std::string_view row, const CodePage &codePage)
{
    return walk(row, static_cast<std::size_t>(-1), codePage, [](Item, std::size_t, std::size_t, std::size_t, std::size_t) {});
}

std::string text(std::string_view row, const CodePage &codePage, Tabs tabs)
{
    std::string out;
    out.reserve(row.size());
    walk(row, static_cast<std::size_t>(-1), codePage, [&](Item item, std::size_t, std::size_t width, std::size_t begin, std::size_t length) {
        switch (item) {
        case Item::Tab:
            if (tabs == Tabs::Keep)
                out += '\t';
            else
                out.append(width, ' ');
            break;
        case Item::Escape:
            appendEscape(out, static_cast<unsigned char>(row[begin]));
            break;
        case Item::Character:
            out.append(row.substr(begin, length));
            break;
        }
    });
    return out;
}

} // namespace RowDisplay
