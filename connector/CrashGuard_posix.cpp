#include "CrashGuard.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace CrashGuard {
namespace {

constexpr int GuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int GuardedSignalCount = sizeof GuardedSignals / sizeof GuardedSignals[0];

// Big enough for the handler itself; it only records and jumps.
constexpr std::size_t SignalStackSize = 64 * 1024;
alignas(16) char signalStack[SignalStackSize];

sigjmp_buf jump;
volatile sig_atomic_t armed = 0;
// Whether our handlers are in place; `armed` alone is switched off while our own code runs inside a call.
bool installed = false;
pthread_t armedThread;
struct sigaction previousActions[GuardedSignalCount];
stack_t previousStack;
bool replacedStack = false;

volatile sig_atomic_t caughtSignal = 0;
void *volatile caughtAddress = nullptr;
volatile sig_atomic_t caughtOrigin = 0; // a SignalOrigin
// The guarded signals arm() opened on the thread, which disarm() blocks again.
sigset_t opened;

// The text of the exception the library threw last; a fixed buffer, since the guarded frames may be left by
// a jump at any point and must own nothing to destroy.
thread_local char thrownText[ThrownTextLimit + 1];
// The exception of the innermost open handler when the call began (null: none). A crash that jumps out of
// handlers opened during the call (the guard's own, the library's, std::terminate's) leaves them open.
const void *handledAtStart = nullptr;

// The exception of the innermost open handler on this thread, or null: the first member of the C++
// runtime's per-thread exception state (the Itanium C++ ABI's __cxa_eh_globals, whose layout the GNU and
// LLVM runtimes share).
const void *innermostHandled()
{
    struct ExceptionGlobals {
        void *caughtExceptions;
        unsigned int uncaughtExceptions;
    };
    return reinterpret_cast<const ExceptionGlobals *>(abi::__cxa_get_globals())->caughtExceptions;
}

int indexOf(int signalNumber)
{
    for (int i = 0; i < GuardedSignalCount; ++i)
        if (GuardedSignals[i] == signalNumber)
            return i;
    return -1;
}

void onSignal(int signalNumber, siginfo_t *info, void *)
{
    if (armed && pthread_equal(pthread_self(), armedThread)) {
        armed = 0;
        caughtSignal = signalNumber;
        // si_addr is an address only for a fault; for a sent signal the same field holds the sender's ids.
        // A fault on an address no pointer can hold (a non-canonical one) comes with none.
        const SignalOrigin origin = info == nullptr || info->si_code <= 0 ? SignalOrigin::Sent
            : info->si_code == SI_KERNEL                                  ? SignalOrigin::UnnamedAddress
                                                                          : SignalOrigin::Fault;
        caughtOrigin = static_cast<sig_atomic_t>(origin);
        caughtAddress = origin == SignalOrigin::Fault ? info->si_addr : nullptr;
        siglongjmp(jump, 1);
    }
    // Not ours (another thread, or our own code inside the call): behave as if we were not here. A fault
    // raised by an instruction repeats once the old disposition is back; a sent signal is sent again.
    const int index = indexOf(signalNumber);
    if (index >= 0)
        sigaction(signalNumber, &previousActions[index], nullptr);
    if (info == nullptr || info->si_code <= 0 || signalNumber == SIGABRT)
        raise(signalNumber);
}

// How long the allocator may take to answer after a crash before it counts as stuck.
constexpr unsigned AllocatorAnswerSeconds = 2;
volatile sig_atomic_t crashBeingChecked = 0;

void onAllocatorStuck(int)
{
    // Nothing that allocates can run any more, so the text is written as it stands, and the process ends
    // the way the crash would have ended it without the guard.
    static const char text[] = "the connector library damaged the program's memory; the program cannot go on\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    const int signalNumber = crashBeingChecked;
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

// A library that overruns a block or frees one twice is stopped by the C library's own checks, inside malloc
// or free and with the allocator's lock held (a fault inside them leaves it held as well). The jump out of
// the crash leaves that lock held for good: the next allocation, on any thread, would wait for ever, and
// the window would hang without a word. So before anything allocates, the allocator is tried under a
// watchdog; when it does not answer, the program ends with a message instead.
void ensureAllocatorAnswers(int signalNumber)
{
    struct sigaction watchdog{};
    watchdog.sa_handler = &onAllocatorStuck;
    sigemptyset(&watchdog.sa_mask);
    struct sigaction previous{};
    crashBeingChecked = signalNumber;
    sigaction(SIGALRM, &watchdog, &previous);
    const unsigned pendingAlarm = alarm(AllocatorAnswerSeconds);
    // Larger than the per-thread caches and smaller than a mapping of its own, so it takes the lock; called
    // through pointers the compiler cannot see through, or it drops the unused pair of calls.
    void *(*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void *) = std::free;
    release(allocate(64 * 1024));
    alarm(0);
    sigaction(SIGALRM, &previous, nullptr);
    if (pendingAlarm != 0)
        alarm(pendingAlarm);
}

const char *describe(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "Access violation (SIGSEGV)";
    case SIGBUS: return "Bus error (SIGBUS)";
    case SIGFPE: return "Arithmetic error (SIGFPE)";
    case SIGILL: return "Illegal instruction (SIGILL)";
    case SIGABRT: return "Abnormal termination (SIGABRT)";
    default: return "Signal";
    }
}

} // namespace

