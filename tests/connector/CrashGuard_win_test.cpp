// The crash guard on Windows: structured exceptions and the C runtime's signals inside a library call.
#include "CrashGuard.h"
#include "qvSQLLoader.h"

#include "Recording.h"

#include "../TemporaryFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string Module = std::filesystem::path(RECORDING_LIBRARY).filename().string();

struct Operation {
    const char *entry; // where the fixture crashes
    std::function<void(std::string &message, LineStore &rows)> run;
};

const Operation Operations[] = {
    {"CreateConnector", [](std::string &message, LineStore &) { DllSQLCreateConnector(message); }},
    {"PrepareConnection",
     [](std::string &message, LineStore &) { DllSQLConnect(1, VectorLineList{}, VectorLineList{}, message); }},
    {"AddDriver",
     [](std::string &message, LineStore &) { DllSQLConnect(1, VectorLineList{"A=1"}, VectorLineList{}, message); }},
    {"AddParam",
     [](std::string &message, LineStore &) { DllSQLConnect(1, VectorLineList{}, VectorLineList{"B=2"}, message); }},
    {"Connect",
     [](std::string &message, LineStore &) { DllSQLConnect(1, VectorLineList{}, VectorLineList{}, message); }},
    {"Disconnect", [](std::string &, LineStore &) { DllSQLDisconnect(1); }},
    {"ExecSQL", [](std::string &message, LineStore &) { DllSQLExecSQL(1, "update t set a=1", message); }},
    {"ExecSelect",
     [](std::string &message, LineStore &rows) { DllSQLExecSelect(1, "select 1", rows, 0, -1, message); }},
    {"GetLastError", [](std::string &message, LineStore &) { DllSQLExecSQL(1, "delete from t", message); }},
};

const std::string Aborted = "Abnormal termination raised in module '" + Module + "'";

// What an exception that leaves the library becomes: `whereItCrosses` where exceptions cross modules.
std::string ThrownOutOfTheLibrary(const std::string &whereItCrosses)
{
    return sizeof(void *) == 4 ? Aborted : whereItCrosses;
}

struct CrashKind {
    const char *name;
    std::string expectedText;
    std::string orElse = {}; // another text the crash may give, when not empty
};

const CrashKind CrashKinds[] = {
    {"null-write", "Access violation at address 0x0 in module '" + Module + "'"},
    {"divide-by-zero", "Division by zero at address 0x"},
    {"illegal-instruction", "Illegal instruction at address 0x"},
    // once per entry point, so the guard page must come back after every overflow
    {"stack-overflow", "Stack overflow at address 0x"},
    {"abort", "Abnormal termination raised in module '" + Module + "'"},
    // The library's exception runs the library's code when its text is read and when it is destroyed.
    // NOTE: 32-bit MinGW unwinds with DWARF tables that each module's own runtime keeps to itself: an
    // exception cannot leave the DLL, and the library's runtime ends it in std::terminate, whose abort is
    // the crash. A library of the contract lets none out anyway.
    // (The first std::terminate prints the text of the exception, and crashes in it.)
    {"throw-crashing-what", ThrownOutOfTheLibrary("Access violation at address 0x0 in module '" + Module + "'"),
     "Access violation at address 0x0 in module '" + Module + "'"},
    {"throw-crashing-destructor", ThrownOutOfTheLibrary("Access violation at address 0x0 in module '" + Module + "'")},
    // what() may not throw: std::terminate, whose abort is the library's crash
    {"throw-throwing-what", "Abnormal termination raised in module '" + Module + "'"},
    {"crash-in-own-handler", "Access violation at address 0x0 in module '" + Module + "'"},
};

class CrashInLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY)); }
    void TearDown() override { UnloadDllSQL(); }

    Recording recording{RECORDING_LIBRARY};
};

