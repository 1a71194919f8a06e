// The floating-point control state, kept across a call into the connector library.
//
// A library may change which floating-point exceptions trap, the rounding or the precision, and return as
// if nothing happened: runtimes of other compilers set the x87 control word as a matter of course when
// they start, and some unmask the exceptions. Our code and the system's, which expect every exception
// masked, would then trap at the next inexact result, far from the library. So the state is taken before
// each call and put back after it, however the call ends (a crash included: the guard's error unwinds
// through the object that holds it).
#pragma once

#include <cstdint>
#if !defined(__i386__) && !defined(__x86_64__)
#include <cfenv>
#endif

class FloatingPointState {
public:
    // Takes the state as it is now.
    FloatingPointState() { take(); }
    // Puts it back.
    ~FloatingPointState() { putBack(); }
    FloatingPointState(const FloatingPointState &) = delete;
    FloatingPointState &operator=(const FloatingPointState &) = delete;

#if defined(__i386__) || defined(__x86_64__)
    // The x87 control word and the SSE control and status register, as they are now.
    static std::uint16_t x87ControlWord()
    {
        std::uint16_t word;
        __asm__ volatile("fnstcw %0" : "=m"(word));
        return word;
    }
    static std::uint32_t sseControl()
    {
        std::uint32_t word;
        __asm__ volatile("stmxcsr %0" : "=m"(word));
        return word;
    }
#endif

private:
#if defined(__i386__) || defined(__x86_64__)
    // Both units: x87 code (long double, 32-bit runtimes) obeys the control word and SSE code the MXCSR.
    void take()
    {
        x87_ = x87ControlWord();
        sse_ = sseControl();
    }
    void putBack()
    {
        // NOTE: exception flags the library left raised are cleared first: under a control word that unmasks
        // one of them, loading it would trap at our next floating-point instruction.
        __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87_));
        __asm__ volatile("ldmxcsr %0" : : "m"(sse_));
    }
    std::uint16_t x87_ = 0;
    std::uint32_t sse_ = 0;
#else
    void take() { std::fegetenv(&environment_); }
    void putBack() { std::fesetenv(&environment_); }
    std::fenv_t environment_{};
#endif
};
