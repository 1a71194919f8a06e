// The spin fields: value read from the text, clamped on leaving, stepped by 1, typing filtered.
#include "ConsoleTestSupport.h"
#include "SpinField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

// Exercises SpinField inside a real, active window, next to a line edit that serves as the place
// to move the focus to. A test calls makeField for a range and a starting value, then sets text or
// sends key, mouse or wheel events, and compares the resulting text, value or count of refused
// characters. Setting text and typing it are different paths: typed characters are filtered, set
// text is not. The decimal separator is static and so shared by all fields, which is why init puts
// it back before each test.
class TestSpinField : public QObject {
    Q_OBJECT

private slots:
    void init();
    void readsTheValueFromTheText_data();
    void readsTheValueFromTheText();
    void clampsOnlyWhenLeaving_data();
    void clampsOnlyWhenLeaving();
    void arrowKeysAndButtonsStepByOneWithinTheRange_data();
    void arrowKeysAndButtonsStepByOneWithinTheRange();
    void wheelDoesNotStep_data();
    void wheelDoesNotStep();
    void refusesCharactersWithABeep_data();
    void refusesCharactersWithABeep();
    void acceptsTheDecimalSeparatorItIsGiven();
    void deleteAndBackspaceEditAsTheDisplaySendsThem();
    void setValueBringsIntoRange();

private:
    void makeField(int minimum, int maximum, int value);
    std::unique_ptr<QWidget> window_;
    // Both raw pointers belong to window_ as its children, so they are valid only until makeField
    // replaces the window.
    SpinField *field_ = nullptr;
    QLineEdit *other_ = nullptr;
};

void TestSpinField::init()
{
    // One test switches the separator to a comma; without this reset a later row that types "1.5"
    // would lose its point.
    SpinField::setDecimalSeparator(u'.');
}

void TestSpinField::makeField(int minimum, int maximum, int value)
{
    window_ = std::make_unique<QWidget>();
    field_ = new SpinField(window_.get());
    // The range is set before the value, because setValue brings its argument into the range in
    // force at that moment.
    field_->setMinimum(minimum);
    field_->setMaximum(maximum);
    field_->setValue(value);
    field_->setGeometry(0, 0, 49, 22);
    other_ = new QLineEdit(window_.get());
    other_->setGeometry(0, 30, 49, 22);
    window_->show();
    // Keyboard focus takes effect only in an active window, so the wait has to come before
    // setFocus.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    field_->setFocus();
}

void TestSpinField::readsTheValueFromTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("integer") << "42" << 42;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("leading spaces and plus") << "  +7" << 7;
    // The field's maximum is 999999, so this row shows that value() reports the number in the text
    // without clamping it.
    QTest::newRow("above the maximum stays until leaving") << "1234567" << 1234567;
    // Where the text is no integer, the expected -1 is both the minimum and the value the field
    // was made with.
    QTest::newRow("decimal is not an integer") << "1.5" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("two signs") << "--3" << -1;
    QTest::newRow("trailing space") << "3 " << -1;
    QTest::newRow("beyond 32 bits") << "99999999999" << -1;
    QTest::newRow("hexadecimal") << "$1F" << 31;
    QTest::newRow("hexadecimal after 0x") << "0x1f" << 31;
    QTest::newRow("0X is no prefix") << "0X1F" << -1;
    QTest::newRow("prefix alone") << "$" << -1;
    QTest::newRow("sign after the prefix") << "$-2" << -1;
    // 0xFFFFFFFE is 4294967294; read as a signed 32-bit number it is 4294967294 - 4294967296 = -2.
    QTest::newRow("hexadecimal is a 32-bit pattern") << "$FFFFFFFE" << -2;
    QTest::newRow("sign applies to the pattern") << "-$2" << -2;
    QTest::newRow("hexadecimal beyond 32 bits") << "$100000000" << -1;
    // The last three rows stand at the edges of a signed 32-bit integer: the lowest value is still
    // read, one below it and one above 2147483647 are not.
    QTest::newRow("lowest") << "-2147483648" << int(INT32_MIN);
    QTest::newRow("below the lowest") << "-2147483649" << -1;
    QTest::newRow("above the highest") << "2147483648" << -1;
}

