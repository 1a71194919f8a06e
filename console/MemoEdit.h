// An editable (or read-only) multi-line text area of the window.
//
// The text is kept as the bytes it was given for as long as the user does not change it, so a text read
// from a file that holds bytes the 8-bit code page cannot decode is handed back unchanged. Once the user
// edits it, the text is what the screen shows, encoded in the 8-bit code page.
#pragma once

#include "TextArea.h"

#include <QPlainTextEdit>

#include <optional>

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

    bool wantReturns_ = true;
    bool settingText_ = false;
    // The bytes last set, while the user has not changed the text since.
    std::optional<std::string> bytes_;
};
