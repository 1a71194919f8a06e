// A connector library that crashes, exits or is no library at all: the window reports what happened, keeps
// what it showed before, goes on working, and loses no edited text.
#include "ConsoleApplication.h"
#include "ConsoleTestSupport.h"
#include "ErrorBox.h"
#include "MemoEdit.h"
#include "ProgramFolder.h"
#include "Recording.h"
#include "RowsView.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>

using namespace std::string_literals;

// Puts a working, crashing, exiting or unloadable connector library into a program folder and
// watches what the main window makes of it. Before a test function or data row runs, init supplies
// a new folder and a new capture of error boxes, and cleanup takes them down again. The folder has
// to be filled before TForm1 is constructed, because the load result is checked right after
// construction. The crash and load tests run the window in this process, while the exit test needs
// a helper process, since the library's exit would otherwise end the test program itself.
class TestReliability : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void crashInsideTheLibraryIsReportedAndTheWindowGoesOn_data();
    void crashInsideTheLibraryIsReportedAndTheWindowGoesOn();
    void libraryThatExitsCostsNoEdit();
    void hostilePluginFileIsNotLoaded_data();
    void hostilePluginFileIsNotLoaded();

private:
    std::unique_ptr<ProgramFolder> folder_;
    std::optional<ErrorBoxCapture> errorBox_;
};

void TestReliability::init()
{
    // Set up before any form exists, so a box raised during a form's construction is recorded too.
    // Replacing it per data row lets the tests compare box counts for one row alone.
    errorBox_.emplace();
    folder_ = std::make_unique<ProgramFolder>();
    QVERIFY(folder_->isValid());
}

void TestReliability::cleanup()
{
    // The library goes first because it was loaded from a file inside the folder that the next
    // line discards. The capture goes last, so it is still in place while the other two are taken
    // down.
    UnloadDllSQL();
    folder_.reset();
    errorBox_.reset();
}

void TestReliability::crashInsideTheLibraryIsReportedAndTheWindowGoesOn_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("report");
    const char *const entries[] = {"PrepareConnection", "AddDriver", "AddParam", "Connect",
                                   "Disconnect",        "ExecSQL",   "ExecSelect"};
    // The report is matched as a substring, so the space after "0x0 " matters: it pins the address
    // to zero, where "0x0" alone would also match a longer number. The entries ending in "0x"
    // accept whatever address the fault had.
    const struct {
        const char *kind;
        const char *report;
    } kinds[] = {{"null-write", "(SIGSEGV) at address 0x0 "},
                 {"abort", "(SIGABRT) raised "}, // sent, not a fault: no address
                 {"divide-by-zero", "(SIGFPE) at address 0x"},
                 {"stack-overflow", "(SIGSEGV) at address 0x"},
                 {"throw-crashing-what", "(SIGSEGV) at address 0x0 "}};
    // Seven entries times five kinds give 35 rows, with tags such as "Connect, abort".
    for (const char *entry : entries)
        for (const auto &kind : kinds)
            QTest::addRow("%s, %s", entry, kind.kind) << entry << kind.kind << kind.report;
}

void TestReliability::crashInsideTheLibraryIsReportedAndTheWindowGoesOn()
{
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QFETCH(QString, report);
    QVERIFY(folder_->installLibrary(FIXTURE_V1_0_0_0));
    Recording library(folder_->libraryPath());
    TForm1 form(folder_->path());
    QVERIFY(DllSQLLoaded());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // What the window shows before the crash.
    library.setMessage("before the crash");
    library.setExecResult(5);
    QTest::mouseClick(form.buttonQueryOther, Qt::LeftButton);
    QCOMPARE(form.Label1->text(), QStringLiteral("rows affected: 5"));
    // Added after the first query, so that a later select delivers it. Only the ExecSelect rows
    // look for it: what arrived before the crash must stay in view.
    library.addRow("the row that arrived");

    const QByteArray entryName = entry.toUtf8(), kindName = kind.toUtf8();
    library.crashIn(entryName.constData(), kindName.constData());
    // PrepareConnection, AddDriver, AddParam and Connect are all reached through the Open button,
    // hence the shared last branch.
    QPushButton *button = entry == "Disconnect" ? form.buttonClose
        : entry == "ExecSQL"                    ? form.buttonQueryOther
        : entry == "ExecSelect"                 ? form.buttonQuerySelect
                                                : form.buttonOpen;
    QTest::mouseClick(button, Qt::LeftButton);

    // QCOMPARE leaves the function on failure, so texts[0] below is read only when it exists.
    QCOMPARE(errorBox_->texts.size(), 1);
    QVERIFY2(errorBox_->texts[0].contains(report), qPrintable(errorBox_->texts[0]));
    QVERIFY2(errorBox_->texts[0].endsWith("in module 'roRIVIDI.dll'"), qPrintable(errorBox_->texts[0]));
    QCOMPARE(form.memoError->toPlainText(), QStringLiteral("before the crash"));
    QCOMPARE(form.Label1->text(), QStringLiteral("rows affected: 5"));
    if (entry == "ExecSelect") {
        QCOMPARE(form.memoRows->lineCount(), std::size_t{1});
        COMPARE_BYTES(form.memoRows->line(0), "the row that arrived"s);
    }
    QVERIFY(DllSQLLoaded());
    QVERIFY(form.isVisible());

    // The next action works.
    library.crashIn("", "");
    library.setMessage("after the crash");
    library.setExecResult(7);
    QTest::mouseClick(form.buttonQueryOther, Qt::LeftButton);
    QCOMPARE(form.Label1->text(), QStringLiteral("rows affected: 7"));
    QCOMPARE(form.memoError->toPlainText(), QStringLiteral("after the crash"));
    // The capture has counted since init, so still one box means that the second query raised
    // none.
    QCOMPARE(errorBox_->texts.size(), 1);
}

