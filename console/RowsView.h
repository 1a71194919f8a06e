// The read-only rows area: shows what a SELECT returns, one row a line, in a fixed-pitch font.
//
// A SELECT can return a million rows, so the rows are kept as bytes in one contiguous store and only the
// lines in sight are decoded and painted, as RowText lays them out; escapes are drawn in a colour of their
// own.
#pragma once

#include "TextArea.h"

#include <QAbstractScrollArea>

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
    // The line the keys move from (the end of the selection that moves), -1 before there is one.
    std::ptrdiff_t currentLine() const { return cursor_; }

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