void TestSpinField::readsTheValueFromTheText()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    makeField(-1, 999999, -1);
    // Set rather than typed, because the typing filter would drop the spaces and letters that some
    // rows need.
    field_->setText(text);
    QCOMPARE(field_->value(), value);
}

void TestSpinField::clampsOnlyWhenLeaving_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("afterLeaving");
    QTest::newRow("above the maximum") << "1234567" << "999999";
    QTest::newRow("below the minimum") << "-5" << "-1";
    // 12 lies within the range, so the text is not rewritten and keeps its plus sign.
    QTest::newRow("in range stays as typed") << "+12" << "+12";
    QTest::newRow("not an integer stays") << "1.5" << "1.5";
    QTest::newRow("empty stays") << "" << "";
}

void TestSpinField::clampsOnlyWhenLeaving()
{
    QFETCH(QString, typed);
    QFETCH(QString, afterLeaving);
    makeField(-1, 999999, -1);
    // The field starts out showing "-1", which has to go before the row's text is typed.
    field_->selectAll();
    QTest::keyClick(field_, Qt::Key_Delete);
    QTest::keyClicks(field_, typed);
    // Still the text as typed, even when it is out of range: nothing is clamped while the field
    // has the focus.
    QCOMPARE(field_->text(), typed);
    other_->setFocus();
    // The focus change may need the event loop, so this polls instead of checking once.
    QTRY_VERIFY(other_->hasFocus());
    QCOMPARE(field_->text(), afterLeaving);
}

void TestSpinField::arrowKeysAndButtonsStepByOneWithinTheRange_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("up") << "5" << int(Qt::Key_Up) << "6";
    QTest::newRow("down") << "5" << int(Qt::Key_Down) << "4";
    QTest::newRow("up at the maximum") << "999999" << int(Qt::Key_Up) << "999999";
    QTest::newRow("down at the minimum") << "-1" << int(Qt::Key_Down) << "-1";
    // The step starts from the minimum: -1 + 1 = 0.
    QTest::newRow("up from text that is no integer starts at the minimum") << "abc" << int(Qt::Key_Up) << "0";
    // The step comes before the clamp: 5000000 - 1 = 4999999, which is then cut to 999999.
    // Clamping first would give 999998.
    QTest::newRow("down from above the maximum") << "5000000" << int(Qt::Key_Down) << "999999";
    QTest::newRow("page up does not step") << "5" << int(Qt::Key_PageUp) << "5";
}

void TestSpinField::arrowKeysAndButtonsStepByOneWithinTheRange()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, expected);
    makeField(-1, 999999, -1);
    field_->setText(start);
    QTest::keyClick(field_, Qt::Key(key));
    QCOMPARE(field_->text(), expected);
    // Page Up has no button of its own, so its row ends here.
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return;
    // The small buttons do what the arrows do.
    field_->setText(start);
    // The style works out where the buttons are from this option, so it repeats the field's own
    // state, symbols and frame; otherwise the computed rectangle could differ from the button on
    // the screen.
    QStyleOptionSpinBox option;
    option.initFrom(field_);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.buttonSymbols = field_->buttonSymbols();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = field_->hasFrame();
    const QRect button = field_->style()->subControlRect(
        QStyle::CC_SpinBox, &option, key == Qt::Key_Up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, field_);
    QVERIFY(button.isValid());
    QTest::mouseClick(field_, Qt::LeftButton, Qt::NoModifier, button.center());
    QCOMPARE(field_->text(), expected);
}

void TestSpinField::wheelDoesNotStep_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("up") << 120 << int(Qt::NoModifier);
    QTest::newRow("down") << -120 << int(Qt::NoModifier);
    QTest::newRow("up with Ctrl") << 120 << int(Qt::ControlModifier);
    // Wheel angles count in eighths of a degree and a usual notch is 120. Eight turns of 15 add up
    // to 120, so the test's loop would also expose a field that collects small steps until they
    // make a notch.
    QTest::newRow("a fine-grained touchpad step") << 15 << int(Qt::NoModifier);
}

