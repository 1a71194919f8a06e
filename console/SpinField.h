// A field for an integer between a minimum and a maximum, with two small step buttons.
//
// The text is what the user typed; the value is read from it each time: the integer it holds, or the
// minimum when it holds none. Only leaving the field brings a value back into the range, so a user can
// type freely on the way to a number.
#pragma once

#include <QAbstractSpinBox>

#include <cstdint>

class SpinField : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int value READ value WRITE setValue)

public:
    explicit SpinField(QWidget *parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setMinimum(int minimum) { minimum_ = minimum; }
    void setMaximum(int maximum) { maximum_ = maximum; }

    // The integer in the text, or the minimum when the text holds none.
    int value() const;
    // Shows `value` brought into the range.
    void setValue(int value);
    // Puts `text` in the field as it stands, as pasting does.
    void setText(const QString &text);

    void stepBy(int steps) override;

    // The one character besides digits and signs that a user may type; shared by every field.
    static QChar decimalSeparator();
    static void setDecimalSeparator(QChar separator);

signals:
    // A typed character was refused (and the bell rung).
    void characterRefused(QChar character);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    int clamp(std::int64_t value) const;
    bool acceptsCharacter(QChar c) const;

    int minimum_ = 0;
    int maximum_ = 100;
};
