// The text areas: CR LF text, lines, clear and append, the same for the editable areas and the rows area.
#include "ConsoleTestSupport.h"
#include "MemoEdit.h"
#include "RowText.h"
#include "RowsKeyCases.h"
#include "RowsView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

using namespace std::string_literals;

constexpr int TabWidthForTest = 8; // columns from one tab stop to the next

Q_DECLARE_METATYPE(std::string)

namespace {

// The face the window gives the rows area, or its metric twin.
QFont rowsFace()
{
    QFont face(QStringLiteral("Liberation Mono"));
    face.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    face.setStyleHint(QFont::TypeWriter);
    face.setFixedPitch(true);
    face.setPixelSize(13);
    face.setHintingPreference(QFont::PreferFullHinting);
    return face;
}

// What a rows area `width` pixels wide, in the rows face, shows of `row`.
QImage shotOfRow(const std::string &row, int width)
{
    RowsView rows;
    rows.setFont(rowsFace());
    rows.resize(width, 40);
    rows.appendLine(row);
    return rows.viewport()->grab().toImage();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

std::string repeated(const std::string &piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

bool blankColumn(const QImage &image, int x, const QColor &background)
{
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) != background)
            return false;
    return true;
}

// The rightmost column of the image with anything drawn in it, or -1.
int lastInkColumn(const QImage &image, const QColor &background)
{
    for (int x = image.width() - 1; x >= 0; --x)
        if (!blankColumn(image, x, background))
            return x;
    return -1;
}

std::vector<std::string> linesOf(const LineList &list)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.lineCount(); ++i)
        lines.push_back(list.line(i));
    return lines;
}

} // namespace

class TestTextArea : public QObject {
    Q_OBJECT

private slots:
    void splitsAtEveryKindOfLineBreak_data();
    void splitsAtEveryKindOfLineBreak();
    void appendsAfterOrBeforeTheLineBreak_data();
    void appendsAfterOrBeforeTheLineBreak();
    void normalizesLineBreaksToCrLf_data();
    void normalizesLineBreaksToCrLf();

    void memoAppendsLinesAsTheWindowFillsIt();
    void memoClearsToAnEmptyText();
    void memoKeepsUndecodableBytesUntilTheirLineIsEdited_data();
    void memoKeepsUndecodableBytesUntilTheirLineIsEdited();
    void memoKeepsLinesThatShowAsSeveralUntilTheyAreEdited();
    void memoTextAfterTypingUsesCrLf();
    void memoKeepsNonBreakingSpaces();
    void memoLinesFollowEveryChange();
    void memoEnterAddsNoLineBreakWhenReturnsAreNotWanted_data();
    void memoEnterAddsNoLineBreakWhenReturnsAreNotWanted();
    void memoEnterAddsLineBreakWhenReturnsAreWanted();
    void memoShowsALongLineInShortBlocks();
    void memoEditsALongLineAcrossItsBlocks();

    void rowsKeepBytesAndShowEscapes_data();
    void rowsKeepBytesAndShowEscapes();
    void rowsPaintTheEndOfAVeryLongRow();
    void rowsPaintEscapesInAColourOfTheirOwn();
    void rowsFollowTheTextAreaRules();
    void rowsTakeAMillionLines();
    void rowsScrollByKeyboardAndWheel();
    void rowsAnswerKeysAndWheelAsBothWindows_data();
    void rowsAnswerKeysAndWheelAsBothWindows();
    void rowsScrollAlikeWhetherTheyArriveBeforeOrAfterTheFirstPaint();
    void rowsSelectAndCopyWithMouseAndKeyboard();
    void rowsRefuseEditing();
    void rowsDrawSeparateAccentsOnTheirLetters();
    void rowsDrawEachFieldWhereItBegins_data();
    void rowsDrawEachFieldWhereItBegins();
    void rowsEndShowsTheEndOfTheLongestRow_data();
    void rowsEndShowsTheEndOfTheLongestRow();
    void rowsEndCountsRowsThatCameAfterTheLastMove();
};

void TestTextArea::splitsAtEveryKindOfLineBreak_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << ""s << QStringList{};
    QTest::newRow("one line, no break") << "a"s << QStringList{"a"};
    QTest::newRow("break at end adds no empty line") << "a\r\n"s << QStringList{"a"};
    QTest::newRow("only a break is one empty line") << "\r\n"s << QStringList{""};
    QTest::newRow("empty lines inside count") << "a\r\n\r\nb"s << QStringList{"a", "", "b"};
    QTest::newRow("two breaks at end") << "a\r\n\r\n"s << QStringList{"a", ""};
    QTest::newRow("lone LF") << "a\nb\n"s << QStringList{"a", "b"};
    QTest::newRow("lone CR") << "a\rb"s << QStringList{"a", "b"};
    QTest::newRow("LF CR is two breaks") << "a\n\rb"s << QStringList{"a", "", "b"};
}

void TestTextArea::splitsAtEveryKindOfLineBreak()
{
    QFETCH(std::string, text);
    QFETCH(QStringList, lines);
    QStringList actual;
    for (std::string_view line : TextLines::split(text))
        actual << QString::fromStdString(std::string(line));
    QCOMPARE(actual, lines);
}

void TestTextArea::appendsAfterOrBeforeTheLineBreak_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("line");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("to empty text") << ""s << "a"s << "a\r\n"s;
    QTest::newRow("empty line to empty text") << ""s << ""s << "\r\n"s;
    QTest::newRow("after a line break") << "a\r\n"s << "b"s << "a\r\nb\r\n"s;
    QTest::newRow("to a text without final break") << "a"s << "b"s << "a\r\nb"s;
    QTest::newRow("after a lone LF") << "a\n"s << "b"s << "a\nb\r\n"s;
}

void TestTextArea::appendsAfterOrBeforeTheLineBreak()
{
    QFETCH(std::string, text);
    QFETCH(std::string, line);
    QFETCH(std::string, expected);
    COMPARE_BYTES(TextLines::appendLine(text, line), expected);
    // The editable area follows the same rule.
    MemoEdit memo;
    memo.setText(text);
    memo.appendLine(line);
    COMPARE_BYTES(memo.text(), expected);
}

void TestTextArea::normalizesLineBreaksToCrLf_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("CR LF stays") << "a\r\nb\r\n"s << "a\r\nb\r\n"s;
    QTest::newRow("lone LF") << "a\nb\n"s << "a\r\nb\r\n"s;
    QTest::newRow("lone CR") << "a\rb\r"s << "a\r\nb\r\n"s;
    QTest::newRow("LF CR is two") << "a\n\rb"s << "a\r\n\r\nb"s;
    QTest::newRow("CR CR LF") << "\r\r\n"s << "\r\n\r\n"s;
    QTest::newRow("zero bytes kept") << "a\0b\n"s << "a\0b\r\n"s;
    QTest::newRow("empty") << ""s << ""s;
}

