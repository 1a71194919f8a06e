// The read-only rows area: shows what a SELECT returns, one row a line, in a fixed-pitch font.
//
// A SELECT can return a million rows, so the rows are kept as bytes in one contiguous store and only the
// lines in sight are decoded and painted. Rows are bytes: a zero byte, a control character or a byte that
// is not part of a valid UTF-8 sequence is shown as an escape "\xHH" in a colour of its own, never dropped.
// Fields (the text between tabs) are drawn each by itself, so that right-to-left text reads right to left
// inside its field while the fields keep the order they came in.
#pragma once

#include "TextArea.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>

class RowsView : public QAbstractScrollArea, public TextArea {
    Q_OBJECT

public:
    explicit RowsView(QWidget *parent = nullptr);

    // Lines are always followed by CR LF here: a row is a whole line.
    std::string text() const override;
    void setText(std::string_view bytes) override;

    std::size_t lineCount() const override { return store_.lineCount(); }
    std::string line(std::size_t index) const override { return store_.line(index); }
    void clearLines() override;
    void appendLine(std::string_view line) override;

    const LineStore &store() const { return store_; }

    // The selected lines, first and last included; none when nothing is selected.
    bool hasSelection() const { return anchor_ >= 0 && cursor_ >= 0; }
    std::size_t selectionFirst() const;
    std::size_t selectionLast() const;
    void selectAll();
    // The selected lines as text, one a line: as the screen shows them, except that a tab stays a tab.
    QString selectedText() const;
    void copy() const;
    // The first line in sight.
    std::size_t topLine() const;

    // How a row looks on screen; `escapes` gets the [begin, end) character ranges of the escapes.
    static QString displayText(std::string_view bytes, QList<QPair<qsizetype, qsizetype>> *escapes = nullptr);
    // The part of a row's screen text that covers the columns [firstColumn, endColumn), a column being a
    // character, a space of a tab or a character of an escape. The row is read from its start only as far
    // as the part goes. `startColumn` gets the column where the part begins: before firstColumn when a tab
    // or an escape reaches across it, which is then taken whole.
    static QString displaySlice(std::string_view bytes, qsizetype firstColumn, qsizetype endColumn,
                                qsizetype &startColumn, QList<QPair<qsizetype, qsizetype>> *escapes = nullptr);

    // A piece of a row drawn by itself, `x` pixels from where the row begins: a field's text up to an
    // escape or a wide character, an escape, or one wide character.
    struct Run {
        QString text;
        int x = 0;
        bool escape = false;
    };
    struct RowLayout {
        QList<Run> runs; // in the order of the row's bytes
        int end = 0;     // where the part laid out ends, in pixels from where the row begins
    };
    // How a row is drawn in the face of `metrics`: whole when it is short, otherwise only the part that covers
    // the columns [firstColumn, endColumn), placed on the grid of the face's character width. A tab moves to
    // the next column of eight, a wide character (CJK, emoji) takes two columns, each on that grid.
    static RowLayout layoutRow(std::string_view bytes, qsizetype firstColumn, qsizetype endColumn,
                               const QFontMetrics &metrics);
    // A row's width in columns, as layoutRow places it.
    static qsizetype columnCount(std::string_view bytes);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void contentChanged();
    void syncScrollRanges() const;
    int lineHeight() const;
    int visibleLines() const;
    std::ptrdiff_t lineAt(int y) const;
    void moveCursorTo(std::ptrdiff_t line, bool extend);
    void ensureVisible(std::ptrdiff_t line);
    void noteLine(std::string_view line);
    void countColumns();

    LineStore store_;
    // The scroll width in columns comes from the widest row counted so far and, for the short rows not
    // counted yet, from the longest one's bytes.
    qsizetype longestLineColumns_ = 0;
    std::size_t uncountedLineBytes_ = 0;
    std::size_t countedLines_ = 0; // of the short rows, those before this line are counted
    mutable int widestSeen_ = 0;
    mutable bool rangesDirty_ = true;
    bool updatePending_ = false;
    std::ptrdiff_t anchor_ = -1;
    std::ptrdiff_t cursor_ = -1;
};
