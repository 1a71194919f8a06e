// The window's start-up and shut-down: the library in the Plugins folder by its version, the caption,
// the settings files read and written byte for byte, and what happens when a file will not cooperate.
#include "ConsoleApplication.h"
#include "ConsoleTestSupport.h"
#include "ErrorBox.h"
#include "MemoEdit.h"
#include "ProgramFolder.h"
#include "Recording.h"
#include "SettingsFile.h"
#include "SpinField.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QCloseEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTextCursor>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// Stands in the drivers area when sqldriver.txt has not been read, and goes into that file when
// the window closes. The breaks are CR LF because the tests compare bytes, both in the memo and on
// disk.
const std::string DefaultDrivers =
    "GetDriverFunc=getSQLDriverDBX4Mysql\r\nLibraryName=plugins\\dbx4mysql.dll\r\nVendorLib=notused.dll\r\n";
// Seven settings and one empty line, eight line breaks in all. Because the text ends in a break,
// anything typed at its end starts a line of its own.
const std::string DefaultParams = "HostName=localhost\r\nDatabase=\r\nUser_Name=\r\nPassword=\r\nBlobSize=-1\r\n"
                                  "ErrorResourceFile=\r\nLocaleCode=0000\r\n\r\n";
// The caption when no version can be told. The two spaces after the library's name are where the
// version would stand between its own spaces, so they must both stay.
const QString NotLoadedWithoutVersion =
    QStringLiteral(" roRIVIDI.dll  not loaded - I need version 1.0 in my Plugins folder!");

// Follows links, so the answer is for the file a link leads to. The mask drops the file type and
// keeps the permission, set-id and sticky bits; a file that cannot be examined gives mode_t(-1),
// which no masked value equals, so a comparison with real permissions fails.
mode_t permissions(const std::string &path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : mode_t(-1);
}

// Closes the window as the user would and says whether it went.
bool closeWindow(TForm1 &form)
{
    // close() gives false when the window refuses the close event, which is how a failed save
    // shows here. The settings files are written on the way, so tests read them back after this
    // call.
    return form.close();
}

} // namespace

// Lets the data tables hold std::string columns, which carry bytes that a QString would have to
// decode. It has to stand outside any namespace.
Q_DECLARE_METATYPE(std::string)

class TestFormStartUp : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsThePluginByItsVersion_data();
    void loadsThePluginByItsVersion();
    void aLibraryThatFailsAsItStartsIsNotLoaded_data();
    void aLibraryThatFailsAsItStartsIsNotLoaded();
    void captionSaysCreatedWhateverNumberCameBack();
    void releasesTheLibraryLoadedAtProgramStart();
    void firstRunCreatesPluginsAndSavesTheDefaults();
    void savedTextsReadBackTheSame();
    void readsLineBreaksAsCrLf_data();
    void readsLineBreaksAsCrLf();
    void keepsBytesThatDoNotDecode();
    void editedTextsAreSavedAsShown();
    void unreadableFileCostsOnlyItself_data();
    void unreadableFileCostsOnlyItself();
    void fileWithoutReadPermission();
    void largeFileLoadsAndSavesBackUnchanged();
    void failedSaveKeepsTheWindowOpenAndTriesAgain();
    void savingKeepsPermissionsAndFollowsLinks();
    void brokenLinksLeadToTheFileTheyName();
    void savesInPlaceWhenNoFileCanBeMadeBesideIt();
    void aFileTheUserMayNotWriteKeepsItsText();
    void aboutLineFits();
    void spinFieldsTakeAPointWhateverTheLocale();

private:
    // Made anew for each test and each data row, so no settings file or library passes from one to
    // the next.
    std::unique_ptr<ProgramFolder> folder_;
    // Optional so that the capture lasts from init() to cleanup() and its list of messages starts
    // empty each time.
    std::optional<ErrorBoxCapture> errorBox_;
};

// Qt Test calls this before every test function and every data row. The error boxes are captured
// before anything else, so a message raised later lands in `texts`. If the folder is not valid,
// the failed check here keeps the test itself from running.
void TestFormStartUp::init()
{
    errorBox_.emplace();
    folder_ = std::make_unique<ProgramFolder>();
    QVERIFY(folder_->isValid());
}

// Runs after a failed test as well. By then the test's own window, a local variable, is gone; the
// library is unloaded before the folder that holds its file is removed.
void TestFormStartUp::cleanup()
{
    UnloadDllSQL();
    folder_.reset();
    errorBox_.reset();
}

