// libFuzzer target for the rows area's layout of a row: the input is a row as a connector library may send
// it (control characters, broken UTF-8, marks, right-to-left and wide text, tabs), with a long run of some
// of its bytes put in now and then so that rows laid out by the slice come up too. What must hold:
// - every byte is accounted for: the screen text, its escapes read back as bytes and its characters
//   encoded again, is the row, but for the spaces a tab shows as;
// - a slice of the columns is the part of the whole screen text that begins at the column it gives, and
//   the slices on either side of that column make up the whole;
// - the pieces of a row laid out never go back: each begins where or after the one before it.
#include "RowsView.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {

using Escapes = QList<QPair<qsizetype, qsizetype>>;
constexpr qsizetype EndOfRow = std::numeric_limits<qsizetype>::max();

[[noreturn]] void fail(const char *what, qsizetype detail = -1)
{
    std::fprintf(stderr, "rowlayout_fuzz: %s %lld\n", what, static_cast<long long>(detail));
    std::abort();
}

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The bytes a screen text stands for, its escapes read back, every tab's spaces and every space left out.
std::string bytesShown(const QString &text, const Escapes &escapes)
{
    std::string bytes;
    qsizetype from = 0;
    const auto appendText = [&](qsizetype to) {
        QString part = text.mid(from, to - from);
        part.remove(u' ');
        bytes += part.toUtf8().toStdString();
    };
    for (const auto &[begin, end] : escapes) {
        if (begin < from || end - begin != 4 || end > text.size() || text[begin] != u'\\' || text[begin + 1] != u'x')
            fail("an escape is not \\xHH in its place", begin);
        const int high = hexDigit(text[begin + 2]);
        const int low = hexDigit(text[begin + 3]);
        if (high < 0 || low < 0)
            fail("an escape is not \\xHH", begin);
        appendText(begin);
        bytes += static_cast<char>(high * 16 + low);
        from = end;
    }
    appendText(text.size());
    return bytes;
}

QString slice(std::string_view row, qsizetype first, qsizetype end, qsizetype &start)
{
    return RowsView::displaySlice(row, first, end, start);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "rowlayout_fuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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
    const QString whole = RowsView::displayText(row, &escapes);
    std::string expected = row;
    std::erase(expected, ' ');
    std::erase(expected, '\t');
    if (bytesShown(whole, escapes) != expected)
        fail("the screen text does not stand for the row's bytes");
    const auto tabs = static_cast<qsizetype>(std::count(row.begin(), row.end(), '\t'));
    qsizetype spacesShown = whole.count(u' ');
    for (const auto &[begin, end] : escapes)
        spacesShown -= QStringView(whole).mid(begin, end - begin).count(u' ');
    const qsizetype tabSpaces = spacesShown - static_cast<qsizetype>(std::count(row.begin(), row.end(), ' '));
    if (tabSpaces < tabs || tabSpaces > 8 * tabs)
        fail("the tabs do not show as one to eight spaces each", tabSpaces);

    // The slices and the whole.
    const qsizetype columns = RowsView::columnCount(row);
    qsizetype start = -1;
    if (slice(row, 0, EndOfRow, start) != whole || start != 0)
        fail("the slice of every column is not the whole row");
    if (!slice(row, columns, EndOfRow, start).isEmpty() || start != columns)
        fail("columns past the row's width show something", columns);
    const qsizetype first = static_cast<qsizetype>(firstPick % static_cast<std::uint32_t>(columns + 2));
    const qsizetype end = first + widthPick % 300;
    Escapes sliceEscapes;
    const QString part = RowsView::displaySlice(row, first, end, start, &sliceEscapes);
    if (first < columns && start > first)
        fail("a slice begins after its first column", start);
    if (first >= columns && (start != columns || !part.isEmpty()))
        fail("a slice past the row's end is not empty at its end", start);
    qsizetype fromStart = -1;
    const QString rest = slice(row, start, EndOfRow, fromStart);
    if (fromStart != start)
        fail("a slice does not begin at the column where another one said an item begins", start);
    if (!rest.startsWith(part))
        fail("a slice is not the beginning of the rest of the row from its column", start);
    qsizetype zero = -1;
    const QString before = slice(row, 0, start, zero);
    if (before + rest != whole)
        fail("the slices on either side of a column do not make up the row", start);
    bytesShown(part, sliceEscapes);

    // Laid out, no piece goes back, and escapes are drawn as such.
    const RowsView::RowLayout layout = RowsView::layoutRow(row, first, end, metrics);
    int x = std::numeric_limits<int>::min();
    for (const RowsView::Run &piece : layout.runs) {
        if (piece.x < x || piece.x < 0)
            fail("a piece of the row begins before the one before it", piece.x);
        x = piece.x;
        if (piece.escape && (piece.text.size() != 4 || !piece.text.startsWith(u"\\x")))
            fail("an escape piece is not an escape");
    }
    if (!layout.runs.isEmpty() && layout.end < x)
        fail("the row ends before its last piece begins", layout.end);
    return 0;
}
