/*
 * Runs the DllSQL functions against a recording library that logs the calls it gets and can be
 * told what to return, send or throw. A LoadedBinding test starts with that library loaded and an
 * empty log, sets its behaviour through `recording`, calls the binding, then compares the result,
 * the message, the rows and the log. The plain Binding tests do their own loading and unloading.
 * What is loaded is state of the whole process, seen through DllSQLState(), so a test has to bring
 * about the state it needs instead of relying on the test before it.
 */
#include "qvSQLLoader.h"

#include "FloatingPointState.h"
#include "Recording.h"

#include "../TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// GoogleTest builds a new object for each test, so `recording` exists before SetUp loads the
// library and is destroyed only after TearDown has unloaded it.
class LoadedBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // the library.
        ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
        recording.clearCalls();
    }
    void TearDown() override { UnloadDllSQL(); }

    Recording recording{RECORDING_LIBRARY};
    // Not empty at the start, so a test that expects an empty message shows that the binding wrote
    // it.
    std::string message = "untouched";
};

TEST(Binding, NothingLoadedGivesSentinelsAndMessage)
{
    // An earlier test in the same process may have left a library loaded.
    UnloadDllSQL();
    ASSERT_FALSE(DllSQLLoaded());
    std::string message;
    EXPECT_EQ(DllSQLCreateConnector(message), -1);
    EXPECT_EQ(message, "DLLSQL not loaded");
    // Emptied before each call, so the text checked next can only come from that call.
    message.clear();
    VectorLineList drivers{"a=b"}, params;
    EXPECT_FALSE(DllSQLConnect(1, drivers, params, message));
    EXPECT_EQ(message, "DLLSQL not loaded");
    message.clear();
    EXPECT_EQ(DllSQLExecSQL(1, "delete from t", message), -1);
    EXPECT_EQ(message, "DLLSQL not loaded");
    message.clear();
    VectorLineList rows{"old row", "another"};
    EXPECT_EQ(DllSQLExecSelect(1, "select 1", rows, 0, -1, message), -1);
    EXPECT_EQ(message, "DLLSQL not loaded");
    EXPECT_EQ(rows.lineCount(), 0u) << "rows are emptied even without a library";
    DllSQLDisconnect(1); // does nothing, and must not crash
    // Unloading with nothing loaded counts as success.
    EXPECT_TRUE(UnloadDllSQL());
}

TEST(Binding, LoadsAndUnloadsARealLibrary)
{
    EXPECT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
    EXPECT_TRUE(DllSQLLoaded());
    EXPECT_NE(DllSQLState().LibraryHandle, nullptr);
    // Kept only to be compared after the unload, not called: by then it may point into code that
    // is gone. A non-null entry point is therefore no sign of a loaded library; DllSQLLoaded() is
    // what tells.
    const auto execSelect = DllSQLState().ExecSelect;
    EXPECT_TRUE(UnloadDllSQL());
    EXPECT_FALSE(DllSQLLoaded());
    EXPECT_EQ(DllSQLState().LibraryHandle, nullptr);
    EXPECT_EQ(DllSQLState().ExecSelect, execSelect) << "unloading leaves the entry points as they were";
}

TEST(Binding, LoadingReleasesTheLibraryLoadedBefore)
{
    ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
    EXPECT_FALSE(LoadDllSQL(NOT_A_LIBRARY));
    EXPECT_FALSE(DllSQLLoaded()) << "a failed load leaves nothing loaded, not the old library";
}