void TestFormStartUp::loadsThePluginByItsVersion_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("caption");
    QTest::newRow("1.0.0.0") << FIXTURE_V1_0_0_0 << true
                             << " roRIVIDI.dll 1.0.0.0 loaded - connector number 1 created";
    QTest::newRow("1.0.3.7 shows 1.0.0.0") << FIXTURE_V1_0_3_7 << true
                                           << " roRIVIDI.dll 1.0.0.0 loaded - connector number 1 created";
    QTest::newRow("1.1.0.0") << FIXTURE_V1_1_0_0 << false
                             << " roRIVIDI.dll 1.1.0.0 not loaded - I need version 1.0 in my Plugins folder!";
    QTest::newRow("2.0.0.0") << FIXTURE_V2_0_0_0 << false
                             << " roRIVIDI.dll 2.0.0.0 not loaded - I need version 1.0 in my Plugins folder!";
    // The version text is shown as the library holds it, commas included, although it does not
    // count as 1.0.
    QTest::newRow("1, 0, 0, 0 reduces to 0.0") << FIXTURE_COMMA << false
                                               << " roRIVIDI.dll 1, 0, 0, 0 not loaded - I need version 1.0 in my Plugins folder!";
    QTest::newRow("no version") << RECORDING_LIBRARY << false << NotLoadedWithoutVersion;
    QTest::newRow("no library") << QString() << false << NotLoadedWithoutVersion;
    // The right version is not enough: with an entry point lacking, the library stays unloaded and
    // the caption still names its version.
    QTest::newRow("1.0 lacking an entry point") << FIXTURE_V1_0_WITHOUT_EXECSELECT << false
                                                << " roRIVIDI.dll 1.0.0.0 not loaded - I need version 1.0 in my Plugins folder!";
}

void TestFormStartUp::loadsThePluginByItsVersion()
{
    QFETCH(QString, library);
    QFETCH(bool, loaded);
    QFETCH(QString, caption);
    // An empty name stands for the row in which no library is installed at all.
    if (!library.isEmpty())
        QVERIFY(folder_->installLibrary(library));
    std::unique_ptr<Recording> recording;
    if (loaded) {
        // Opened before the window, so the record starts empty.
        recording = std::make_unique<Recording>(folder_->libraryPath());
    }
    TForm1 form(folder_->path());
    QCOMPARE(form.windowTitle(), caption);
    QCOMPARE(DllSQLLoaded(), loaded);
    QCOMPARE(form.ConnectorNumber, loaded ? 1 : 0);
    // One connector is made, and the number it returned, 1, is the one whose message is then asked
    // for.
    if (recording)
        COMPARE_BYTES(recording->calls(), "CreateConnector()\nGetLastError(1)\n"s);
    QVERIFY(errorBox_->texts.isEmpty());
}

// Each row pairs a way to fail during loading with the words expected in the message area: a write
// to address 0 is reported as an access violation, a thrown exception by its own text.
void TestFormStartUp::aLibraryThatFailsAsItStartsIsNotLoaded_data()
{
    QTest::addColumn<QByteArray>("failure");
    QTest::addColumn<std::string>("message");
    QTest::newRow("crash") << QByteArray("null-write")
                           << "Access violation (SIGSEGV) at address 0x0 in module 'roRIVIDI.dll'"s;
    QTest::newRow("exception") << QByteArray("throw") << "thrown by FIXTURE_CRASH_ON_LOAD"s;
}

// The window still opens and its start-up goes on: the caption says the library was not loaded, and the
// message area says what it did.
void TestFormStartUp::aLibraryThatFailsAsItStartsIsNotLoaded()
{
    QFETCH(QByteArray, failure);
    QFETCH(std::string, message);
    QVERIFY(folder_->installLibrary(FIXTURE_V1_0_0_0));
    // Set just for the window's construction, when the library is loaded. It is cleared before the
    // first check, since a failing check returns from the test at once and would leave the
    // variable to make later tests' libraries fail too.
    qputenv("FIXTURE_CRASH_ON_LOAD", failure);
    TForm1 form(folder_->path());
    qunsetenv("FIXTURE_CRASH_ON_LOAD");
    QCOMPARE(form.windowTitle(), " roRIVIDI.dll 1.0.0.0 not loaded - I need version 1.0 in my Plugins folder!");
    QVERIFY(!DllSQLLoaded());
    QCOMPARE(form.ConnectorNumber, 0);
    // Searches rather than compares, so the area may hold other text around the message.
    QVERIFY2(form.memoError->text().find(message) != std::string::npos, form.memoError->text().c_str());
    // The label no longer shows its own name, so start-up went on past the failed load and reached
    // the point where the about line is set.
    QVERIFY(form.Label9->text() != QStringLiteral("Label9"));
    QVERIFY(errorBox_->texts.isEmpty());
}

