#include "CrashGuard.h"
#include "qvSQLLoader.h"

#include "../TemporaryFolder.h"
#include "Recording.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <string>

namespace {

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

struct CrashKind {
    const char *name;
    const char *expectedText;
};

const CrashKind CrashKinds[] = {
    {"null-write", "Access violation (SIGSEGV) at address 0x0 in module 'libfixture_recording.so'"},
    // A sent signal has no address: what the system gives in its place is the sender's process number.
    {"abort", "Abnormal termination (SIGABRT) raised in module 'libfixture_recording.so'"},
    {"raise-fpe", "Arithmetic error (SIGFPE) raised in module 'libfixture_recording.so'"},
    {"divide-by-zero", "Arithmetic error (SIGFPE) at address 0x"},
    {"stack-overflow", "Access violation (SIGSEGV)"},
    // The library's exception runs the library's code when its text is read and when it is destroyed.
    {"throw-crashing-what", "Access violation (SIGSEGV) at address 0x0 in module 'libfixture_recording.so'"},
    {"throw-crashing-destructor", "Access violation (SIGSEGV) at address 0x0 in module 'libfixture_recording.so'"},
    // what() may not throw: std::terminate, whose abort is the library's crash
    {"throw-throwing-what", "Abnormal termination (SIGABRT) raised in module 'libfixture_recording.so'"},
    // handlers left open by the crash are closed: the library's, and ours held twice by a rethrow
    {"crash-in-own-handler", "Access violation (SIGSEGV) at address 0x0 in module 'libfixture_recording.so'"},
    {"throw-rethrowing-what", "Access violation (SIGSEGV) at address 0x0 in module 'libfixture_recording.so'"},
    // an exception that escapes even the destructor's: std::terminate, and its handler is closed too
    {"throw-throwing-destructor-twice", "Abnormal termination (SIGABRT) raised in module 'libfixture_recording.so'"},
    // a write to an address no pointer can hold, which the system reports without the address
    {"wild-write", "Access violation (SIGSEGV) at an address the system does not name, in module 'libfixture_recording.so'"},
};

class CrashInLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY)); }
    void TearDown() override { UnloadDllSQL(); }

    Recording recording{RECORDING_LIBRARY};
};

TEST_F(CrashInLibrary, EveryEntryPointEveryKindBecomesAnErrorAndTheNextCallWorks)
{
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
                EXPECT_NE(std::string(crash.what()).find(kind.expectedText), std::string::npos) << crash.what();
                EXPECT_NE(std::string(crash.what()).find("libfixture_recording.so"), std::string::npos)
                    << crash.what();
            }
            EXPECT_TRUE(DllSQLLoaded());
            EXPECT_EQ(DllSQLState().RowTarget, nullptr);
            // No exception is left counted as being handled (a crash that jumped out of the guard's
            // handler of the library's exception leaves that handler to close).
            EXPECT_FALSE(std::current_exception());
            if (std::string(operation.entry) == "ExecSelect") {
                // The row that arrived before the crash stays.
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
}

TEST_F(CrashInLibrary, AnExceptionFromTheLibraryStillPassesThrough)
{
    recording.throwIn("ExecSQL");
    std::string message;
    EXPECT_THROW(DllSQLExecSQL(1, "x", message), std::runtime_error);
    recording.throwIn("");
    EXPECT_EQ(DllSQLExecSQL(1, "x", message), 0);
}