void TestTextArea::normalizesLineBreaksToCrLf()
{
    QFETCH(std::string, text);
    QFETCH(std::string, expected);
    COMPARE_BYTES(TextLines::normalizeLineBreaks(text), expected);
}

void TestTextArea::memoAppendsLinesAsTheWindowFillsIt()
{
    MemoEdit memo;
    COMPARE_BYTES(memo.text(), ""s);
    QCOMPARE(memo.lineCount(), 0u);
    memo.appendLine("LocaleCode=0000");
    memo.appendLine("");
    COMPARE_BYTES(memo.text(), "LocaleCode=0000\r\n\r\n"s);
    QCOMPARE(memo.lineCount(), 2u);
    QCOMPARE(memo.line(1), ""s);
    // The screen shows both lines and the empty line where the next one would be typed.
    QCOMPARE(memo.toPlainText(), QStringLiteral("LocaleCode=0000\n\n"));
    QCOMPARE(memo.blockCount(), 3);
}

void TestTextArea::memoClearsToAnEmptyText()
{
    MemoEdit memo;
    memo.setText("a\r\nb");
    memo.clearLines();
    COMPARE_BYTES(memo.text(), ""s);
    QCOMPARE(memo.lineCount(), 0u);
    QVERIFY(memo.toPlainText().isEmpty());
}

namespace {

// What a scenario does to a memo that holds its text; asserts nothing itself.
using MemoSteps = std::function<void(MemoEdit &)>;

void atStartOfLine(MemoEdit &memo, int line)
{
    memo.setTextCursor(QTextCursor(memo.document()->findBlockByNumber(line)));
}

void typedAtEndOfLine(MemoEdit &memo, int line, const char *typed)
{
    QTextCursor cursor(memo.document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::EndOfBlock);
    memo.setTextCursor(cursor);
    QTest::keyClicks(&memo, typed);
}

void typedAtEnd(MemoEdit &memo, const char *typed)
{
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, typed);
}

} // namespace

Q_DECLARE_METATYPE(MemoSteps)

void TestTextArea::memoKeepsUndecodableBytesUntilTheirLineIsEdited_data()
{
    QTest::addColumn<std::string>("earlier"); // a text the area held before, or none
    QTest::addColumn<std::string>("read");
    QTest::addColumn<MemoSteps>("edit");
    QTest::addColumn<std::string>("expected");
    QTest::addColumn<bool>("whole"); // false: only the end of the text is asked for
    QTest::addColumn<int>("line");   // a line asked for on its own, or -1
    QTest::addColumn<std::string>("lineBytes");
    const std::string query = "SELECT '\xE9t\xE9'\r\nFROM t\r\nWHERE a = '\xFF'\r\n"s;
    const MemoSteps nothing = [](MemoEdit &) {};
    QTest::newRow("read, not edited") << ""s << query << nothing << query << true << 0 << "SELECT '\xE9t\xE9'"s;
    // Typing in the second line leaves the others as they were read.
    QTest::newRow("another line typed in")
        << ""s << query << MemoSteps([](MemoEdit &m) { typedAtEndOfLine(m, 1, "x"); })
        << "SELECT '\xE9t\xE9'\r\nFROM tx\r\nWHERE a = '\xFF'\r\n"s << true << 2 << "WHERE a = '\xFF'"s;
    // A line that is edited is what the screen shows, encoded again.
    QTest::newRow("the line itself typed in, after another")
        << ""s << query << MemoSteps([](MemoEdit &m) {
               typedAtEndOfLine(m, 1, "x");
               typedAtEndOfLine(m, 2, "y");
           })
        << "SELECT '\xE9t\xE9'\r\nFROM tx\r\nWHERE a = '\xEF\xBF\xBD'y\r\n"s << true << -1 << ""s;
    // Lines that show alike keep their own bytes, whichever of them goes.
    const std::string alike = "Password=caf\xE9\r\nPassword=caf\xFC\r\nDatabase=x"s;
    QTest::newRow("lines that show alike, another typed in")
        << ""s << alike << MemoSteps([](MemoEdit &m) { typedAtEnd(m, "y"); })
        << "Password=caf\xE9\r\nPassword=caf\xFC\r\nDatabase=xy"s << true << -1 << ""s;
    QTest::newRow("lines that show alike, the first deleted")
        << ""s << alike << MemoSteps([](MemoEdit &m) {
               typedAtEnd(m, "y");
               m.moveCursor(QTextCursor::Start);
               m.moveCursor(QTextCursor::Down, QTextCursor::KeepAnchor);
               m.textCursor().removeSelectedText();
           })
        << "Password=caf\xFC\r\nDatabase=xy"s << true << -1 << ""s;
    // A line keeps its bytes whatever the edits around it, once it shows as it was read.
    const std::string read = "a\r\nx=caf\xE9\r\nb"s;
    QTest::newRow("a line break before it")
        << ""s << read << MemoSteps([](MemoEdit &m) {
               atStartOfLine(m, 1);
               QTest::keyClick(&m, Qt::Key_Return);
           })
        << "a\r\n\r\nx=caf\xE9\r\nb"s << true << -1 << ""s;
    QTest::newRow("a line break before it, taken back")
        << ""s << read << MemoSteps([](MemoEdit &m) {
               atStartOfLine(m, 1);
               QTest::keyClick(&m, Qt::Key_Return);
               QTest::keyClick(&m, Qt::Key_Backspace);
           })
        << read << true << -1 << ""s;
    QTest::newRow("joined to the line before, then undone")
        << ""s << read << MemoSteps([](MemoEdit &m) {
               atStartOfLine(m, 1);
               QTest::keyClick(&m, Qt::Key_Backspace);
               m.undo();
           })
        << read << true << -1 << ""s;
    QTest::newRow("everything deleted, then undone")
        << ""s << read << MemoSteps([](MemoEdit &m) {
               m.selectAll();
               QTest::keyClick(&m, Qt::Key_Delete);
               m.undo();
           })
        << read << true << -1 << ""s;
    // A paragraph separator in an earlier line makes a block of its own; the later line still keeps its bytes.
    QTest::newRow("a paragraph separator in an earlier line")
        << ""s << "p\xE2\x80\xA9q\r\nx=caf\xE9"s << MemoSteps([](MemoEdit &m) {
               m.moveCursor(QTextCursor::Start);
               QTest::keyClicks(&m, "z");
           })
        << "x=caf\xE9"s << false << -1 << ""s;
    // So is a line separator character.
    QTest::newRow("a line separator in an earlier line")
        << ""s << "Password=a\xE2\x80\xA8" "b\r\nx=1"s << MemoSteps([](MemoEdit &m) { typedAtEnd(m, "X"); })
        << "Password=a\xE2\x80\xA8" "b\r\nx=1X"s << true << -1 << ""s;
    // A byte order mark is part of its line, edited or not.
    QTest::newRow("byte order marks")
        << ""s << "\xEF\xBB\xBF" "DriverName=SQLite\r\n\xEF\xBB\xBFx"s << MemoSteps([](MemoEdit &m) { typedAtEnd(m, "y"); })
        << "\xEF\xBB\xBF" "DriverName=SQLite\r\n\xEF\xBB\xBF" "xy"s << true << -1 << ""s;
    // A new text forgets the old one's lines: pasted, a line that shows as one of them does not take its bytes.
    QTest::newRow("a line of an earlier text pasted")
        << query << "a\xE9\r\n"s << MemoSteps([](MemoEdit &m) {
               m.moveCursor(QTextCursor::End);
               m.insertPlainText(QStringLiteral(u"SELECT '\uFFFDt\uFFFD'"));
           })
        << "a\xE9\r\nSELECT '\xEF\xBF\xBDt\xEF\xBF\xBD'"s << true << -1 << ""s;
}