// The caption repeats whatever number the library returned. With 7 the calls are CreateConnector()
// and GetLastError(7); with 0 or -1 there is just CreateConnector(), yet the caption still ends in
// "connector number -1 created".
void TestFormStartUp::captionSaysCreatedWhateverNumberCameBack()
{
    QVERIFY(folder_->installLibrary(FIXTURE_V1_0_0_0));
    Recording recording(folder_->libraryPath());
    for (std::int32_t number : {7, 0, -1}) {
        // Drops the calls of the round before, which the comparison below would otherwise see as
        // well.
        recording.reset();
        recording.setConnectorNumber(number);
        TForm1 form(folder_->path());
        QCOMPARE(form.ConnectorNumber, number);
        QCOMPARE(form.windowTitle(),
                 QStringLiteral(" roRIVIDI.dll 1.0.0.0 loaded - connector number %1 created").arg(number));
        // The message of a connector that is none is not asked for.
        COMPARE_BYTES(recording.calls(), number > 0 ? "CreateConnector()\nGetLastError(7)\n"s : "CreateConnector()\n"s);
        QVERIFY(closeWindow(form));
    }
}

// The library is loaded from its own path while the folder has none in Plugins. Building the
// window must let go of it, so that what counts afterwards is the Plugins folder alone.
void TestFormStartUp::releasesTheLibraryLoadedAtProgramStart()
{
    QVERIFY(LoadDllSQL(RECORDING_LIBRARY));
    TForm1 form(folder_->path());
    QVERIFY(!DllSQLLoaded());
    QCOMPARE(form.ConnectorNumber, 0);
}

void TestFormStartUp::firstRunCreatesPluginsAndSavesTheDefaults()
{
    const QString plugins = folder_->path() + QStringLiteral("/Plugins");
    QVERIFY(!QFileInfo::exists(plugins));
    TForm1 form(folder_->path());
    QVERIFY(QFileInfo(plugins).isDir());
    QCOMPARE(form.windowTitle(), NotLoadedWithoutVersion);
    QCOMPARE(form.DriverFile, folder_->file("sqldriver.txt"));
    QCOMPARE(form.ConnectionFile, folder_->file("sqlconnection.txt"));
    QCOMPARE(form.SelectFile, folder_->file("sqlselect.txt"));
    QCOMPARE(form.OtherFile, folder_->file("sqlother.txt"));
    COMPARE_BYTES(form.memoDrivers->text(), DefaultDrivers);
    // Opening the window writes no defaults; they reach the disk when it closes.
    QVERIFY(!QFileInfo::exists(QString::fromStdString(form.DriverFile)));

    QVERIFY(closeWindow(form));
    COMPARE_BYTES(readBytes(folder_->file("sqldriver.txt")), DefaultDrivers);
    COMPARE_BYTES(readBytes(folder_->file("sqlconnection.txt")), DefaultParams);
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), "\r\n"s);
    // Checks that the file is there at all, since the text compared next is empty and an empty
    // area must still leave a file.
    QVERIFY(QFileInfo(QString::fromStdString(folder_->file("sqlother.txt"))).isFile());
    COMPARE_BYTES(readBytes(folder_->file("sqlother.txt")), ""s);
    // They hold the password: readable by the owner only.
    for (const char *name : {"sqldriver.txt", "sqlconnection.txt", "sqlselect.txt", "sqlother.txt"})
        QCOMPARE(permissions(folder_->file(name)), mode_t(0600));
    // Nothing else was left behind.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files).size(), 4);
    QVERIFY(errorBox_->texts.isEmpty());
}

