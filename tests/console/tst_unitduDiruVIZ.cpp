// The window: its layout control by control, its default texts, and which event runs which action.
#include "ConsoleApplication.h"
#include "ConsoleTestSupport.h"
#include "ErrorBox.h"
#include "MemoEdit.h"
#include "ProgramFolder.h"
#include "Recording.h"
#include "RowsView.h"
#include "SpinField.h"
#include "qvSQLLoader.h"
#include "ui_unitduDiruVIZ.h"
#include "unitduDiruVIZ.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <optional>

using namespace std::string_literals;

namespace {

// An object whose events fail, as an event handler with an error nothing caught.
class FailingObject : public QObject {
public:
    // The two kinds differ in what a catcher can learn: a standard exception carries a message,
    // while a thrown int has none and matches only a catch-all.
    enum class Failure { StandardError, Unknown };
    explicit FailingObject(Failure failure) : failure_(failure) {}
    bool event(QEvent *event) override
    {
        // Only the user event fails. The rest goes to QObject, so the object still handles its
        // ordinary events as usual.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (failure_ == Failure::StandardError)
            throw std::logic_error("the handler failed");
        throw 42;
    }

private:
    Failure failure_;
};

} // namespace

// QtTest calls init() before and cleanup() after each run of a test, and a test with a _data slot
// runs once per row. So every row gets its own window and program folder, and nothing one row
// types or clicks into the window is seen by the next.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutMatchesTheTable_data();
    void layoutMatchesTheTable();
    void labelsSizeThemselvesToTheirCaptions_data();
    void labelsSizeThemselvesToTheirCaptions();
    void tabOrderSkipsTheButtons();
    void storedLayoutHasTheInitialCaptions();
    void windowIsFixedCentredWithMinimizeAndClose();
    void fontsAreTheNamedOnes();
    void textThatNeedsShapingIsStillShaped();
    void textAreasHaveNoScrollBars();
    void defaultTextsByteForByte();
    void accessKeysClickTheButtons_data();
    void accessKeysClickTheButtons();
    void buttonsRunTheirActions();
    void enterInAStatementAreaRunsItsQuery_data();
    void enterInAStatementAreaRunsItsQuery();
    void otherKeysRunNothing();
    void errorsEscapingAHandlerGoToTheErrorBox_data();
    void errorsEscapingAHandlerGoToTheErrorBox();
    void libraryErrorLeavesTheWindowWorking();
    void savesAScreenshot();

private:
    // The folder is declared before the window, which was built on its path, so on destruction the
    // window goes first. cleanup() leaves the folder in place, and the next init() replaces it.
    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<TForm1> form_;
    // An optional lets the capture begin and end with each test instead of lasting as long as the
    // test object.
    std::optional<ErrorBoxCapture> errorBox_;
};

