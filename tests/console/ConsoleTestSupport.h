// What the window tests share: a stand-in for the error box, typing and byte-exact comparisons (the
// recording library's handle is tests/fixtures/Recording.h, as for every other test).
#pragma once

#include "ErrorBox.h"

#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>

#include <string>

inline QByteArray printableBytes(const std::string &bytes)
{
    QByteArray out;
    for (unsigned char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7f)
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += static_cast<char>(c);
    }
    return out;
}

#define COMPARE_BYTES(actual, expected) QCOMPARE(printableBytes(actual), printableBytes(expected))

// Stands in for the error box while it lives: what the box would have shown is kept in `texts`, and
// no test waits on a modal dialog.
class ErrorBoxCapture {
public:
    ErrorBoxCapture()
    {
        ErrorBox::setHandler([this](QWidget *, const QString &text) { texts << text; });
    }
    ~ErrorBoxCapture() { ErrorBox::setHandler({}); }
    ErrorBoxCapture(const ErrorBoxCapture &) = delete;
    ErrorBoxCapture &operator=(const ErrorBoxCapture &) = delete;

    QStringList texts;
};

// Types `text` as one key press, for characters QTest can only send as Latin-1.
inline void typeText(QWidget *widget, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}
