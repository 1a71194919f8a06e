#include "RowsView.h"

#include "Utf8.h"

#include <unicode/uchar.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

namespace {

constexpr int TextMargin = 2;
constexpr int TabWidth = 8;
constexpr qsizetype EndOfRow = std::numeric_limits<qsizetype>::max();
// Rows up to this long are laid out whole. Of a longer row only the columns in sight are decoded and drawn,
// placed on the grid of the face's character width: a row of megabytes (a blob) must not be decoded and
// laid out whole for every paint, and the toolkit's text positions do not reach that far anyway.
constexpr std::size_t WholeRowBytes = 2048;

// The pieces of a row's screen text that are not drawn with the text around them.
enum class Piece { Escape, Tab, Wide };
struct Mark {
    qsizetype begin;
    qsizetype end;
    Piece piece;
    qsizetype endColumn = 0; // for a tab: the column of its stop
};

void appendEscape(QString &out, unsigned char byte, QList<Mark> *marks)
{
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype begin = out.size();
    out.append(u'\\');
    out.append(u'x');
    out.append(QLatin1Char(digits[byte >> 4]));
    out.append(QLatin1Char(digits[byte & 15]));
    if (marks)
        marks->append({begin, out.size(), Piece::Escape});
}

// Whether a character is drawn two columns wide, as terminals draw it: East Asian Wide and Fullwidth (CJK,
// Hangul, fullwidth forms, emoji), but no mark, which is drawn on or beside the character before it.
// NOTE: a face that lacks them takes them from a fallback face at about its own em, wider than one column of
// a fixed-pitch face and narrower than two; drawn in two columns each, they keep a long row's slices on the
// column grid and its width in columns true.
bool isWide(char32_t c)
{
    if (c < 0x1100) // nothing below the Hangul letters is wide, and rows are mostly ASCII
        return false;
    const int width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    return (width == U_EA_WIDE || width == U_EA_FULLWIDTH) && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) == 0;
}

void appendCodePoint(QString &out, char32_t codePoint)
{
    if (QChar::requiresSurrogates(codePoint)) {
        out.append(QChar(QChar::highSurrogate(codePoint)));
        out.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        out.append(QChar(static_cast<char16_t>(codePoint)));
    }
}

} // namespace

RowsView::RowsView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