void TestWindow::init()
{
    // The capture is in place before the window is built, so it already covers errors shown during
    // construction.
    errorBox_.emplace();
    folder_ = std::make_unique<ProgramFolder>();
    QVERIFY(folder_->isValid());
    form_ = std::make_unique<TForm1>(folder_->path());
    form_->show();
    // Focus and access keys work only in an active window. Without this wait the key tests could
    // send their keys before any control has the focus.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void TestWindow::cleanup()
{
    // The window goes while the library is still loaded and the capture still in force. The
    // library is unloaded next because a test may have loaded it, and buttonsRunTheirActions()
    // requires that none is.
    form_.reset();
    UnloadDllSQL();
    errorBox_.reset();
}

void TestWindow::layoutMatchesTheTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("tabStop");
    QTest::addColumn<QString>("caption");
    // Read by the kind of control. "wn" on a memo means editable, wrapped, and Enter adds no
    // break. An empty text on a memo means none of the three holds, and on a button it is not
    // looked at.
    QTest::addColumn<QString>("settings");
    // settings: r = read-only, w = word wrap, n = Enter inserts no line break; spin fields: min/max/value.
    QTest::newRow("buttonOpen") << "buttonOpen" << "QPushButton" << QRect(8, 144, 75, 25) << false << "&Connect" << "";
    QTest::newRow("buttonClose") << "buttonClose" << "QPushButton" << QRect(8, 168, 75, 25) << false << "&Disconnect" << "";
    QTest::newRow("memoQuerySelect") << "memoQuerySelect" << "MemoEdit" << QRect(392, 24, 281, 73) << true << "" << "wn";
    QTest::newRow("buttonQuerySelect") << "buttonQuerySelect" << "QPushButton" << QRect(576, 8, 97, 17) << false << "Query &Select" << "";
    QTest::newRow("memoQueryOther") << "memoQueryOther" << "MemoEdit" << QRect(392, 120, 281, 73) << true << "" << "wn";
    QTest::newRow("buttonQueryOther") << "buttonQueryOther" << "QPushButton" << QRect(576, 104, 97, 17) << false << "Query &Other" << "";
    // The value starts at the minimum, -1, which lies outside the numbers from 0 up.
    QTest::newRow("SpinEdit1") << "SpinEdit1" << "SpinField" << QRect(336, 144, 49, 22) << true << "" << "-1/999999/-1";
    QTest::newRow("SpinEdit2") << "SpinEdit2" << "SpinField" << QRect(336, 168, 49, 22) << true << "" << "0/999999/0";
    QTest::newRow("memoRows") << "memoRows" << "RowsView" << QRect(8, 200, 665, 153) << true << "" << "rn";
    QTest::newRow("memoError") << "memoError" << "MemoEdit" << QRect(8, 376, 665, 57) << true << "" << "rw";
    QTest::newRow("memoDrivers") << "memoDrivers" << "MemoEdit" << QRect(8, 24, 185, 113) << true << "" << "";
    QTest::newRow("memoParams") << "memoParams" << "MemoEdit" << QRect(200, 24, 185, 113) << true << "" << "";
}

void TestWindow::layoutMatchesTheTable()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(bool, tabStop);
    QFETCH(QString, caption);
    QFETCH(QString, settings);
    QWidget *control = form_->findChild<QWidget *>(name);
    QVERIFY(control);
    // A geometry is relative to the parent, so the rectangles of the table mean window coordinates
    // only if the window itself is the parent.
    QCOMPARE(control->parentWidget(), form_.get());
    // The exact class name is compared, so a plain base class or a further derived class in the
    // control's place fails.
    QCOMPARE(QString(control->metaObject()->className()), kind);
    QCOMPARE(control->geometry(), geometry);
    // The policy is a set of flags. A button must take the focus by click but not by Tab, while
    // the areas and fields must have both flags.
    QCOMPARE(bool(control->focusPolicy() & Qt::TabFocus), tabStop);
    QVERIFY(control->focusPolicy() & Qt::ClickFocus);
    if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), caption);
    if (auto *memo = qobject_cast<MemoEdit *>(control)) {
        QCOMPARE(memo->isReadOnly(), settings.contains(u'r'));
        QCOMPARE(memo->lineWrapMode() == QPlainTextEdit::WidgetWidth, settings.contains(u'w'));
        // The letter states the opposite of the property: "n" is present when the memo does not
        // want returns.
        QCOMPARE(!memo->wantReturns(), settings.contains(u'n'));
    }
    if (auto *spin = qobject_cast<SpinField *>(control)) {
        // For example "-1/999999/-1" splits into minimum -1, maximum 999999 and value -1. The last
        // part is also compared as text, so the field must display the bare number.
        const QStringList numbers = settings.split(u'/');
        QCOMPARE(spin->minimum(), numbers[0].toInt());
        QCOMPARE(spin->maximum(), numbers[1].toInt());
        QCOMPARE(spin->value(), numbers[2].toInt());
        QCOMPARE(spin->text(), numbers[2]);
    }
    if (qobject_cast<RowsView *>(control))
        QCOMPARE(settings, QStringLiteral("rn"));
}

void TestWindow::labelsSizeThemselvesToTheirCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Label2") << "Label2" << QPoint(8, 8) << "drivers";
    QTest::newRow("Label3") << "Label3" << QPoint(200, 8) << "connection params";
    QTest::newRow("Label4") << "Label4" << QPoint(392, 8) << "sql query SELECT statement";
    QTest::newRow("Label6") << "Label6" << QPoint(392, 104) << "sql query OTHER statement";
    QTest::newRow("Label7") << "Label7" << QPoint(224, 152) << "Key Field for SELECT";
    QTest::newRow("Label8") << "Label8" << QPoint(224, 176) << "Maximum nr. of rows";
    QTest::newRow("Label5") << "Label5" << QPoint(8, 360) << "message";
    // The status label starts as 59 spaces, not as an empty text. otherKeysRunNothing() relies on
    // this to see that no action has written to it.
    QTest::newRow("Label1") << "Label1" << QPoint(8, 436) << QString(59, u' ');
}

