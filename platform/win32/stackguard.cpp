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

// Folds one value into the mix. The odd multiplier carries every bit of
// `part` into all the bits above it, so the small ids and the low bits of
// the clocks reach the guard's high bits; the last step folds those back.
RAVELIND_UNPROTECTED std::uint32_t Mix(std::uint32_t mix, std::uint32_t part) {
  return (mix ^ part) * 0x9E3779B1u;
}

}  // namespace

// The time of day (100 ns steps), the performance counter, the process and
// thread ids, the milliseconds since boot and where this run's stack lies:
// two runs differ at least in the counter and the time, and nearly always in
// the process id as well.
RAVELIND_UNPROTECTED void SeedStackGuard() {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);

  std::uint32_t mix = 0;
  mix = Mix(mix, time.dwLowDateTime);
  mix = Mix(mix, time.dwHighDateTime);
  mix = Mix(mix, counter.LowPart);
  mix = Mix(mix, static_cast<std::uint32_t>(counter.HighPart));
  mix = Mix(mix, GetCurrentProcessId());
  mix = Mix(mix, GetCurrentThreadId());
  mix = Mix(mix, GetTickCount());
  mix = Mix(mix, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&time)));
  mix ^= mix >> 16;
  if (mix == 0 || mix == UnseededStackGuard) mix = ~UnseededStackGuard;
  __stack_chk_guard = mix;
}

RAVELIND_UNPROTECTED void EndForStackOverrun(bool fastFail) {
  if (fastFail) {
    // __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE): the kernel ends the
    // process with STATUS_STACK_BUFFER_OVERRUN and does not return.
    asm volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
  }
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  __builtin_trap();
}

extern "C" RAVELIND_UNPROTECTED void __stack_chk_fail() {
  // Before Windows 8 the interrupt is no fast fail but an access violation
  // that handlers could see, so it is used only where Windows offers it.
  EndForStackOverrun(IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE) != FALSE);
}