// What the caller gets of an exception the library threw: its text, cut to a length a box can show (at the
// start of a character), or a plain sentence where the exception has no text.
TEST_F(CrashInLibrary, AnExceptionFromTheLibraryArrivesAsItsText)
{
    const std::string limit(CrashGuard::ThrownTextLimit, 'a');
    struct Case {
        const char *name;
        std::string text; // what() of the library's exception
        const char *kind; // FixtureThrowKind
        std::string expected;
    };
    const Case cases[] = {
        {"a text", "fixture error", "text", "fixture error"},
        {"a text of the longest length", limit, "text", limit},
        {"a longer text", std::string(1 << 20, 'b'), "text",
         std::string(CrashGuard::ThrownTextLimit - 3, 'b') + "\xE2\x80\xA6"},
        {"a character across the cut", std::string(CrashGuard::ThrownTextLimit - 4, 'c') + "\xC3\xA9" + std::string(9, 'd'), "text",
         std::string(CrashGuard::ThrownTextLimit - 4, 'c') + "\xE2\x80\xA6"},
        {"no text", "", "int", "An unknown error occurred."},
        {"an exception whose destructor throws another", "", "throwing-destructor", "thrown by a destructor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recording.call<void (*)(const char *, const char *)>("FixtureThrowKind")(c.kind, c.text.c_str());
        recording.throwIn("ExecSQL");
        std::string message;
        try {
            DllSQLExecSQL(1, "x", message);
            ADD_FAILURE() << "no error came out of the call";
        } catch (const LibraryError &error) {
            EXPECT_EQ(std::string(error.what()), c.expected);
        }
    }
    recording.throwIn("");
    std::string message;
    EXPECT_EQ(DllSQLExecSQL(1, "x", message), 0);
}

// Signals that something blocked on the calling thread (a library's constructor, say) are open for the call
// and blocked again after it.
TEST_F(CrashInLibrary, BlockedSignalsAreCaughtAllTheSame)
{
    sigset_t guarded, before;
    sigemptyset(&guarded);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaddset(&guarded, signalNumber);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &guarded, &before), 0);
    for (const char *kind : {"null-write", "raise-fpe"}) {
        SCOPED_TRACE(kind);
        recording.crashIn("ExecSQL", kind);
        std::string message;
        EXPECT_THROW(DllSQLExecSQL(1, "crash", message), LibraryCrash);
        sigset_t after;
        pthread_sigmask(SIG_BLOCK, nullptr, &after);
        EXPECT_EQ(sigismember(&after, SIGSEGV), 1);
        EXPECT_EQ(sigismember(&after, SIGFPE), 1);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    recording.crashIn("", "");
    std::string message;
    EXPECT_EQ(DllSQLExecSQL(1, "fine", message), 0);
}

// Whatever handled these signals before a library call handles them again after it, crash or not.
TEST_F(CrashInLibrary, SignalDispositionsAreUntouchedOutsideCalls)
{
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    struct sigaction mine {};
    mine.sa_handler = [](int) {};
    sigemptyset(&mine.sa_mask);
    struct sigaction saved[5];
    for (int i = 0; i < 5; ++i)
        sigaction(signals[i], &mine, &saved[i]);
    stack_t stackBefore{};
    sigaltstack(nullptr, &stackBefore);

    std::string message;
    DllSQLExecSQL(1, "fine", message);
    recording.crashIn("ExecSQL", "null-write");
    EXPECT_THROW(DllSQLExecSQL(1, "crash", message), LibraryCrash);

    for (int i = 0; i < 5; ++i) {
        struct sigaction now {};
        sigaction(signals[i], nullptr, &now);
        EXPECT_EQ(now.sa_handler, mine.sa_handler) << "signal " << signals[i];
        sigaction(signals[i], &saved[i], nullptr);
    }
    stack_t stackAfter{};
    sigaltstack(nullptr, &stackAfter);
    EXPECT_EQ(stackAfter.ss_sp, stackBefore.ss_sp);
    EXPECT_EQ(stackAfter.ss_flags, stackBefore.ss_flags);
}

// Rows whose pointer or length the library gets wrong. Where they lead outside its memory, that is the
// library's crash, raised from the call like any other; where they are merely odd, the row is empty.
TEST_F(CrashInLibrary, RowsThatLeadNowhereAreTheLibrarysCrash)
{
    // A row at the very end of readable memory, so that a length past its end faults.
    const long pageSize = sysconf(_SC_PAGESIZE);
    char *pages = static_cast<char *>(mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + pageSize, pageSize, PROT_NONE), 0);
    char *lastBytes = pages + pageSize - 4;
    std::memcpy(lastBytes, "tail", 4);

    struct Case {
        const char *name;
        const char *bytes;
        int32_t length;
        const char *crashText; // null: no crash, the row is the text below
        const char *row;
    } cases[] = {
        {"negative length", "abc", -1, nullptr, ""},
        {"null bytes with a length", nullptr, 3, nullptr, ""},
        {"the right length at the end of memory", lastBytes, 4, nullptr, "tail"},
        {"a pointer into nothing", reinterpret_cast<const char *>(0x10), 5, "Access violation (SIGSEGV) at address 0x10 ", nullptr},
        {"a length past the end of memory", lastBytes, 5000, "Access violation (SIGSEGV)", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recording.reset();
        recording.addRow("before");
        recording.call<void (*)(const char *, int32_t)>("FixtureAddRawRow")(c.bytes, c.length);
        LineStore rows;
        std::string message;
        if (c.crashText == nullptr) {
            EXPECT_EQ(DllSQLExecSelect(1, "s", rows, 0, -1, message), 2);
            ASSERT_EQ(rows.lineCount(), 2u);
            EXPECT_EQ(rows.line(1), c.row);
            continue;
        }
        try {
            DllSQLExecSelect(1, "s", rows, 0, -1, message);
            ADD_FAILURE() << "no error came out of the call";
        } catch (const LibraryCrash &crash) {
            EXPECT_NE(std::string(crash.what()).find(c.crashText), std::string::npos) << crash.what();
            EXPECT_NE(std::string(crash.what()).find("libfixture_recording.so"), std::string::npos) << crash.what();
        }
        EXPECT_EQ(DllSQLState().RowTarget, nullptr);
        ASSERT_EQ(rows.lineCount(), 1u);
        EXPECT_EQ(rows.line(0), "before");
    }
    munmap(pages, 2 * pageSize);

    // The library stays loaded and answers the next call.
    recording.reset();
    recording.addRow("after");
    LineStore rows;
    std::string message;
    EXPECT_EQ(DllSQLExecSelect(1, "s", rows, 0, -1, message), 1);
    EXPECT_EQ(rows.line(0), "after");
}