void TestTextArea::memoKeepsUndecodableBytesUntilTheirLineIsEdited()
{
    QFETCH(std::string, earlier);
    QFETCH(std::string, read);
    QFETCH(MemoSteps, edit);
    QFETCH(std::string, expected);
    QFETCH(bool, whole);
    QFETCH(int, line);
    QFETCH(std::string, lineBytes);
    MemoEdit memo;
    if (!earlier.empty()) {
        memo.setText(earlier);
        COMPARE_BYTES(memo.text(), earlier);
    }
    memo.setText(read);
    COMPARE_BYTES(memo.text(), read);
    edit(memo);
    const std::string text = memo.text();
    if (whole)
        COMPARE_BYTES(text, expected);
    else
        QVERIFY2(text.size() >= expected.size() && text.substr(text.size() - expected.size()) == expected,
                 printableBytes(text).constData());
    if (line >= 0)
        COMPARE_BYTES(memo.line(static_cast<std::size_t>(line)), lineBytes);
}

void TestTextArea::memoKeepsLinesThatShowAsSeveralUntilTheyAreEdited()
{
    // A paragraph separator (U+2029) or either noncharacter U+FDD0 / U+FDD1 read from a file makes the
    // document break its line in two, and is gone from the document's text. The line goes back as it was
    // read as long as it shows as it was read, whatever is edited elsewhere.
    const std::string separator = "\xE2\x80\xA9", fdd0 = "\xEF\xB7\x90", fdd1 = "\xEF\xB7\x91";
    struct Case {
        const char *name;
        std::string read;
        int editedBlock; // "2" typed at its end
        std::string expected;
    };
    const Case cases[] = {
        {"paragraph separator", "a=1\r\nb=" + separator + "x\r\nc", 0, "a=12\r\nb=" + separator + "x\r\nc"},
        {"U+FDD0", "a=1\r\nb=" + fdd0 + "x\r\nc", 0, "a=12\r\nb=" + fdd0 + "x\r\nc"},
        {"U+FDD1, edited after it", "b=" + fdd1 + "x\r\nc", 2, "b=" + fdd1 + "x\r\nc2"},
        {"two in a row, and at either end", "a\r\n" + separator + separator + "b" + fdd0 + "\r\nc", 5,
         "a\r\n" + separator + separator + "b" + fdd0 + "\r\nc2"},
        {"with bytes that do not decode", "a=1\r\nb=\xFF" + separator + "x\r\nc", 0,
         "a=12\r\nb=\xFF" + separator + "x\r\nc"},
        {"two such lines that show alike", "b=" + separator + "x\r\nb=" + fdd0 + "x\r\nc", 4,
         "b=" + separator + "x\r\nb=" + fdd0 + "x\r\nc2"},
        // Edited itself, the line is what the screen shows: two lines.
        {"the line itself edited", "a=1\r\nb=" + separator + "x\r\nc", 2, "a=1\r\nb=\r\nx2\r\nc"},
    };
    MemoEdit memo;
    for (const Case &c : cases) {
        QTest::qWait(0);
        memo.setText(c.read);
        COMPARE_BYTES(memo.text(), c.read);
        QTextCursor cursor(memo.document()->findBlockByNumber(c.editedBlock));
        QVERIFY2(cursor.block().isValid(), c.name);
        cursor.movePosition(QTextCursor::EndOfBlock);
        memo.setTextCursor(cursor);
        QTest::keyClicks(&memo, "2");
        if (memo.text() != c.expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), QString::fromLatin1(printableBytes(memo.text())))));
        QCOMPARE(memo.lineCount(), static_cast<std::size_t>(std::count(c.expected.begin(), c.expected.end(), '\n') + 1));
    }
    // A line break typed before such a line takes its mark; the line is then found by what it shows.
    memo.setText("a\r\nb=" + separator + "x\r\nc");
    memo.setTextCursor(QTextCursor(memo.document()->findBlockByNumber(1)));
    QTest::keyClick(&memo, Qt::Key_Return);
    COMPARE_BYTES(memo.text(), "a\r\n\r\nb=" + separator + "x\r\nc");
    // Not so a line that shows as blank lines only, which any blank lines would match: where no mark
    // leads to it any more, it is the blank lines the screen shows.
    memo.setText("x\r\n\r\n\r\n" + separator + "\r\ny");
    memo.selectAll();
    QTest::keyClick(&memo, Qt::Key_Delete);
    memo.undo();
    COMPARE_BYTES(memo.text(), "x\r\n\r\n\r\n\r\n\r\ny");
}

void TestTextArea::memoTextAfterTypingUsesCrLf()
{
    MemoEdit memo;
    QTest::keyClicks(&memo, "ab");
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClicks(&memo, "c");
    typeText(&memo, QStringLiteral("\u00E9"));
    QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
    COMPARE_BYTES(memo.text(), "ab\r\nc\xC3\xA9\r\n"s);
    QCOMPARE(memo.lineCount(), 2u);
}

void TestTextArea::memoKeepsNonBreakingSpaces()
{
    MemoEdit memo;
    typeText(&memo, QString(QChar(0xA0)));
    COMPARE_BYTES(memo.text(), "\xC2\xA0"s);
}

// The lines are read after each kind of change, so that lines kept from before a change would show.
void TestTextArea::memoLinesFollowEveryChange()
{
    MemoEdit memo;
    memo.setText("a\r\nb\r\n");
    QCOMPARE(linesOf(memo), (std::vector<std::string>{"a", "b"}));
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, "c");
    QCOMPARE(linesOf(memo), (std::vector<std::string>{"a", "b", "c"}));
    memo.undo();
    QCOMPARE(linesOf(memo), (std::vector<std::string>{"a", "b"}));
    memo.redo();
    QCOMPARE(linesOf(memo), (std::vector<std::string>{"a", "b", "c"}));
    memo.appendLine("d");
    QCOMPARE(linesOf(memo), (std::vector<std::string>{"a", "b", "c", "d"}));
    memo.setText("only");
    QCOMPARE(linesOf(memo), (std::vector<std::string>{"only"}));
    memo.selectAll();
    QTest::keyClick(&memo, Qt::Key_Delete);
    QCOMPARE(memo.lineCount(), 0u);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, memo.line(0));
}

