// The four actions against the recording connector: exactly what reaches the library, and what the rows
// area, the message area and the status line show afterwards.
#include "ConsoleApplication.h"
#include "ConsoleTestSupport.h"
#include "ErrorBox.h"
#include "MemoEdit.h"
#include "ProgramFolder.h"
#include "Recording.h"
#include "RowsView.h"
#include "SpinField.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBlock>

#include <algorithm>
#include <memory>
#include <optional>

using namespace std::string_literals;

// The data tables below have std::string columns, and addColumn and QFETCH carry them as a meta
// type. Such a column can hold zero bytes and bytes that are not UTF-8, which a QString would not
// bring through unchanged.
Q_DECLARE_METATYPE(std::string)

namespace {

// What one click on Connect leaves in the record when the test wrote no settings files: the
// drivers, then the params, line by line, then the connect and the request for its message. The
// order is part of what is compared. The 1 is the connector number startWindow() checks.
const std::string DefaultConnectCalls = "PrepareConnection()\n"
                                        "AddDriver(\"GetDriverFunc=getSQLDriverDBX4Mysql\")\n"
                                        "AddDriver(\"LibraryName=plugins\\\\dbx4mysql.dll\")\n"
                                        "AddDriver(\"VendorLib=notused.dll\")\n"
                                        "AddParam(\"HostName=localhost\")\n"
                                        "AddParam(\"Database=\")\n"
                                        "AddParam(\"User_Name=\")\n"
                                        "AddParam(\"Password=\")\n"
                                        "AddParam(\"BlobSize=-1\")\n"
                                        "AddParam(\"ErrorResourceFile=\")\n"
                                        "AddParam(\"LocaleCode=0000\")\n"
                                        "AddParam(\"\")\n"
                                        "Connect(1)\n"
                                        "GetLastError(1)\n";

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each data row,
// so no test sees the folder, library or window of another. A test that needs settings files
// writes them first and then calls startWindow(), since the window reads them as it is made.
class TestConsoleActions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectPassesTheDefaultLines();
    void failedConnectShowsTheLibraryMessage();
    void disconnectClearsMessageAndStatus();
    void querySelectWithTheDefaults();
    void querySelectListsRowsByteForByte();
    void querySelectPassesTheSpinValues_data();
    void querySelectPassesTheSpinValues();
    void statementFromAFileReachesTheLibraryWithCrLf();
    void queryOtherShowsRowsAffected();
    void longLinesShowInShortBlocksAndGoOutWhole();
    void aTextHoldingAZeroByteIsNotSent_data();
    void aTextHoldingAZeroByteIsNotSent();
    void querySelectTakesAMillionRows();
    void everyActionEmptiesTheRowsFirst();
    void textsAreSavedBeforeTheLibraryIsCalled();
    void savingFailureBeforeACallIsNotShown();
    void screenshotAfterQuerySelect();

private:
    void startWindow();

    // Has to outlive the library and the window: the library is loaded from this folder, and the
    // texts are read from it and saved to it.
    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<Recording> library_;
    // Empty until startWindow() makes it.
    std::unique_ptr<TForm1> form_;
    // Optional so that capturing starts in init() and ends in cleanup(), not with the life of the
    // test object.
    std::optional<ErrorBoxCapture> errorBox_;
};

void TestConsoleActions::init()
{
    // Made before anything that can fail: cleanup() reads errorBox_->texts without asking whether
    // there is a capture.
    errorBox_.emplace();
    folder_ = std::make_unique<ProgramFolder>();
    QVERIFY(folder_->isValid());
    QVERIFY(folder_->installLibrary(FIXTURE_V1_0_0_0));
    // Takes the path of the library in the folder, so installLibrary() has to come first.
    library_ = std::make_unique<Recording>(folder_->libraryPath());
}