// The helper program edits the texts and runs Query Select; the library ends the process inside ExecSelect.
void TestReliability::libraryThatExitsCostsNoEdit()
{
    QVERIFY(folder_->installLibrary(FIXTURE_V1_0_0_0));
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QStringLiteral(EXIT_DURING_SELECT), {folder_->path()});
    // Returns false on a timeout as well as when the helper could not be started, so a hanging
    // helper fails the test after 60 seconds.
    QVERIFY(helper.waitForFinished(60000));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 3); // the fixture's exit, not the helper's own end
    COMPARE_BYTES(readBytes(folder_->file("sqldriver.txt")), "DriverName=edited\r\n"s);
    COMPARE_BYTES(readBytes(folder_->file("sqlconnection.txt")), "Password=typed just now"s);
    COMPARE_BYTES(readBytes(folder_->file("sqlselect.txt")), "SELECT * FROM edited"s);
    COMPARE_BYTES(readBytes(folder_->file("sqlother.txt")), "DELETE FROM edited"s);
}

void TestReliability::hostilePluginFileIsNotLoaded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("foundVersion");
    QTest::newRow("empty") << "empty" << "";
    QTest::newRow("random bytes") << "random" << "";
    QTest::newRow("4 GB, sparse") << "sparse" << "";
    QTest::newRow("a folder") << "folder" << "";
    QTest::newRow("a dangling link") << "dangling" << "";
    // Its version note survives the cut, so only the check before the dynamic linker keeps it out.
    QTest::newRow("a 1.0 library cut short") << "truncated" << "1.0.0.0";
}

void TestReliability::hostilePluginFileIsNotLoaded()
{
    QFETCH(QString, kind);
    QFETCH(QString, foundVersion);
    namespace fs = std::filesystem;
    const fs::path plugin = folder_->libraryPath();
    // No library is installed in this test, so the plugin's parent folder has to be made here
    // before anything can be put into it.
    fs::create_directories(plugin.parent_path());
    if (kind == "empty") {
        writeBytes(plugin, "");
    } else if (kind == "random") {
        // The fixed seed gives the same 65536 bytes in every run, so a failure can be repeated.
        std::mt19937 random(7);
        std::string noise(65536, '\0');
        for (char &c : noise)
            c = static_cast<char>(random());
        writeBytes(plugin, noise);
    } else if (kind == "sparse") {
        writeBytes(plugin, "");
        // 4 << 30 is 4294967296, one more than 32 bits can hold, which is why the operand is
        // widened before the shift. Where the file system supports holes, the added length takes
        // hardly any disk space.
        fs::resize_file(plugin, std::uintmax_t{4} << 30);
    } else if (kind == "folder") {
        fs::create_directory(plugin);
    } else if (kind == "dangling") {
        fs::create_symlink(plugin.parent_path() / "gone.dll", plugin);
    } else {
        const std::string library = readBytes(FIXTURE_V1_0_0_0);
        // With a fixture of 20000 bytes or less, substr would copy the whole library and nothing
        // would be cut short.
        QVERIFY(library.size() > 20000);
        writeBytes(plugin, library.substr(0, 20000));
    }

    TForm1 form(folder_->path());
    QVERIFY(!DllSQLLoaded());
    QCOMPARE(form.ConnectorNumber, 0);
    QCOMPARE(form.windowTitle(), " roRIVIDI.dll " + foundVersion + " not loaded - I need version 1.0 in my Plugins folder!");
    // A file that is turned down shows in the title only; no box may appear.
    QVERIFY(errorBox_->texts.isEmpty());
}

QTEST_MAIN(TestReliability)
#include "tst_Reliability.moc"
