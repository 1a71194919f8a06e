// How the rows area reads a row and places it in columns, without a window: the screen text of a part of a
// row, the columns a row takes and the pieces it is drawn in.
#include "RowText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

constexpr RowText::Column TabWidthForTest = 8; // columns from one tab stop to the next

// A face of `Cell` pixels a column that draws ASCII narrower than a column and every other UTF-16 unit wider,
// as a fallback face may: where a piece begins then shows whether it was placed by the columns before it or
// by how wide they were drawn.
constexpr int Cell = 8;
int unitWidth(std::u16string_view text)
{
    int width = 0;
    for (const char16_t unit : text)
        width += unit < 0x80 ? 7 : 12;
    return width;
}

std::string utf8(const std::u16string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < text.size()) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // Encoded here by hand, so that the rows' own decoder is not what checks itself.
        if (codePoint < 0x80) {
            out += static_cast<char>(codePoint);
        } else if (codePoint < 0x800) {
            out += static_cast<char>(0xC0 | codePoint >> 6);
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            out += static_cast<char>(0xE0 | codePoint >> 12);
            out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | codePoint >> 18);
            out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }
    return out;
}

std::string repeated(const std::string &piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::u16string join(const std::vector<std::u16string> &parts, char16_t separator)
{
    std::u16string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? std::u16string(1, separator) : u"") + parts[i];
    return out;
}

std::u16string withoutSpaces(std::u16string text)
{
    std::erase(text, u' ');
    return text;
}

void expectEscapesIn(const std::u16string &shown, const RowText::Escapes &escapes)
{
    for (const auto &[begin, end] : escapes) {
        ASSERT_EQ(end - begin, 4);
        EXPECT_TRUE(shown.substr(static_cast<std::size_t>(begin), 2) == u"\\x");
    }
}

struct PartCase {
    const char *name;
    std::string row;
    RowText::Column firstColumn;
    RowText::Column endColumn;
    std::u16string shown;
    RowText::Column startColumn;
};

TEST(RowText, ShowsAPartOfARow)
{
    const PartCase cases[] = {
        {"middle", "abcdefghij", 3, 6, u"def", 3},
        {"a tab across the start is whole", "ab\tcd", 4, 9, u"      c", 2},
        {"an escape across the start is whole", "a\0bc"s, 2, 6, u"\\x00b", 1},
        {"an escape across the end is whole", "ab\0"s, 0, 3, u"ab\\x00", 0},
        {"characters of several bytes", "\xC3\xA9\xE2\x82\xACx", 1, 2, u"\u20AC", 1},
        {"a C1 control is an escape a byte", "\xC2\x85z", 5, 9, u"\\x85z", 4},
        {"past the end of the row", "abc", 10, 20, u"", 3},
        // An accent that composes with its letter goes with it, in sight or out, at either edge.
        {"an accent whose letter is out of sight", "ae\xCC\x81\x63", 2, 4, u"c", 2},
        {"an accent whose letter is in sight", "ae\xCC\x81\x63", 1, 4, u"e\u0301c", 1},
        {"an accent at the right edge", "ae\xCC\x81\x63", 0, 2, u"ae\u0301", 0},
    };
    for (const PartCase &c : cases) {
        SCOPED_TRACE(c.name);
        RowText::Column start = -1;
        RowText::Escapes escapes;
        EXPECT_TRUE(RowText::displaySlice(c.row, c.firstColumn, c.endColumn, start, &escapes) == c.shown);
        EXPECT_EQ(start, c.startColumn);
        expectEscapesIn(c.shown, escapes);
    }
}

// Columns are any numbers (found by fuzzing: "up to the row's end" as the largest column overflowed the
// room reserved for the part, which the sanitizer build reports).
TEST(RowText, TakesAnyColumnsAsTheBoundsOfAPart)
{
    constexpr RowText::Column most = std::numeric_limits<RowText::Column>::max();
    constexpr RowText::Column least = std::numeric_limits<RowText::Column>::min();
    const std::string row = "ab\0\tc"s;
    const PartCase cases[] = {
        {"to the largest column", row, 0, most, u"ab\\x00  c", 0},
        {"from inside to the largest", row, 3, most, u"\\x00  c", 2},
        {"from the least to the largest", row, least, most, u"ab\\x00  c", 0},
        {"from the least to inside", row, least, 2, u"ab", 0},
        {"from the largest", row, most, most, u"", 9},
        {"backwards", row, most, least, u"", 0},
    };
    for (const PartCase &c : cases) {
        SCOPED_TRACE(c.name);
        RowText::Column start = -1;
        EXPECT_TRUE(RowText::displaySlice(c.row, c.firstColumn, c.endColumn, start) == c.shown);
        EXPECT_EQ(start, c.startColumn);
        // A row too long to lay out whole is laid out by the same part.
        const std::string longRow = std::string(3000, 'a') + c.row;
        const RowText::Layout layout = RowText::layoutRow(longRow, c.firstColumn, c.endColumn, Cell, unitWidth);
        std::u16string laidOut;
        for (const RowText::Run &run : layout.runs)
            laidOut += run.text;
        // A tab is no piece of its own: it only moves the next one.
        EXPECT_TRUE(laidOut == withoutSpaces(RowText::displaySlice(longRow, c.firstColumn, c.endColumn, start)));
    }
}