namespace {

enum class Tabs { Expand, Keep };

// What a row is made of, as the rows area counts columns. A joining character is a mark (an accent, a
// voicing mark, the vowel or final consonant of a Hangul syllable in parts) that composes with the
// character before it into one character, which is how it is drawn (see layoutRow).
enum class Item { Tab, Escape, Wide, Narrow, Joining };

bool mayJoin(char32_t c)
{
    if (c < 0x300) // no mark comes before the combining diacritics
        return false;
    const auto codePoint = static_cast<UChar32>(c);
    const int jamo = u_getIntPropertyValue(codePoint, UCHAR_HANGUL_SYLLABLE_TYPE);
    if (jamo == U_HST_VOWEL_JAMO || jamo == U_HST_TRAILING_JAMO)
        return true;
    return (U_GET_GC_MASK(codePoint) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0;
}

// The one character that `base` and `mark` compose into, or 0 when they do not compose.
char32_t composed(char32_t base, char32_t mark)
{
    // Text that stores its accents apart uses a few letters and marks over and over, and asking the toolkit
    // costs far more than a row's other work: the answers are kept, the last one for each slot.
    struct Pair {
        char32_t base = 0;
        char32_t mark = 0;
        char32_t together = 0;
    };
    static thread_local Pair known[512];
    Pair &slot = known[(base * 31u + mark) % std::size(known)];
    if (slot.base == base && slot.mark == mark)
        return slot.together;
    QString pair;
    appendCodePoint(pair, base);
    appendCodePoint(pair, mark);
    const QList<uint> codePoints = pair.normalized(QString::NormalizationForm_C).toUcs4();
    slot = {base, mark, codePoints.size() == 1 ? static_cast<char32_t>(codePoints.front()) : 0};
    return slot.together;
}

// Walks the row from its start, item by item, while the column reached is below `endColumn`: calls
// visit(item, column, width, byte, codePoint) for each, where `byte` is an escape's byte and `codePoint` a
// character's. A tab reaches the next column of eight, an escaped byte takes four columns, a wide character
// two, a joining character none (it is walked even at `endColumn`, with the character it joins) and any
// other character one, a mark that composes with nothing included. Gives the column reached.
template <typename Visit>
qsizetype walkColumns(std::string_view bytes, qsizetype endColumn, Visit &&visit)
{
    qsizetype column = 0;
    std::size_t i = 0;
    char32_t joinable = 0; // the character a mark after it may compose with; 0 when there is none
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // At endColumn only a mark may still come, to join the character before it (no mark is ASCII).
        if (column >= endColumn && (joinable == 0 || byte < 0x80))
            break;
        if (byte == '\t') {
            const qsizetype spaces = TabWidth - column % TabWidth;
            visit(Item::Tab, column, spaces, byte, char32_t(0));
            column += spaces;
            ++i;
            joinable = 0;
            continue;
        }
        char32_t codePoint = 0;
        const auto length = static_cast<std::size_t>(Utf8::SequenceAt(bytes.data() + i, bytes.data() + bytes.size(), codePoint));
        // C1 controls decode but would paint as nothing: each of their bytes is an escape, as is a byte that
        // begins no valid sequence and a C0 control.
        const bool escaped = length == 0 || codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0);
        if (escaped) {
            for (std::size_t k = 0, count = std::max<std::size_t>(length, 1); k < count && column < endColumn; ++k) {
                visit(Item::Escape, column, qsizetype(4), static_cast<unsigned char>(bytes[i + k]), char32_t(0));
                column += 4;
            }
            i += std::max<std::size_t>(length, 1);
            joinable = 0;
            continue;
        }
        if (joinable != 0 && mayJoin(codePoint)) {
            if (const char32_t together = composed(joinable, codePoint)) {
                visit(Item::Joining, column, qsizetype(0), byte, codePoint);
                joinable = together;
                i += length;
                continue;
            }
        }
        if (column >= endColumn)
            break;
        const bool wide = isWide(codePoint);
        visit(wide ? Item::Wide : Item::Narrow, column, qsizetype(wide ? 2 : 1), byte, codePoint);
        column += wide ? 2 : 1;
        i += length;
        joinable = codePoint;
    }
    return column;
}

// Appends to `out` the screen text of the row's columns [firstColumn, endColumn), reading the row from its
// start only as far as needed, and gives the column where the text taken begins (the row's width in columns
// when it ends before firstColumn). A tab or an escape that reaches across either end is taken whole.
qsizetype appendColumns(std::string_view bytes, qsizetype firstColumn, qsizetype endColumn, Tabs tabs, QString &out,
                        QList<Mark> *marks)
{
    qsizetype start = -1;
    bool previousTaken = true; // a joining character goes with the character before it
    const qsizetype reached = walkColumns(bytes, endColumn, [&](Item item, qsizetype column, qsizetype width,
                                                                unsigned char byte, char32_t codePoint) {
        const bool taken = item == Item::Joining ? previousTaken && column >= firstColumn : column + width > firstColumn;
        previousTaken = taken;
        if (!taken)
            return;
        if (start < 0)
            start = column;
        const qsizetype begin = out.size();
        switch (item) {
        case Item::Tab:
            if (tabs == Tabs::Keep) {
                out.append(u'\t');
            } else {
                out.append(QString(width, u' '));
                if (marks)
                    marks->append({begin, out.size(), Piece::Tab, column + width});
            }
            break;
        case Item::Escape: appendEscape(out, byte, marks); break;
        case Item::Wide:
        case Item::Narrow:
        case Item::Joining:
            appendCodePoint(out, codePoint);
            if (item == Item::Wide && marks)
                marks->append({begin, out.size(), Piece::Wide});
            // Drawn with the wide character it joins, so that the two may be drawn as one.
            if (item == Item::Joining && marks && !marks->isEmpty() && marks->last().piece == Piece::Wide
                && marks->last().end == begin)
                marks->last().end = out.size();
            break;
        }
    });
    return start >= 0 ? start : reached;
}