// Kept apart from init() so that a test can first put its own files into the folder.
void TestConsoleActions::startWindow()
{
    form_ = std::make_unique<TForm1>(folder_->path());
    QVERIFY(DllSQLLoaded());
    // The expected calls have this number written in as their first argument.
    QCOMPARE(form_->ConnectorNumber, 1);
    form_->show();
    // Key presses and setFocus() in the tests need a window that is active.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // From here on the record holds just what the test itself sets off, not what starting the
    // window called.
    library_->clearCalls();
}

void TestConsoleActions::cleanup()
{
    // The order matters: the window goes while the library it may call is still loaded, then the
    // library is unloaded, and the folder that holds its file goes last.
    form_.reset();
    UnloadDllSQL();
    library_.reset();
    folder_.reset();
    // Copied before the capture ends, and checked after it, because a failing QVERIFY2 returns at
    // once. An error box during any test, or while its window is taken down, makes that test fail.
    const QStringList shown = errorBox_->texts;
    errorBox_.reset();
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join('\n')));
}

void TestConsoleActions::connectPassesTheDefaultLines()
{
    startWindow();
    library_->setMessage("connected to localhost");
    QTest::mouseClick(form_->buttonOpen, Qt::LeftButton);
    COMPARE_BYTES(library_->calls(), DefaultConnectCalls);
    COMPARE_BYTES(form_->memoError->text(), "connected to localhost"s);
    QCOMPARE(form_->Label1->text(), QStringLiteral("connected"));
}

void TestConsoleActions::failedConnectShowsTheLibraryMessage()
{
    startWindow();
    // Set by hand so that the empty status at the end shows the failed connect cleared it, and not
    // that it was empty all along.
    form_->Label1->setText(QStringLiteral("connected"));
    // A result of 0 from Connect is the failure; the message area then shows the library's text
    // and the status shows nothing.
    library_->setConnectResult(0);
    library_->setMessage("Access denied for user ''@'localhost'");
    QTest::mouseClick(form_->buttonOpen, Qt::LeftButton);
    COMPARE_BYTES(form_->memoError->text(), "Access denied for user ''@'localhost'"s);
    QCOMPARE(form_->Label1->text(), QString());
}

void TestConsoleActions::disconnectClearsMessageAndStatus()
{
    startWindow();
    QTest::mouseClick(form_->buttonOpen, Qt::LeftButton);
    // Drops the calls of the connect, which is here to leave a message and a status for Disconnect
    // to clear. The record then shows that Disconnect asks for no message afterwards.
    library_->clearCalls();
    QTest::mouseClick(form_->buttonClose, Qt::LeftButton);
    COMPARE_BYTES(library_->calls(), "Disconnect(1)\n"s);
    COMPARE_BYTES(form_->memoError->text(), ""s);
    QCOMPARE(form_->Label1->text(), QString());
}

void TestConsoleActions::querySelectWithTheDefaults()
{
    startWindow();
    library_->setMessage("3 rows");
    // No row is added, so the 3 in the status comes from this result and not from counting the
    // rows area.
    library_->setSelectResult(3);
    QTest::mouseClick(form_->buttonQuerySelect, Qt::LeftButton);
    // The default statement is one line break; maximum 0 and key field -1.
    COMPARE_BYTES(library_->calls(), "ExecSelect(1,\"\\r\\n\",0,-1)\nGetLastError(1)\n"s);
    COMPARE_BYTES(form_->memoError->text(), "3 rows"s);
    QCOMPARE(form_->Label1->text(), QStringLiteral("rows shown: 3"));
}

