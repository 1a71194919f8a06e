// libFuzzer target for the text areas' lines: the input is a text handed to an editable area (a settings
// file read, a statement), with a long run of some of its bytes put in at one place now and then, so that
// lines longer than a block of the document come up. What must hold, whatever the bytes:
// - unedited, the area gives back the bytes it was given;
// - once its document has changed, it gives back the text with every line break CR LF, each line the bytes
//   it was read from, also the lines it shows in several blocks (none longer than MaxBlockLength);
// - typing at the end of the last line changes no line before it;
// - deleted and brought back by undo, the text comes back as it was, where its lines can be told apart.
#include "MemoEdit.h"

#include <QApplication>
#include <QHash>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail = {})
{
    std::fprintf(stderr, "textarea_fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

std::string lineNumber(std::size_t index)
{
    return "(line " + std::to_string(index + 1) + ")";
}

void checkBlocks(const MemoEdit &memo)
{
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
        if (block.length() - 1 > MemoEdit::MaxBlockLength)
            fail("a block is longer than MaxBlockLength", std::to_string(block.length() - 1));
}

// Every line of `actual` the bytes of the same line in `expected`, but the one at `skip`.
void checkLines(std::string_view actual, std::string_view expected, std::size_t skip, const char *what)
{
    const std::vector<std::string_view> got = TextLines::split(actual);
    const std::vector<std::string_view> wanted = TextLines::split(expected);
    for (std::size_t i = 0; i < std::min(got.size(), wanted.size()); ++i)
        if (i != skip && got[i] != wanted[i])
            fail(what, lineNumber(i));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // NOTE: the locale decides the 8-bit code page the area decodes with: UTF-8, as the tests run.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("LC_ALL", "C.UTF-8", 0);
    static int argc = 1;
    static char name[] = "textarea_fuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const std::size_t repeat = provider.ConsumeIntegralInRange<std::size_t>(0, 3) == 0
        ? provider.ConsumeIntegralInRange<std::size_t>(0, 3 * MemoEdit::MaxBlockLength)
        : 0;
    const std::string run = provider.ConsumeRandomLengthString(8);
    const std::size_t insertAt = provider.ConsumeIntegral<std::uint16_t>();
    std::string bytes = provider.ConsumeRemainingBytesAsString();
    if (repeat > 0 && !run.empty()) {
        std::string longRun;
        while (longRun.size() < repeat)
            longRun += run;
        bytes.insert(bytes.empty() ? 0 : insertAt % (bytes.size() + 1), longRun);
    }

    // One area for every input, as the window keeps its areas: a text set replaces the one before it whole.
    static MemoEdit &memo = *new MemoEdit;
    memo.setText(bytes);
    if (memo.text() != bytes)
        fail("the unedited text is not the bytes given");
    checkBlocks(memo);
    const std::string normalized = TextLines::normalizeLineBreaks(bytes);
    const std::vector<std::string_view> lines = TextLines::split(normalized);
    if (memo.lineCount() != lines.size())
        fail("the count of lines is wrong");

    // A change that comes to nothing still makes the area read its document.
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("x"));
    cursor.deletePreviousChar();
    const std::string shown = memo.text();
    checkLines(shown, normalized, std::string::npos, "a line did not come back as it was read");
    if (shown != normalized)
        fail("the text read from the document is not the bytes with CR LF line breaks");
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (memo.line(i) != lines[i])
            fail("line() is not the line read", lineNumber(i));

    // Typed at the end: only the last line changes (a text that ends with a line break gets a new one).
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("y"));
    const std::string typed = memo.text();
    const bool newLine = normalized.empty() || normalized.back() == '\n';
    const std::size_t lastLine = newLine ? lines.size() : lines.size() - 1;
    checkLines(typed, normalized, lastLine, "typing in the last line changed another");
    // NOTE: the edited line is what the screen shows, so it may have become several: a paragraph separator
    // in it shows as a line break.
    if (TextLines::split(typed).size() < lastLine + 1)
        fail("typing in the last line took lines away");
    if (typed.back() != 'y')
        fail("what was typed is not at the end");

    // Everything deleted and brought back by undo: the blocks lost their marks, and the kept lines are
    // found again by what they show. Where two lines show alike, which of them is which is a guess; where a
    // line shows as nothing but empty lines it is not looked for. Otherwise the text comes back whole.
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    memo.document()->undo();
    const std::string undone = memo.text();
    // Each line as the blocks it shows as, and whether it is kept as read (it did not decode, or shows as
    // several blocks).
    QStringDecoder decoder(QStringConverter::System,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    std::vector<std::pair<QStringList, bool>> shownLines;
    QHash<QString, int> timesShown;
    for (std::string_view line : TextLines::split(typed)) {
        QString text = decoder.decode(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
        const bool undecoded = decoder.hasError();
        decoder.resetState();
        for (QChar &c : text)
            if (c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
                c = u'\n';
        const QStringList parts = text.split(u'\n');
        for (const QString &part : parts)
            ++timesShown[part];
        shownLines.emplace_back(parts, undecoded || parts.size() > 1);
    }
    bool unambiguous = true;
    for (const auto &[parts, kept] : shownLines) {
        if (!kept)
            continue;
        bool allEmpty = true;
        for (const QString &part : parts) {
            allEmpty &= part.isEmpty();
            if (timesShown[part] > 1)
                unambiguous = false;
        }
        if (allEmpty)
            unambiguous = false;
    }
    if (unambiguous && undone != typed)
        fail("a text deleted and brought back by undo did not come back as it was");
    return 0;
}