void TestFormStartUp::savedTextsReadBackTheSame()
{
    {
        // The first window finds no files and writes its defaults as it closes. The block ends its
        // life before the second window reads them.
        TForm1 first(folder_->path());
        QVERIFY(closeWindow(first));
    }
    TForm1 second(folder_->path());
    COMPARE_BYTES(second.memoDrivers->text(), DefaultDrivers);
    COMPARE_BYTES(second.memoParams->text(), DefaultParams);
    // Eight breaks give eight lines: seven settings and the empty one. The break at the very end
    // does not open a ninth.
    QCOMPARE(second.memoParams->lineCount(), 8u);
    COMPARE_BYTES(second.memoQuerySelect->text(), "\r\n"s);
    COMPARE_BYTES(second.memoQueryOther->text(), ""s);
    QVERIFY(closeWindow(second));
    COMPARE_BYTES(readBytes(folder_->file("sqlconnection.txt")), DefaultParams);
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), "\r\n"s);
}

// A lone LF, a lone CR and a CR LF each count as one break and become CR LF. A missing last break
// is not added: "a=1\rb=2" gives two lines and still ends in "b=2". An empty file has no lines,
// not one empty line.
void TestFormStartUp::readsLineBreaksAsCrLf_data()
{
    QTest::addColumn<std::string>("file");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("lone LF") << "a=1\nb=2\n"s << "a=1\r\nb=2\r\n"s << QStringList{"a=1", "b=2"};
    QTest::newRow("lone CR") << "a=1\rb=2"s << "a=1\r\nb=2"s << QStringList{"a=1", "b=2"};
    QTest::newRow("mixed") << "a\r\nb\nc\rd"s << "a\r\nb\r\nc\r\nd"s << QStringList{"a", "b", "c", "d"};
    QTest::newRow("empty file") << ""s << ""s << QStringList{};
}

void TestFormStartUp::readsLineBreaksAsCrLf()
{
    QFETCH(std::string, file);
    QFETCH(std::string, text);
    QFETCH(QStringList, lines);
    writeBytes(folder_->file("sqldriver.txt"), file);
    TForm1 form(folder_->path());
    COMPARE_BYTES(form.memoDrivers->text(), text);
    QStringList actual;
    for (std::size_t i = 0; i < form.memoDrivers->lineCount(); ++i)
        actual << QString::fromStdString(form.memoDrivers->line(i));
    QCOMPARE(actual, lines);
    QVERIFY(closeWindow(form));
    // Closing writes the text as the memo holds it, so a file with other line breaks is changed on
    // disk even though nobody edited it.
    COMPARE_BYTES(readBytes(folder_->file("sqldriver.txt")), text);
}

void TestFormStartUp::keepsBytesThatDoNotDecode()
{
    // The byte E9 followed by a space, and the bytes FF and FE anywhere, are not valid UTF-8. A
    // pass through decoded text would replace them and the file would come back different.
    const std::string latin1 = "SELECT * FROM caf\xE9 WHERE a = '\xFF\xFE'\r\n"s;
    // The s suffix matters: without it the string would end at the zero byte, and the test would
    // write a shorter file with no zero in it.
    const std::string withZero = "UPDATE t SET a = 'x\0y'"s;
    writeBytes(folder_->file("sqlselect.txt"), latin1);
    writeBytes(folder_->file("sqlother.txt"), withZero);
    TForm1 form(folder_->path());
    QVERIFY(closeWindow(form));
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), latin1);
    COMPARE_BYTES(readBytes(folder_->file("sqlother.txt")), withZero);
}

void TestFormStartUp::editedTextsAreSavedAsShown()
{
    TForm1 form(folder_->path());
    form.show();
    // Key presses go to the focused field, and setFocus() takes effect properly once the window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.memoQueryOther->setFocus();
    QTest::keyClicks(form.memoQueryOther, "DELETE FROM t");
    form.memoParams->setFocus();
    // Typing happens at the cursor, so it is moved behind the defaults first. "Port=3306" then
    // stands on its own line and is saved without a break after it.
    form.memoParams->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.memoParams, "Port=3306");
    QVERIFY(closeWindow(form));
    COMPARE_BYTES(readBytes(folder_->file("sqlother.txt")), "DELETE FROM t"s);
    COMPARE_BYTES(readBytes(folder_->file("sqlconnection.txt")), DefaultParams + "Port=3306");
}

// Each row puts something in the place of sqlconnection.txt that exists but cannot be read as a
// settings file, with the reason the error box must give.
void TestFormStartUp::unreadableFileCostsOnlyItself_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder") << "folder" << "Is a directory";
    // Opening a pipe for reading normally waits for a writer. Here there is none, so a plain open
    // would hang the start-up instead of failing.
    QTest::newRow("pipe") << "pipe" << "Not a regular file";
    QTest::newRow("4 GB, sparse") << "large" << "File too large: settings files hold at most 256 MiB";
    QTest::newRow("link loop") << "loop" << "Too many levels of symbolic links";
}