void TestTextArea::memoEnterAddsNoLineBreakWhenReturnsAreNotWanted_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier);
    QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier);
}

void TestTextArea::memoEnterAddsNoLineBreakWhenReturnsAreNotWanted()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    MemoEdit memo;
    memo.setWantReturns(false);
    memo.setText("\r\n");
    QSignalSpy keys(&memo, &MemoEdit::keyDown);
    QTest::keyClicks(&memo, "select 1");
    QTest::keyClick(&memo, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    COMPARE_BYTES(memo.text(), "select 1\r\n"s);
    // Every key reaches the listeners, Enter with its modifiers too.
    int enters = 0;
    for (const QList<QVariant> &press : keys)
        enters += press.at(0).toInt() == key ? 1 : 0;
    QCOMPARE(enters, 1);
    QCOMPARE(keys.first().at(0).toInt(), int(Qt::Key_S));
    QCOMPARE(keys.last().at(0).toInt(), key);
    QCOMPARE(keys.last().at(1).value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(modifiers));
}

void TestTextArea::memoEnterAddsLineBreakWhenReturnsAreWanted()
{
    MemoEdit memo;
    QTest::keyClicks(&memo, "a");
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClick(&memo, Qt::Key_Enter, Qt::KeypadModifier);
    COMPARE_BYTES(memo.text(), "a\r\n\r\n"s);
}

namespace {

// The longest block of the document, in characters.
int longestBlock(const QTextDocument &document)
{
    int longest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

// A cursor `offset` characters into the text as the user reads it (the breaks inside a long line count for
// nothing), as the screen would place it.
QTextCursor cursorAtCharacter(const MemoEdit &memo, int offset)
{
    int before = 0;
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockNumber() > 0 && !MemoEdit::continuesLine(block))
            ++before; // the line break
        if (offset - before <= block.length() - 1) {
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + offset - before);
            return cursor;
        }
        before += block.length() - 1;
    }
    return QTextCursor();
}

} // namespace