void TestConsoleActions::querySelectListsRowsByteForByte()
{
    startWindow();
    // An empty row, a zero byte, an é in UTF-8 and a lone \xE9, which is not valid UTF-8. The s
    // suffix keeps the bytes after \0; a plain literal would end there.
    const std::string rows[] = {"1|Anna|anna@example.org", "", "2|z\0z|caf\xC3\xA9"s, "3|\xE9t\xE9"s};
    for (const std::string &row : rows)
        library_->addRow(row);
    form_->memoQuerySelect->setFocus();
    // Typed in front of the line break that is the default statement, which is why the text
    // compared at the end has one.
    QTest::keyClicks(form_->memoQuerySelect, "SELECT * FROM people");
    QTest::keyClick(form_->memoQuerySelect, Qt::Key_Return);
    QCOMPARE(form_->memoRows->lineCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        COMPARE_BYTES(form_->memoRows->line(i), rows[i]);
    QCOMPARE(form_->Label1->text(), QStringLiteral("rows shown: 4"));
    COMPARE_BYTES(form_->memoError->text(), "fixture message"s);
    // Enter ran the query without adding a line break to the statement.
    COMPARE_BYTES(form_->memoQuerySelect->text(), "SELECT * FROM people\r\n"s);
}

void TestConsoleActions::querySelectPassesTheSpinValues_data()
{
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("maximumRows");
    // The end of the expected call. ExecSelect takes the maximum before the key field, the other
    // way round from the columns: key field 3 and maximum 25 give ",25,3)".
    QTest::addColumn<std::string>("passed");
    QTest::newRow("as typed") << "3" << "25" << ",25,3)"s;
    // The minimums are -1 for the key field and 0 for the maximum. "1.5" is not cut down to 1.
    QTest::newRow("not integers give the minimums") << "1.5" << "abc" << ",0,-1)"s;
    // -7 lies below the minimum of -1 and is still passed on: only a text that is no integer falls
    // back to the minimum.
    QTest::newRow("out of range is read as it stands") << "-7" << "1234567" << ",1234567,-7)"s;
}

void TestConsoleActions::querySelectPassesTheSpinValues()
{
    QFETCH(QString, keyField);
    QFETCH(QString, maximumRows);
    QFETCH(std::string, passed);
    startWindow();
    form_->SpinEdit1->setText(keyField);
    form_->SpinEdit2->setText(maximumRows);
    form_->memoQuerySelect->setFocus();
    QTest::keyClick(form_->memoQuerySelect, Qt::Key_Return);
    COMPARE_BYTES(library_->calls(), "ExecSelect(1,\"\\r\\n\"" + passed + "\nGetLastError(1)\n");
}

void TestConsoleActions::statementFromAFileReachesTheLibraryWithCrLf()
{
    // A lone LF, a lone CR and a final LF each become one CR LF, while \xE9 goes through
    // untouched. The second file has no line break at its end and gets none.
    writeBytes(folder_->file("sqlselect.txt"), "SELECT a\nFROM t\rWHERE b = 'c\xE9'\n"s);
    writeBytes(folder_->file("sqlother.txt"), "UPDATE t\nSET a = 1"s);
    startWindow();
    QTest::mouseClick(form_->buttonQuerySelect, Qt::LeftButton);
    QTest::mouseClick(form_->buttonQueryOther, Qt::LeftButton);
    COMPARE_BYTES(library_->calls(), "ExecSelect(1,\"SELECT a\\r\\nFROM t\\r\\nWHERE b = 'c\\xE9'\\r\\n\",0,-1)\n"
                                     "GetLastError(1)\n"
                                     "ExecSQL(1,\"UPDATE t\\r\\nSET a = 1\")\n"
                                     "GetLastError(1)\n"s);
}

// A statement of one line with nothing to wrap it at froze the window for 40 s at 1 MB, and a server's
// message of that kind froze it again. Both show in blocks the toolkit lays out quickly; the statement
// reaches the library and its file as it is, with what was typed.
void TestConsoleActions::longLinesShowInShortBlocksAndGoOutWhole()
{
    // Without a space or line break in it, so there is no place to wrap.
    const std::string literal(300'000, 'q');
    const std::string message = "ERROR:  " + std::string(300'000, 'e');
    writeBytes(folder_->file("sqlselect.txt"), "SELECT '" + literal + "'");
    startWindow();
    const auto longestBlock = [](const MemoEdit *area) {
        int longest = 0;
        // QTextBlock::length() counts the block's separator too, hence the 1 taken off.
        for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next())
            longest = std::max(longest, block.length() - 1);
        return longest;
    };
    QVERIFY(longestBlock(form_->memoQuerySelect) <= MemoEdit::MaxBlockLength);
    form_->memoQuerySelect->setFocus();
    // To the end of the text, then one step back: the x lands inside the closing quote, in the
    // last of the blocks. The statement expected is the whole literal, the x and the quote.
    QTest::keyClick(form_->memoQuerySelect, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(form_->memoQuerySelect, Qt::Key_Left);
    QTest::keyClicks(form_->memoQuerySelect, "x");
    library_->setMessage(message.c_str());
    QTest::mouseClick(form_->buttonQuerySelect, Qt::LeftButton);
    const std::string statement = "SELECT '" + literal + "x'";
    COMPARE_BYTES(library_->calls(), "ExecSelect(1,\"" + statement + "\",0,-1)\nGetLastError(1)\n");
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), statement);
    QVERIFY(longestBlock(form_->memoError) <= MemoEdit::MaxBlockLength);
    // Shows that the message really was split: 300,008 characters in at least 71 blocks are some
    // 4,225 a block at most. The comparison after it shows that the split added no line breaks to
    // the text.
    QVERIFY(form_->memoError->blockCount() > 70);
    COMPARE_BYTES(form_->memoError->text(), message);
}

void TestConsoleActions::queryOtherShowsRowsAffected()
{
    startWindow();
    library_->setExecResult(4);
    library_->setMessage("4 rows updated");
    form_->memoQueryOther->setFocus();
    QTest::keyClicks(form_->memoQueryOther, "UPDATE t SET a = 1");
    QTest::mouseClick(form_->buttonQueryOther, Qt::LeftButton);
    COMPARE_BYTES(library_->calls(), "ExecSQL(1,\"UPDATE t SET a = 1\")\nGetLastError(1)\n"s);
    COMPARE_BYTES(form_->memoError->text(), "4 rows updated"s);
    QCOMPARE(form_->Label1->text(), QStringLiteral("rows affected: 4"));
}

void TestConsoleActions::aTextHoldingAZeroByteIsNotSent_data()
{
    // Read from its file as it is. Sent, the library would read each text only up to the zero byte:
    // "DELETE FROM t" without its WHERE.
    QTest::addColumn<QString>("file");
    // Each needs the s suffix, or the text would end before its zero byte.
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    const QString notSent = QStringLiteral(": the library would get only the text before it, so nothing was sent.");
    // Bytes are counted from 1: "DELETE FROM t" has 13, so the zero byte is the 14th. The queries
    // set the status to -1.
    QTest::newRow("Query Other") << "sqlother.txt" << "DELETE FROM t\0 WHERE id = 1"s << "buttonQueryOther"
                                 << "The OTHER statement holds a zero byte (byte 14)" + notSent << "rows affected: -1";
    QTest::newRow("Query Select") << "sqlselect.txt" << "\0SELECT 1"s << "buttonQuerySelect"
                                  << "The SELECT statement holds a zero byte (byte 1)" + notSent << "rows shown: -1";
    QTest::newRow("Connect, a parameter") << "sqlconnection.txt" << "Database=a.db\r\nPassword=p\0w\r\n"s << "buttonOpen"
                                          << "Line 2 of the connection params holds a zero byte (byte 11)" + notSent
                                          << "before"; // a connection from before is still there
    QTest::newRow("Connect, a driver") << "sqldriver.txt" << "DriverName=SQLite\0x"s << "buttonOpen"
                                       << "Line 1 of the drivers holds a zero byte (byte 18)" + notSent << "before";
}

void TestConsoleActions::aTextHoldingAZeroByteIsNotSent()
{
    QFETCH(QString, file);
    QFETCH(std::string, bytes);
    QFETCH(QString, button);
    QFETCH(QString, message);
    QFETCH(QString, status);
    writeBytes(folder_->file(qPrintable(file)), bytes);
    startWindow();
    // Were the statement sent after all, the status would show 7 and not -1.
    library_->setExecResult(7);
    // Connect has to leave this standing, while the two queries replace it.
    form_->Label1->setText(QStringLiteral("before"));
    // The rows area is emptied even when nothing is sent.
    form_->memoRows->appendLine("left over");
    QTest::mouseClick(form_->findChild<QPushButton *>(button), Qt::LeftButton);
    COMPARE_BYTES(library_->calls(), ""s);
    QCOMPARE(QString::fromStdString(form_->memoError->text()), message);
    QCOMPARE(form_->Label1->text(), status);
    QCOMPARE(form_->memoRows->lineCount(), 0u);
    // The refusal is told in the message area, not in an error box.
    QVERIFY(errorBox_->texts.isEmpty());
    // The text stays as it was, in its area and in its file.
    QVERIFY(form_->close());
    COMPARE_BYTES(readBytes(folder_->file(qPrintable(file))), bytes);
}

void TestConsoleActions::querySelectTakesAMillionRows()
{
    startWindow();
    library_->generateRows(1'000'000, 40);
    QTest::mouseClick(form_->buttonQuerySelect, Qt::LeftButton);
    QCOMPARE(form_->memoRows->lineCount(), 1'000'000u);
    // 1,000,000 rows of 40 bytes: the count takes in the rows' own bytes and nothing between them.
    QCOMPARE(form_->memoRows->store().byteCount(), 40'000'000u);
    COMPARE_BYTES(form_->memoRows->line(999'999), std::string(40, 'r'));
    QCOMPARE(form_->Label1->text(), QStringLiteral("rows shown: 1000000"));
}

void TestConsoleActions::everyActionEmptiesTheRowsFirst()
{
    startWindow();
    // The library has no rows to give here, so a count of 0 after the select also means that the
    // old row is gone.
    const char *buttons[] = {"buttonOpen", "buttonClose", "buttonQuerySelect", "buttonQueryOther"};
    for (const char *name : buttons) {
        form_->memoRows->appendLine("left over");
        QTest::mouseClick(form_->findChild<QPushButton *>(name), Qt::LeftButton);
        QCOMPARE(form_->memoRows->lineCount(), 0u);
    }
}

void TestConsoleActions::textsAreSavedBeforeTheLibraryIsCalled()
{
    startWindow();
    form_->memoQueryOther->setFocus();
    QTest::keyClicks(form_->memoQueryOther, "DELETE FROM t");
    // Not the text of the action clicked: a call saves the other areas' texts as well.
    form_->memoParams->setText("User_Name=me\r\n");
    QTest::mouseClick(form_->buttonQueryOther, Qt::LeftButton);
    // Written before the call: a library that ends the process cannot take the texts with it.
    COMPARE_BYTES(readBytes(folder_->file("sqlother.txt")), "DELETE FROM t"s);
    COMPARE_BYTES(readBytes(folder_->file("sqlconnection.txt")), "User_Name=me\r\n"s);
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), "\r\n"s);
    QVERIFY(QFileInfo::exists(QString::fromStdString(folder_->file("sqldriver.txt"))));
    form_->memoQuerySelect->setText("SELECT 9");
    QTest::mouseClick(form_->buttonClose, Qt::LeftButton);
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), "SELECT 9"s);

    // A text its file already holds is not written again before the next call; a changed one is.
    writeBytes(folder_->file("sqlother.txt"), "written by someone else");
    // Both files now differ from what the window last saved, but only the SELECT text is then
    // changed in its area. That sqlother.txt keeps the foreign bytes shows that the window
    // compares with the text it last saved, not with what the file holds now.
    writeBytes(folder_->file("sqlselect.txt"), "written by someone else");
    form_->memoQuerySelect->setText("SELECT 10");
    QTest::mouseClick(form_->buttonQueryOther, Qt::LeftButton);
    COMPARE_BYTES(readBytes(folder_->file("sqlother.txt")), "written by someone else"s);
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), "SELECT 10"s);
    // Closing writes all four, as ever.
    QVERIFY(form_->close());
    COMPARE_BYTES(readBytes(folder_->file("sqlother.txt")), "DELETE FROM t"s);
}

