// libFuzzer target for the rows area's layout of a row: the input is a row as a connector library may send
// it (control characters, broken UTF-8, marks, right-to-left and wide text, tabs), with a long run of some
// of its bytes put in now and then so that rows laid out by the slice come up too. What must hold:
// - every byte is accounted for: the screen text, its escapes read back as bytes and its characters
//   encoded again, is the row, but for the spaces a tab shows as;
// - a slice of the columns is the part of the whole screen text that begins at the column it gives, and
//   the slices on either side of that column make up the whole;
// - the pieces of a row laid out never go back: each begins where or after the one before it.
#include "RowText.h"
#include "Utf8.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {

using RowText::Column;
using RowText::EndOfRow;
using RowText::Escapes;

[[noreturn]] void fail(const char *what, std::ptrdiff_t detail = -1)
{
    std::fprintf(stderr, "rowlayout_fuzz: %s %lld\n", what, static_cast<long long>(detail));
    std::abort();
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// UTF-16 as UTF-8, a lone surrogate as U+FFFD (which no row's text holds, so it shows as a difference).
std::string toUtf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        char bytes[4];
        out.append(bytes, static_cast<std::size_t>(Utf8::Encode(codePoint, bytes)));
    }
    return out;
}

std::ptrdiff_t countOf(std::u16string_view text, char16_t unit)
{
    return std::count(text.begin(), text.end(), unit);
}

// The bytes a screen text stands for, its escapes read back, every tab's spaces and every space left out.
std::string bytesShown(const std::u16string &text, const Escapes &escapes)
{
    std::string bytes;
    std::ptrdiff_t from = 0;
    const auto size = static_cast<std::ptrdiff_t>(text.size());
    const auto appendText = [&](std::ptrdiff_t to) {
        std::u16string part = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        std::erase(part, u' ');
        bytes += toUtf8(part);
    };
    for (const auto &[begin, end] : escapes) {
        if (begin < from || end - begin != 4 || end > size || text[static_cast<std::size_t>(begin)] != u'\\'
            || text[static_cast<std::size_t>(begin) + 1] != u'x')
            fail("an escape is not \\xHH in its place", begin);
        const int high = hexDigit(text[static_cast<std::size_t>(begin) + 2]);
        const int low = hexDigit(text[static_cast<std::size_t>(begin) + 3]);
        if (high < 0 || low < 0)
            fail("an escape is not \\xHH", begin);
        appendText(begin);
        bytes += static_cast<char>(high * 16 + low);
        from = end;
    }
    appendText(size);
    return bytes;
}

std::u16string slice(std::string_view row, Column first, Column end, Column &start)
{
    return RowText::displaySlice(row, first, end, start);
}

// A face whose characters are drawn about a column wide, as the rows' fixed-pitch face draws them.
constexpr int Cell = 8;
int faceWidth(std::u16string_view text)
{
    return Cell * static_cast<int>(text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const std::size_t repeat = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<std::size_t>(0, 6000) : 0;
    const std::string run = provider.ConsumeRandomLengthString(8);
    const std::size_t insertAt = provider.ConsumeIntegral<std::uint16_t>();
    const auto firstPick = provider.ConsumeIntegral<std::uint32_t>();
    const auto widthPick = provider.ConsumeIntegral<std::uint16_t>();
    std::string row = provider.ConsumeRemainingBytesAsString();
    if (repeat > 0 && !run.empty()) {
        std::string longRun;
        while (longRun.size() < repeat)
            longRun += run;
        row.insert(row.empty() ? 0 : insertAt % (row.size() + 1), longRun);
    }

    // Every byte accounted for.
    Escapes escapes;
    const std::u16string whole = RowText::displayText(row, &escapes);
    std::string expected = row;
    std::erase(expected, ' ');
    std::erase(expected, '\t');
    if (bytesShown(whole, escapes) != expected)
        fail("the screen text does not stand for the row's bytes");
    const auto tabs = std::count(row.begin(), row.end(), '\t');
    std::ptrdiff_t spacesShown = countOf(whole, u' ');
    for (const auto &[begin, end] : escapes)
        spacesShown -= countOf(std::u16string_view(whole).substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)), u' ');
    const std::ptrdiff_t tabSpaces = spacesShown - std::count(row.begin(), row.end(), ' ');
    if (tabSpaces < tabs || tabSpaces > 8 * tabs)
        fail("the tabs do not show as one to eight spaces each", tabSpaces);

    // The slices and the whole.
    const Column columns = RowText::columnCount(row);
    Column start = -1;
    if (slice(row, 0, EndOfRow, start) != whole || start != 0)
        fail("the slice of every column is not the whole row");
    if (!slice(row, columns, EndOfRow, start).empty() || start != columns)
        fail("columns past the row's width show something", columns);
    const Column first = static_cast<Column>(firstPick % static_cast<std::uint32_t>(columns + 2));
    const Column end = first + widthPick % 300;
    Escapes sliceEscapes;
    const std::u16string part = RowText::displaySlice(row, first, end, start, &sliceEscapes);
    if (first < columns && start > first)
        fail("a slice begins after its first column", start);
    if (first >= columns && (start != columns || !part.empty()))
        fail("a slice past the row's end is not empty at its end", start);
    Column fromStart = -1;
    const std::u16string rest = slice(row, start, EndOfRow, fromStart);
    if (fromStart != start)
        fail("a slice does not begin at the column where another one said an item begins", start);
    if (!rest.starts_with(part))
        fail("a slice is not the beginning of the rest of the row from its column", start);
    Column zero = -1;
    const std::u16string before = slice(row, 0, start, zero);
    if (before + rest != whole)
        fail("the slices on either side of a column do not make up the row", start);
    bytesShown(part, sliceEscapes);

    // Laid out, no piece goes back, and escapes are drawn as such.
    const RowText::Layout layout = RowText::layoutRow(row, first, end, Cell, faceWidth);
    int x = std::numeric_limits<int>::min();
    for (const RowText::Run &piece : layout.runs) {
        if (piece.x < x || piece.x < 0)
            fail("a piece of the row begins before the one before it", piece.x);
        x = piece.x;
        if (piece.escape && (piece.text.size() != 4 || !piece.text.starts_with(u"\\x")))
            fail("an escape piece is not an escape");
    }
    if (!layout.runs.empty() && layout.end < x)
        fail("the row ends before its last piece begins", layout.end);
    return 0;
}