// A line with nothing to break it at was laid out whole and wrapped from each screen line to its end, again
// on every key: a million characters took 40 s to show. The document holds no block longer than the bound,
// and the text is the line as it was.
void TestTextArea::memoShowsALongLineInShortBlocks()
{
    constexpr int Max = static_cast<int>(MemoEdit::MaxBlockLength);
    const std::string qs(100'000, 'q');
    const std::string emoji = "\xF0\x9F\x98\x80"; // one character of two UTF-16 units
    const std::string separator = "\xE2\x80\xA9";
    struct Case {
        const char *name;
        std::string read;
        int blocks; // at least
    };
    const Case cases[] = {
        {"a literal of 100,000 characters", "SELECT '" + qs + "'", 25},
        {"words", repeated("select ", 30'000) + "\r\nx\r\n", 52},
        {"after short lines, with a line break at its end", "a\r\n\r\nSELECT '" + qs + "'\r\n", 28},
        {"bytes that do not decode", "x=1\r\n\xFF" + qs + "\xE9\r\ny=2", 27},
        {"two-unit characters at every place", repeated(emoji, 20'000), 10},
        {"one odd unit before two-unit characters", "q" + repeated(emoji, 20'000), 10},
        {"a paragraph separator among them", "a\r\n" + qs + separator + qs + "\r\nb", 52},
        {"exactly as long as a block, then one more", std::string(Max, 'q') + "\r\n" + std::string(Max + 1, 'q'), 3},
    };
    for (const Case &c : cases) {
        MemoEdit memo;
        memo.resize(281, 73);
        memo.setText(c.read);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.moveCursor(QTextCursor::End);
        QApplication::processEvents();
        QVERIFY2(longestBlock(*memo.document()) <= Max, c.name);
        QVERIFY2(memo.document()->blockCount() >= c.blocks, c.name);
        if (memo.text() != c.read)
            QFAIL(qPrintable(QStringLiteral("%1: not the text read").arg(QLatin1String(c.name))));
        const std::vector<std::string_view> lines = TextLines::split(c.read);
        QCOMPARE(memo.lineCount(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            QVERIFY2(memo.line(i) == lines[i], c.name);
        // No block break is a character of the text: a surrogate pair is never cut in two.
        for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
            QVERIFY2(!block.text().isEmpty() || !MemoEdit::continuesLine(block), c.name);
        const QString shown = memo.document()->toRawText();
        for (qsizetype i = 1; i < shown.size(); ++i)
            QVERIFY2(!(shown[i - 1].isHighSurrogate() && !shown[i].isLowSurrogate()), c.name);
    }
    // A long line that does not decode keeps its bytes while another line is edited.
    MemoEdit edited;
    edited.setText("x=1\r\n\xFF" + qs + "\r\ny");
    edited.moveCursor(QTextCursor::End);
    QTest::keyClicks(&edited, "z");
    COMPARE_BYTES(edited.text(), "x=1\r\n\xFF" + qs + "\r\nyz");
    // An area that does not wrap holds the same blocks.
    MemoEdit plain;
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.setText("x=" + qs);
    QVERIFY(longestBlock(*plain.document()) <= Max);
    COMPARE_BYTES(plain.text(), "x=" + qs);
    // The breaks are set with the text: no undo takes them away.
    QVERIFY(!plain.document()->isUndoAvailable());
    QVERIFY(!plain.document()->isModified());
}

// Every edit at or across a break inside a long line gives the text the user sees, with no line break where
// the user typed none.
void TestTextArea::memoEditsALongLineAcrossItsBlocks()
{
    constexpr int Max = static_cast<int>(MemoEdit::MaxBlockLength);
    const std::string line = "SELECT '" + std::string(3 * Max, 'q') + "'";
    const std::string read = "a\r\n" + line + "\r\nb";
    const int breakAt = 2 + Max; // where the line's second block starts, in characters of the text
    const auto at = [&](MemoEdit &memo, int offset) { memo.setTextCursor(cursorAtCharacter(memo, offset)); };
    // The start of the line's second block: the same place in the text as the end of its first.
    const auto atBlockStart = [](MemoEdit &memo) {
        QVERIFY(MemoEdit::continuesLine(memo.document()->findBlockByNumber(2)));
        memo.setTextCursor(QTextCursor(memo.document()->findBlockByNumber(2)));
    };
    const auto with = [&](std::size_t offset, std::size_t removed, const std::string &inserted) {
        return std::string(read).replace(offset, removed, inserted);
    };
    const int pasted = 2 * Max + 10;
    struct Edit {
        const char *name;
        std::function<void(MemoEdit &)> apply;
        std::string expected;
    };
    const std::vector<Edit> edits = {
        {"typed at a break", [&](MemoEdit &m) { atBlockStart(m); QTest::keyClicks(&m, "x"); },
         with(breakAt + 1, 0, "x")},
        {"Backspace at a break", [&](MemoEdit &m) { atBlockStart(m); QTest::keyClick(&m, Qt::Key_Backspace); },
         with(breakAt, 1, "")},
        {"Delete before a break", [&](MemoEdit &m) { at(m, breakAt); QTest::keyClick(&m, Qt::Key_Delete); },
         with(breakAt + 1, 1, "")},
        {"Delete before a break, undone, redone", [&](MemoEdit &m) {
             at(m, breakAt);
             QTest::keyClick(&m, Qt::Key_Delete);
             m.undo();
             m.redo();
         }, with(breakAt + 1, 1, "")},
        {"a selection across a break deleted, then undone", [&](MemoEdit &m) {
             QTextCursor cursor = cursorAtCharacter(m, breakAt - 3);
             cursor.setPosition(cursorAtCharacter(m, breakAt + 3).position(), QTextCursor::KeepAnchor);
             m.setTextCursor(cursor);
             QTest::keyClick(&m, Qt::Key_Delete);
             m.undo();
         }, read},
        {"Right over a break, then typed", [&](MemoEdit &m) {
             at(m, breakAt);
             QTest::keyClick(&m, Qt::Key_Right);
             QTest::keyClicks(&m, "x");
         }, with(breakAt + 2, 0, "x")},
        {"Left over a break, then typed", [&](MemoEdit &m) {
             atBlockStart(m);
             QTest::keyClick(&m, Qt::Key_Left);
             QTest::keyClicks(&m, "x");
         }, with(breakAt, 0, "x")},
        {"Shift+Right over a break, typed over", [&](MemoEdit &m) {
             at(m, breakAt);
             QTest::keyClick(&m, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClicks(&m, "x");
         }, with(breakAt + 1, 1, "x")},
        {"Ctrl+Backspace at a break", [&](MemoEdit &m) {
             atBlockStart(m);
             QTest::keyClick(&m, Qt::Key_Backspace, Qt::ControlModifier);
         }, with(3 + 8, breakAt + 1 - 11, "")}, // back to the quote
        {"Enter at a break", [&](MemoEdit &m) { atBlockStart(m); QTest::keyClick(&m, Qt::Key_Return); },
         with(breakAt + 1, 0, "\r\n")},
        {"Enter inside a block after a break", [&](MemoEdit &m) { at(m, breakAt + 5); QTest::keyClick(&m, Qt::Key_Return); },
         with(breakAt + 6, 0, "\r\n")},
        {"Enter at a break, undone", [&](MemoEdit &m) {
             at(m, breakAt);
             QTest::keyClick(&m, Qt::Key_Return);
             m.undo();
         }, read},
        {"typed over a selection across a break", [&](MemoEdit &m) {
             QTextCursor cursor = cursorAtCharacter(m, breakAt - 3);
             cursor.setPosition(cursorAtCharacter(m, breakAt + 3).position(), QTextCursor::KeepAnchor);
             m.setTextCursor(cursor);
             QTest::keyClicks(&m, "z");
         }, with(breakAt - 2, 6, "z")},
        {"a long line pasted inside a block after a break", [&](MemoEdit &m) {
             at(m, breakAt + 5);
             QApplication::clipboard()->setText(QString(pasted, u'p'));
             m.paste();
         }, with(breakAt + 6, 0, std::string(pasted, 'p'))},
        {"a long line and a line break pasted", [&](MemoEdit &m) {
             at(m, 1);
             QApplication::clipboard()->setText(QString(pasted, u'p') + u'\n' + QString(pasted, u'r'));
             m.paste();
         }, with(1, 0, std::string(pasted, 'p') + "\r\n" + std::string(pasted, 'r'))},
        {"pasted at the end of a full block, then again", [&](MemoEdit &m) {
             at(m, breakAt);
             QApplication::clipboard()->setText(QString(pasted, u'p'));
             m.paste();
             m.paste();
         }, with(breakAt + 1, 0, std::string(2 * pasted, 'p'))},
        {"a break typed over, then a long line pasted beyond where it was", [&](MemoEdit &m) {
             QTextCursor cursor = cursorAtCharacter(m, breakAt - 3);
             cursor.setPosition(cursorAtCharacter(m, breakAt + 3).position(), QTextCursor::KeepAnchor);
             m.setTextCursor(cursor);
             QTest::keyClicks(&m, "z");
             at(m, breakAt + 100);
             QApplication::clipboard()->setText(QString(pasted, u'p'));
             m.paste();
         }, with(breakAt - 2, 6, "z").insert(breakAt + 101, std::string(pasted, 'p'))},
        {"a long paste undone", [&](MemoEdit &m) {
             at(m, breakAt + 5);
             QApplication::clipboard()->setText(QString(pasted, u'p'));
             m.paste();
             m.undo();
         }, read},
        {"copied across breaks and pasted at the end", [&](MemoEdit &m) {
             m.selectAll();
             m.copy();
             m.moveCursor(QTextCursor::End);
             m.paste();
         }, read + read},
    };
    for (const Edit &edit : edits) {
        MemoEdit memo;
        memo.resize(281, 73);
        memo.setText(read);
        QVERIFY2(memo.document()->blockCount() >= 5, edit.name);
        edit.apply(memo);
        if (memo.text() != edit.expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(edit.name),
                                                         QString::fromLatin1(printableBytes(memo.text()).left(200)))));
        QVERIFY2(longestBlock(*memo.document()) <= 2 * Max, edit.name);
    }
}

void TestTextArea::rowsKeepBytesAndShowEscapes_data()
{
    QTest::addColumn<std::string>("row");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("escapeCount");
    QTest::newRow("plain") << "1|abc"s << QStringLiteral("1|abc") << 0;
    QTest::newRow("UTF-8") << "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"s
                           << QStringLiteral("caf\u00E9 \u20AC ") + QString::fromUcs4(U"\U0001F600", 1) << 0;
    QTest::newRow("zero byte in the middle") << "a\0b"s << QStringLiteral("a\\x00b") << 1;
    QTest::newRow("zero byte at the end") << "ab\0"s << QStringLiteral("ab\\x00") << 1;
    QTest::newRow("Latin-1 byte") << "\xE9t\xE9"s << QStringLiteral("\\xE9t\\xE9") << 2;
    QTest::newRow("truncated sequence") << "\xE2\x82"s << QStringLiteral("\\xE2\\x82") << 2;
    QTest::newRow("overlong slash") << "\xC0\xAF"s << QStringLiteral("\\xC0\\xAF") << 2;
    QTest::newRow("surrogate") << "\xED\xA0\x80"s << QStringLiteral("\\xED\\xA0\\x80") << 3;
    QTest::newRow("control characters") << "a\rb\x1B\x7F"s << QStringLiteral("a\\x0Db\\x1B\\x7F") << 3;
    QTest::newRow("tab to the next column of eight") << "ab\tc"s << QStringLiteral("ab      c") << 0;
}

void TestTextArea::rowsKeepBytesAndShowEscapes()
{
    QFETCH(std::string, row);
    QFETCH(QString, shown);
    QFETCH(int, escapeCount);
    RowText::Escapes escapes;
    QCOMPARE(QString::fromStdU16String(RowText::displayText(row, &escapes)), shown);
    QCOMPARE(escapes.size(), std::size_t(escapeCount));
    RowText::Column start = -1;
    QCOMPARE(QString::fromStdU16String(RowText::displaySlice(row, 0, shown.size() + 1, start)), shown);
    QCOMPARE(start, 0);
    for (const auto &escape : escapes)
        QCOMPARE(shown.mid(escape.first, 2), QStringLiteral("\\x"));
    RowsView rows;
    rows.appendLine(row);
    QCOMPARE(rows.lineCount(), 1u);
    COMPARE_BYTES(rows.line(0), row);
    COMPARE_BYTES(rows.text(), row + "\r\n");
}

// A row of megabytes scrolled to its end shows the same end as a row of a few thousand bytes: only the part
// in sight is laid out, and placed where it belongs however far out that is.
void TestTextArea::rowsPaintTheEndOfAVeryLongRow()
{
    const auto endOf = [](const std::string &row) {
        RowsView rows;
        rows.setFont(rowsFace());
        rows.resize(300, 40);
        rows.appendLine(row);
        rows.grab(); // lays out once, so that the scroll range is known
        rows.setFocus();
        QTest::keyClick(&rows, Qt::Key_End);
        return rows.viewport()->grab().toImage();
    };
    std::string longRow(4'500'000, ' ');
    for (std::size_t i = 0; i < longRow.size(); ++i)
        longRow[i] = static_cast<char>('a' + i % 26);
    const std::string tail = longRow.substr(longRow.size() - 26 * 120);
    const QImage longEnd = endOf(longRow);
    const QImage tailEnd = endOf(tail);
    QVERIFY(longEnd == tailEnd);
    // A long row whose letters carry their accents as separate marks ends as the same row with composed
    // letters does: the marks take no columns, so its end is where the composed row's is.
    const QString sentence = QString::fromUtf8("Le cafe\u0301 e\u0301tait tre\u0300s bon. ");
    QVERIFY(endOf(utf8(sentence.repeated(400) + "THE END"))
            == endOf(utf8(sentence.normalized(QString::NormalizationForm_C).repeated(400) + "THE END")));
    // And the end is text, not an empty stretch.
    QVERIFY(tailEnd != endOf(std::string(tail.size(), ' ')));
    // A long row of escapes is four times as wide as its bytes, and its end can still be reached: the plain
    // text after them shows in the text's own colour, not only escapes in theirs.
    const QImage escapesThenText = endOf(std::string(3000, '\0') + "END");
    int plainPixels = 0;
    for (int y = 0; y < escapesThenText.height(); ++y)
        for (int x = 0; x < escapesThenText.width(); ++x) {
            const QColor c = escapesThenText.pixelColor(x, y);
            plainPixels += (c.red() < 90 && c.green() < 90 && c.blue() < 90 && std::abs(c.red() - c.green()) < 30) ? 1 : 0;
        }
    QVERIFY(plainPixels > 10);
}

void TestTextArea::rowsPaintEscapesInAColourOfTheirOwn()
{
    const auto reddishPixels = [](const std::string &row) {
        RowsView rows;
        rows.resize(300, 40);
        rows.appendLine(row);
        const QImage shot = rows.grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += (c.red() > 120 && c.green() < 90 && c.blue() < 90) ? 1 : 0;
            }
        return count;
    };
    QCOMPARE(reddishPixels("\\x00\\x00 as typed"), 0);
    QVERIFY(reddishPixels("\0\0 real zero bytes"s) > 10);
}

void TestTextArea::rowsFollowTheTextAreaRules()
{
    RowsView rows;
    COMPARE_BYTES(rows.text(), ""s);
    rows.appendLine("one");
    rows.appendLine("");
    rows.appendLine("three");
    COMPARE_BYTES(rows.text(), "one\r\n\r\nthree\r\n"s);
    QCOMPARE(linesOf(rows), (std::vector<std::string>{"one", "", "three"}));
    rows.clearLines();
    QCOMPARE(rows.lineCount(), 0u);
    COMPARE_BYTES(rows.text(), ""s);
    rows.setText("a\nb\r\n");
    QCOMPARE(linesOf(rows), (std::vector<std::string>{"a", "b"}));
}

void TestTextArea::rowsTakeAMillionLines()
{
    RowsView rows;
    rows.resize(665, 153);
    rows.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rows));
    const std::string row = "123456|some text of a row|2026-01-01";
    for (int i = 0; i < 1'000'000; ++i)
        rows.appendLine(row);
    QCOMPARE(rows.lineCount(), 1'000'000u);
    QCOMPARE(rows.store().byteCount(), row.size() * 1'000'000u);
    rows.setFocus();
    QTest::keyClick(&rows, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(rows.selectionLast(), 999'999u);
    QVERIFY(rows.topLine() > 999'980u);
    const QImage shot = rows.grab().toImage();
    QVERIFY(!shot.isNull());
}

void TestTextArea::rowsScrollByKeyboardAndWheel()
{
    RowsView rows;
    rows.resize(665, 153);
    for (int i = 0; i < 100; ++i)
        rows.appendLine("row " + std::to_string(i));
    rows.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rows));
    rows.setFocus();
    QCOMPARE(rows.topLine(), 0u);
    QTest::keyClick(&rows, Qt::Key_PageDown);
    QTest::keyClick(&rows, Qt::Key_PageDown);
    QVERIFY(rows.topLine() > 0u);
    QTest::keyClick(&rows, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(rows.topLine(), 0u);
    QWheelEvent down(QPointF(20, 20), rows.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(rows.viewport(), &down);
    QVERIFY(rows.topLine() > 0u);
    // With Shift the wheel goes sideways, and only sideways.
    rows.appendLine(std::string(500, 'w'));
    const std::size_t top = rows.topLine();
    QCOMPARE(rows.horizontalScrollBar()->value(), 0);
    QWheelEvent shifted(QPointF(20, 20), rows.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                        Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(rows.viewport(), &shifted);
    QVERIFY(rows.horizontalScrollBar()->value() > 0);
    QCOMPARE(rows.topLine(), top);
    // No scroll bars show, as in every text area of the window.
    QVERIFY(!rows.verticalScrollBar()->isVisible());
    QVERIFY(!rows.horizontalScrollBar()->isVisible());
}

void TestTextArea::rowsAnswerKeysAndWheelAsBothWindows_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(std::size(RowsKeys::Cases)); ++i)
        QTest::newRow(RowsKeys::Cases[i].name) << i;
}

// The Qt window's driver of the table of the rows area's keys (RowsKeyCases.h); win32/window_test runs the
// same table against the Win32 window.
void TestTextArea::rowsAnswerKeysAndWheelAsBothWindows()
{
    QFETCH(int, index);
    const RowsKeys::Case &c = RowsKeys::Cases[index];
    RowsView rows;
    rows.setFont(rowsFace());
    rows.resize(665, 153);
    for (int i = 0; i < RowsKeys::RowCount; ++i)
        rows.appendLine(RowsKeys::row(i));
    rows.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rows));
    rows.setFocus();

    QTest::keyClick(&rows, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < RowsKeys::StartRow; ++i)
        QTest::keyClick(&rows, Qt::Key_Down);
    QTest::keyClick(&rows, c.from == RowsKeys::Sideways::End ? Qt::Key_End : Qt::Key_Home);
    if (c.from == RowsKeys::Sideways::Between)
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&rows, Qt::Key_Right);
    QCOMPARE(rows.currentLine(), RowsKeys::StartRow);
    const std::size_t top = rows.topLine();
    QVERIFY(top > 0);

    const auto wheel = [&rows](QPoint angle, Qt::KeyboardModifiers modifiers) {
        // NOTE: Qt's sideways angle is the other way round from Windows': above 0, the wheel tilts left.
        QWheelEvent event(QPointF(20, 20), rows.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), angle,
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(rows.viewport(), &event);
    };
    using RowsKeys::Input;
    switch (c.input) {
    case Input::Home: QTest::keyClick(&rows, Qt::Key_Home); break;
    case Input::End: QTest::keyClick(&rows, Qt::Key_End); break;
    case Input::CtrlHome: QTest::keyClick(&rows, Qt::Key_Home, Qt::ControlModifier); break;
    case Input::CtrlEnd: QTest::keyClick(&rows, Qt::Key_End, Qt::ControlModifier); break;
    case Input::ShiftCtrlHome: QTest::keyClick(&rows, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier); break;
    case Input::ShiftCtrlEnd: QTest::keyClick(&rows, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier); break;
    case Input::Left: QTest::keyClick(&rows, Qt::Key_Left); break;
    case Input::Right: QTest::keyClick(&rows, Qt::Key_Right); break;
    case Input::WheelDown: wheel(QPoint(0, -120), Qt::NoModifier); break;
    case Input::ShiftWheelDown: wheel(QPoint(0, -120), Qt::ShiftModifier); break;
    case Input::WheelRight: wheel(QPoint(-120, 0), Qt::NoModifier); break;
    case Input::WheelLeft: wheel(QPoint(120, 0), Qt::NoModifier); break;
    }

    QCOMPARE(rows.currentLine(), c.current);
    QVERIFY(rows.hasSelection());
    QCOMPARE(rows.selectionFirst(), static_cast<std::size_t>(c.firstSelected));
    QCOMPARE(rows.selectionLast(), static_cast<std::size_t>(c.lastSelected));
    switch (c.top) {
    case RowsKeys::Top::Same: QCOMPARE(rows.topLine(), top); break;
    case RowsKeys::Top::Down: QVERIFY2(rows.topLine() > top, qPrintable(QString::number(rows.topLine()))); break;
    case RowsKeys::Top::First: QCOMPARE(rows.topLine(), 0u); break;
    }
    const QScrollBar *sideways = rows.horizontalScrollBar();
    QVERIFY(sideways->maximum() > 0);
    const RowsKeys::Sideways stands = sideways->value() == 0 ? RowsKeys::Sideways::Start
        : sideways->value() == sideways->maximum()           ? RowsKeys::Sideways::End
                                                              : RowsKeys::Sideways::Between;
    QCOMPARE(stands, c.sideways);
}

void TestTextArea::rowsScrollAlikeWhetherTheyArriveBeforeOrAfterTheFirstPaint()
{
    // The area measures nothing while it is empty; rows that come later must scroll as if it always had.
    const auto fill = [](RowsView &rows) {
        for (int i = 0; i < 100; ++i)
            rows.appendLine("row " + std::to_string(i) + (i == 50 ? std::string(200, 'w') : std::string()));
    };
    const auto scrolling = [](RowsView &rows) {
        rows.viewport()->repaint();
        return QList<int>{rows.verticalScrollBar()->pageStep(), rows.verticalScrollBar()->maximum(),
                          rows.horizontalScrollBar()->singleStep(), rows.horizontalScrollBar()->maximum()};
    };
    RowsView before;
    before.resize(665, 153);
    fill(before);
    before.show();
    QVERIFY(QTest::qWaitForWindowExposed(&before));

    RowsView after;
    after.resize(665, 153);
    after.show();
    QVERIFY(QTest::qWaitForWindowExposed(&after));
    QCOMPARE(scrolling(after), (QList<int>{after.verticalScrollBar()->pageStep(), 0, after.horizontalScrollBar()->singleStep(), 0}));
    fill(after);

    const QList<int> expected = scrolling(before);
    QVERIFY(expected[0] > 1 && expected[1] == 100 - expected[0] && expected[3] > 0);
    QCOMPARE(scrolling(after), expected);
    for (RowsView *rows : {&before, &after}) {
        rows->setFocus();
        QTest::keyClick(rows, Qt::Key_PageDown);
        QTest::keyClick(rows, Qt::Key_PageDown);
    }
    QVERIFY(before.topLine() > 0u);
    QCOMPARE(after.topLine(), before.topLine());

    // Emptied again, nothing is left to scroll.
    after.clearLines();
    QCOMPARE(scrolling(after)[1], 0);
    QCOMPARE(scrolling(after)[3], 0);
}

void TestTextArea::rowsSelectAndCopyWithMouseAndKeyboard()
{
    RowsView rows;
    rows.resize(665, 153);
    rows.appendLine("first");
    rows.appendLine("se\xE9" "cond"s);
    rows.appendLine("third");
    rows.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rows));
    const int height = rows.fontMetrics().lineSpacing();
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 2 + height / 2));
    QVERIFY(rows.hasSelection());
    QCOMPARE(rows.selectionFirst(), 0u);
    QCOMPARE(rows.selectionLast(), 0u);
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 2 + height + height / 2));
    QCOMPARE(rows.selectionLast(), 1u);
    QTest::keySequence(&rows, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first\nse\\xE9cond\n"));
    QTest::keyClick(&rows, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(rows.selectionFirst(), 0u);
    QCOMPARE(rows.selectionLast(), 2u);
    QTest::keyClick(&rows, Qt::Key_Up);
    QCOMPARE(rows.selectionFirst(), 1u);
    QCOMPARE(rows.selectionLast(), 1u);
    QTest::keySequence(&rows, QKeySequence::SelectAll);
    QTest::keySequence(&rows, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first\nse\\xE9cond\nthird\n"));
    // Fields keep their tabs on the way out.
    rows.appendLine("1\tAnna\tanna@example.org");
    rows.selectAll();
    QCOMPARE(rows.selectedText().split(u'\n').at(3), QStringLiteral("1\tAnna\tanna@example.org"));
    rows.clearLines();
    QVERIFY(!rows.hasSelection());
}

void TestTextArea::rowsRefuseEditing()
{
    RowsView rows;
    rows.appendLine("a");
    rows.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rows));
    rows.setFocus();
    QTest::keyClicks(&rows, "xyz");
    QTest::keyClick(&rows, Qt::Key_Return);
    QTest::keyClick(&rows, Qt::Key_Backspace);
    COMPARE_BYTES(rows.text(), "a\r\n"s);
}