void TestFormStartUp::unreadableFileCostsOnlyItself()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const std::string drivers = "Driver=mine\r\n";
    writeBytes(folder_->file("sqldriver.txt"), drivers);
    const std::string params = folder_->file("sqlconnection.txt");
    if (kind == "folder")
        QVERIFY(QDir().mkdir(QString::fromStdString(params)));
    else if (kind == "pipe")
        QCOMPARE(::mkfifo(params.c_str(), 0600), 0);
    else if (kind == "loop")
        QCOMPARE(::symlink("sqlconnection.txt", params.c_str()), 0);
    else {
        writeBytes(params, "x");
        // Grows the file without writing data, so it takes hardly any disk space. 4 << 30 is
        // 4294967296 bytes, far over the 256 MiB limit; a size cut to 32 bits would come out as 0
        // and pass. The wide type keeps the shift itself from overflowing.
        std::filesystem::resize_file(params, std::uintmax_t{4} << 30);
    }
    writeBytes(folder_->file("sqlselect.txt"), "SELECT 1\r\n");
    writeBytes(folder_->file("sqlother.txt"), "DELETE FROM t");
    QVERIFY(folder_->installLibrary(FIXTURE_V1_0_0_0));

    TForm1 form(folder_->path());
    QCOMPARE(errorBox_->texts, QStringList{QStringLiteral("Cannot open file \"%1\". %2").arg(QString::fromStdString(params), reason)});
    // Only that file's area keeps its defaults: the files after it are read, the library in Plugins is
    // loaded and its connector made.
    COMPARE_BYTES(form.memoDrivers->text(), drivers);
    COMPARE_BYTES(form.memoParams->text(), DefaultParams);
    COMPARE_BYTES(form.memoQuerySelect->text(), "SELECT 1\r\n"s);
    COMPARE_BYTES(form.memoQueryOther->text(), "DELETE FROM t"s);
    QVERIFY(DllSQLLoaded());
    QVERIFY(form.ConnectorNumber > 0);
    QVERIFY(form.windowTitle().contains(QStringLiteral(" loaded - connector number")));
    QCOMPARE(form.Label9->text(), QString::fromUtf8(ConsoleCore::AboutText));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // What the user types into a file that was read is kept; the file that was never read is not
    // overwritten with the defaults.
    form.memoQuerySelect->setFocus();
    // The typed text replaces everything, the old line break included, which is why the file ends
    // up as "SELECT 42" with nothing after it.
    form.memoQuerySelect->selectAll();
    QTest::keyClicks(form.memoQuerySelect, "SELECT 42");
    QVERIFY(closeWindow(form));
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), "SELECT 42"s);
    COMPARE_BYTES(readBytes(folder_->file("sqldriver.txt")), drivers);
    if (kind == "large")
        QCOMPARE(QFileInfo(QString::fromStdString(params)).size(), qint64{4} << 30);
    if (kind == "loop")
        QVERIFY(QFileInfo(QString::fromStdString(params)).isSymLink());
    // Still just the message from start-up: closing leaves the unread file alone, so a folder or a
    // link loop in its place raises no second error and does not hold the window open.
    QCOMPARE(errorBox_->texts.size(), 1);
}

void TestFormStartUp::largeFileLoadsAndSavesBackUnchanged()
{
    // 50 MB of statements, with a byte that does not decode among them.
    std::string statement;
    const std::string line = "INSERT INTO t VALUES (1, 'abcdefghijklmnopqrstuvwxyz\xff');\r\n";
    statement.reserve(50u << 20);
    // Adds whole lines as long as they fit. A line is 58 bytes and the limit 52428800, so 903944
    // lines are made, 52428752 bytes in all, and the division that gives the expected line count
    // below has no remainder.
    while (statement.size() + line.size() <= (50u << 20))
        statement += line;
    const std::string path = folder_->file("sqlother.txt");
    writeBytes(path, statement);

    TForm1 form(folder_->path());
    QVERIFY(errorBox_->texts.isEmpty());
    QCOMPARE(form.memoQueryOther->lineCount(), statement.size() / line.size());
    QVERIFY(closeWindow(form));
    QVERIFY(errorBox_->texts.isEmpty());
    QVERIFY(readBytes(path) == statement);
}