void TestSpinField::wheelDoesNotStep()
{
    QFETCH(int, delta);
    QFETCH(int, modifiers);
    makeField(-1, 999999, 5);
    // The focus is moved away first, so that the last check can tell whether the wheel pulled it
    // back to the field.
    other_->setFocus();
    const QPoint centre = field_->rect().center();
    for (int turn = 0; turn < 8; ++turn) {
        QWheelEvent wheel(centre, field_->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
        QApplication::sendEvent(field_, &wheel);
        // Qt offers a wheel event that a widget leaves unaccepted to its parent, so a container
        // around the field can still scroll.
        QVERIFY(!wheel.isAccepted());
    }
    QCOMPARE(field_->text(), QStringLiteral("5"));
    QVERIFY(other_->hasFocus());
}

void TestSpinField::refusesCharactersWithABeep_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("refused");
    QTest::newRow("digits and signs") << "+-0123456789" << "+-0123456789" << 0;
    QTest::newRow("letters") << "1a2B" << "12" << 2;
    QTest::newRow("space") << "1 2" << "12" << 1;
    QTest::newRow("decimal separator") << "1.5" << "1.5" << 0;
    QTest::newRow("comma is not the separator") << "1,5" << "15" << 1;
    // U+0663 is a digit to Unicode, so a filter built on QChar::isDigit would let it through; only
    // 0 to 9 count here.
    QTest::newRow("non-ASCII digit") << QStringLiteral("1\u0663") << "1" << 1;
}

void TestSpinField::refusesCharactersWithABeep()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(int, refused);
    makeField(-1, 999999, -1);
    field_->clear();
    QSignalSpy beeps(field_, &SpinField::characterRefused);
    // One character at a time, so that the count of signals can be compared with the number of
    // characters refused.
    for (QChar c : typed)
        typeText(field_, QString(c));
    QCOMPARE(field_->text(), kept);
    QCOMPARE(beeps.size(), refused);
}

void TestSpinField::acceptsTheDecimalSeparatorItIsGiven()
{
    makeField(0, 999999, 0);
    field_->clear();
    QSignalSpy beeps(field_, &SpinField::characterRefused);
    // Backspace is a control character: editing, not typing.
    QTest::keyClicks(field_, "12");
    QTest::keyClick(field_, Qt::Key_Backspace);
    QCOMPARE(field_->text(), QStringLiteral("1"));
    QCOMPARE(beeps.size(), 0);
    // Enter is refused like any other character that is not part of a number.
    QTest::keyClick(field_, Qt::Key_Return);
    QCOMPARE(beeps.size(), 1);
    // The field already exists and holds "1", so the new separator must apply to fields made
    // earlier. Of the two characters typed next, the point is now refused, which makes the second
    // beep, and the comma is kept.
    SpinField::setDecimalSeparator(u',');
    QTest::keyClicks(field_, ".,");
    QCOMPARE(field_->text(), QStringLiteral("1,"));
    QCOMPARE(beeps.size(), 2);
}

// The display sends Delete with the DEL character as its text, Backspace with BS: both edit.
void TestSpinField::deleteAndBackspaceEditAsTheDisplaySendsThem()
{
    makeField(-1, 999999, -1);
    QSignalSpy beeps(field_, &SpinField::characterRefused);
    // The event is built by hand so that it carries exactly the given text along with the key.
    const auto press = [this](Qt::Key key, const QString &text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(field_, &event);
    };
    // With the cursor before "-1", typing 5 gives "5-1". Delete then removes the minus sign,
    // leaving "51", and Backspace at the end removes the 1, leaving "5".
    QTest::keyClick(field_, Qt::Key_Home);
    QTest::keyClicks(field_, "5");
    press(Qt::Key_Delete, QStringLiteral("\x7f"));
    QCOMPARE(field_->text(), QStringLiteral("51"));
    QTest::keyClick(field_, Qt::Key_End);
    press(Qt::Key_Backspace, QStringLiteral("\x08"));
    QCOMPARE(field_->text(), QStringLiteral("5"));
    QCOMPARE(beeps.size(), 0);
}

void TestSpinField::setValueBringsIntoRange()
{
    makeField(0, 999999, 0);
    // Unlike typed text, a value set by code is clamped at once, without waiting for the focus to
    // leave: -20 becomes 0 and 2000000 becomes 999999.
    field_->setValue(-20);
    QCOMPARE(field_->text(), QStringLiteral("0"));
    field_->setValue(2000000);
    QCOMPARE(field_->text(), QStringLiteral("999999"));
    QCOMPARE(field_->value(), 999999);
}

QTEST_MAIN(TestSpinField)
#include "tst_SpinField.moc"
