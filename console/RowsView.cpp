#include "RowsView.h"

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
constexpr int TabWidth = 8;
// Rows up to this long are laid out whole. Of a longer row only the columns in sight are decoded and drawn,
// placed on the grid of the face's character width: a row of megabytes (a blob) must not be decoded and
// laid out whole for every paint, and the toolkit's text positions do not reach that far anyway.
constexpr std::size_t WholeRowBytes = 2048;

void appendEscape(QString &out, unsigned char byte, QList<QPair<qsizetype, qsizetype>> *escapes)
{
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype begin = out.size();
    out.append(u'\\');
    out.append(u'x');
    out.append(QLatin1Char(digits[byte >> 4]));
    out.append(QLatin1Char(digits[byte & 15]));
    if (escapes)
        escapes->append({begin, out.size()});
}

// The length of the valid UTF-8 sequence at `bytes[i]`, or 0 when there is none (overlong forms,
// surrogates and code points above U+10FFFF included).
std::size_t validSequence(std::string_view bytes, std::size_t i, char32_t &codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    char32_t value;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF))
        || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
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

// Appends to `out` the screen text of the row's columns [firstColumn, endColumn), reading the row from its
// start only as far as needed, and gives the column where the text taken begins (the row's width in columns
// when it ends before firstColumn). A tab or an escape that reaches across either end is taken whole.
qsizetype appendColumns(std::string_view bytes, qsizetype firstColumn, qsizetype endColumn, Tabs tabs, QString &out,
                      QList<QPair<qsizetype, qsizetype>> *escapes)
{
    qsizetype column = 0;
    qsizetype start = -1;
    // Whether the item of `width` columns at the current column is taken; notes where the text begins.
    const auto takes = [&](qsizetype width) {
        if (column + width <= firstColumn)
            return false;
        if (start < 0)
            start = column;
        return true;
    };
    std::size_t i = 0;
    while (i < bytes.size() && column < endColumn) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\t') {
            const qsizetype spaces = TabWidth - column % TabWidth;
            if (takes(spaces)) {
                if (tabs == Tabs::Keep)
                    out.append(u'\t');
                else
                    out.append(QString(spaces, u' '));
            }
            column += spaces;
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = validSequence(bytes, i, codePoint);
        // C1 controls decode but would paint as nothing: each of their bytes is an escape, as is a byte that
        // begins no valid sequence and a C0 control.
        const bool escaped = length == 0 || codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0);
        if (escaped) {
            for (std::size_t k = 0, count = std::max<std::size_t>(length, 1); k < count && column < endColumn; ++k) {
                if (takes(4))
                    appendEscape(out, static_cast<unsigned char>(bytes[i + k]), escapes);
                column += 4;
            }
            i += std::max<std::size_t>(length, 1);
            continue;
        }
        if (takes(1))
            out.append(QString::fromUcs4(&codePoint, 1));
        ++column;
        i += length;
    }
    return start >= 0 ? start : column;
}

} // namespace

QString RowsView::displayText(std::string_view bytes, QList<QPair<qsizetype, qsizetype>> *escapes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), std::numeric_limits<qsizetype>::max())));
    appendColumns(bytes, 0, std::numeric_limits<qsizetype>::max(), Tabs::Expand, out, escapes);
    return out;
}

QString RowsView::displaySlice(std::string_view bytes, qsizetype firstColumn, qsizetype endColumn,
                               qsizetype &startColumn, QList<QPair<qsizetype, qsizetype>> *escapes)
{
    QString out;
    out.reserve(std::max<qsizetype>(0, endColumn - firstColumn) + 8);
    startColumn = appendColumns(bytes, firstColumn, endColumn, Tabs::Expand, out, escapes);
    return out;
}

std::string RowsView::text() const
{
    return store_.text();
}

void RowsView::setText(std::string_view bytes)
{
    store_.clearLines();
    longestLineBytes_ = 0;
    longestLineColumns_ = 0;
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
    longestLineBytes_ = 0;
    longestLineColumns_ = 0;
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
    longestLineBytes_ = std::max(longestLineBytes_, line.size());
    // A long row is only ever drawn in part, so drawing it never tells how wide it is: its columns are
    // counted here instead (an escape takes four, a tab up to eight), so that its end can be scrolled to.
    if (line.size() > WholeRowBytes) {
        QString none;
        const qsizetype end = std::numeric_limits<qsizetype>::max();
        longestLineColumns_ = std::max(longestLineColumns_, appendColumns(line, end, end, Tabs::Expand, none, nullptr));
    }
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
    if (store_.lineCount() == 0 && longestLineBytes_ == 0 && widestSeen_ == 0) {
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
    // Width from the longest row in bytes (never less than the characters it shows, and exact for ASCII), or
    // in columns for a long row, which escapes and tabs make wider.
    const std::int64_t byWidth =
        std::max<std::int64_t>(static_cast<std::int64_t>(longestLineBytes_), longestLineColumns_) * fontMetrics().horizontalAdvance(u'M');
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
    if (event->type() == QEvent::Wheel)
        syncScrollRanges();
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
        QList<QPair<qsizetype, qsizetype>> escapes;
        const std::string_view row = store_.lineView(i);
        // A long row's width is counted when it arrives (noteLine); only a whole row's is learned here.
        const bool whole = row.size() <= WholeRowBytes;
        qsizetype startColumn = 0;
        const QString shownText =
            whole ? displayText(row, &escapes) : displaySlice(row, firstColumn, endColumn, startColumn, &escapes);
        const QColor textColour = colours.color(selected ? QPalette::HighlightedText : QPalette::Text);
        int x = static_cast<int>(x0 + static_cast<std::int64_t>(startColumn) * cell);
        qsizetype position = 0;
        const auto drawRun = [&](qsizetype begin, qsizetype end, const QColor &colour) {
            if (begin >= end)
                return;
            const QString run = shownText.mid(begin, end - begin);
            painter.setPen(colour);
            painter.drawText(x, top + ascent, run);
            x += painter.fontMetrics().horizontalAdvance(run);
        };
        for (const auto &escape : escapes) {
            drawRun(position, escape.first, textColour);
            drawRun(escape.first, escape.second, selected ? textColour : escapeColour);
            position = escape.second;
        }
        drawRun(position, shownText.size(), textColour);
        if (whole)
            widest = std::max(widest, x - x0);
        if (!selected && static_cast<std::ptrdiff_t>(i) == cursor_ && hasFocus()) {
            painter.setPen(QPen(colours.color(QPalette::Text), 1, Qt::DotLine));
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
        appendColumns(store_.lineView(i), 0, std::numeric_limits<qsizetype>::max(), Tabs::Keep, text, nullptr);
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
        if (control)
            moveCursorTo(last, extend);
        else
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        return;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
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