TEST_F(CrashInLibrary, AMessageThatLeadsNowhereIsTheLibrarysCrash)
{
    recording.call<void (*)(const char *)>("FixtureSetMessageAddress")(reinterpret_cast<const char *>(0x10));
    std::string message = "earlier";
    try {
        DllSQLExecSQL(1, "x", message);
        ADD_FAILURE() << "no error came out of the call";
    } catch (const LibraryCrash &crash) {
        EXPECT_NE(std::string(crash.what()).find("Access violation (SIGSEGV) at address 0x10 in module 'libfixture_recording.so'"),
                  std::string::npos)
            << crash.what();
    }
    recording.call<void (*)(const char *)>("FixtureSetMessageAddress")(nullptr);
    recording.setMessage("fine again");
    EXPECT_EQ(DllSQLExecSQL(1, "x", message), 0);
    EXPECT_EQ(message, "fine again");
}

// The guard opens the guarded signals for a call and puts back only their blocking: a signal that waits,
// blocked, from before the call is not that call's crash, and what the library does to the blocking of
// other signals, or of a guarded signal within the call, stays as it left it.
TEST_F(CrashInLibrary, SignalsBlockedOutsideOrInsideACallStayAsTheyWere)
{
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    const auto blocked = [](int signalNumber) {
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        return sigismember(&now, signalNumber) == 1;
    };
    const auto waiting = [](int signalNumber) {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, signalNumber) == 1;
    };
    const auto dropWaiting = [](int signalNumber) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signalNumber);
        const timespec now{};
        sigtimedwait(&only, nullptr, &now);
    };
    std::string message;

    // A SIGABRT raised while blocked, before the call: the call runs and returns, and it still waits.
    sigset_t abortSignal;
    sigemptyset(&abortSignal);
    sigaddset(&abortSignal, SIGABRT);
    pthread_sigmask(SIG_BLOCK, &abortSignal, nullptr);
    raise(SIGABRT);
    recording.setExecResult(4);
    EXPECT_EQ(DllSQLExecSQL(1, "fine", message), 4);
    EXPECT_TRUE(waiting(SIGABRT));
    EXPECT_TRUE(blocked(SIGABRT));
    // ... and the other guarded signals still catch a crash in that call.
    recording.crashIn("ExecSQL", "null-write");
    EXPECT_THROW(DllSQLExecSQL(1, "crash", message), LibraryCrash);
    dropWaiting(SIGABRT);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    // The library blocks SIGPIPE for its writes to a dropped connection: that stays.
    recording.crashIn("ExecSQL", "block-sigpipe");
    EXPECT_EQ(DllSQLExecSQL(1, "x", message), 4);
    EXPECT_TRUE(blocked(SIGPIPE));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    // The library blocks SIGABRT and raises it within the call: it waits, blocked, and the process goes on.
    recording.crashIn("ExecSQL", "block-and-raise-abort");
    EXPECT_EQ(DllSQLExecSQL(1, "x", message), 4);
    EXPECT_TRUE(blocked(SIGABRT));
    EXPECT_TRUE(waiting(SIGABRT));
    dropWaiting(SIGABRT);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    recording.crashIn("", "");
}

TEST(CrashOutsideLibrary, StillEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
            std::string message;
            DllSQLExecSQL(1, "fine", message);
            raise(SIGSEGV);
        },
        "");
}