void TestFormStartUp::fileWithoutReadPermission()
{
    // Permission bits do not stop the superuser: the file would be read and the expected error
    // would not come.
    if (::geteuid() == 0)
        QSKIP("the superuser reads every file");
    const std::string params = folder_->file("sqlconnection.txt");
    writeBytes(params, "secret\r\n");
    QCOMPARE(::chmod(params.c_str(), 0), 0);
    TForm1 form(folder_->path());
    QCOMPARE(errorBox_->texts, QStringList{QStringLiteral("Cannot open file \"%1\". Permission denied").arg(QString::fromStdString(params))});
    // The window closes although this file cannot be opened, because a file that was not read is
    // not saved either.
    QVERIFY(closeWindow(form));
    ::chmod(params.c_str(), 0600);
    COMPARE_BYTES(readBytes(params), "secret\r\n"s);
}

void TestFormStartUp::failedSaveKeepsTheWindowOpenAndTriesAgain()
{
    TForm1 form(folder_->path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A folder where the second file goes: it cannot be created.
    const QString params = QString::fromStdString(folder_->file("sqlconnection.txt"));
    // Made after the window opened, so at start-up the file was merely missing and its defaults
    // are due to be saved. Had the folder been there earlier, the file would count as unreadable
    // and closing would pass over it.
    QVERIFY(QDir().mkdir(params));
    QVERIFY(!closeWindow(form));
    QCOMPARE(errorBox_->texts, QStringList{QStringLiteral("Cannot create file \"%1\". Is a directory").arg(params)});
    QVERIFY(form.isVisible());
    // One file that cannot be written keeps none of the others from being saved.
    COMPARE_BYTES(readBytes(folder_->file("sqldriver.txt")), DefaultDrivers);
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), "\r\n"s);
    QVERIFY(QFileInfo::exists(QString::fromStdString(folder_->file("sqlother.txt"))));
    // Closing again tries again.
    QVERIFY(QDir().rmdir(params));
    QVERIFY(closeWindow(form));
    COMPARE_BYTES(readBytes(folder_->file("sqlconnection.txt")), DefaultParams);
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), "\r\n"s);
    QCOMPARE(errorBox_->texts.size(), 1);
    // No temporary file is left behind.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files).size(), 4);
}

// Both texts are changed so that both files really are written. The mode 0640 differs from the
// 0600 a new file gets, so keeping it cannot be mistaken for the default.
void TestFormStartUp::savingKeepsPermissionsAndFollowsLinks()
{
    const std::string drivers = folder_->file("sqldriver.txt");
    writeBytes(drivers, "a=1\r\n");
    QCOMPARE(::chmod(drivers.c_str(), 0640), 0);
    const std::string elsewhere = folder_->file("shared-other.txt");
    writeBytes(elsewhere, "SELECT 2");
    QCOMPARE(::symlink(elsewhere.c_str(), folder_->file("sqlother.txt").c_str()), 0);
    TForm1 form(folder_->path());
    COMPARE_BYTES(form.memoQueryOther->text(), "SELECT 2"s);
    form.memoQueryOther->setText("SELECT 3");
    form.memoDrivers->setText("a=2\r\n");
    QVERIFY(closeWindow(form));
    QCOMPARE(permissions(drivers), mode_t(0640));
    COMPARE_BYTES(readBytes(drivers), "a=2\r\n"s);
    // Putting a new file in the link's place would turn it into a plain file and leave "SELECT 2"
    // in the one it points to. The text must go through the link instead.
    QVERIFY(QFileInfo(QString::fromStdString(folder_->file("sqlother.txt"))).isSymLink());
    COMPARE_BYTES(readBytes(elsewhere), "SELECT 3"s);
}

