// Whole runs of the program on the simulated machine, for the tests that
// judge a run only by what the user sees and what stays on the machine.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/sim/sim.h"
#include "reset/reset.h"
#include "services/callos.h"
#include "services/fileops.h"

namespace wholerun {

inline const std::string Done =
    "Ravelind reset was completed successfully. You can start Ravelind now.";

// The account ann's roaming folder and Ravelind's data folder in it, as a
// fresh simulated machine has them.
inline const std::string Roaming = "C:\\Users\\ann\\AppData\\Roaming";
inline const std::string Data = Roaming + "\\Orvane Software\\Ravelind";

// A fresh simulated machine for each test, and nothing of it left after.
class FreshMachine : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override {
    sim::Reset();
    SearchLock.store(0);
    OsCallLock.store(0);
  }
};

inline std::string Repeat(const std::string &s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// One whole run, as the fuzzer makes it: nothing left of the run before.
inline void RunProgram() {
  SearchState = SearchStateRecord{};
  SearchLock.store(0);
  OsCallLock.store(0);
  ProgramEntry(nullptr, nullptr, "", 1);
  SearchLock.store(0);
  OsCallLock.store(0);
}

inline bool SuccessShown() {
  for (const sim::Box &box : sim::Boxes()) {
    if (box.text == Done) return true;
  }
  return false;
}

inline std::string BoxesShown() {
  std::string out;
  for (const sim::Box &box : sim::Boxes()) out += "\n  [" + box.text + "]";
  return out;
}

}  // namespace wholerun
