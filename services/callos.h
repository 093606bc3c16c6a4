// The wrapper for Windows calls that can fail: no system dialogs while the
// call runs, the floating-point unit in its initial state, and failure
// judged by the last-error number alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "services/error.h"

// Serialises every CallOs; 0 free, -1 held.
extern std::atomic<std::int32_t> OsCallLock;

struct OsOutcome {
  bool failed;           // the last error was non-zero after the call
  std::uint32_t number;  // that last-error number
  ErrorCode code;        // MapOsError of it; 0 on success
};

// The steps before and after the call; use CallOs.
void CallOsEnter();
OsOutcome CallOsLeave();

// Runs `call` (a callable making one Windows call) inside the wrapper and
// returns its result unchanged; `outcome` says whether it failed.
template <typename Call>
auto CallOs(OsOutcome &outcome, Call &&call) -> decltype(call()) {
  CallOsEnter();
  auto result = call();
  outcome = CallOsLeave();
  return result;
}