LONG WINAPI someoneElsesFilter(EXCEPTION_POINTERS *)
{
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST_F(CrashInLibrary, EveryEntryPointEveryKindBecomesAnErrorAndTheNextCallWorks)
{
    // Whatever filter the process had is back after every call, crash or not.
    const LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(&someoneElsesFilter);
    for (const Operation &operation : Operations) {
        for (const CrashKind &kind : CrashKinds) {
            SCOPED_TRACE(std::string(operation.entry) + " / " + kind.name);
            recording.crashIn(operation.entry, kind.name);
            recording.addRow("first row");
            std::string message = "earlier message";
            LineStore rows;
            try {
                operation.run(message, rows);
                ADD_FAILURE() << "no error came out of the crashing call";
            } catch (const LibraryCrash &crash) {
                const std::string text = crash.what();
                EXPECT_TRUE(text.find(kind.expectedText) != std::string::npos
                            || (!kind.orElse.empty() && text.find(kind.orElse) != std::string::npos))
                    << text;
                EXPECT_NE(std::string(crash.what()).find("in module '" + Module + "'"), std::string::npos)
                    << crash.what();
            }
            EXPECT_EQ(SetUnhandledExceptionFilter(&someoneElsesFilter), &someoneElsesFilter);
            EXPECT_TRUE(DllSQLLoaded());
            EXPECT_EQ(DllSQLState().RowTarget, nullptr);
            EXPECT_FALSE(std::current_exception());
            if (std::string(operation.entry) == "ExecSelect") {
                ASSERT_EQ(rows.lineCount(), 1u);
                EXPECT_EQ(rows.line(0), "first row");
            }

            // The library stays loaded and answers the next call.
            recording.crashIn("", "");
            recording.setExecResult(7);
            recording.setMessage("after the crash");
            EXPECT_EQ(DllSQLExecSQL(1, "update t set a=2", message), 7);
            EXPECT_EQ(message, "after the crash");
            recording.reset();
        }
    }
    SetUnhandledExceptionFilter(before);
}

// A fault the library catches itself (here inside the system's own pointer probe) is the library's business:
// the call goes on and returns as usual.
TEST_F(CrashInLibrary, AFaultTheLibraryHandlesItselfIsLeftAlone)
{
    recording.crashIn("ExecSQL", "handled-fault");
    recording.setExecResult(5);
    recording.setMessage("handled");
    std::string message;
    EXPECT_EQ(DllSQLExecSQL(1, "update t set a=1", message), 5);
    EXPECT_EQ(message, "handled");
    recording.crashIn("", "");
}

TEST_F(CrashInLibrary, AnExceptionFromTheLibraryArrivesAsItsText)
{
    recording.throwIn("ExecSQL");
    std::string message;
    try {
        DllSQLExecSQL(1, "x", message);
        ADD_FAILURE() << "no error came out of the throwing call";
    } catch (const LibraryError &error) {
        EXPECT_EQ(error.what(), ThrownOutOfTheLibrary("fixture error in ExecSQL"));
    } catch (const LibraryCrash &crash) {
        EXPECT_EQ(crash.what(), ThrownOutOfTheLibrary("(an error, not a crash)"));
    }
    recording.throwIn("");
    EXPECT_EQ(DllSQLExecSQL(1, "x", message), 0);
}

// The library's start-up (DllMain, which runs its constructors) is the library's code like any entry point:
// a crash or an exception there fails the load, and the binding says what happened. Each case loads a copy
// of its own, since the system hands out what is left of a library whose start-up failed for its file.
TEST(LoadingTheLibrary, ACrashOrAnExceptionInItsStartUpFailsTheLoadAndSaysWhat)
{
    struct Case {
        const char *kind;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"null-write", "Access violation at address 0x0 in module 'roRIVIDI.dll'"},
        {"divide-by-zero", "Division by zero at address 0x"},
    };
    // NOTE: no abort here. The C runtime's signal, unlike an exception, reaches the guard, whose jump out of
    // the loader leaves the loader's lock held: the next thread the process starts would wait for it for
    // ever, and so would every test after this one. On i686 a C++ exception cannot leave the library (see
    // above) and ends in that very abort.
    if (sizeof(void *) == 8) {
        cases.push_back({"throw", "thrown by FIXTURE_CRASH_ON_LOAD"});
        cases.push_back({"throw-int", "An exception of type 'int' was thrown"});
    }
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    int copies = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const std::filesystem::path copy = folder.path() / std::to_string(copies++) / "roRIVIDI.dll";
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy_file(UNLOADABLE_LIBRARY, copy);
        _putenv_s("FIXTURE_CRASH_ON_LOAD", c.kind);
        EXPECT_FALSE(LoadDllSQL(copy.string()));
        _putenv_s("FIXTURE_CRASH_ON_LOAD", "");
        EXPECT_FALSE(DllSQLLoaded());
        EXPECT_NE(DllSQLLoadFailure().find(c.expected), std::string::npos) << DllSQLLoadFailure();
        EXPECT_FALSE(std::current_exception());
        // The binding goes on: the next library loads and answers.
        ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
        EXPECT_EQ(DllSQLLoadFailure(), "");
        std::string message;
        EXPECT_EQ(DllSQLExecSQL(1, "update t set a=1", message), 0);
        EXPECT_TRUE(UnloadDllSQL());
    }
}

// Outside a library call the guard is not there: a fault in our own code is the process's, not the
// library's, and ends it.
TEST(CrashOutsideLibrary, StillEndsTheProcess)
{
    EXPECT_EXIT(
        {
            SetErrorMode(SEM_NOGPFAULTERRORBOX);
            int *volatile nowhere = nullptr;
            *nowhere = 1;
        },
        [](int status) { return status != 0; }, "");
}

} // namespace
