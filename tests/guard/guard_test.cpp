// RavelindReset.exe's stack guard, through guardprobe.exe (beside this
// program), which is built the same way: each case starts the probe as a
// process of its own and looks at what it wrote and how it ended.

#include <windows.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "platform/win32/stackguard.h"

namespace {

// How long a probe may take to end.
constexpr DWORD ProbeTimeoutMs = 30000;

struct ProbeRun {
  bool started = false;
  bool ended = false;
  DWORD exitCode = 0;
  std::string output;
};

std::string ProbePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  return self.substr(0, self.find_last_of('\\') + 1) + "guardprobe.exe";
}

// Runs the probe with `mode`, waits for its end (a probe that does not end
// in time is ended) and then takes what it wrote. The pipe is only read
// while it holds data: a debugger Wine starts for a crash may hold its
// write end open.
ProbeRun RunProbe(const char *mode) {
  ProbeRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  std::string command = "\"" + ProbePath() + "\" " + mode;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  run.started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process) != FALSE;
  CloseHandle(writeEnd);
  if (run.started) {
    run.ended = WaitForSingleObject(process.hProcess, ProbeTimeoutMs) == WAIT_OBJECT_0;
    if (!run.ended) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    char chunk[256];
    DWORD waiting = 0;
    DWORD got = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
           ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      run.output.append(chunk, got);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return run;
}

TEST(StackGuard, IsSeededDifferentlyInEachRun) {
  unsigned seeded[2] = {};
  for (unsigned &value : seeded) {
    const ProbeRun run = RunProbe("guard");
    ASSERT_TRUE(run.started) << ProbePath();
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    unsigned before = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str(), "unseeded %8x seeded %8x", &before, &value), 2)
        << run.output;
    EXPECT_EQ(before, UnseededStackGuard) << run.output;
    EXPECT_NE(value, 0u) << run.output;
    EXPECT_NE(value, UnseededStackGuard) << run.output;
  }
  EXPECT_NE(seeded[0], seeded[1]) << std::hex << "both runs seeded 0x" << seeded[0];
}

TEST(StackGuard, ABrokenGuardEndsTheProcessAtOnce) {
  struct Case {
    const char *mode;
    DWORD exitCode;
    const char *output;  // all of it: nothing after the end may show
  };
  const Case cases[] = {
      // Writes within the buffer leave the guard alone: the function returns.
      {"intact", 0, "filling\nreturned\n"},
      // Writes past the buffer's end: the check on return ends the process
      // with STATUS_STACK_BUFFER_OVERRUN (a fast fail where, as under Wine and
      // on Windows 8 and later, the processor feature is reported).
      {"smash", STATUS_STACK_BUFFER_OVERRUN, "filling\n"},
      // The end for systems without fast fail, as on Windows 7.
      {"fallback", STATUS_STACK_BUFFER_OVERRUN, "ending\n"},
  };
  for (const Case &c : cases) {
    const ProbeRun run = RunProbe(c.mode);
    ASSERT_TRUE(run.started) << ProbePath();
    EXPECT_TRUE(run.ended) << c.mode << ": still running after " << ProbeTimeoutMs << " ms";
    EXPECT_EQ(run.exitCode, c.exitCode) << c.mode << ": exit code 0x" << std::hex << run.exitCode;
    EXPECT_EQ(run.output, c.output) << c.mode;
  }
}

}  // namespace
