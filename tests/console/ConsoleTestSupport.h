// What the window tests share: the recording library's control functions, a stand-in for the error box and
// byte-exact comparisons.
#pragma once

#include "ErrorBox.h"

#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>

#include <dlfcn.h>

#include <cstdint>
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

// The recording connector loaded from `path`: dlopen of the same file reaches the very instance the
// window loaded, so the test reads what the window's calls did.
class RecordingLibrary {
public:
    explicit RecordingLibrary(const std::string &path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~RecordingLibrary()
    {
        if (handle_)
            dlclose(handle_);
    }
    RecordingLibrary(const RecordingLibrary &) = delete;
    RecordingLibrary &operator=(const RecordingLibrary &) = delete;

    bool isOpen() const { return handle_ != nullptr; }

    template <typename Function>
    Function function(const char *name) const
    {
        return reinterpret_cast<Function>(dlsym(handle_, name));
    }

    void reset() const { call<void (*)()>("FixtureReset"); }
    void clearCalls() const { call<void (*)()>("FixtureClearCalls"); }
    std::string calls() const { return function<const char *(*)()>("FixtureCalls")(); }
    void setConnectorNumber(std::int32_t n) const { call<void (*)(std::int32_t)>("FixtureSetConnectorNumber", n); }
    void setConnectResult(std::int32_t n) const { call<void (*)(std::int32_t)>("FixtureSetConnectResult", n); }
    void setExecResult(std::int32_t n) const { call<void (*)(std::int32_t)>("FixtureSetExecResult", n); }
    void setSelectResult(std::int32_t n) const { call<void (*)(std::int32_t)>("FixtureSetSelectResult", n); }
    void setMessage(const char *message) const { call<void (*)(const char *)>("FixtureSetMessage", message); }
    void addRow(const std::string &row) const
    {
        call<void (*)(const char *, std::int32_t)>("FixtureAddRow", row.data(), static_cast<std::int32_t>(row.size()));
    }
    void generateRows(std::int32_t count, std::int32_t length) const
    {
        call<void (*)(std::int32_t, std::int32_t)>("FixtureGenerateRows", count, length);
    }
    void throwIn(const char *entry) const { call<void (*)(const char *)>("FixtureThrowIn", entry); }

private:
    template <typename Function, typename... Args>
    void call(const char *name, Args... args) const
    {
        Function f = function<Function>(name);
        if (!f)
            qFatal("recording library lacks %s", name);
        f(args...);
    }

    void *handle_;
};
