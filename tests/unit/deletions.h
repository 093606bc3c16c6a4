// The deletions a run asked of the simulated Windows: each file is opened
// and deleted through its handle (SetFileInformationByHandle), the
// POSIX-style way first and, where that is refused, the plain one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"

namespace deletions {

// A deletion asked of Windows: the last SetFileInformationByHandle for a
// handle, the POSIX-style one where it is taken, else the plain one after it.
inline bool IsDeletion(const sim::Entry &e) {
  return e.call == sim::Call::SetFileInformationByHandle &&
         (e.number == FileDispositionInfo || e.result != 0);
}

// What was deleted, or asked to be, by the path each handle was opened by.
inline std::vector<std::string> Deletions() {
  std::vector<std::string> paths;
  for (const sim::Entry &e : sim::Log()) {
    if (IsDeletion(e)) paths.push_back(e.text);
  }
  return paths;
}

// The nth deletion from now fails with `error`, asked either way; the ones
// before it are taken at the first try.
inline void FailDeletion(int nth, std::uint32_t error) {
  sim::FailCall(sim::Call::SetFileInformationByHandle, nth, error);
  sim::FailCall(sim::Call::SetFileInformationByHandle, nth + 1, error);
}

}  // namespace deletions