void TestFormStartUp::brokenLinksLeadToTheFileTheyName()
{
    // Links to files not made yet: a relative one, and a link to an absolute link. A link into a folder
    // that is not there (a drive not mounted) cannot be written through, and stays.
    QVERIFY(QDir().mkdir(QString::fromStdString(folder_->file("later"))));
    // A relative target counts from the folder the link is in, not from the program's current
    // folder.
    QCOMPARE(::symlink("later/select.txt", folder_->file("sqlselect.txt").c_str()), 0);
    QCOMPARE(::symlink(folder_->file("later/params.txt").c_str(), folder_->file("params-link").c_str()), 0);
    // Two steps: sqlconnection.txt leads to params-link, and that leads by a full path to
    // later/params.txt. Both links must survive the save.
    QCOMPARE(::symlink("params-link", folder_->file("sqlconnection.txt").c_str()), 0);
    QCOMPARE(::symlink(folder_->file("gone/other.txt").c_str(), folder_->file("sqlother.txt").c_str()), 0);
    const auto isLink = [&](const char *name) { return QFileInfo(QString::fromStdString(folder_->file(name))).isSymLink(); };
    {
        TForm1 form(folder_->path());
        form.memoQuerySelect->setText("SELECT 4");
        form.memoParams->setText("Database=x\r\n");
        form.memoQueryOther->setText("DELETE FROM t");
        // One of the three texts has nowhere to go, so the window stays open, but the other two
        // are already on disk as the checks below show.
        QVERIFY(!closeWindow(form));
        QCOMPARE(errorBox_->texts.size(), 1);
        QVERIFY2(errorBox_->texts.front().contains(QStringLiteral("sqlother.txt")), qPrintable(errorBox_->texts.front()));
        COMPARE_BYTES(readBytes(folder_->file("later/select.txt")), "SELECT 4"s);
        COMPARE_BYTES(readBytes(folder_->file("later/params.txt")), "Database=x\r\n"s);
        QVERIFY(isLink("sqlselect.txt"));
        QVERIFY(isLink("sqlconnection.txt"));
        QVERIFY(isLink("params-link"));
        QVERIFY(isLink("sqlother.txt"));
        // Once the folder is there, the text goes where the link points.
        QVERIFY(QDir().mkdir(QString::fromStdString(folder_->file("gone"))));
        QVERIFY(closeWindow(form));
    }
    COMPARE_BYTES(readBytes(folder_->file("gone/other.txt")), "DELETE FROM t"s);
    QVERIFY(isLink("sqlother.txt"));
}

