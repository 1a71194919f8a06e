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
// On Windows the same holds with structured exceptions in place of signals: for the call, the process's
// last-chance exception filter is ours, so a fault the library handles itself (its own __try, a C++ catch)
// never reaches it, and whatever filter was there before is back once the call returns. abort() and a
// raised signal go through the C runtime's signal handlers, put in place for the call as well. A stack
// overflow is survived again and again: the stack's guard page is put back after each.
//
// NOTE: the jump skips every frame between the guard and the fault. The guard's own frame and the lambda it
// calls therefore hold no object with a destructor: callers build their strings before the call and copy
// results after it.
#pragma once

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <csetjmp>

// Where a crash lands. On Windows, the C runtime's own setjmp, told of no frame: its longjmp then restores
// every register the calling convention keeps (GCC's __builtin_setjmp does not keep them on Windows, and the
// callers' values would be lost) without unwinding the frames as an exception, which would run into the
// very frames that crashed. On 32-bit Windows it takes back the exception registrations the jump skips.
#if defined(_WIN32) && defined(_WIN64)
#define DUDIRUVIZ_SET_JUMP_POINT(point) _setjmp(point, nullptr)
#elif defined(_WIN32)
#define DUDIRUVIZ_SET_JUMP_POINT(point) _setjmp3(point, nullptr)
#else
#define DUDIRUVIZ_SET_JUMP_POINT(point) sigsetjmp(point, 1)
#endif

// The error that stands for a crash inside the library.
class LibraryCrash : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error that stands for an exception thrown out of the library: its text, read while the guard still
// stood. The library's own exception object never leaves the guarded call, since reading its text or
// destroying it runs the library's code, which may crash as well.
class LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace CrashGuard {

#ifdef _WIN32
using JumpPoint = std::jmp_buf;
#else
using JumpPoint = sigjmp_buf;
#endif

// Puts the handlers and the signal stack in place for the calling thread. False when a guard is already in
// place further up the stack, in which case that outer guard catches the crash.
bool install();
// Arms the installed guard, once its jump point is set: from here a crash on this thread jumps to it. The
// guarded signals are opened on this thread for the call, where something had blocked them.
void arm();
// Puts back the dispositions and the signal stack as they were before install(), and blocks again the
// guarded signals arm() opened; any other blocking stays as the call left it (a guarded signal the library
// blocked during the call as well).
void disarm();
// The jump point of the guard.
JumpPoint &jumpPoint();
// Raises LibraryCrash for the signal caught last, naming `module`.
[[noreturn]] void raiseCaughtCrash(const char *module);
// Keeps the text of an exception the library threw (null: one of a type without a text), cut to a length
// an error box can show. Runs under the guard, in its handler of the exception: what() is the library's
// code, and its text the library's memory; either may crash.
void keepThrownText(const std::exception *error);
// Raises LibraryError with the text kept last.
[[noreturn]] void raiseThrownError();

// The longest text of a library's exception that its LibraryError carries, in bytes.
constexpr std::size_t ThrownTextLimit = 4096;

// Where a signal came from, as far as the message can tell.
enum class SignalOrigin {
    Fault,          // an instruction faulted at the address given
    UnnamedAddress, // an instruction faulted, but the system names no address (a non-canonical one)
    Sent,           // abort, raise or kill: there is no address
};

// The text of the error for a signal, e.g. "Access violation (SIGSEGV) at address 0x0 in module
// 'roRIVIDI.dll'" for a fault, and "Abnormal termination (SIGABRT) raised in module 'roRIVIDI.dll'" for a
// signal that was sent.
std::string crashMessage(int signalNumber, const void *address, SignalOrigin origin, const char *module);

#ifdef _WIN32
// The text of the error for a structured exception, e.g. "Access violation at address 0x0 in module
// 'roRIVIDI.dll'".
std::string exceptionMessage(unsigned long code, const void *address, const char *module);
#endif

// Runs `call`; false when it threw, with the exception's text kept. The exception is destroyed at the end of
// its handler, here, still under the guard; one its destructor throws is kept in its place. One that escapes
// even that ends in std::terminate, whose abort the guard reports as the library's crash.
template <typename Call>
bool callKeepingThrownText(Call &&call) noexcept
{
    try {
        try {
            call();
            return true;
        } catch (const std::exception &error) {
            keepThrownText(&error);
        } catch (...) {
            keepThrownText(nullptr);
        }
    } catch (const std::exception &error) {
        keepThrownText(&error);
    } catch (...) {
        keepThrownText(nullptr);
    }
    return false;
}

// Runs `call` (a lambda that calls one library entry point) under the guard.
template <typename Call>
auto guarded(const char *module, Call call) -> decltype(call())
{
    static_assert(std::is_trivially_destructible_v<Call>, "the guarded call must hold nothing to destroy");
    if (!install())
        return call();
    if (DUDIRUVIZ_SET_JUMP_POINT(jumpPoint()) != 0) {
        disarm();
        raiseCaughtCrash(module);
    }
    arm();
    if constexpr (std::is_void_v<decltype(call())>) {
        const bool returned = callKeepingThrownText(call);
        disarm();
        if (!returned)
            raiseThrownError();
    } else {
        decltype(call()) result{};
        const bool returned = callKeepingThrownText([&call, &result] { result = call(); });
        disarm();
        if (!returned)
            raiseThrownError();
        return result;
    }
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