// Room for the screen text of the columns [firstColumn, endColumn): their count and a little for an item
// taken whole across an edge, but never more than the row could show (a tab's eight spaces a byte).
// NOTE: the columns may be any numbers, EndOfRow among them: counted in unsigned, their difference never
// overflows.
qsizetype sliceRoom(std::string_view bytes, qsizetype firstColumn, qsizetype endColumn)
{
    const std::uint64_t columns = endColumn > firstColumn
        ? static_cast<std::uint64_t>(endColumn) - static_cast<std::uint64_t>(firstColumn)
        : 0;
    const std::uint64_t most = std::min<std::uint64_t>(bytes.size(), std::numeric_limits<qsizetype>::max() / 16) * TabWidth;
    return static_cast<qsizetype>(std::min(columns, most)) + 8;
}

void keepEscapes(const QList<Mark> &marks, QList<QPair<qsizetype, qsizetype>> *escapes)
{
    if (!escapes)
        return;
    for (const Mark &mark : marks)
        if (mark.piece == Piece::Escape)
            escapes->append({mark.begin, mark.end});
}

} // namespace

QString RowsView::displayText(std::string_view bytes, QList<QPair<qsizetype, qsizetype>> *escapes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), std::numeric_limits<qsizetype>::max())));
    QList<Mark> marks;
    appendColumns(bytes, 0, EndOfRow, Tabs::Expand, out, escapes ? &marks : nullptr);
    keepEscapes(marks, escapes);
    return out;
}

QString RowsView::displaySlice(std::string_view bytes, qsizetype firstColumn, qsizetype endColumn,
                               qsizetype &startColumn, QList<QPair<qsizetype, qsizetype>> *escapes)
{
    QString out;
    out.reserve(sliceRoom(bytes, firstColumn, endColumn));
    QList<Mark> marks;
    startColumn = appendColumns(bytes, firstColumn, endColumn, Tabs::Expand, out, escapes ? &marks : nullptr);
    keepEscapes(marks, escapes);
    return out;
}

qsizetype RowsView::columnCount(std::string_view bytes)
{
    QString none;
    return appendColumns(bytes, EndOfRow, EndOfRow, Tabs::Expand, none, nullptr);
}

RowsView::RowLayout RowsView::layoutRow(std::string_view bytes, qsizetype firstColumn, qsizetype endColumn,
                                        const QFontMetrics &metrics)
{
    const int cell = std::max(1, metrics.horizontalAdvance(u'M'));
    QString text;
    QList<Mark> marks;
    qsizetype startColumn = 0;
    if (bytes.size() <= WholeRowBytes) {
        text.reserve(static_cast<qsizetype>(bytes.size()));
        appendColumns(bytes, 0, EndOfRow, Tabs::Expand, text, &marks);
    } else {
        text.reserve(sliceRoom(bytes, firstColumn, endColumn));
        startColumn = appendColumns(bytes, firstColumn, endColumn, Tabs::Expand, text, &marks);
    }
    // NOTE: a tab is a segment separator that the bidirectional algorithm never reorders across, but the
    // spaces it is drawn as are not: drawn in one piece, a right-to-left field would trade places with its
    // neighbours. So nothing is drawn across a tab; a field's own text, its direction controls included,
    // is still drawn in one piece up to an escape and reads right to left where it should.
    RowLayout layout;
    int x = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(startColumn) * cell, INT32_MAX / 2));
    const auto addRun = [&](qsizetype begin, qsizetype end, bool escape, int advance) {
        // A letter followed by its accent as a separate mark (as some systems store names) is drawn as the one
        // character it stands for: a fixed-pitch face often lacks the marks themselves, and a mark taken from
        // another face lands beside its letter instead of on it.
        QString piece = text.mid(begin, end - begin);
        Run run{escape ? std::move(piece) : piece.normalized(QString::NormalizationForm_C), x, escape};
        x += advance >= 0 ? advance : metrics.horizontalAdvance(run.text);
        layout.runs.append(std::move(run));
    };
    qsizetype position = 0;
    for (const Mark &mark : marks) {
        if (position < mark.begin)
            addRun(position, mark.begin, false, -1);
        switch (mark.piece) {
        case Piece::Tab:
            // To the stop itself: text before it may be drawn narrower than its columns (marks that combine,
            // characters of no width, a fallback face), and the next field still begins on its stop.
            x = std::max(x + cell, static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(mark.endColumn) * cell,
                                                                       INT32_MAX / 2)));
            break;
        case Piece::Escape: addRun(mark.begin, mark.end, true, -1); break;
        case Piece::Wide: addRun(mark.begin, mark.end, false, 2 * cell); break;
        }
        position = mark.end;
    }
    if (position < text.size())
        addRun(position, text.size(), false, -1);
    layout.end = x;
    return layout;
}