// A fault in our own row callback is ours, not the library's: it is not dressed up as the library's crash.
TEST(CrashOutsideLibrary, InTheRowCallbackIsNotReportedAsTheLibrarys)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class FaultingList final : public LineList {
    public:
        std::size_t lineCount() const override { return 0; }
        std::string line(std::size_t) const override { return {}; }
        void clearLines() override {}
        void appendLine(std::string_view) override { raise(SIGSEGV); }
    };
    EXPECT_DEATH(
        {
            ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
            Recording recording(RECORDING_LIBRARY);
            recording.addRow("row");
            FaultingList rows;
            std::string message;
            try {
                DllSQLExecSelect(1, "select", rows, 0, -1, message);
            } catch (...) {
            }
            std::exit(0);
        },
        "");
}

// A library that corrupts the heap is stopped by the C library's own check from inside free, with the
// allocator's lock held. The program cannot go on after that, but it must end rather than wait for ever on
// that lock at its next allocation: when the library's call corrupts it, and when a second crash does (the
// destructor of a library's exception whose text crashed first).
TEST(CrashInsideTheAllocator, EndsTheProcessInsteadOfHanging)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer stops the overrun itself, before the C library's check";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *kind : {"heap-corruption", "throw-crashing-twice"}) {
        SCOPED_TRACE(kind);
        EXPECT_EXIT(
            {
                // Without the fix the process would hang: end it, as a failure, if it is still here after that.
                alarm(20);
                // Only a process with a second thread locks the allocator, and the console always has some.
                std::thread([] { pause(); }).detach();
                ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
                Recording recording(RECORDING_LIBRARY);
                recording.crashIn("ExecSQL", kind);
                std::string message;
                try {
                    DllSQLExecSQL(1, "update t set a=1", message);
                } catch (const LibraryCrash &) {
                }
                std::string afterwards(100000, 'x');
                std::exit(afterwards.size() == 100000 ? 0 : 1);
            },
            ::testing::KilledBySignal(SIGABRT), "damaged the program's memory");
    }
}

// Loading a library runs its initialisation and releasing it its finalisation: the library's code, which
// may crash or throw like any entry point. Each case loads its own copy of the library, since the system
// keeps a library whose initialisation failed and hands out that one again for the same file.
class LoadingOrReleasing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_->path().empty()); }

    void TearDown() override
    {
        unsetenv("FIXTURE_CRASH_ON_LOAD");
        unsetenv("FIXTURE_CRASH_ON_UNLOAD");
        UnloadDllSQL();
        removeFolder();
    }

    // The process of a death test ends by exit(), which runs no destructor of the fixture.
    void removeFolder() { folder_.reset(); }

    // A copy of `library` of its own, named as the console's library is.
    std::string freshCopy(const char *library = RECORDING_LIBRARY)
    {
        const std::filesystem::path path = folder_->path() / std::to_string(copies_++) / "roRIVIDI.dll";
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(library, path);
        return path.string();
    }

    // Ends a process of a death test, which runs no TearDown, as failed, saying why.
    [[noreturn]] void failWith(const char *why)
    {
        std::fprintf(stderr, "%s\n", why);
        endChild(1);
    }

    [[noreturn]] void endChild(int code)
    {
        removeFolder();
        std::exit(code);
    }

    // The recording library still loads and answers afterwards (as it answers when nothing was set).
    static void expectTheNextLibraryWorks()
    {
        ASSERT_TRUE(LoadDllSQL(RECORDING_LIBRARY));
        EXPECT_EQ(DllSQLLoadFailure(), "");
        Recording recording(RECORDING_LIBRARY);
        std::string message;
        EXPECT_EQ(DllSQLExecSQL(1, "update t set a=1", message), 0);
        EXPECT_EQ(message, "fixture message");
        EXPECT_TRUE(UnloadDllSQL());
    }

    // A folder of its own for every run and every process of a death test, which runs the test again.
    std::optional<TemporaryFolder> folder_{std::in_place};
    int copies_ = 0;
};

const CrashKind LoadOrUnloadKinds[] = {
    {"null-write", "Access violation (SIGSEGV) at address 0x0 in module 'roRIVIDI.dll'"},
    {"abort", "Abnormal termination (SIGABRT) raised in module 'roRIVIDI.dll'"},
    {"stack-overflow", "Access violation (SIGSEGV)"},
    {"throw", "thrown by FIXTURE_CRASH_ON_"},
};