void TestConsoleActions::savingFailureBeforeACallIsNotShown()
{
    startWindow();
    const QString drivers = QString::fromStdString(folder_->file("sqldriver.txt"));
    // A folder under the file's name makes writing that file fail, whatever rights the tests run
    // with. It is made after the window has started, so reading the settings is not disturbed.
    QVERIFY(QDir().mkdir(drivers));
    form_->memoQueryOther->setText("DELETE FROM u");
    QTest::mouseClick(form_->buttonQueryOther, Qt::LeftButton);
    QVERIFY(errorBox_->texts.isEmpty());
    // The failed save does not hold back the call.
    COMPARE_BYTES(library_->calls(), "ExecSQL(1,\"DELETE FROM u\")\nGetLastError(1)\n"s);
    // The other texts are still saved.
    COMPARE_BYTES(readBytes(folder_->file("sqlother.txt")), "DELETE FROM u"s);
    // rmdir() removes only an empty folder, so this also shows that nothing was put into it.
    QVERIFY(QDir().rmdir(drivers));
}

// The picture shows the rows a select brought: each of them whole in the rows area, the status beneath.
// It is kept for a reader of the build; what it must show is asked here.
void TestConsoleActions::screenshotAfterQuerySelect()
{
    startWindow();
    library_->addRow("1|Anna|anna@example.org|2026-01-05");
    library_->addRow("2|Bert|bert@example.org|2026-02-11");
    library_->addRow("3|Cleo|cleo@example.org|2026-03-17");
    library_->setMessage("3 rows fetched");
    form_->memoQuerySelect->setText("SELECT id, name, mail, since FROM people\r\n");
    QTest::mouseClick(form_->buttonQuerySelect, Qt::LeftButton);
    QCOMPARE(form_->Label1->text(), QStringLiteral("rows shown: 3"));
    const QString path = QDir(SCREENSHOT_FOLDER).filePath(QStringLiteral("console_after_select.png"));
    // A picture from an earlier run must not pass for this one.
    QFile::remove(path);
    const QImage shot = form_->grab().toImage();
    // The picture is in device pixels and font metrics are in logical ones, so the line height and
    // the margin below are multiplied by this.
    const qreal ratio = form_->devicePixelRatio();
    const QRect rows = placeIn(form_.get(), form_->memoRows->viewport());
    const QRgb paper = form_->memoRows->viewport()->palette().color(QPalette::Base).rgb();
    // One x for each line with ink on it: three rows drawn, and none missing between them.
    QCOMPARE(inkLines(shot, rows, qRound(form_->memoRows->fontMetrics().lineSpacing() * ratio), paper), QStringLiteral("xxx"));
    // Each row ends well inside the area: none runs into its edge.
    const int rowEnd = rightmostInk(shot, rows, paper);
    // The margin is the width of one digit. A row cut off by the edge would have ink right up to
    // it.
    QVERIFY2(rowEnd >= 0 && rowEnd < rows.right() - form_->memoRows->fontMetrics().horizontalAdvance(u'0') * ratio,
             qPrintable(QStringLiteral("ink up to %1 in %2 wide").arg(rowEnd - rows.left()).arg(rows.width())));
    // The status is drawn whole inside the window.
    const QRect status = placeIn(form_.get(), form_->Label1);
    QVERIFY(shot.rect().contains(status));
    // A label narrower than its text would cut it off, even with its rectangle wholly inside the
    // window.
    QVERIFY(form_->Label1->width() >= form_->Label1->fontMetrics().horizontalAdvance(form_->Label1->text()));
    QVERIFY(isDrawn(shot, status));
    QVERIFY(shot.save(path));
    QVERIFY(QFileInfo(path).size() > 1000);
}

// Written out because the tests run under ConsoleApplication, which has to exist before the first
// window is made. The result of qExec() becomes the exit code, so a failed test gives one other
// than 0.
int main(int argc, char **argv)
{
    ConsoleApplication application(argc, argv);
    TestConsoleActions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ConsoleActions.moc"
