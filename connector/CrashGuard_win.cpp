#include "CrashGuard.h"

#include <windows.h>

#include <cxxabi.h>
#include <malloc.h>

#include <cinttypes>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace CrashGuard {
namespace {

// abort() raises SIGABRT through the C runtime, which calls the handler and never raises an exception.
// NOTE: only that one. MinGW's runtime handles a fault on behalf of the C signal of its kind when one has a
// handler, and calls that handler from inside the system's dispatch with no word of the address: with
// none, the fault goes on to the filter, which is told everything.
constexpr int GuardedSignals[] = {SIGABRT};
constexpr int GuardedSignalCount = sizeof GuardedSignals / sizeof GuardedSignals[0];
using SignalHandler = void (*)(int);

JumpPoint jump;
volatile LONG armed = 0;
// Whether our filter and handlers are in place; `armed` alone is switched off while our own code runs
// inside a call.
bool installed = false;
DWORD armedThread = 0;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
SignalHandler previousHandlers[GuardedSignalCount];
// NOTE: 32-bit Windows chains its exception registrations through the stack, headed in the thread's
// information block, and Wine keeps the same chain on x86_64 for its own frames. The jump leaves that head
// pointing at frames below the guard (the system's own, put there while it called the filter), where the
// next exception would look for handlers in memory since reused; it is put back as it was when the call
// began.
void *exceptionListAtStart = nullptr;

// NOTE: GCC 12 takes the segment-relative read inside NtCurrentTeb for an access to an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
NT_TIB *threadInformation()
{
    return reinterpret_cast<NT_TIB *>(NtCurrentTeb());
}
#pragma GCC diagnostic pop

// What was caught, kept in plain variables: the jump skips every frame that could own anything.
volatile DWORD caughtCode = 0;
volatile int caughtSignal = 0; // non-zero: a raised signal rather than an exception
const void *volatile caughtAddress = nullptr;

thread_local char thrownText[ThrownTextLimit + 1];
const void *handledAtStart = nullptr;

// The exception of the innermost open handler on this thread, or null: the first member of the C++
// runtime's per-thread exception state (the Itanium C++ ABI's __cxa_eh_globals, which MinGW's GCC uses).
const void *innermostHandled()
{
    struct ExceptionGlobals {
        void *caughtExceptions;
        unsigned int uncaughtExceptions;
    };
    return reinterpret_cast<const ExceptionGlobals *>(abi::__cxa_get_globals())->caughtExceptions;
}

bool isOurs()
{
    return armed != 0 && GetCurrentThreadId() == armedThread;
}

LONG WINAPI onException(EXCEPTION_POINTERS *pointers)
{
    if (!isOurs() || pointers == nullptr || pointers->ExceptionRecord == nullptr)
        return previousFilter != nullptr ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
    armed = 0;
    const EXCEPTION_RECORD &record = *pointers->ExceptionRecord;
    caughtCode = record.ExceptionCode;
    caughtSignal = 0;
    // An access violation names the address it touched (the second parameter); everything else is named
    // by the instruction that raised it, as a fault's signal is on POSIX.
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR)
        && record.NumberParameters >= 2)
        caughtAddress = reinterpret_cast<const void *>(record.ExceptionInformation[1]);
    else
        caughtAddress = record.ExceptionAddress;
    std::longjmp(jump, 1);
}

int indexOf(int signalNumber)
{
    for (int i = 0; i < GuardedSignalCount; ++i)
        if (GuardedSignals[i] == signalNumber)
            return i;
    return -1;
}

void onSignal(int signalNumber)
{
    if (isOurs()) {
        armed = 0;
        caughtCode = 0;
        caughtSignal = signalNumber;
        caughtAddress = nullptr;
        std::longjmp(jump, 1);
    }
    // Not ours: the runtime put back its default before calling us; what was there before us decides.
    const int index = indexOf(signalNumber);
    if (index >= 0)
        std::signal(signalNumber, previousHandlers[index]);
    std::raise(signalNumber);
}

const char *describeSignal(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "Access violation";
    case SIGFPE: return "Arithmetic error";
    case SIGILL: return "Illegal instruction";
    case SIGABRT: return "Abnormal termination";
    default: return "Signal";
    }
}

const char *describeException(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "Access violation";
    case EXCEPTION_IN_PAGE_ERROR: return "In-page error";
    case EXCEPTION_STACK_OVERFLOW: return "Stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "Division by zero";
    case EXCEPTION_INT_OVERFLOW: return "Integer overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "Floating point division by zero";
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK: return "Floating point error";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "Illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "Privileged instruction";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "Array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "Misaligned data";
    case EXCEPTION_BREAKPOINT: return "Breakpoint";
    default: return nullptr;
    }
}


// NOTE: a stack overflow is raised when the guard page at the stack's end is touched, and the system's
// dispatch of it, our handler and the jump all run in what is left below: by default a page or two, which
// the dispatch alone can use up, ending the thread without a word. The thread keeps this much in reserve
// for them instead. A stack committed whole at its start (Wine does so) has no guard page above that
// reserve to raise the overflow at: one is put there, once per thread, as _resetstkoflw puts one back
// after an overflow.
constexpr ULONG StackKeptForOverflow = 64 * 1024;
thread_local bool stackPrepared = false;