namespace {

// Runs `work` as a user without the superuser's rights over files: in a child process as "nobody" when this
// one is the superuser, here otherwise. True when it succeeded.
bool runUnprivileged(const std::function<bool()> &work)
{
    // Here an exception from `work` reaches the caller; in the child process it is caught and
    // counts as failure.
    if (::geteuid() != 0)
        return work();
    // The child works on a copy of the memory, so whatever `work` changes in captured variables is
    // lost to the caller. Files on disk and the exit status are what come back, which is why
    // `work` answers with a bool.
    const pid_t child = ::fork();
    if (child == 0) {
        bool done = false;
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group. If either call fails, `work` is not run and the answer is false.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            try {
                done = work();
            } catch (...) {
            }
        }
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a child ended by a signal and an exit status other than 0 all count as
    // failure.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether runUnprivileged's user can reach things in `folder`: every folder above it must let others in.
bool othersCanReach(const QByteArray &folder)
{
    // In this case runUnprivileged() stays with the current user, who made the folder, so there is
    // nothing to check.
    if (::geteuid() != 0)
        return true;
    // Starts above `folder`, whose own mode the tests set themselves. For /tmp/a/b it looks at
    // /tmp/a, /tmp and then /, where the loop ends, as the root is its own parent. The execute bit
    // for others is what lets them pass through a folder; one without it is enough for false.
    for (std::filesystem::path above = std::filesystem::path(folder.toStdString()).parent_path();; above = above.parent_path()) {
        struct stat status {};
        if (::stat(above.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
        if (above == above.root_path())
            return true;
    }
}

} // namespace

void TestFormStartUp::savesInPlaceWhenNoFileCanBeMadeBesideIt()
{
    // A name so long that the temporary file's suffix no longer fits beside it.
    const std::string longName = folder_->file(std::string(250, 'n').c_str());
    writeBytes(longName, "old\r\n");
    // File names on the usual Linux file systems hold up to 255 bytes, so a name of 250 leaves
    // room for just 5 more.
    WriteSettingsFile(longName, "new\r\n");
    COMPARE_BYTES(readBytes(longName), "new\r\n"s);

    // A folder the user may not write to, holding a settings file the user may write: the text still
    // reaches the file, and the window closes.
    const std::string other = folder_->file("sqlother.txt");
    writeBytes(other, "SELECT 1\r\n");
    // Lets the other user write the file itself; the mode is set explicitly because the one given
    // at creation is subject to the umask.
    QCOMPARE(::chmod(other.c_str(), 0666), 0);
    const QByteArray folder = QFile::encodeName(folder_->path());
    if (!othersCanReach(folder))
        QSKIP("the temporary folder lies in a folder other users cannot enter");
    // Others may enter and list the folder but not create, rename or remove anything in it, so
    // writing into the existing file is the one way left.
    QCOMPARE(::chmod(folder.constData(), 0555), 0);
    // The result is kept and checked after the folder's mode is restored. A failing check returns
    // at once, and a folder left at 0555 could not be emptied by an ordinary user.
    const bool saved = runUnprivileged([&] {
        WriteSettingsFile(other, "SELECT 2\r\n");
        return true;
    });
    ::chmod(folder.constData(), 0700);
    QVERIFY(saved);
    COMPARE_BYTES(readBytes(other), "SELECT 2\r\n"s);
    // No temporary file is left behind.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files).size(), 2);
}

void TestFormStartUp::aFileTheUserMayNotWriteKeepsItsText()
{
    // In a folder the user may write to, a file the user may not: renaming a new file over it would work,
    // and must not be done.
    const std::string select = folder_->file("sqlselect.txt");
    writeBytes(select, "SELECT 7\r\n");
    QCOMPARE(::chmod(select.c_str(), 0444), 0);
    const QByteArray folder = QFile::encodeName(folder_->path());
    // With the folder open to everybody, the file's own mode, 0444, is the only thing that can
    // refuse the save.
    QCOMPARE(::chmod(folder.constData(), 0777), 0);
    const std::string expected = "Cannot create file \"" + select + "\". Permission denied";
    if (!othersCanReach(folder))
        QSKIP("the temporary folder lies in a folder other users cannot enter");
    // The new text differs from the one in the file, so a write is really needed. The message is
    // compared inside the callback because it could not get out of a child process; no exception,
    // or one with other words, gives false.
    const bool refused = runUnprivileged([&] {
        try {
            WriteSettingsFile(select, "SELECT 8\r\n");
            return false;
        } catch (const SettingsFileError &error) {
            return error.what() == expected;
        }
    });
    // The text the file already holds needs no writing: saving it succeeds, so that a window whose texts
    // were not edited can close where its settings may only be read.
    const bool keptAsItIs = runUnprivileged([&] {
        WriteSettingsFile(select, "SELECT 7\r\n");
        return true;
    });
    ::chmod(folder.constData(), 0700);
    QVERIFY(refused);
    QVERIFY(keptAsItIs);
    COMPARE_BYTES(readBytes(select), "SELECT 7\r\n"s);
    QCOMPARE(permissions(select), mode_t(0444));
}

void TestFormStartUp::aboutLineFits()
{
    TForm1 form(folder_->path());
    const QString about = form.Label9->text();
    QVERIFY(about.contains(QStringLiteral("duDiruVIZ")));
    QVERIFY(about.contains(u'@'));
    QVERIFY(!about.contains(u'\n'));
    // The label is exactly as large as its text asks for, and with its right edge inside the
    // window no part of the line is cut off.
    QCOMPARE(form.Label9->size(), form.Label9->sizeHint());
    QVERIFY(form.Label9->geometry().right() < form.width());
}

void TestFormStartUp::spinFieldsTakeAPointWhateverTheLocale()
{
    // As a locale with a decimal comma would have it before start-up.
    SpinField::setDecimalSeparator(u',');
    TForm1 form(folder_->path());
    // The separator is shared by all spin fields, and building the window sets it back to a point.
    QCOMPARE(SpinField::decimalSeparator(), QChar(u'.'));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.SpinEdit2->setFocus();
    form.SpinEdit2->clear();
    // Created after the field is cleared, so it counts refusals from the typing alone. Of "1.5,"
    // the first three characters are taken and the comma is refused: the text stays "1.5" and one
    // signal arrives.
    QSignalSpy refused(form.SpinEdit2, &SpinField::characterRefused);
    QTest::keyClicks(form.SpinEdit2, "1.5,");
    QCOMPARE(form.SpinEdit2->text(), QStringLiteral("1.5"));
    QCOMPARE(refused.size(), 1);
}

// The test runs under ConsoleApplication instead of the application object a Qt Test macro would
// make. It is built first because widgets need an application object, and it outlives the test
// object, which is destroyed before it.
int main(int argc, char **argv)
{
    ConsoleApplication application(argc, argv);
    TestFormStartUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FormStartUp.moc"