// A tab is a segment separator that bidi never reorders across; the spaces it is drawn as are not. Every
// field is laid out by itself, from the column its tab reaches, so that a right-to-left field or a direction
// control in one never moves another field.
TEST(RowText, LaysFieldsOutInTheirOrder)
{
    const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD";
    const std::u16string olam = u"\u05E2\u05D5\u05DC\u05DD";
    const std::u16string marhaba = u"\u0645\u0631\u062D\u0628\u0627";
    const std::vector<std::u16string> hebrewRow{u"1", shalom, olam, u"2", u"x"};
    std::vector<std::u16string> hebrewTwice = hebrewRow;
    hebrewTwice.insert(hebrewTwice.end(), hebrewRow.begin(), hebrewRow.end());
    hebrewTwice.push_back(u"");
    const struct {
        const char *name;
        std::string row;
        RowText::Column firstColumn;
        std::vector<std::u16string> fields; // as shown, from the first one the part begins with
    } cases[] = {
        {"Hebrew fields between Latin ones", utf8(join(hebrewRow, u'\t')), 0, hebrewRow},
        {"Arabic fields between numbers", utf8(u"id\t" + marhaba + u"\t42\t" + marhaba + u" 7\tabc"), 0,
         {u"id", marhaba, u"42", marhaba + u" 7", u"abc"}},
        {"a right-to-left override inside a field", utf8(u"a\t\u202Ebc\tdef\tg"), 0, {u"a", u"\u202Ebc", u"def", u"g"}},
        {"escapes inside right-to-left fields", utf8(u"1\t\u05E9\u05DC") + "\x01" + utf8(u"\u05D5\u05DD\t") + "\x7F" + "x\t2",
         0, {u"1", u"\u05E9\u05DC\\x01\u05D5\u05DD", u"\\x7Fx", u"2"}},
        {"empty fields", utf8(u"a\t\t" + shalom + u"\t\tb"), 0, {u"a", u"", shalom, u"", u"b"}},
        // Drawn narrower than the columns they take, yet the fields after them begin on their stops.
        {"combining accents and a zero-width space", utf8(u"5\te\u0301e\u0301\tcaf\u00E9\ta\u200Bb\tw"), 0,
         {u"5", u"\u00E9\u00E9", u"caf\u00E9", u"a\u200Bb", u"w"}},
        // Drawn wider than the columns they take: the next field begins a column past their end.
        {"a field drawn wider than its columns", utf8(u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\tx\ty"), 0,
         {u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", u"x", u"y"}},
        // 24 bytes and 40 columns a time: a part from column 2400 to 2480 shows the five fields twice.
        {"a long row drawn in part", repeated(utf8(join(hebrewRow, u'\t') + u"\t"), 100), 2400, hebrewTwice},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RowText::Layout layout = RowText::layoutRow(c.row, c.firstColumn, c.firstColumn + 80, Cell, unitWidth);
        const std::vector<RowText::Run> &runs = layout.runs;
        std::size_t next = 0;
        RowText::Column column = c.firstColumn;
        int fieldX = static_cast<int>(c.firstColumn) * Cell;
        for (const std::u16string &field : c.fields) {
            // The field's runs are the field and nothing more, in its order, each drawn where the last one ends.
            std::u16string text;
            int x = fieldX;
            while (text.size() < field.size() && next < runs.size()) {
                EXPECT_EQ(runs[next].x, x);
                EXPECT_EQ(runs[next].text.find(u'\t'), std::u16string::npos);
                text += runs[next].text;
                x += unitWidth(runs[next].text);
                ++next;
            }
            EXPECT_TRUE(text == field) << "field " << &field - c.fields.data();
            // A tab moves on to the next column of eight, a cell a column: the next field begins on that stop,
            // however wide the text before it was drawn (at least a cell past it).
            column += static_cast<RowText::Column>(field.size()); // a column a character, as the rows count them
            column += TabWidthForTest - column % TabWidthForTest;
            fieldX = std::max(x + Cell, static_cast<int>(column) * Cell);
        }
        EXPECT_EQ(next, runs.size());
    }
}

TEST(RowText, CountsColumnsAsTheyAreDrawn)
{
    const struct {
        const char *name;
        std::string row;
        RowText::Column columns;
    } cases[] = {
        {"ASCII", "abc", 3},
        {"a tab to its stop", "ab\tc", 9},
        {"an escape", "a\x01", 5},
        {"CJK is two", "\xE4\xB8\xAD", 2},
        // A mark that composes with the character before it is drawn as the one composed character and takes
        // no column of its own: an accent after its letter, a kana's voicing mark, the vowel and final
        // consonant of a Hangul syllable in parts. One that composes with nothing is drawn by itself and takes
        // a column.
        {"a letter and its accent", "e\xCC\x81x", 2},
        {"a letter and two accents", "e\xCC\x82\xCC\x81x", 2},
        {"kana with a voicing mark", "\xE3\x81\x8B\xE3\x82\x99", 2},
        {"a Hangul syllable in parts", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 2},
        {"an ideographic tone mark", "\xE4\xB8\xAD\xE3\x80\xAA", 3},
        {"an accent with no composed letter", "q\xCC\x81x", 3},
        {"an accent with no letter before it", "\xCC\x81x", 2},
        {"an accent after a tab", "e\t\xCC\x81x", 10},
        {"an accent after an escape", "e\x01\xCC\x81x", 7},
        {"a keycap", "1\xEF\xB8\x8F\xE2\x83\xA3", 3},
        {"a spacing voicing mark is wide", "\xE3\x82\x9B", 2},
        // East Asian Wide and Fullwidth take two columns; Ambiguous and every mark take one.
        {"a fullwidth letter", "\xEF\xBC\xA1", 2},
        {"a Hangul syllable", "\xED\x95\x9C", 2},
        {"an emoji", "\xF0\x9F\x98\x80", 2},
        {"an ambiguous circled number", "\xE3\x89\x88", 1},
        {"a wide spacing mark", "\xE4\xB8\xAD\xE3\x80\xAE", 3},
        {"Cyrillic", "\xD0\x96", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowText::columnCount(c.row), c.columns);
    }
}

} // namespace
