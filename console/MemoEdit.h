// An editable (or read-only) multi-line text area of the window.
//
// The text is kept as the bytes it was given for as long as the user does not change it, so a text read
// from a file that holds bytes the 8-bit code page cannot decode is handed back unchanged. Once the user
// edits it, the text is what the screen shows, encoded in the 8-bit code page, except that a line still
// showing as it was read keeps its bytes.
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

private:
    void textEdited();
    // The text and its lines, split once per change: the binding reads a connection's lines one by one,
    // and encoding and splitting the whole text again for each line would make that quadratic.
    struct SplitText {
        std::string bytes;
        std::vector<std::string_view> lines;
    };
    const SplitText &splitText() const;

    bool wantReturns_ = true;
    bool settingText_ = false;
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