std::string RowsView::text() const
{
    return store_.text();
}

void RowsView::setText(std::string_view bytes)
{
    store_.clearLines();
    longestLineColumns_ = 0;
    uncountedLineBytes_ = 0;
    countedLines_ = 0;
    for (std::string_view line : TextLines::split(bytes)) {
        store_.appendLine(line);
        noteLine(line);
    }
    anchor_ = cursor_ = -1;
    contentChanged();
}

void RowsView::clearLines()
{
    store_.clearLines();
    longestLineColumns_ = 0;
    uncountedLineBytes_ = 0;
    countedLines_ = 0;
    widestSeen_ = 0;
    anchor_ = cursor_ = -1;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    contentChanged();
}

void RowsView::appendLine(std::string_view line)
{
    // Called once per row while a SELECT runs: only store the bytes here, the screen catches up once.
    store_.appendLine(line);
    noteLine(line);
    contentChanged();
}

void RowsView::noteLine(std::string_view line)
{
    // A short row is not read here: a million of them arrive in one SELECT. Its bytes bound its columns
    // (exactly so for ASCII) until a move sideways needs the true width (countColumns).
    if (line.size() <= WholeRowBytes) {
        uncountedLineBytes_ = std::max(uncountedLineBytes_, line.size());
        return;
    }
    // A long row is only ever drawn in part, so drawing it never tells how wide it is: its columns are
    // counted here instead (an escape takes four, a tab up to eight), so that its end can be scrolled to.
    longestLineColumns_ = std::max(longestLineColumns_, columnCount(line));
}

void RowsView::countColumns()
{
    // Bytes overstate the columns of text in other scripts than Latin (two to four bytes a character), which
    // would let the user scroll far past every row's end; so before any move sideways the short rows that
    // came since the last one are counted, and the scroll range taken from them. Each row is counted once.
    const std::size_t count = store_.lineCount();
    if (countedLines_ >= count)
        return;
    for (std::size_t i = countedLines_; i < count; ++i) {
        const std::string_view row = store_.lineView(i);
        if (row.size() <= WholeRowBytes)
            longestLineColumns_ = std::max(longestLineColumns_, columnCount(row));
    }
    countedLines_ = count;
    uncountedLineBytes_ = 0;
    rangesDirty_ = true;
    syncScrollRanges();
}

void RowsView::contentChanged()
{
    rangesDirty_ = true;
    if (!updatePending_) {
        updatePending_ = true;
        viewport()->update();
    }
}

int RowsView::lineHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int RowsView::visibleLines() const
{
    return std::max(1, (viewport()->height() - TextMargin) / lineHeight());
}