TEST_F(LoadingOrReleasing, ACrashOrExceptionWhileLoadingFailsTheLoad)
{
    for (const CrashKind &kind : LoadOrUnloadKinds) {
        SCOPED_TRACE(kind.name);
        const std::string copy = freshCopy();
        setenv("FIXTURE_CRASH_ON_LOAD", kind.name, 1);
        EXPECT_FALSE(LoadDllSQL(copy));
        unsetenv("FIXTURE_CRASH_ON_LOAD");
        EXPECT_TRUE(DllSQLLeftInProcess());
        EXPECT_FALSE(DllSQLLoaded());
        EXPECT_EQ(DllSQLState().LibraryHandle, nullptr);
        EXPECT_NE(DllSQLLoadFailure().find(kind.expectedText), std::string::npos) << DllSQLLoadFailure();
        EXPECT_FALSE(std::current_exception());
        std::string message;
        EXPECT_EQ(DllSQLExecSQL(1, "update t set a=1", message), -1);
        EXPECT_EQ(message, "DLLSQL not loaded");
        // The same file again: what is left of it is never started, so it is not loaded.
        const std::string failure = DllSQLLoadFailure();
        EXPECT_FALSE(LoadDllSQL(copy));
        EXPECT_EQ(DllSQLLoadFailure(), failure);
        expectTheNextLibraryWorks();
    }
    // A load that fails before the library runs has no failure of the library's to tell.
    setenv("FIXTURE_CRASH_ON_LOAD", "null-write", 1);
    EXPECT_FALSE(LoadDllSQL(NOT_A_LIBRARY));
    EXPECT_EQ(DllSQLLoadFailure(), "");
}

// After a failed release the system's loader finalises no library again until the process ends, so each
// case runs in a process of its own.
TEST_F(LoadingOrReleasing, ACrashOrExceptionWhileReleasingStillReleases)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const CrashKind &kind : LoadOrUnloadKinds) {
        SCOPED_TRACE(kind.name);
        const std::string copy = freshCopy(UNLOADABLE_LIBRARY);
        EXPECT_EXIT(
            {
                if (!LoadDllSQL(copy) || DllSQLLeftInProcess())
                    failWith("the copy did not load");
                setenv("FIXTURE_CRASH_ON_UNLOAD", kind.name, 1);
                unsetenv("FIXTURE_FINALISED");
                if (!UnloadDllSQL() || DllSQLLoaded())
                    failWith("still loaded");
                unsetenv("FIXTURE_CRASH_ON_UNLOAD");
                if (getenv("FIXTURE_FINALISED") == nullptr)
                    failWith("the finalisation did not run");
                if (!DllSQLLeftInProcess() || std::current_exception())
                    failWith("the failure was not noted, or its exception is still open");
                // The same file again: the system would hand back the library it already finalised.
                if (LoadDllSQL(copy) || DllSQLLoadFailure().find(kind.expectedText) == std::string::npos)
                    failWith("the finalised library was loaded again");
                // Loading another library releases the one before it the same way.
                if (!LoadDllSQL(RECORDING_LIBRARY))
                    failWith("the next library did not load");
                Recording recording(RECORDING_LIBRARY);
                std::string message;
                if (DllSQLExecSQL(1, "update t set a=1", message) != 0 || message != "fixture message")
                    failWith("the next library does not answer");
                endChild(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(CrashMessage, NamesSignalAddressAndModule)
{
    using CrashGuard::SignalOrigin;
    struct Case {
        int signalNumber;
        const void *address;
        SignalOrigin origin;
        const char *expected;
    } cases[] = {
        {SIGSEGV, reinterpret_cast<const void *>(0x10), SignalOrigin::Fault, "Access violation (SIGSEGV) at address 0x10 in module 'roRIVIDI.dll'"},
        {SIGBUS, reinterpret_cast<const void *>(0xabc), SignalOrigin::Fault, "Bus error (SIGBUS) at address 0xabc in module 'roRIVIDI.dll'"},
        {SIGILL, reinterpret_cast<const void *>(0x1), SignalOrigin::Fault, "Illegal instruction (SIGILL) at address 0x1 in module 'roRIVIDI.dll'"},
        {SIGABRT, nullptr, SignalOrigin::Sent, "Abnormal termination (SIGABRT) raised in module 'roRIVIDI.dll'"},
        {SIGSEGV, nullptr, SignalOrigin::UnnamedAddress,
         "Access violation (SIGSEGV) at an address the system does not name, in module 'roRIVIDI.dll'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CrashGuard::crashMessage(c.signalNumber, c.address, c.origin, "roRIVIDI.dll"), c.expected);
}

} // namespace