// Only the position is fixed in the table. The width depends on the font, so the size is compared
// with the label's own hint. The right edge is the last pixel column inside the label, so in a
// window 681 wide it may be 680 at most.
void TestWindow::labelsSizeThemselvesToTheirCaptions()
{
    QFETCH(QString, name);
    QFETCH(QPoint, place);
    QFETCH(QString, caption);
    auto *label = form_->findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->pos(), place);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->size(), label->sizeHint());
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    // Nothing a label says may be cut off by the window's edge.
    QVERIFY(label->geometry().right() < form_->width());
}

void TestWindow::tabOrderSkipsTheButtons()
{
    const QStringList table = {"buttonOpen", "buttonClose", "memoQuerySelect", "buttonQuerySelect",
                               "memoQueryOther", "buttonQueryOther", "SpinEdit1", "SpinEdit2",
                               "memoRows", "memoError", "memoDrivers", "memoParams"};
    // The focus chain holds the controls in the table's order.
    QStringList chain;
    QWidget *widget = form_->findChild<QWidget *>("buttonOpen");
    // The focus chain is a ring without an end, so the walk stops when all names are found or
    // after 200 steps. A control missing from the chain then gives a failed comparison instead of
    // an endless loop.
    for (int guard = 0; guard < 200 && chain.size() < table.size(); ++guard) {
        // The chain also passes through labels and inner widgets of the controls. They are skipped
        // by name, and a name already met is not added again.
        if (table.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(chain, table);
    // Tab walks the areas and fields, never stopping on a button.
    form_->memoQuerySelect->setFocus();
    QStringList visited{"memoQuerySelect"};
    // Eight controls are tab stops and the walk starts on the first, so seven Tabs reach the last.
    for (int i = 0; i < 7; ++i) {
        // The key goes to whichever widget has the focus now, so each step goes on from where the
        // last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        // The focus may sit on an inner widget of a control, so the search climbs to the nearest
        // ancestor named in the table. It ends in null if there is none, or if nothing has the
        // focus.
        while (focused && !table.contains(focused->objectName()))
            focused = focused->parentWidget();
        QVERIFY(focused);
        visited << focused->objectName();
    }
    QCOMPARE(visited, (QStringList{"memoQuerySelect", "memoQueryOther", "SpinEdit1", "SpinEdit2", "memoRows",
                                   "memoError", "memoDrivers", "memoParams"}));
}

void TestWindow::storedLayoutHasTheInitialCaptions()
{
    // Before start-up runs, the window is as its form stores it.
    QWidget plain;
    // The layout object holds only pointers. The controls belong to the plain widget, which
    // deletes them, and since no TForm1 is constructed, none of its start-up code can change the
    // captions.
    Ui::TForm1 layout;
    layout.setupUi(&plain);
    QCOMPARE(plain.objectName(), QStringLiteral("Form1"));
    QCOMPARE(plain.windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(layout.Label9->text(), QStringLiteral("Label9"));
    QCOMPARE(layout.Label9->pos(), QPoint(8, 456));
    QCOMPARE(plain.size(), QSize(681, 470));
}

void TestWindow::windowIsFixedCentredWithMinimizeAndClose()
{
    QCOMPARE(form_->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form_->size(), QSize(681, 470));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form_->minimumSize(), QSize(681, 470));
    QCOMPARE(form_->maximumSize(), QSize(681, 470));
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    // The available area leaves out task bars. For an area of 1920 by 1040 at the origin the
    // centre is (959, 519), so a frame centre from 956 to 962 across and from 516 to 522 down
    // passes.
    const QPoint centre = form_->screen()->availableGeometry().center();
    // Within the frame's width, which is not known before the window is first shown.
    QVERIFY(qAbs(form_->frameGeometry().center().x() - centre.x()) <= 3);
    QVERIFY(qAbs(form_->frameGeometry().center().y() - centre.y()) <= 3);
    QCOMPARE(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));
}

void TestWindow::fontsAreTheNamedOnes()
{
    const QFont rows = form_->memoRows->font();
    QCOMPARE(rows.pixelSize(), 13);
    QCOMPARE(rows.family(), QStringLiteral("Courier New"));
    // The QFont tells what was asked for, QFontInfo what the system really found. Both are checked
    // because a missing family is replaced silently, perhaps by a proportional one.
    const QFontInfo shown(rows);
    QVERIFY2(shown.fixedPitch(), qPrintable(shown.family()));
    QVERIFY2(shown.family() == QStringLiteral("Courier New") || shown.family() == QStringLiteral("Liberation Mono"),
             qPrintable(shown.family()));
    // The rest of the window keeps a proportional face.
    QVERIFY(!QFontInfo(form_->memoDrivers->font()).fixedPitch());
}

void TestWindow::textThatNeedsShapingIsStillShaped()
{
    // Arabic letters take other forms inside a word than alone: shaped, the word's glyphs are not the
    // ones the character map gives for its letters one by one.
    const QString word = QStringLiteral("\u0633\u0644\u0627\u0645");
    // The layout uses the window's own font, so the test covers the text settings the program
    // really runs with. Glyph runs exist only after a line has been created between beginLayout()
    // and endLayout().
    QTextLayout layout(word, form_->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // One run means that one font drew the whole word. With several, the raw font of the first
    // would not speak for all the letters.
    QCOMPARE(runs.size(), 1);
    const QList<quint32> shaped = runs.front().glyphIndexes();
    // This lookup goes through the character map alone, without shaping. Glyph 0 stands for a
    // missing character, so a font without these letters is reported here and cannot pass the
    // comparison below by accident.
    QList<quint32> alone = runs.front().rawFont().glyphIndexesForString(word);
    QVERIFY2(!alone.contains(0), qPrintable(runs.front().rawFont().familyName()));
    // The run lists its glyphs from left to right as drawn, the string in reading order. Without
    // the reversal the two lists would differ by order alone, and the test would pass even for
    // unshaped text.
    std::reverse(alone.begin(), alone.end()); // right to left
    QVERIFY2(shaped != alone, qPrintable(runs.front().rawFont().familyName()));
}

void TestWindow::textAreasHaveNoScrollBars()
{
    for (QAbstractScrollArea *area : form_->findChildren<QAbstractScrollArea *>()) {
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    // The six are the two statement areas, rows, message, drivers and params. The count also keeps
    // the loop above from passing on an empty list.
    QCOMPARE(form_->findChildren<QAbstractScrollArea *>().size(), 6);
}

void TestWindow::defaultTextsByteForByte()
{
    COMPARE_BYTES(form_->memoDrivers->text(),
                  "GetDriverFunc=getSQLDriverDBX4Mysql\r\nLibraryName=plugins\\dbx4mysql.dll\r\nVendorLib=notused.dll\r\n"s);
    COMPARE_BYTES(form_->memoParams->text(), "HostName=localhost\r\nDatabase=\r\nUser_Name=\r\nPassword=\r\nBlobSize=-1\r\n"
                                             "ErrorResourceFile=\r\nLocaleCode=0000\r\n\r\n"s);
    // Seven settings and one empty line, each ended by a line break, make eight lines. The last
    // break does not open a ninth, so index 7 is the empty line.
    QCOMPARE(form_->memoParams->lineCount(), 8u);
    QCOMPARE(form_->memoParams->line(7), ""s);
    // The SELECT area starts with one empty line, the OTHER area with no text at all. This is why
    // the same typed letter reaches the library with a line break from the first and without one
    // from the second.
    COMPARE_BYTES(form_->memoQuerySelect->text(), "\r\n"s);
    QCOMPARE(form_->memoQuerySelect->lineCount(), 1u);
    COMPARE_BYTES(form_->memoQueryOther->text(), ""s);
    COMPARE_BYTES(form_->memoRows->text(), ""s);
    COMPARE_BYTES(form_->memoError->text(), ""s);
}

void TestWindow::accessKeysClickTheButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    // Each key is the letter after the ampersand in the button's caption, such as S in "Query
    // &Select".
    QTest::newRow("Alt+C") << "buttonOpen" << int(Qt::Key_C);
    QTest::newRow("Alt+D") << "buttonClose" << int(Qt::Key_D);
    QTest::newRow("Alt+S") << "buttonQuerySelect" << int(Qt::Key_S);
    QTest::newRow("Alt+O") << "buttonQueryOther" << int(Qt::Key_O);
}

void TestWindow::accessKeysClickTheButtons()
{
    QFETCH(QString, name);
    QFETCH(int, key);
    auto *button = form_->findChild<QPushButton *>(name);
    QVERIFY(button);
    // The spy must be connected before the key is sent. The click arrives later, from the event
    // loop, so the count is polled and not compared at once.
    QSignalSpy clicks(button, &QPushButton::clicked);
    // The focus starts in a text area, so the test shows that the access key works while the user
    // is typing elsewhere.
    form_->memoDrivers->setFocus();
    // The key goes to the window's handle and not to a button, so the window has to find the
    // button by its access key.
    QTest::keyClick(form_->windowHandle(), Qt::Key(key), Qt::AltModifier);
    // A button that is no tab stop answers its access key with an animated click.
    QTRY_COMPARE(clicks.size(), 1);
}

void TestWindow::buttonsRunTheirActions()
{
    // With no library every action answers "DLLSQL not loaded" in its own way, which shows which ran.
    struct Case {
        const char *button;
        const char *message;
        QString status;
    };
    // The message or the status tells the actions apart: the two queries write different words
    // before -1, connecting gives the message with an empty status, and disconnecting leaves both
    // empty.
    const Case cases[] = {
        {"buttonOpen", "DLLSQL not loaded", QString()},
        {"buttonQuerySelect", "DLLSQL not loaded", QStringLiteral("rows shown: -1")},
        {"buttonQueryOther", "DLLSQL not loaded", QStringLiteral("rows affected: -1")},
        {"buttonClose", "", QString()},
    };
    // The expected answers hold only with no library loaded, which cleanup() sees to after tests
    // that load one.
    QVERIFY(!DllSQLLoaded());
    for (const Case &c : cases) {
        // Old texts and an old row are planted before each click. A button that did nothing would
        // leave "before" standing and fail, and the row count shows that every one of the four
        // actions empties the rows.
        form_->memoError->setText("before");
        form_->Label1->setText(QStringLiteral("before"));
        form_->memoRows->appendLine("old row");
        QTest::mouseClick(form_->findChild<QPushButton *>(c.button), Qt::LeftButton);
        COMPARE_BYTES(form_->memoError->text(), std::string(c.message));
        QCOMPARE(form_->Label1->text(), c.status);
        QCOMPARE(form_->memoRows->lineCount(), 0u);
    }
}

void TestWindow::enterInAStatementAreaRunsItsQuery_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("status");
    QTest::newRow("select, Enter") << "memoQuerySelect" << int(Qt::NoModifier) << "rows shown: 7";
    QTest::newRow("select, Shift+Enter") << "memoQuerySelect" << int(Qt::ShiftModifier) << "rows shown: 7";
    QTest::newRow("select, Ctrl+Enter") << "memoQuerySelect" << int(Qt::ControlModifier) << "rows shown: 7";
    // The keypad modifier also selects the other key code below, as the two Enter keys are
    // different keys to Qt.
    QTest::newRow("select, keypad Enter") << "memoQuerySelect" << int(Qt::KeypadModifier) << "rows shown: 7";
    QTest::newRow("other, Enter") << "memoQueryOther" << int(Qt::NoModifier) << "rows affected: 5";
    QTest::newRow("other, Alt+Enter") << "memoQueryOther" << int(Qt::AltModifier) << "rows affected: 5";
}

void TestWindow::enterInAStatementAreaRunsItsQuery()
{
    QFETCH(QString, area);
    QFETCH(int, modifiers);
    QFETCH(QString, status);
    QVERIFY(LoadDllSQL(RECORDING_LIBRARY));
    // The recording refers to the library just loaded, so it sets the results the window will get
    // and reads back the calls the window made.
    Recording library(RECORDING_LIBRARY);
    library.setSelectResult(7);
    library.setExecResult(5);
    // The number comes back as the first argument of every recorded call, which shows that the
    // window passes its connector on.
    form_->ConnectorNumber = 3;
    auto *memo = form_->findChild<MemoEdit *>(area);
    memo->setFocus();
    // With the cursor at the start, the letter goes into the first line, ahead of the line break
    // the SELECT area already holds.
    memo->moveCursor(QTextCursor::Start);
    QTest::keyClicks(memo, "x");
    const Qt::Key key = (modifiers & Qt::KeypadModifier) ? Qt::Key_Enter : Qt::Key_Return;
    QTest::keyClick(memo, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(form_->Label1->text(), status);
    // The query ran once, with the statement as typed and no line break added by Enter.
    const std::string calls = library.calls();
    if (area == "memoQuerySelect")
        COMPARE_BYTES(calls, "ExecSelect(3,\"x\\r\\n\",0,-1)\nGetLastError(3)\n"s);
    else
        COMPARE_BYTES(calls, "ExecSQL(3,\"x\")\nGetLastError(3)\n"s);
    COMPARE_BYTES(form_->memoError->text(), "fixture message"s);
}

void TestWindow::otherKeysRunNothing()
{
    QVERIFY(LoadDllSQL(RECORDING_LIBRARY));
    Recording library(RECORDING_LIBRARY);
    form_->memoQuerySelect->setFocus();
    // Letters and Tab in a statement area, and Enter in an area that is not one, must all leave
    // the library uncalled. The log is empty only if not even the last error was asked for.
    QTest::keyClicks(form_->memoQuerySelect, "select");
    QTest::keyClick(form_->memoQuerySelect, Qt::Key_Tab);
    form_->memoDrivers->setFocus();
    QTest::keyClick(form_->memoDrivers, Qt::Key_Return);
    COMPARE_BYTES(library.calls(), ""s);
    QCOMPARE(form_->Label1->text(), QString(59, u' '));
}

void TestWindow::errorsEscapingAHandlerGoToTheErrorBox_data()
{
    QTest::addColumn<int>("failure");
    // The text is what the box must show: the exception's own message where there is one, a fixed
    // sentence otherwise.
    QTest::addColumn<QString>("shown");
    QTest::newRow("standard exception") << int(FailingObject::Failure::StandardError) << "the handler failed";
    QTest::newRow("anything else") << int(FailingObject::Failure::Unknown) << "An unknown error occurred.";
}

void TestWindow::errorsEscapingAHandlerGoToTheErrorBox()
{
    QFETCH(int, failure);
    QFETCH(QString, shown);
    FailingObject failing{FailingObject::Failure(failure)};
    QEvent event(QEvent::User);
    // sendEvent() passes through the application object, so this relies on the ConsoleApplication
    // made in main(). The exception must not come out of the call, and the failed event counts as
    // handled.
    QCOMPARE(QCoreApplication::sendEvent(&failing, &event), true);
    // Comparing the whole list also proves that the box was shown exactly once.
    QCOMPARE(errorBox_->texts, QStringList{shown});
}

void TestWindow::libraryErrorLeavesTheWindowWorking()
{
    QVERIFY(LoadDllSQL(RECORDING_LIBRARY));
    Recording library(RECORDING_LIBRARY);
    form_->ConnectorNumber = 1;
    // Known earlier texts are planted, so that an action which clears or rewrites them before
    // failing would be noticed.
    form_->memoError->setText("earlier message");
    form_->Label1->setText(QStringLiteral("earlier status"));
    // Two rows are prepared, but the error comes after the first has been delivered. This tells a
    // kept partial result from an emptied or a complete one.
    library.addRow("row one");
    library.addRow("row two");
    library.throwIn("ExecSelect");
    QTest::mouseClick(form_->buttonQuerySelect, Qt::LeftButton);
    QCOMPARE(errorBox_->texts, QStringList{QStringLiteral("fixture error in ExecSelect")});
    // The row that arrived stays; message and status keep their earlier texts.
    COMPARE_BYTES(form_->memoRows->text(), "row one\r\n"s);
    COMPARE_BYTES(form_->memoError->text(), "earlier message"s);
    QCOMPARE(form_->Label1->text(), QStringLiteral("earlier status"));
    QVERIFY(form_->isVisible());
    // The event loop goes on: the next action works.
    library.throwIn("");
    QTest::mouseClick(form_->buttonQuerySelect, Qt::LeftButton);
    // "row one" appears once, so the new query cleared the partial result of the failed one before
    // adding its rows.
    COMPARE_BYTES(form_->memoRows->text(), "row one\r\nrow two\r\n"s);
    QCOMPARE(form_->Label1->text(), QStringLiteral("rows shown: 2"));
    QCOMPARE(errorBox_->texts.size(), 1);
    // An error from a query run by Enter takes the same way.
    library.throwIn("ExecSQL");
    form_->memoQueryOther->setFocus();
    QTest::keyClick(form_->memoQueryOther, Qt::Key_Return);
    // The count goes from 1 to 2: the good query in between showed no box, and this error showed
    // one.
    QCOMPARE(errorBox_->texts.size(), 2);
    QCOMPARE(errorBox_->texts.last(), QStringLiteral("fixture error in ExecSQL"));
    // The status still belongs to the last query that succeeded, since the failed one wrote none.
    QCOMPARE(form_->Label1->text(), QStringLiteral("rows shown: 2"));
    QVERIFY(form_->isVisible());
}

// The picture shows the window as a user sees it: every control drawn inside the window, both rows and the
// message in their areas. It is kept for a reader of the build; what it must show is asked here.
void TestWindow::savesAScreenshot()
{
    form_->memoRows->appendLine("1|first row");
    // The s suffix keeps the text whole: as a plain C string it would end at the zero byte. The
    // last byte, E9, is not valid UTF-8 on its own.
    form_->memoRows->appendLine("2|second row with a zero byte \0 and \xE9"s);
    form_->memoError->setText("message text");
    const QString path = QDir(SCREENSHOT_FOLDER).filePath(QStringLiteral("console_window.png"));
    // A picture from an earlier run is removed first, so the size check at the end can only see a
    // file written now.
    QFile::remove(path);
    const QImage shot = form_->grab().toImage();
    // The picture is measured in device pixels. At a ratio of 2 the window of 681 by 470 gives
    // 1362 by 940.
    QCOMPARE(shot.size(), QSize(681, 470) * form_->devicePixelRatio());
    const QList<QWidget *> controls = form_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // The layout table alone has twelve controls, so this keeps the loop from passing with few or
    // no controls to look at.
    QVERIFY(controls.size() >= 12);
    for (const QWidget *control : controls) {
        const QByteArray name = control->objectName().toUtf8();
        QVERIFY2(control->isVisible(), name.constData());
        // The whole rectangle must lie in the picture; a control that sticks out by part of itself
        // fails.
        QVERIFY2(shot.rect().contains(placeIn(form_.get(), control)), name.constData());
        // A label with no caption is rightly blank.
        const auto *label = qobject_cast<const QLabel *>(control);
        // Trimming matters for the status label, whose 59 spaces are a caption with nothing to
        // draw.
        if (!label || !label->text().trimmed().isEmpty())
            QVERIFY2(isDrawn(shot, placeIn(form_.get(), control)), name.constData());
    }
    const QWidget *rows = form_->memoRows->viewport();
    // The base colour is the background of a text area, so pixels of another colour count as ink.
    const QRgb paper = rows->palette().color(QPalette::Base).rgb();
    const qreal ratio = form_->devicePixelRatio();
    // The line height is scaled to device pixels to match the picture. The expected text has one
    // mark for each of the two rows, so the zero byte must neither break the second row in two nor
    // hide it.
    QCOMPARE(inkLines(shot, placeIn(form_.get(), rows), qRound(form_->memoRows->fontMetrics().lineSpacing() * ratio),
                      paper),
             QStringLiteral("xx"));
    const QWidget *message = form_->memoError->viewport();
    QCOMPARE(inkLines(shot, placeIn(form_.get(), message), qRound(form_->memoError->fontMetrics().lineSpacing() * ratio),
                      message->palette().color(QPalette::Base).rgb()),
             QStringLiteral("x"));
    // The picture is saved after the checks, so a failed check leaves no file behind.
    QVERIFY(shot.save(path));
    QVERIFY(QFileInfo(path).size() > 1000);
}

int main(int argc, char **argv)
{
    // The application must exist before any widget. The test object is declared after it and so is
    // destroyed first, together with whatever its members still hold.
    ConsoleApplication application(argc, argv);
    TestWindow test;
    // The result is the number of failed tests, so the process ends with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_unitduDiruVIZ.moc"