// An accent stored as a mark after its letter (as some systems store names) looks as the composed letter
// does; the bytes stay as they are.
void TestTextArea::rowsDrawSeparateAccentsOnTheirLetters()
{
    const auto shot = [](const std::string &row) { return shotOfRow(row, 400); };
    // Latin accents; a kana and its voicing mark; a Hangul syllable in its three parts.
    const std::string separate = "Cafe\xCC\x81 e\xCC\x81te\xCC\x81 x\tn\xCC\x83o\t\xE3\x81\x8B\xE3\x82\x99"
                                 "\t\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
    const std::string composed = "Caf\xC3\xA9 \xC3\xA9t\xC3\xA9 x\t\xC3\xB1o\t\xE3\x81\x8C\t\xED\x95\x9C";
    QVERIFY(shot(separate) == shot(composed));
    QVERIFY(shot(separate) != shot("Cafe e te x\tno\t\xE3\x81\x8B\t\xE1\x84\x92"));
    RowsView rows;
    rows.appendLine(separate);
    COMPARE_BYTES(rows.text(), separate + "\r\n");
}

void TestTextArea::rowsDrawEachFieldWhereItBegins_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("Hebrew") << QStringList{"1", QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD"),
                                           QString::fromUtf8("\u05E2\u05D5\u05DC\u05DD"), "2", "x"};
    QTest::newRow("Arabic") << QStringList{"id", QString::fromUtf8("\u0645\u0631\u062D\u0628\u0627 7"), "42", "abc"};
    QTest::newRow("right-to-left override")
        << QStringList{"a", QString::fromUtf8("\u202Ebc"), "def", QString::fromUtf8("g\u05D0h"), "12"};
}

