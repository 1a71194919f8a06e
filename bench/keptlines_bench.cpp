// The text of an edited area that holds lines kept as they were read (bytes that do not decode in the 8-bit
// code page: a settings file in another code page has one in every line with an accent). Once edited, the
// area's text is made again from its blocks, each kept line found where it shows: the cost a line must
// not grow with the number of lines. Half the lines are kept, as in such a file; a character typed at the
// end makes the area read its blocks.
#include "MemoEdit.h"
#include "Measure.h"

#include <QApplication>
#include <QTextCursor>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int Runs = 5;
constexpr double PerLineBar = 1.5;

// The seconds to take the text of an area of `lines` lines, half of them kept, after an edit.
double textSeconds(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += (i % 2) ? "Database=caf\xE9\r\n" : "HostName=localhost\r\n";
    MemoEdit memo;
    memo.setText(text);
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("x"));
    std::size_t size = 0;
    const double seconds = Bench::median(Runs, [&] { size = memo.text().size(); });
    if (size != text.size() + 1) {
        std::fprintf(stderr, "keptlines_bench: the text came back with %zu bytes, not %zu\n", size, text.size() + 1);
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    constexpr int Many = 200'000;
    constexpr int Few = 20'000;
    const double many = textSeconds(Many) / Many;
    const double few = textSeconds(Few) / Few;
    const std::string bar = "<= " + std::to_string(PerLineBar).substr(0, 3);
    return Bench::report("edited area of 200,000 lines, half kept as read: its text, per line", "us", many * 1e6,
                         "at 20,000 lines", few * 1e6, many / few, bar.c_str(), many / few <= PerLineBar)
        ? 0
        : 1;
}
