// Turns a crash inside a call into the connector library into an error raised from that call.
//
// A library under test may write through a null pointer, divide by zero, abort or overflow its stack. While
// (and only while) a guarded call runs, SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on the calling thread
// jump back to the guard, which raises LibraryCrash; the window reports it like any other error and the
// program goes on. The handlers run on an alternate stack so that a stack overflow is caught as well. Between
// calls the process's own signal dispositions are back in place, untouched.
//
// The one crash the program cannot go on from is one that leaves the memory allocator locked (a library that
// corrupted the heap, stopped by the C library's own checks inside malloc or free): then the program ends
// with a message rather than hang at its next allocation.
//
// NOTE: the jump skips every frame between the guard and the fault. The guard's own frame and the lambda it
// calls therefore hold no object with a destructor: callers build their strings before the call and copy
// results after it.
#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>

#ifndef _WIN32
#include <csetjmp>
#endif

// The error that stands for a crash inside the library.
class LibraryCrash : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace CrashGuard {

#ifndef _WIN32
// Arms the handlers for the calling thread. False when a guard is already armed further up the stack, in
// which case that outer guard catches the crash.
bool arm();
// Puts back the dispositions and the signal stack that were there before arm().
void disarm();
// The jump point of the armed guard.
sigjmp_buf &jumpPoint();
// Raises LibraryCrash for the signal caught last, naming `module`.
[[noreturn]] void raiseCaughtCrash(const char *module);
#endif

// The text of the error for a signal at an address, e.g.
// "Access violation (SIGSEGV) at address 0x0 in module 'roRIVIDI.dll'".
std::string crashMessage(int signalNumber, const void *address, const char *module);

// Runs `call` (a lambda that calls one library entry point) under the guard.
template <typename Call>
auto guarded(const char *module, Call call) -> decltype(call())
{
#ifdef _WIN32
    (void)module;
    return call();
#else
    static_assert(std::is_trivially_destructible_v<Call>, "the guarded call must hold nothing to destroy");
    if (!arm())
        return call();
    if (sigsetjmp(jumpPoint(), 1) != 0) {
        disarm();
        raiseCaughtCrash(module);
    }
    try {
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            disarm();
        } else {
            const auto result = call();
            disarm();
            return result;
        }
    } catch (...) {
        // An exception thrown by the library passes through; the handlers must not outlive the call.
        disarm();
        throw;
    }
#endif
}

// While one of these lives, a crash on this thread is not the library's: the row callback is our own code
// running inside a library call, and a fault there must not be reported as the library's.
class Suspend {
public:
    Suspend();
    ~Suspend();
    Suspend(const Suspend &) = delete;
    Suspend &operator=(const Suspend &) = delete;

private:
    bool wasArmed_;
};

} // namespace CrashGuard