// What the window shows of a row is each field drawn alone, at the place the fields before it and their tabs
// reach.
void TestTextArea::rowsDrawEachFieldWhereItBegins()
{
    QFETCH(QStringList, fields);
    const auto shot = [](const QString &row) { return shotOfRow(row.toStdString(), 500); };
    const QImage whole = shot(fields.join(u'\t'));
    const QFontMetrics metrics(rowsFace());
    const int cell = metrics.horizontalAdvance(u'M');
    const int margin = 2;
    int x = 0;
    qsizetype column = 0;
    for (const QString &field : fields) {
        const int width = metrics.horizontalAdvance(field);
        const QImage alone = shot(field);
        QVERIFY(margin + x + width <= whole.width());
        const QImage expected = alone.copy(margin, 0, width, alone.height());
        QVERIFY2(whole.copy(margin + x, 0, width, whole.height()) == expected, qPrintable(field));
        // And the field is drawn there, so the comparison saw its text.
        QVERIFY(lastInkColumn(expected, QApplication::palette().color(QPalette::Base)) >= 0);
        column += field.size();
        const int spaces = TabWidthForTest - column % TabWidthForTest;
        column += spaces;
        x = std::max(x + width + cell, static_cast<int>(column) * cell);
    }
}

void TestTextArea::rowsEndShowsTheEndOfTheLongestRow_data()
{
    QTest::addColumn<std::string>("row");
    const auto times = [](const char *piece, int count) { return "START" + repeated(piece, count) + "END"; };
    QTest::newRow("ASCII") << times("x", 1000);
    QTest::newRow("accented Latin") << times("\xC3\xA9", 1000);
    QTest::newRow("accented Latin, a long row") << times("\xC3\xA9", 3000);
    QTest::newRow("Cyrillic") << times("\xD0\x96", 900);
    QTest::newRow("CJK") << times("\xE4\xB8\xAD", 500);
    QTest::newRow("CJK, a long row") << times("\xE4\xB8\xAD", 1000);
    QTest::newRow("emoji") << times("\xF0\x9F\x98\x80", 300);
    QTest::newRow("escapes") << times("\x01", 300);
    QTest::newRow("tabs and accents") << times("\xC3\xA9\t", 200);
    QTest::newRow("escapes and accents, a long row") << times("\x02\xC3\xA9\xC3\xA9", 1000);
}