void RowsView::syncScrollRanges() const
{
    if (!rangesDirty_)
        return;
    rangesDirty_ = false;
    if (store_.lineCount() == 0 && longestLineColumns_ == 0 && widestSeen_ == 0) {
        // Nothing to scroll. The rows' face stays unloaded until there are rows to measure.
        verticalScrollBar()->setRange(0, 0);
        horizontalScrollBar()->setRange(0, 0);
        return;
    }
    const int count = static_cast<int>(std::min<std::size_t>(store_.lineCount(), INT32_MAX));
    const int pageLines = std::max(1, (viewport()->height() - TextMargin) / lineHeight());
    verticalScrollBar()->setPageStep(pageLines);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, std::max(0, count - pageLines));
    // Width from the widest row counted, in columns, and the longest not counted yet, in bytes. A row once
    // drawn whole gives its width in pixels, which a character wider than a column of the face makes more.
    const std::int64_t byWidth =
        std::max<std::int64_t>(static_cast<std::int64_t>(uncountedLineBytes_), longestLineColumns_) * fontMetrics().horizontalAdvance(u'M');
    const int contentWidth = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(byWidth, widestSeen_), INT32_MAX / 2));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().horizontalAdvance(u'M')));
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth + 2 * TextMargin - viewport()->width()));
}

std::size_t RowsView::topLine() const
{
    syncScrollRanges();
    return static_cast<std::size_t>(verticalScrollBar()->value());
}

bool RowsView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // A wheel turned sideways, or turned with a modifier that makes it so, reaches the horizontal range.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->angleDelta().x() != 0 || (wheel->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)))
            countColumns();
        syncScrollRanges();
        // Shift turns the wheel sideways, as in other programs' lists (the toolkit would page down instead).
        if ((wheel->modifiers() & Qt::ShiftModifier) && wheel->angleDelta().x() == 0 && wheel->angleDelta().y() != 0) {
            QScrollBar *sideways = horizontalScrollBar();
            sideways->setValue(sideways->value()
                               - wheel->angleDelta().y() * QApplication::wheelScrollLines() * sideways->singleStep() / 120);
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void RowsView::paintEvent(QPaintEvent *)
{
    updatePending_ = false;
    syncScrollRanges();
    if (store_.lineCount() == 0)
        return; // the viewport fills its own background
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette &colours = palette();
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    const int x0 = TextMargin - horizontalScrollBar()->value();
    const int cell = std::max(1, fontMetrics().horizontalAdvance(u'M'));
    const qsizetype firstColumn = std::max(0, horizontalScrollBar()->value() - TextMargin) / cell;
    const qsizetype endColumn = firstColumn + viewport()->width() / cell + 2;
    const std::size_t first = static_cast<std::size_t>(verticalScrollBar()->value());
    const std::size_t count = store_.lineCount();
    const std::size_t shown = static_cast<std::size_t>(viewport()->height() / height + 1);
    const QColor escapeColour = QColor(0xA0, 0x20, 0x20);
    int widest = widestSeen_;
    for (std::size_t i = first; i < count && i < first + shown; ++i) {
        const int top = TextMargin + static_cast<int>(i - first) * height;
        const bool selected = hasSelection() && i >= selectionFirst() && i <= selectionLast();
        if (selected)
            painter.fillRect(QRect(0, top, viewport()->width(), height), colours.brush(QPalette::Highlight));
        const std::string_view row = store_.lineView(i);
        const RowLayout layout = layoutRow(row, firstColumn, endColumn, painter.fontMetrics());
        const QColor textColour = colours.color(selected ? QPalette::HighlightedText : QPalette::Text);
        for (const Run &run : layout.runs) {
            painter.setPen(run.escape && !selected ? escapeColour : textColour);
            painter.drawText(x0 + run.x, top + ascent, run.text);
        }
        // A long row's width is counted when it arrives (noteLine); only a whole row's is learned here.
        if (row.size() <= WholeRowBytes)
            widest = std::max(widest, layout.end);
        if (static_cast<std::ptrdiff_t>(i) == cursor_ && hasFocus()) {
            painter.setPen(QPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
            painter.drawRect(QRect(0, top, viewport()->width() - 1, height - 1));
        }
    }
    if (widest > widestSeen_) {
        widestSeen_ = widest;
        rangesDirty_ = true;
    }
}

void RowsView::resizeEvent(QResizeEvent *event)
{
    rangesDirty_ = true;
    QAbstractScrollArea::resizeEvent(event);
}

void RowsView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        widestSeen_ = 0;
        rangesDirty_ = true;
    }
    QAbstractScrollArea::changeEvent(event);
}

