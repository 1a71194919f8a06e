// What the window tests share: a stand-in for the error box, typing and byte-exact comparisons (the
// recording library's handle is tests/fixtures/Recording.h, as for every other test).
#pragma once

#include "ErrorBox.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>
#include <QWidget>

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

// What a picture of a window shows, for the tests that keep one: a saved picture proves nothing by itself, so
// they ask of it what it is for (each control drawn inside the window, lines of text shown whole).

// Where `widget` lies in a picture of `window`, in the picture's pixels.
inline QRect placeIn(const QWidget *window, const QWidget *widget)
{
    const QRect logical(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const qreal ratio = window->devicePixelRatioF();
    return QRect((QPointF(logical.topLeft()) * ratio).toPoint(), (QSizeF(logical.size()) * ratio).toSize());
}

// Whether anything in `area` of `image` differs from `background`.
inline bool hasInk(const QImage &image, const QRect &area, QRgb background)
{
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

// Whether `area` of `image` holds more than one colour: something was drawn there.
inline bool isDrawn(const QImage &image, const QRect &area)
{
    return area.intersects(image.rect()) && hasInk(image, area, image.pixel(area.intersected(image.rect()).topLeft()));
}

// The lines of text in `area` of `image`, one mark each from the first line with ink: 'x' for a line with
// ink, '.' for a blank one between. Lines of `lineHeight` pixels, all starting with a character as tall as
// the first line's; two lines shown give "xx", a line lost between them "x.x", an empty area "".
inline QString inkLines(const QImage &image, const QRect &area, int lineHeight, QRgb background)
{
    const QRect inside = area.intersected(image.rect());
    int first = -1, last = -1;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        if (hasInk(image, QRect(inside.left(), y, inside.width(), 1), background)) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    QString marks;
    if (first < 0)
        return marks;
    for (int top = first; top <= last; top += lineHeight)
        marks += hasInk(image, QRect(inside.left(), top, inside.width(), lineHeight).intersected(inside), background)
            ? u'x' : u'.';
    return marks;
}

// The rightmost column of `area` in `image` with ink, or -1.
inline int rightmostInk(const QImage &image, const QRect &area, QRgb background)
{
    const QRect inside = area.intersected(image.rect());
    for (int x = inside.right(); x >= inside.left(); --x)
        if (hasInk(image, QRect(x, inside.top(), 1, inside.height()), background))
            return x;
    return -1;
}
