// CallOs: the error mode, the last error, the floating-point unit and the
// lock around one Windows call, and the verdict taken from the last error.

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"
#include "services/callos.h"

namespace {

// What the wrapped call saw when it started.
struct Inside {
  std::uint32_t errorMode;
  std::uint32_t lastError;
  std::int32_t lock;
};
Inside seen;

void Look() { seen = {sim::ErrorMode(), sim::LastError(), OsCallLock.load()}; }

// The calls made, in order, with the number of the error-state calls.
std::vector<std::string> Calls() {
  std::vector<std::string> calls;
  for (const sim::Entry &e : sim::Log()) {
    std::string call = sim::CallName(e.call);
    if (e.call == sim::Call::SetErrorMode || e.call == sim::Call::SetLastError) {
      call += " " + std::to_string(e.number);
    }
    calls.push_back(call);
  }
  return calls;
}

constexpr std::uint32_t Quiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

TEST(CallOsTest, TheVerdictComesFromTheLastErrorAndTheModeIsRestored) {
  struct Row {
    const char *what;
    void (*arrange)();
    std::int32_t (*call)();
    std::int32_t result;
    bool failed;
    std::uint32_t number;
    ErrorCode code;
    std::vector<std::string> between;  // the calls the wrapped call makes
  };
  const Row rows[] = {
      {"deletion that succeeds",
       [] { sim::AddFile("C:\\f.dat"); },
       [] {
         Look();
         return Os.DeleteFileA("C:\\f.dat");
       },
       1,
       false,
       0,
       0,
       {"DeleteFileA"}},
      {"deletion of a file held open elsewhere",
       [] {
         sim::AddFile("C:\\f.dat");
         sim::HoldOpen("C:\\f.dat", 0);
       },
       [] {
         Look();
         return Os.DeleteFileA("C:\\f.dat");
       },
       0,
       true,
       ERROR_SHARING_VIOLATION,
       70,
       {"DeleteFileA"}},
      {"result says failure, last error stays 0",
       [] {
         sim::AddFile("C:\\f.dat");
         sim::FailCall(sim::Call::DeleteFileA, 1, 0);
       },
       [] {
         Look();
         return Os.DeleteFileA("C:\\f.dat");
       },
       0,
       false,
       0,
       0,
       {"DeleteFileA"}},
      {"result says success, last error left non-zero",
       [] { sim::AddFile("C:\\f.dat"); },
       [] {
         Look();
         const std::int32_t r = Os.DeleteFileA("C:\\f.dat");
         Os.SetLastError(ERROR_ALREADY_EXISTS);
         return r;
       },
       1,
       true,
       ERROR_ALREADY_EXISTS,
       75,
       {"DeleteFileA", "SetLastError 183"}},
  };
  for (const Row &row : rows) {
    sim::Reset();
    row.arrange();
    Os.SetErrorMode(5);
    Os.SetLastError(0xDEADBEEF);
    sim::ClearLog();
    seen = {};

    OsOutcome outcome{true, 0xCCCC, 0xCC};
    const std::int32_t result = CallOs(outcome, row.call);

    EXPECT_EQ(result, row.result) << row.what;
    EXPECT_EQ(outcome.failed, row.failed) << row.what;
    EXPECT_EQ(outcome.number, row.number) << row.what;
    EXPECT_EQ(unsigned{outcome.code}, unsigned{row.code}) << row.what;
    EXPECT_EQ(seen.errorMode, Quiet) << row.what;
    EXPECT_EQ(seen.lastError, 0u) << row.what;
    EXPECT_EQ(seen.lock, -1) << row.what;
    EXPECT_EQ(sim::ErrorMode(), 5u) << row.what;
    EXPECT_EQ(OsCallLock.load(), 0) << row.what;
    std::vector<std::string> expected = {"SetErrorMode 32769", "SetLastError 0"};
    expected.insert(expected.end(), row.between.begin(), row.between.end());
    expected.insert(expected.end(), {"GetLastError", "SetErrorMode 5"});
    EXPECT_EQ(Calls(), expected) << row.what;
  }
}

std::uint16_t X87ControlWord() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

std::uint32_t Mxcsr() {
  std::uint32_t word;
  asm volatile("stmxcsr %0" : "=m"(word));
  return word;
}

TEST(CallOsTest, TheCallRunsWithTheFpuInItsInitialStateAndTheCallersStateSurvives) {
  struct Fpu {
    int rounding;
    std::uint16_t control;
    std::uint32_t mxcsr;
    int inexact;
  };
  static Fpu in;
  sim::Reset();
  std::fesetround(FE_UPWARD);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(FE_INEXACT);
  const std::uint16_t controlBefore = X87ControlWord();
  const std::uint32_t mxcsrBefore = Mxcsr();

  OsOutcome outcome{};
  const std::int32_t result = CallOs(outcome, [] {
    in = {std::fegetround(), X87ControlWord(), Mxcsr(), std::fetestexcept(FE_INEXACT)};
    return 9;
  });
  const Fpu after = {std::fegetround(), X87ControlWord(), Mxcsr(), std::fetestexcept(FE_INEXACT)};
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);

  EXPECT_EQ(result, 9);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(in.rounding, FE_TONEAREST) << "FE_UPWARD is " << FE_UPWARD;
  EXPECT_EQ(in.control, 0x037F);
  EXPECT_EQ(in.mxcsr, 0x1F80u);
  EXPECT_EQ(in.inexact, 0);
  EXPECT_EQ(after.rounding, FE_UPWARD);
  EXPECT_EQ(after.control, controlBefore);
  EXPECT_EQ(after.mxcsr, mxcsrBefore);
  EXPECT_NE(after.inexact, 0);
}

TEST(CallOsTest, ACallWaitsWhileTheLockIsHeld) {
  sim::Reset();
  static std::atomic<bool> called{false};
  called = false;
  OsCallLock.store(-1);
  std::thread other([] {
    OsOutcome outcome{};
    CallOs(outcome, [] {
      called = true;
      return 1;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool calledWhileHeld = called;
  const int modeCallsWhileHeld = sim::CallCount(sim::Call::SetErrorMode);
  OsCallLock.store(0);
  other.join();

  EXPECT_FALSE(calledWhileHeld);
  EXPECT_EQ(modeCallsWhileHeld, 0);
  EXPECT_TRUE(called);
  EXPECT_EQ(OsCallLock.load(), 0);
  EXPECT_EQ(sim::CallCount(sim::Call::SetErrorMode), 2);
}

}  // namespace
