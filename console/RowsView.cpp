#include "RowsView.h"

#include "RowText.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr int TextMargin = 2;

// The toolkit's view of a text laid out here; no copy is made.
// NOTE: the string borrows `text`'s characters: only for a call that is done with it before `text` goes.
// Appended to an empty QString it would be shared, not copied: append a QStringView instead.
QString viewOf(std::u16string_view text)
{
    return QString::fromRawData(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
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
    if (line.size() <= RowText::WholeRowBytes) {
        uncountedLineBytes_ = std::max(uncountedLineBytes_, line.size());
        return;
    }
    // A long row is only ever drawn in part, so drawing it never tells how wide it is: its columns are
    // counted here instead (an escape takes four, a tab up to eight), so that its end can be scrolled to.
    longestLineColumns_ = std::max<qsizetype>(longestLineColumns_, RowText::columnCount(line));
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
        if (row.size() <= RowText::WholeRowBytes)
            longestLineColumns_ = std::max<qsizetype>(longestLineColumns_, RowText::columnCount(row));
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
    const QFontMetrics metrics = painter.fontMetrics();
    const RowText::TextWidth width = [&metrics](std::u16string_view text) {
        return metrics.horizontalAdvance(viewOf(text));
    };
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
        const RowText::Layout layout = RowText::layoutRow(row, firstColumn, endColumn, cell, width);
        const QColor textColour = colours.color(selected ? QPalette::HighlightedText : QPalette::Text);
        for (const RowText::Run &run : layout.runs) {
            painter.setPen(run.escape && !selected ? escapeColour : textColour);
            painter.drawText(x0 + run.x, top + ascent, viewOf(run.text));
        }
        // A long row's width is counted when it arrives (noteLine); only a whole row's is learned here.
        if (row.size() <= RowText::WholeRowBytes)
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
        const std::u16string copied = RowText::copiedText(store_.lineView(i));
        text.append(QStringView(copied.data(), static_cast<qsizetype>(copied.size())));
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
