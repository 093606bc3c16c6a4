// The stack guard and its failure routine (see stackguard.h).
//
// Nothing here is compiled with protection: SeedStackGuard changes the value
// a protected frame of its own would compare against, and __stack_chk_fail
// runs on a stack already known to be damaged.

#include "platform/win32/stackguard.h"

#include <windows.h>

#define RAVELIND_UNPROTECTED __attribute__((no_stack_protector))

extern "C" {
std::uintptr_t __stack_chk_guard = UnseededStackGuard;
}

namespace {

RAVELIND_UNPROTECTED std::uint32_t Turn(std::uint32_t mix) { return (mix << 7) | (mix >> 25); }

}  // namespace

// The time of day (100 ns steps), the performance counter, the process and
// thread ids and where this run's stack lies: two runs differ at least in the
// counter and the time, and nearly always in the process id as well. (The
// milliseconds since boot would add nothing: the counter, too, counts from
// about the boot, and finer.) Each is added to the mix turned by a few bits, so that the
// small ids do not cancel each other's low bits; the odd multiplier at the
// end carries every bit into the bits above it, the fold carries the high
// bits back down, and the lowest bit is set.
RAVELIND_UNPROTECTED void SeedStackGuard() {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  std::uint32_t mix = time.dwLowDateTime;
  mix = Turn(mix) ^ time.dwHighDateTime;
  mix = Turn(mix) ^ counter.LowPart;
  mix = Turn(mix) ^ static_cast<std::uint32_t>(counter.HighPart);
  mix = Turn(mix) ^ GetCurrentProcessId();
  mix = Turn(mix) ^ GetCurrentThreadId();
  mix = Turn(mix) ^ static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&time));
  mix *= 0x9E3779B1u;
  mix ^= mix >> 16;
  __stack_chk_guard = mix | 1;
}

RAVELIND_UNPROTECTED void EndForStackOverrun(bool fastFail) {
  // Before Windows 8 the interrupt is no fast fail but an access violation
  // that handlers could see, so it is used only where Windows offers it.
  if (fastFail && IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
    // __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE): the kernel ends the
    // process with STATUS_STACK_BUFFER_OVERRUN and does not return.
    asm volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
  }
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  __builtin_trap();
}

extern "C" RAVELIND_UNPROTECTED void __stack_chk_fail() { EndForStackOverrun(true); }
