// An editable (or read-only) multi-line text area of the window.
//
// The text is kept as the bytes it was given for as long as the user does not change it, so a text read
// from a file that holds bytes the 8-bit code page cannot decode is handed back unchanged. Once the user
// edits it, the text is what the screen shows, encoded in the 8-bit code page, except that a line still
// showing as it was read keeps its bytes.
//
// A line may be megabytes long with nothing to break it at (a statement holding a long literal, a server's
// message). The toolkit lays a block of the document out whole, and again on every key typed in it, and
// looks for a place to wrap from each screen line to the end of the block: a block of a million characters
// took 40 s to show. So the document never holds a block longer than MaxBlockLength characters: a longer
// line shows as several blocks, each after the first marked as going on with the line, and these breaks
// are none of the text's. The screen then breaks such a line every few thousand characters besides where
// it wraps; the text and its bytes are the line as it was.
#pragma once

#include "TextArea.h"

#include <QPlainTextEdit>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MemoEdit : public QPlainTextEdit, public TextArea {
    Q_OBJECT
    // False: Enter adds no line break (the key still reaches keyDown listeners).
    Q_PROPERTY(bool wantReturns READ wantReturns WRITE setWantReturns)

public:
    explicit MemoEdit(QWidget *parent = nullptr);

    // The longest block the document holds, in UTF-16 code units.
    static constexpr qsizetype MaxBlockLength = 4096;
    // Whether `block` goes on with the line of the block before it.
    static bool continuesLine(const QTextBlock &block);

    std::string text() const override;
    void setText(std::string_view bytes) override;

    std::size_t lineCount() const override;
    std::string line(std::size_t index) const override;
    void clearLines() override;
    void appendLine(std::string_view line) override;

    bool wantReturns() const { return wantReturns_; }
    void setWantReturns(bool on) { wantReturns_ = on; }

signals:
    // Every key press, before the area acts on it.
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void textEdited();
    // Marks the blocks numbered in `continuing` as going on with the line before them, and the others from
    // `first` to `last` as not.
    void markContinuingBlocks(int first, int last, const std::vector<int> &continuing);
    // The text and its lines, split once per change: the binding reads a connection's lines one by one,
    // and encoding and splitting the whole text again for each line would make that quadratic.
    struct SplitText {
        std::string bytes;
        std::vector<std::string_view> lines;
    };
    const SplitText &splitText() const;

    bool wantReturns_ = true;
    bool settingText_ = false;
    // Some block may go on with the line before it (set with the text or pasted since).
    bool mayContinueLines_ = false;
    // The bytes last set, while the user has not changed the text since.
    std::optional<std::string> bytes_;
    // The lines of the text last set that are kept as read while they show as read, in order: those that
    // could not be decoded, and those holding a character the document turns into a break between blocks.
    struct KeptLine {
        std::vector<QString> parts; // the texts of the blocks the line shows as
        std::string bytes;
        bool findable = false; // by what it shows, where its block lost its mark
    };
    std::vector<KeptLine> keptLines_;
    mutable std::optional<SplitText> split_;
};
