#include "SpinField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>

namespace {

// The integer a field of the classic toolkit reads from its text: spaces before it, one sign, then decimal
// digits, or a hexadecimal 32-bit pattern after '$' or "0x" to which the sign applies. Anything else, spaces
// after it included, and any value outside 32 bits gives `fallback`.
int readInteger(std::string_view text, int fallback)
{
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x")) { // "0X" is no prefix
        base = 16;
        text.remove_prefix(2);
    }
    // The digits alone: from_chars takes no sign for an unsigned type and no prefix, so "--3" and "$-1"
    // stop short of the end as they should.
    std::uint32_t magnitude = 0;
    const char *const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    if (text.empty() || error != std::errc() || stop != end)
        return fallback;
    if (base == 16)
        return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
    if (magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu))
        return fallback;
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

QChar &separatorSetting()
{
    static QChar separator = QLocale().decimalPoint().isEmpty() ? QChar(u'.') : QLocale().decimalPoint().at(0);
    return separator;
}

} // namespace

SpinField::SpinField(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    // The field keeps whatever the user typed; only leaving it corrects the value.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    // The wheel neither steps the value nor takes the focus: turning it over the window must not change
    // the key field or the maximum rows unnoticed.
    setFocusPolicy(Qt::StrongFocus);
    lineEdit()->setText(QStringLiteral("0"));
}

int SpinField::value() const
{
    const QByteArray bytes = lineEdit()->text().toLocal8Bit();
    return readInteger(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), minimum_);
}

int SpinField::clamp(std::int64_t value) const
{
    // An empty range (maximum not above minimum) leaves values alone, as such a field sets no bounds.
    if (maximum_ <= minimum_)
        return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    return static_cast<int>(std::clamp<std::int64_t>(value, minimum_, maximum_));
}

void SpinField::setValue(int value)
{
    lineEdit()->setText(QString::number(clamp(value)));
}

void SpinField::setText(const QString &text)
{
    lineEdit()->setText(text);
}

void SpinField::stepBy(int steps)
{
    setValue(clamp(static_cast<std::int64_t>(value()) + steps));
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State SpinField::validate(QString &, int &) const
{
    // Typing is filtered key by key; pasted text is taken as it is and read as the minimum if need be.
    return QValidator::Acceptable;
}

void SpinField::fixup(QString &) const
{
}

QChar SpinField::decimalSeparator()
{
    return separatorSetting();
}

void SpinField::setDecimalSeparator(QChar separator)
{
    separatorSetting() = separator;
}

bool SpinField::acceptsCharacter(QChar c) const
{
    if (c.isDigit() && c.unicode() < 128)
        return true;
    if (c == u'+' || c == u'-' || c == decimalSeparator())
        return true;
    // Control characters (Backspace, Delete, the clipboard shortcuts) are editing, not typing; Enter is not.
    return (c.unicode() < 0x20 && c != u'\r') || c.unicode() == 0x7F;
}

void SpinField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(1);
        event->accept();
        return;
    case Qt::Key_Down:
        stepBy(-1);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Only the arrows step the value.
        event->accept();
        return;
    default:
        break;
    }
    QString typed = event->text();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        typed = QStringLiteral("\r");
    for (QChar c : typed) {
        if (!acceptsCharacter(c)) {
            QApplication::beep();
            emit characterRefused(c);
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinField::focusOutEvent(QFocusEvent *event)
{
    const int current = value();
    if (clamp(current) != current)
        setValue(current);
    QAbstractSpinBox::focusOutEvent(event);
}

void SpinField::wheelEvent(QWheelEvent *event)
{
    // Only the arrow keys and the two buttons step the value.
    event->ignore();
}