namespace {

bool installHandlers()
{
    if (installed)
        return false;
    installed = true;
    stack_t stack{};
    stack.ss_sp = signalStack;
    stack.ss_size = SignalStackSize;
    stack.ss_flags = 0;
    replacedStack = sigaltstack(&stack, &previousStack) == 0;

    struct sigaction action{};
    action.sa_sigaction = &onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < GuardedSignalCount; ++i)
        sigaction(GuardedSignals[i], &action, &previousActions[i]);
    armedThread = pthread_self();
    caughtSignal = 0;
    caughtAddress = nullptr;
    caughtOrigin = static_cast<sig_atomic_t>(SignalOrigin::Fault);
    sigemptyset(&opened);
    return true;
}

} // namespace

bool install()
{
    if (!installHandlers())
        return false;
    handledAtStart = innermostHandled();
    return true;
}

void arm()
{
    // A library may have blocked these signals on this thread (in its constructor, say): a fault would then
    // end the process at once, and a raised signal would wait unnoticed. They are opened for the call. One
    // already waiting stays blocked: it was raised before the call and is not this call's crash.
    sigset_t blocked;
    sigset_t pending;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigpending(&pending);
    sigemptyset(&opened);
    for (int signalNumber : GuardedSignals)
        if (sigismember(&blocked, signalNumber) == 1 && sigismember(&pending, signalNumber) != 1)
            sigaddset(&opened, signalNumber);
    armed = 1;
    pthread_sigmask(SIG_UNBLOCK, &opened, nullptr);
}

void disarm()
{
    armed = 0;
    installed = false;
    pthread_sigmask(SIG_BLOCK, &opened, nullptr);
    sigemptyset(&opened);
    for (int i = 0; i < GuardedSignalCount; ++i)
        sigaction(GuardedSignals[i], &previousActions[i], nullptr);
    if (replacedStack) {
        // A disabled previous stack is put back as disabled; sigaltstack refuses SS_ONSTACK as input.
        stack_t restore = previousStack;
        restore.ss_flags &= SS_DISABLE;
        sigaltstack(&restore, nullptr);
        replacedStack = false;
    }
}

JumpPoint &jumpPoint()
{
    return jump;
}

std::string crashMessage(int signalNumber, const void *address, SignalOrigin origin, const char *module)
{
    char text[256];
    const char *const name = module ? module : "";
    switch (origin) {
    case SignalOrigin::Sent:
        std::snprintf(text, sizeof text, "%s raised in module '%s'", describe(signalNumber), name);
        break;
    case SignalOrigin::UnnamedAddress:
        std::snprintf(text, sizeof text, "%s at an address the system does not name, in module '%s'",
                      describe(signalNumber), name);
        break;
    case SignalOrigin::Fault: // not %p: glibc prints a null pointer as "(nil)", and the address is the point
        std::snprintf(text, sizeof text, "%s at address 0x%" PRIxPTR " in module '%s'", describe(signalNumber),
                      reinterpret_cast<std::uintptr_t>(address), name);
        break;
    }
    return text;
}

namespace {

// A crash that jumped out of handlers opened during the call left them open: the C++ runtime still counts
// their exceptions as being handled and never frees them (the guard's handler of a library's exception
// whose what() crashed; the library's own; std::terminate's). They are closed here, innermost first, down to
// where the call began. Closing one destroys its exception, whose destructor is the library's code: each
// runs under the guard, and a crash there ends that round with the allocator checked again, not the closing.
void closeHandlersOpenedInTheCall()
{
    // At most a few handlers are open; the bound only keeps a runtime in a state nobody foresaw from
    // looping for ever.
    volatile int rounds = 0;
    while (rounds < 64) {
        const void *const innermost = innermostHandled();
        if (innermost == nullptr || innermost == handledAtStart || !installHandlers())
            return;
        if (sigsetjmp(jump, 1) == 0) {
            arm();
            abi::__cxa_end_catch();
            disarm();
        } else {
            disarm();
            ensureAllocatorAnswers(caughtSignal);
        }
        rounds = rounds + 1;
    }
}

} // namespace

void raiseCaughtCrash(const char *module)
{
    ensureAllocatorAnswers(caughtSignal);
    const int signalNumber = caughtSignal;
    const void *const address = caughtAddress;
    const auto origin = static_cast<SignalOrigin>(caughtOrigin);
    closeHandlersOpenedInTheCall();
    throw LibraryCrash(crashMessage(signalNumber, address, origin, module));
}

namespace {

void copyThrownText(const char *text)
{
    std::size_t length = strnlen(text, ThrownTextLimit + 1);
    if (length <= ThrownTextLimit) {
        std::memcpy(thrownText, text, length);
        thrownText[length] = '\0';
        return;
    }
    // Cut short with an ellipsis, at the start of a UTF-8 character rather than inside one.
    static const char ellipsis[] = "\xE2\x80\xA6";
    length = ThrownTextLimit - (sizeof ellipsis - 1);
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(thrownText, text, length);
    std::memcpy(thrownText + length, ellipsis, sizeof ellipsis);
}

} // namespace

void keepThrownText(const std::exception *error)
{
    copyThrownText(error != nullptr ? error->what() : "An unknown error occurred.");
}

void raiseThrownError()
{
    throw LibraryError(thrownText);
}

Suspend::Suspend() : wasArmed_(armed != 0)
{
    armed = 0;
}

Suspend::~Suspend()
{
    if (wasArmed_)
        armed = 1;
}

} // namespace CrashGuard