void prepareStackForOverflow()
{
    ULONG size = StackKeptForOverflow;
    if (!SetThreadStackGuarantee(&size))
        return;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::uintptr_t page = system.dwPageSize;
    volatile char here = 0;
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(const_cast<char *>(&here), &region, sizeof region) == 0)
        return;
    const auto bottom = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    const std::uintptr_t guard = bottom + 2 * page + StackKeptForOverflow;
    // Only well below where the stack is in use now; a page that is not committed yet (the stack still grows
    // page by page) is refused, and its own guard page does the work.
    if (guard + 16 * page < reinterpret_cast<std::uintptr_t>(&here)) {
        DWORD previous = 0;
        VirtualProtect(reinterpret_cast<void *>(guard), page, PAGE_READWRITE | PAGE_GUARD, &previous);
    }
}

bool installHandlers()
{
    if (installed)
        return false;
    installed = true;
    if (!stackPrepared) {
        stackPrepared = true;
        prepareStackForOverflow();
    }
    armedThread = GetCurrentThreadId();
    caughtCode = 0;
    caughtSignal = 0;
    caughtAddress = nullptr;
    exceptionListAtStart = threadInformation()->ExceptionList;
    for (int i = 0; i < GuardedSignalCount; ++i)
        previousHandlers[i] = std::signal(GuardedSignals[i], &onSignal);
    previousFilter = SetUnhandledExceptionFilter(&onException);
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
    armed = 1;
}

void disarm()
{
    armed = 0;
    installed = false;
    threadInformation()->ExceptionList =
        static_cast<EXCEPTION_REGISTRATION_RECORD *>(exceptionListAtStart);
    SetUnhandledExceptionFilter(previousFilter);
    for (int i = 0; i < GuardedSignalCount; ++i)
        std::signal(GuardedSignals[i], previousHandlers[i]);
}

JumpPoint &jumpPoint()
{
    return jump;
}

std::string exceptionMessage(unsigned long code, const void *address, const char *module)
{
    char text[256];
    const char *const name = module ? module : "";
    const char *const kind = describeException(code);
    char unknown[48];
    if (kind == nullptr)
        std::snprintf(unknown, sizeof unknown, "Exception 0x%08" PRIX32, static_cast<std::uint32_t>(code));
    std::snprintf(text, sizeof text, "%s at address 0x%" PRIxPTR " in module '%s'", kind ? kind : unknown,
                  reinterpret_cast<std::uintptr_t>(address), name);
    return text;
}

std::string crashMessage(int signalNumber, const void *address, SignalOrigin origin, const char *module)
{
    char text[256];
    const char *const name = module ? module : "";
    switch (origin) {
    case SignalOrigin::Sent:
        std::snprintf(text, sizeof text, "%s raised in module '%s'", describeSignal(signalNumber), name);
        break;
    case SignalOrigin::UnnamedAddress:
        std::snprintf(text, sizeof text, "%s at an address the system does not name, in module '%s'",
                      describeSignal(signalNumber), name);
        break;
    case SignalOrigin::Fault:
        std::snprintf(text, sizeof text, "%s at address 0x%" PRIxPTR " in module '%s'", describeSignal(signalNumber),
                      reinterpret_cast<std::uintptr_t>(address), name);
        break;
    }
    return text;
}

namespace {

// As on POSIX: a crash that jumped out of handlers opened during the call left them open, and the C++
// runtime would count their exceptions as handled for ever. They are closed here, each under the guard,
// since destroying an exception runs the library's code.
void closeHandlersOpenedInTheCall()
{
    volatile int rounds = 0;
    while (rounds < 64) {
        const void *const innermost = innermostHandled();
        if (innermost == nullptr || innermost == handledAtStart || !installHandlers())
            return;
        if (DUDIRUVIZ_SET_JUMP_POINT(jump) == 0) {
            arm();
            abi::__cxa_end_catch();
            disarm();
        } else {
            disarm();
            if (caughtCode == EXCEPTION_STACK_OVERFLOW)
                _resetstkoflw();
        }
        rounds = rounds + 1;
    }
}

} // namespace

void raiseCaughtCrash(const char *module)
{
    const DWORD code = caughtCode;
    const int signalNumber = caughtSignal;
    const void *const address = caughtAddress;
    // NOTE: the overflow used up the stack's guard page; without a new one the next overflow would run
    // into whatever lies below the stack, and the process would vanish without a word.
    if (code == EXCEPTION_STACK_OVERFLOW)
        _resetstkoflw();
    closeHandlersOpenedInTheCall();
    if (signalNumber != 0)
        throw LibraryCrash(crashMessage(signalNumber, nullptr, SignalOrigin::Sent, module));
    throw LibraryCrash(exceptionMessage(code, address, module));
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