void RowsView::scrollContentsBy(int, int)
{
    viewport()->update();
}

std::size_t RowsView::selectionFirst() const
{
    return static_cast<std::size_t>(std::min(anchor_, cursor_));
}

std::size_t RowsView::selectionLast() const
{
    return static_cast<std::size_t>(std::max(anchor_, cursor_));
}

void RowsView::selectAll()
{
    if (store_.lineCount() == 0)
        return;
    anchor_ = 0;
    cursor_ = static_cast<std::ptrdiff_t>(store_.lineCount()) - 1;
    viewport()->update();
}

QString RowsView::selectedText() const
{
    QString text;
    if (!hasSelection())
        return text;
    for (std::size_t i = selectionFirst(); i <= selectionLast() && i < store_.lineCount(); ++i) {
        // Tabs stay tabs, so that fields copied from here keep their boundaries.
        appendColumns(store_.lineView(i), 0, EndOfRow, Tabs::Keep, text, nullptr);
        text.append(u'\n');
    }
    return text;
}

void RowsView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

std::ptrdiff_t RowsView::lineAt(int y) const
{
    syncScrollRanges();
    const std::ptrdiff_t line = verticalScrollBar()->value() + std::max(0, y - TextMargin) / lineHeight();
    return std::min<std::ptrdiff_t>(line, static_cast<std::ptrdiff_t>(store_.lineCount()) - 1);
}

void RowsView::ensureVisible(std::ptrdiff_t line)
{
    syncScrollRanges();
    QScrollBar *bar = verticalScrollBar();
    if (line < bar->value())
        bar->setValue(static_cast<int>(line));
    else if (line >= bar->value() + visibleLines())
        bar->setValue(static_cast<int>(line - visibleLines() + 1));
}

void RowsView::moveCursorTo(std::ptrdiff_t line, bool extend)
{
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(store_.lineCount());
    if (count == 0)
        return;
    line = std::clamp<std::ptrdiff_t>(line, 0, count - 1);
    if (!extend || anchor_ < 0)
        anchor_ = line;
    cursor_ = line;
    ensureVisible(line);
    viewport()->update();
}

void RowsView::keyPressEvent(QKeyEvent *event)
{
    syncScrollRanges();
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(store_.lineCount()) - 1;
    const std::ptrdiff_t current = cursor_ >= 0 ? cursor_ : verticalScrollBar()->value();
    const int page = visibleLines();
    switch (event->key()) {
    case Qt::Key_Up: moveCursorTo(cursor_ >= 0 ? current - 1 : current, extend); return;
    case Qt::Key_Down: moveCursorTo(cursor_ >= 0 ? current + 1 : current, extend); return;
    case Qt::Key_PageUp: moveCursorTo(current - page, extend); return;
    case Qt::Key_PageDown: moveCursorTo(current + page, extend); return;
    case Qt::Key_Home:
        if (control)
            moveCursorTo(0, extend);
        else
            horizontalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        if (control) {
            moveCursorTo(last, extend);
        } else {
            countColumns();
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        }
        return;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
    case Qt::Key_Right:
        countColumns();
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    default:
        // Read-only: every other key, Enter included, changes nothing here.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void RowsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || store_.lineCount() == 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    moveCursorTo(lineAt(event->position().toPoint().y()), event->modifiers() & Qt::ShiftModifier);
}

void RowsView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || store_.lineCount() == 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const int y = event->position().toPoint().y();
    std::ptrdiff_t line = lineAt(y);
    if (y < 0)
        line = verticalScrollBar()->value() - 1;
    moveCursorTo(line, true);
}