// End scrolls to the end of the widest row, not past it, whatever the bytes its characters take.
void TestTextArea::rowsEndShowsTheEndOfTheLongestRow()
{
    QFETCH(std::string, row);
    RowsView rows;
    rows.setFont(rowsFace());
    rows.resize(665, 153);
    rows.appendLine("a short row");
    rows.appendLine(row);
    rows.appendLine("\xC3\xA9 and a short row with an accent");
    rows.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rows));
    rows.setFocus();
    QTest::keyClick(&rows, Qt::Key_End);
    const QImage shot = rows.viewport()->grab().toImage();
    const int cell = rows.fontMetrics().horizontalAdvance(u'M');
    const int ink = lastInkColumn(shot, rows.palette().color(QPalette::Base));
    QVERIFY2(ink >= 0, "nothing in sight after End");
    QVERIFY2(ink >= shot.width() - 2 * cell, qPrintable(QStringLiteral("the text ends %1 px before the right edge").arg(shot.width() - ink)));
    // A step further right shows nothing more.
    QTest::keyClick(&rows, Qt::Key_Right);
    QCOMPARE(rows.viewport()->grab().toImage(), shot);
}

// Rows that come after a move sideways are counted at the next one: a wheel turned sideways as far as it goes
// reaches the new widest row's end.
void TestTextArea::rowsEndCountsRowsThatCameAfterTheLastMove()
{
    RowsView rows;
    rows.setFont(rowsFace());
    rows.resize(665, 153);
    rows.appendLine("START" + repeated("\xD0\x96", 400) + "END");
    rows.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rows));
    rows.setFocus();
    QTest::keyClick(&rows, Qt::Key_End);
    const int firstEnd = rows.horizontalScrollBar()->value();
    rows.appendLine("START" + repeated("\xD0\x96", 900) + "END");
    rows.viewport()->repaint();
    const QPointF at(20, 20);
    for (int turn = 0; turn < 30; ++turn) { // a page at most a turn
        QWheelEvent sideways(at, rows.viewport()->mapToGlobal(at), QPoint(), QPoint(-120 * 10, 0), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(rows.viewport(), &sideways);
    }
    QVERIFY(rows.horizontalScrollBar()->value() > firstEnd);
    QCOMPARE(rows.horizontalScrollBar()->value(), rows.horizontalScrollBar()->maximum());
    const QImage shot = rows.viewport()->grab().toImage();
    const int ink = lastInkColumn(shot, rows.palette().color(QPalette::Base));
    QVERIFY2(ink >= shot.width() - 2 * rows.fontMetrics().horizontalAdvance(u'M'),
             qPrintable(QStringLiteral("the text ends %1 px before the right edge").arg(shot.width() - ink)));
}

QTEST_MAIN(TestTextArea)
#include "tst_TextArea.moc"
