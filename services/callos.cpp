// The wrapper around Windows calls that can fail. CallOsEnter and
// CallOsLeave bracket the call; between them the caller holds OsCallLock and
// with it the two process-wide slots below.

#include "services/callos.h"

#include <cstdint>

#include "platform/os.h"
#include "platform/winvalues.h"

std::atomic<std::int32_t> OsCallLock{0};

namespace {

// No system dialog for a critical error or a file that cannot be found.
constexpr std::uint32_t QuietErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
// MXCSR after processor reset: every exception masked, round to nearest.
constexpr std::uint32_t InitialMxcsr = 0x1F80;

// The whole x87 and SSE state as fxsave writes it.
struct alignas(16) FpuArea {
  std::uint8_t bytes[512];
};

// Used only by the holder of OsCallLock.
FpuArea SavedFpu;
std::uint32_t SavedErrorMode;

}  // namespace

void CallOsEnter() {
  while (OsCallLock.exchange(-1) != 0) {
  }
  asm volatile("fxsave %0" : "=m"(SavedFpu) : : "memory");
  asm volatile("fninit" : : : "memory");
  asm volatile("ldmxcsr %0" : : "m"(InitialMxcsr) : "memory");
  SavedErrorMode = Os.SetErrorMode(QuietErrorMode);
  Os.SetLastError(ERROR_SUCCESS);
}

OsOutcome CallOsLeave() {
  asm volatile("fxrstor %0" : : "m"(SavedFpu) : "memory");
  const std::uint32_t number = Os.GetLastError();
  Os.SetErrorMode(SavedErrorMode);
  OsCallLock.store(0);
  OsOutcome outcome{};
  outcome.failed = number != ERROR_SUCCESS;
  outcome.number = number;
  outcome.code = outcome.failed ? MapOsError(number) : NoError;
  return outcome;
}