TEST(Binding, FilesThatAreNoLibraryAreNotLoaded)
{
    // The paths fail for different reasons: "/" is a folder, one names a folder that does not
    // exist, and the bare name at the end makes the system go through its library search path.
    for (const char *path : {NOT_A_LIBRARY, "/nonexistent/folder/roRIVIDI.dll", "", "/", "noSuchLibrary.dll"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(LoadDllSQL(path));
        EXPECT_FALSE(DllSQLLoaded());
        EXPECT_EQ(DllSQLState().LibraryHandle, nullptr);
    }
}

#ifdef BARE_NAME_LIBRARY
TEST(Binding, StartUpLoadsByBareNameAndFinishReleases)
{
    // The test runs with a folder on the library search path that holds a library named roRivIDI.dll.
    ASSERT_FALSE(FixtureLibrary::isLoaded(BARE_NAME_LIBRARY));
    ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
    qvSQLLoaderStartUp();
    ASSERT_TRUE(DllSQLLoaded());
    // The very file on the path was loaded, and the library loaded before was let go.
    EXPECT_TRUE(FixtureLibrary::isLoaded(BARE_NAME_LIBRARY));
    std::string message;
    EXPECT_EQ(DllSQLCreateConnector(message), 1);
    qvSQLLoaderFinish();
    EXPECT_FALSE(DllSQLLoaded());
    EXPECT_FALSE(FixtureLibrary::isLoaded(BARE_NAME_LIBRARY)) << "finish releases it for good";
}
#else
TEST(Binding, StartUpLoadsByBareNameAndFinishReleases)
{
    // No library of that name is on the search path here, so start-up ends with nothing loaded.
    ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
    qvSQLLoaderStartUp();
    EXPECT_FALSE(DllSQLLoaded());
    // Start-up left nothing loaded, so without this load qvSQLLoaderFinish would have nothing to
    // release.
    ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
    qvSQLLoaderFinish();
    EXPECT_FALSE(DllSQLLoaded());
}
#endif

// One case of the test below: an entry point's name and the path of a library built without it.
struct MissingEntry {
    const char *name;
    const char *path;
};

TEST(Binding, ALibraryMissingAnyOneEntryPointIsReleased)
{
    // All ten names are needed for a load to succeed, FreeConnector too, although no call log in
    // these tests shows it being called.
    const MissingEntry cases[] = {
        {"CreateConnector", WITHOUT_CreateConnector}, {"FreeConnector", WITHOUT_FreeConnector},
        {"PrepareConnection", WITHOUT_PrepareConnection}, {"AddDriver", WITHOUT_AddDriver},
        {"AddParam", WITHOUT_AddParam}, {"Connect", WITHOUT_Connect},
        {"Disconnect", WITHOUT_Disconnect}, {"ExecSQL", WITHOUT_ExecSQL},
        {"ExecSelect", WITHOUT_ExecSelect}, {"GetLastError", WITHOUT_GetLastError},
    };
    for (const MissingEntry &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The fixture really lacks that name and has the others.
        void *probe = FixtureLibrary::open(entry.path);
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(FixtureLibrary::symbol(probe, entry.name), nullptr);
        // Looks up ExecSQL as the name that must be present, or ExecSelect when ExecSQL is the
        // missing one. The std::string makes == compare the characters and not the pointers.
        EXPECT_NE(FixtureLibrary::symbol(probe, entry.name == std::string("ExecSQL") ? "ExecSelect" : "ExecSQL"), nullptr);
        // The probe's own hold on the library has to end here, or isLoaded below would still find
        // it after the binding had let it go.
        FixtureLibrary::close(probe);

        EXPECT_FALSE(LoadDllSQL(entry.path));
        EXPECT_FALSE(DllSQLLoaded());
        // Released by the binding, not only forgotten: the system holds it no more.
        EXPECT_FALSE(FixtureLibrary::isLoaded(entry.path));
        std::string message;
        EXPECT_EQ(DllSQLCreateConnector(message), -1);
        EXPECT_EQ(message, "DLLSQL not loaded");
    }
}

TEST_F(LoadedBinding, CreateConnectorReadsTheMessageOnlyForAUsableNumber)
{
    recording.setMessage("created");
    EXPECT_EQ(DllSQLCreateConnector(message), 1);
    EXPECT_EQ(message, "created");
    EXPECT_EQ(recording.calls(), "CreateConnector()\nGetLastError(1)\n");

    // Numbers not above zero come back unchanged, but GetLastError is not asked about them, so the
    // message is the text the binding sets before it calls the library. In the first round that
    // text replaces "created".
    for (int32_t number : {0, -5}) {
        SCOPED_TRACE(number);
        recording.clearCalls();
        recording.setConnectorNumber(number);
        EXPECT_EQ(DllSQLCreateConnector(message), number);
        EXPECT_EQ(message, "DLLSQL not loaded");
        EXPECT_EQ(recording.calls(), "CreateConnector()\n");
    }
}

TEST_F(LoadedBinding, ConnectPassesEveryLineInOrder)
{
    VectorLineList drivers{"GetDriverFunc=x", "LibraryName=plugins\\y.dll"};
    VectorLineList params{"HostName=localhost", "Password=p w", ""};
    recording.setMessage("welcome");
    EXPECT_TRUE(DllSQLConnect(7, drivers, params, message));
    EXPECT_EQ(message, "welcome");
    // The order matters: prepare, drivers, parameters, connect, then the message. The connector's
    // number goes only to Connect and GetLastError. An empty line is passed on, not skipped. The
    // log escapes what it shows, so the four backslashes in this literal stand for a single one in
    // the line sent.
    EXPECT_EQ(recording.calls(), "PrepareConnection()\n"
                                 "AddDriver(\"GetDriverFunc=x\")\n"
                                 "AddDriver(\"LibraryName=plugins\\\\y.dll\")\n"
                                 "AddParam(\"HostName=localhost\")\n"
                                 "AddParam(\"Password=p w\")\n"
                                 "AddParam(\"\")\n"
                                 "Connect(7)\n"
                                 "GetLastError(7)\n");
}

TEST_F(LoadedBinding, ConnectWithEmptyListsStillConnectsAndReadsTheMessage)
{
    VectorLineList none;
    EXPECT_TRUE(DllSQLConnect(1, none, none, message));
    EXPECT_EQ(recording.calls(), "PrepareConnection()\nConnect(1)\nGetLastError(1)\n");
}

TEST_F(LoadedBinding, AFailedConnectStillGivesTheLibrarysMessage)
{
    recording.setConnectResult(0);
    recording.setMessage("Access denied");
    VectorLineList none;
    EXPECT_FALSE(DllSQLConnect(1, none, none, message));
    EXPECT_EQ(message, "Access denied");
    recording.setConnectResult(-3);
    EXPECT_TRUE(DllSQLConnect(1, none, none, message)) << "any non-zero result means connected";
}

TEST_F(LoadedBinding, ANullMessageReadsAsEmpty)
{
    recording.setMessage(nullptr);
    EXPECT_EQ(DllSQLExecSQL(1, "x", message), 0);
    EXPECT_EQ(message, "");
}

TEST_F(LoadedBinding, DisconnectCallsOnlyDisconnect)
{
    DllSQLDisconnect(4);
    // DllSQLDisconnect has no message to fill, so GetLastError must not appear in the log.
    EXPECT_EQ(recording.calls(), "Disconnect(4)\n");
}

TEST_F(LoadedBinding, ExecSQLPassesTheTextAndGivesTheLibrarysResult)
{
    recording.setExecResult(42);
    recording.setMessage("done");
    EXPECT_EQ(DllSQLExecSQL(2, "update t\r\nset a=1", message), 42);
    EXPECT_EQ(message, "done");
    EXPECT_EQ(recording.calls(), "ExecSQL(2,\"update t\\r\\nset a=1\")\nGetLastError(2)\n");
}

TEST_F(LoadedBinding, ExecSelectAppendsEveryRowByteForByte)
{
    using namespace std::string_literals;
    // The rows are chosen to break shortcuts: an empty row must still become a line, one with zero
    // bytes inside and at its end must keep all 4 bytes (taken as a C string it would shrink to
    // "a"), and bytes that are not valid UTF-8 must not be converted.
    recording.addRow("first");
    recording.addRow("");
    recording.addRow("a\0b\0"s);
    recording.addRow("\xff\xfe raw");
    recording.setMessage("3 rows");
    // The old line must be gone afterwards: 4 lines are expected below, not 5.
    VectorLineList rows{"left over"};
    EXPECT_EQ(DllSQLExecSelect(3, "select *\r\n", rows, 10, 2, message), 4);
    EXPECT_EQ(message, "3 rows");
    ASSERT_EQ(rows.lineCount(), 4u);
    EXPECT_EQ(rows.line(0), "first");
    EXPECT_EQ(rows.line(1), "");
    EXPECT_EQ(rows.line(2), "a\0b\0"s);
    EXPECT_EQ(rows.line(3), "\xff\xfe raw");
    EXPECT_EQ(recording.calls(), "ExecSelect(3,\"select *\\r\\n\",10,2)\nGetLastError(3)\n");
    EXPECT_EQ(DllSQLState().RowTarget, nullptr);
}

TEST_F(LoadedBinding, ExecSelectGivesTheLibrarysCountNotTheRowsSeen)
{
    recording.addRow("one");
    recording.setSelectResult(99);
    VectorLineList rows;
    // The result is the library's own figure, so a caller who needs the number of rows received
    // has to ask the line list.
    EXPECT_EQ(DllSQLExecSelect(1, "s", rows, 0, -1, message), 99);
    EXPECT_EQ(rows.lineCount(), 1u);
}

TEST_F(LoadedBinding, RowsFromAnotherThreadAreDropped)
{
    recording.addRow("one");
    recording.addRow("two");
    recording.call<void (*)(int32_t)>("FixtureRowsFromOtherThread")(1);
    VectorLineList rows;
    // Rows are taken only on the thread that runs the SELECT. The others are dropped without an
    // error, and the result is still 2 because it comes from the library.
    EXPECT_EQ(DllSQLExecSelect(1, "s", rows, 0, -1, message), 2);
    EXPECT_EQ(rows.lineCount(), 0u);
}

// Three rows come at the wrong time: one from GetLastError, once ExecSelect has returned, one
// through the kept callback after the whole call, and one by calling DllSQLRowReceived directly.
// Only "during" may reach the list.
TEST_F(LoadedBinding, ARowOutsideASelectChangesNothing)
{
    recording.call<void (*)(int32_t)>("FixtureKeepCallback")(1);
    // Rows end when ExecSelect returns, before its message is read.
    recording.call<void (*)(const char *)>("FixtureSendRowInGetLastError")("while the message is read");
    recording.addRow("during");
    VectorLineList rows;
    ASSERT_EQ(DllSQLExecSelect(1, "s", rows, 0, -1, message), 1);
    EXPECT_EQ(message, "fixture message");
    EXPECT_EQ(recording.call<int32_t (*)(const char *, int32_t)>("FixtureSendLateRow")("late", 4), 1);
    EXPECT_EQ(rows.lineCount(), 1u);
    DllSQLRowReceived(0, "direct", 6);
    EXPECT_EQ(rows.lineCount(), 1u);
    EXPECT_EQ(rows.line(0), "during");
}

TEST_F(LoadedBinding, AnErrorInsideExecSelectKeepsTheRowsAndReleasesTheTarget)
{
    recording.addRow("arrived");
    recording.addRow("never");
    recording.throwIn("ExecSelect");
    VectorLineList rows;
    message = "earlier";
    EXPECT_THROW(DllSQLExecSelect(1, "s", rows, 0, -1, message), std::runtime_error);
    // The target has to be cleared while the exception passes through as well. Left set, it would
    // point at `rows`, a local that ends with this test, and a later row would be written to a
    // dead object.
    EXPECT_EQ(DllSQLState().RowTarget, nullptr);
    ASSERT_EQ(rows.lineCount(), 1u);
    EXPECT_EQ(rows.line(0), "arrived");
    EXPECT_EQ(message, "DLLSQL not loaded") << "the message was set before the call and not read after it";
    // With the target cleared, a row that comes after the error is dropped.
    DllSQLRowReceived(0, "after", 5);
    EXPECT_EQ(rows.lineCount(), 1u);
    EXPECT_TRUE(DllSQLLoaded()) << "the library stays loaded";
}

// A rows area that runs out of memory at its `fullAt`-th row.
class FillingLineList : public LineList {
public:
    // `fullAt` counts from 1: with 2, the first row is stored and the second fails.
    explicit FillingLineList(std::size_t fullAt) : fullAt_(fullAt) {}
    std::size_t lineCount() const override { return lines_.lineCount(); }
    std::string line(std::size_t index) const override { return lines_.line(index); }
    void clearLines() override { lines_.clearLines(); }
    void appendLine(std::string_view line) override
    {
        // Counted before the throw, so `appends` includes the failing call while lines_ does not
        // hold its row.
        ++appends;
        // Only this one call fails and a later one would succeed. A binding that went on offering
        // rows would therefore end with 4 appends and 3 lines, where the test expects 2 and 1.
        if (appends == fullAt_)
            throw std::bad_alloc();
        lines_.appendLine(line);
    }
    std::size_t appends = 0;

private:
    std::size_t fullAt_;
    VectorLineList lines_;
};

TEST_F(LoadedBinding, ARowsAreaOutOfMemoryStopsTakingRowsAndRaisesAfterTheLibraryReturns)
{
    for (const char *row : {"one", "two", "three", "four"})
        recording.addRow(row);
    recording.setMessage("4 rows");
    FillingLineList rows(2);
    EXPECT_THROW(DllSQLExecSelect(1, "s", rows, 0, -1, message), std::bad_alloc);
    // The error did not unwind through the library: its statement ran to the end and its message was read.
    EXPECT_EQ(recording.calls(), "ExecSelect(1,\"s\",0,-1)\nGetLastError(1)\n");
    EXPECT_EQ(message, "4 rows");
    EXPECT_EQ(rows.appends, 2u) << "the rows after the failing one are dropped, not offered again";
    ASSERT_EQ(rows.lineCount(), 1u);
    EXPECT_EQ(rows.line(0), "one");
    EXPECT_EQ(DllSQLState().RowTarget, nullptr);

    // The next SELECT starts afresh.
    VectorLineList next;
    // The fixture still holds its four rows and sends them again. All four arriving shows that
    // neither the stop nor the stored error is carried over from the failed call.
    EXPECT_EQ(DllSQLExecSelect(1, "s", next, 0, -1, message), 4);
    EXPECT_EQ(next.lineCount(), 4u);
}

TEST_F(LoadedBinding, AnErrorInGetLastErrorAfterSelectAlsoReleasesTheTarget)
{
    // Here ExecSelect itself succeeds and the error comes one step later, while the message is
    // read.
    recording.throwIn("GetLastError");
    VectorLineList rows;
    EXPECT_THROW(DllSQLExecSelect(1, "s", rows, 0, -1, message), std::runtime_error);
    EXPECT_EQ(DllSQLState().RowTarget, nullptr);
}

TEST_F(LoadedBinding, ErrorsInsideOtherCallsReachTheCaller)
{
    VectorLineList none;
    for (const char *entry : {"PrepareConnection", "Connect", "Disconnect", "ExecSQL", "CreateConnector"}) {
        SCOPED_TRACE(entry);
        recording.throwIn(entry);
        // One block serves all five entries: it makes the four calls in turn, and the first to
        // reach a throwing entry ends it. PrepareConnection and Connect are both reached through
        // DllSQLConnect.
        EXPECT_THROW(
            {
                DllSQLConnect(1, none, none, message);
                DllSQLDisconnect(1);
                DllSQLExecSQL(1, "x", message);
                DllSQLCreateConnector(message);
            },
            std::runtime_error);
    }
}

TEST_F(LoadedBinding, AMillionRowsLandInTheStore)
{
    recording.generateRows(1'000'000, 60);
    LineStore rows;
    EXPECT_EQ(DllSQLExecSelect(1, "s", rows, 0, -1, message), 1'000'000);
    ASSERT_EQ(rows.lineCount(), 1'000'000u);
    // 1,000,000 rows of 60 bytes, with no line ends counted.
    EXPECT_EQ(rows.byteCount(), 60'000'000u);
    // The last row is the one that would show an offset drifting or overflowing on the way.
    EXPECT_EQ(rows.lineView(999'999), std::string(60, 'r'));
}

#if defined(__i386__) || defined(__x86_64__)
// A library may return with every floating-point exception unmasked (other compilers' runtimes change the
// control word as they start): the state the call began with is back afterwards, or the console's next
// inexact result would trap, far from the library.
struct FloatingPointCase {
    // The library function that unmasks the exceptions. `run` is a call of the binding that
    // reaches it, often under another name: AddParam needs DllSQLConnect with a parameter line,
    // and GetLastError is reached through DllSQLExecSQL.
    const char *entry;
    std::function<void(std::string &message)> run;
};

void expectTheStateAsBeforeAndAnInexactResultHarmless(std::uint16_t x87, std::uint32_t sse)
{
    // On a mismatch ASSERT_EQ returns from this function before the divisions below, which could
    // otherwise trap and end the whole test program. It does not end the calling test, which goes
    // on with its next step.
    ASSERT_EQ(FloatingPointState::x87ControlWord(), x87);
    // Its control bits: the exception flags beside them record what our own code computed since.
    ASSERT_EQ(FloatingPointState::sseControl() & ~0x3Fu, sse & ~0x3Fu);
    // volatile makes the divisions happen at run time; the compiler could otherwise work them out
    // while building, and nothing would be tested.
    volatile double one = 1.0, three = 3.0;
    volatile double third = one / three; // inexact: traps where the exception is unmasked
    // The second division is there for the x87 unit, where GCC and Clang on Linux compute long
    // double, while double on x86-64 goes through SSE. The two units have separate control
    // registers.
    volatile long double longThird = static_cast<long double>(one) / static_cast<long double>(three);
    EXPECT_GT(third, 0.33);
    EXPECT_GT(longThird, 0.33L);
}

TEST_F(LoadedBinding, TheFloatingPointStateIsPutBackAfterEveryCall)
{
    const FloatingPointState whateverHappens; // the next tests start from the state this one began with
    const FloatingPointCase cases[] = {
        {"CreateConnector", [](std::string &text) { DllSQLCreateConnector(text); }},
        {"AddParam", [](std::string &text) { DllSQLConnect(1, VectorLineList{}, VectorLineList{"a=1"}, text); }},
        {"Disconnect", [](std::string &) { DllSQLDisconnect(1); }},
        {"ExecSQL", [](std::string &text) { DllSQLExecSQL(1, "update t set a=1", text); }},
        {"ExecSelect", [](std::string &text) {
             LineStore rows;
             DllSQLExecSelect(1, "select 1", rows, 0, -1, text);
         }},
        {"GetLastError", [](std::string &text) { DllSQLExecSQL(1, "delete from t", text); }},
    };
    // Read once before the first case, so a state left changed by one case is not taken as the
    // starting point of the next.
    const std::uint16_t x87 = FloatingPointState::x87ControlWord();
    const std::uint32_t sse = FloatingPointState::sseControl();
    for (const FloatingPointCase &test : cases) {
        SCOPED_TRACE(test.entry);
        recording.crashIn(test.entry, "unmask-floating-point");
        test.run(message);
        // Switched off before the check, so the setting does not reach the next case or a later
        // test.
        recording.crashIn("", "");
        expectTheStateAsBeforeAndAnInexactResultHarmless(x87, sse);
    }
}

// A null `value` removes the variable, through _putenv_s on Windows and unsetenv elsewhere.
void setEnvironment(const char *name, const char *value)
{
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Loading runs the library's start-up, where a runtime sets its floating-point state.
TEST(Binding, TheFloatingPointStateIsPutBackAfterLoading)
{
    // Declared first and so destroyed last, which puts the state back even when an assertion below
    // ends the test early.
    const FloatingPointState whateverHappens;
    const TemporaryFolder folder;
    // With an empty path the copy below would go to the current folder.
    ASSERT_FALSE(folder.path().empty());
    // A copy of its own, so that its start-up runs in this test whatever loaded the fixture before.
    const std::filesystem::path copy = folder.path() / "roRIVIDI.dll";
    // The copy has to be a library that loads, as the check of `loaded` below expects.
    std::filesystem::copy_file(UNLOADABLE_LIBRARY, copy);
    const std::uint16_t x87 = FloatingPointState::x87ControlWord();
    const std::uint32_t sse = FloatingPointState::sseControl();
    setEnvironment("FIXTURE_CRASH_ON_LOAD", "unmask-floating-point");
    // The result is kept and checked only after the variable is removed, so a failed load cannot
    // leave it set for later loads.
    const bool loaded = LoadDllSQL(copy.string());
    setEnvironment("FIXTURE_CRASH_ON_LOAD", nullptr);
    EXPECT_TRUE(loaded) << DllSQLLoadFailure();
    expectTheStateAsBeforeAndAnInexactResultHarmless(x87, sse);
    // Has to come before `folder` is destroyed: Windows does not delete the file of a library that
    // is still loaded.
    EXPECT_TRUE(UnloadDllSQL());
}
#endif

} // namespace
