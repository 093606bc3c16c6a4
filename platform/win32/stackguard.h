// The stack guard of the programs built without the C runtime.
//
// Code compiled with -fstack-protector-strong places a copy of
// __stack_chk_guard below the fixed buffers of a function and compares it on
// the way out; a mismatch calls __stack_chk_fail. Without the runtime the
// program supplies both itself (stackguard.cpp). The guard starts as a fixed
// value; SeedStackGuard replaces it with one that differs from run to run.

#ifndef RAVELIND_PLATFORM_WIN32_STACKGUARD_H
#define RAVELIND_PLATFORM_WIN32_STACKGUARD_H

#include <cstdint>

extern "C" {
// The guard every protected function copies and compares.
extern std::uintptr_t __stack_chk_guard;
// Called by a protected function whose copy no longer matches; ends the
// process at once with STATUS_STACK_BUFFER_OVERRUN.
[[noreturn]] void __stack_chk_fail();
}

// The guard's value before SeedStackGuard runs; even, as no seeded value is.
constexpr std::uintptr_t UnseededStackGuard = 0x2F8B5DC0;

// Gives the guard a value of this run: odd, so never 0 and never
// UnseededStackGuard. Call it first thing at the entry point, while no
// protected function is on the stack (one would find its copy changed on
// return); the entry point itself must be compiled without protection.
void SeedStackGuard();

// The end of the process for a broken guard. Where Windows offers a fast
// fail (Windows 8 and later, and Wine) and `fastFail` allows it, the kernel
// ends the process without running any handler or unwinding; otherwise, and
// should that ever return, the process is terminated with the same code,
// STATUS_STACK_BUFFER_OVERRUN. __stack_chk_fail allows the fast fail; the
// tests reach the other way with false.
[[noreturn]] void EndForStackOverrun(bool fastFail);

#endif  // RAVELIND_PLATFORM_WIN32_STACKGUARD_H
