// CallOs around calls of the layer in force: failure is judged by the last
// error alone, and the error mode and the floating-point state the caller
// had are back afterwards, whatever the call did.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/os.h"
#include "services/callos.h"
#include "tests/tools/testfs.h"

namespace {

constexpr std::uint32_t QuietMode = 0x8001;  // what CallOs sets during the call
constexpr std::uint16_t InitialFpuControl = 0x037F;
constexpr std::uint32_t InitialMxcsr = 0x1F80;

std::uint16_t FpuControl() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void SetFpuControl(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }
std::uint32_t Mxcsr() {
  std::uint32_t word;
  asm volatile("stmxcsr %0" : "=m"(word));
  return word;
}
void SetMxcsr(std::uint32_t word) { asm volatile("ldmxcsr %0" : : "m"(word)); }

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

struct CallCase {
  const char *what;
  // Arranges the scratch folder and makes the one Windows call.
  std::int32_t (*call)(const std::string &scratch);
  std::uint32_t mode;        // the caller's error mode
  std::uint16_t fpuControl;  // the caller's x87 control word
  std::uint32_t mxcsr;       // the caller's SSE control word
  std::int32_t result;       // what the call returns, passed through
  bool failed;
  std::uint32_t number;  // the last error seen
  ErrorCode code;
};

const CallCase CallCases[] = {
    // A call that succeeds leaves last error 0: no failure.
    {"folder made",
     [](const std::string &s) { return Os.CreateDirectoryA((s + "\\made").c_str(), nullptr); }, 0,
     InitialFpuControl, InitialMxcsr, 1, false, 0, 0},
    // The same with a caller that runs its own error mode and rounding.
    {"folder made, caller's own modes",
     [](const std::string &s) { return Os.CreateDirectoryA((s + "\\made").c_str(), nullptr); },
     0x0002, 0x0C7F, 0x7F80, 1, false, 0, 0},
    // A file another program holds without sharing: ERROR_SHARING_VIOLATION,
    // "Permission denied".
    {"held file deleted",
     [](const std::string &s) {
       const std::string path = s + "\\held.txt";
       if (!testfs::MakeFile(path) || !testfs::Hold(path, 0)) return -1;
       return Os.DeleteFileA(path.c_str());
     },
     0x8000, 0x0C7F, 0x7F80, 0, true, 32, 70},
    // A missing file: ERROR_FILE_NOT_FOUND, "File not found".
    {"missing file deleted",
     [](const std::string &s) { return Os.DeleteFileA((s + "\\absent.txt").c_str()); }, 0x0001,
     InitialFpuControl, InitialMxcsr, 0, true, 2, 53},
    // A result that says failure with the last error left at 0 is success,
    // even when the last error was not 0 before CallOs.
    {"failure result, last error 0",
     [](const std::string &) {
       Os.SetLastError(0);
       return 0;
     },
     0, InitialFpuControl, InitialMxcsr, 0, false, 0, 0},
    {"failure result, last error untouched", [](const std::string &) { return 0; }, 0,
     InitialFpuControl, InitialMxcsr, 0, false, 0, 0},
};

TEST(CallOsOnLayer, CallTable) {
  for (const CallCase &c : CallCases) {
    SCOPED_TRACE(c.what);
    const std::string scratch = testfs::Scratch();
    ASSERT_FALSE(scratch.empty());

    const std::uint32_t startMode = Os.SetErrorMode(c.mode);
    SetFpuControl(c.fpuControl);
    SetMxcsr(c.mxcsr);
    Os.SetLastError(5);  // a stale error from some earlier call

    std::uint32_t modeInside = 0;
    std::uint16_t fpuInside = 0;
    std::uint32_t mxcsrInside = 0;
    OsOutcome outcome{};
    const std::int32_t result = CallOs(outcome, [&] {
      // Reading the mode means setting it; the same value goes back.
      modeInside = Os.SetErrorMode(QuietMode);
      fpuInside = FpuControl();
      mxcsrInside = Mxcsr();
      return c.call(scratch);
    });

    const std::uint16_t fpuAfter = FpuControl();
    const std::uint32_t mxcsrAfter = Mxcsr();
    SetFpuControl(InitialFpuControl);
    SetMxcsr(InitialMxcsr);
    const std::uint32_t modeAfter = Os.SetErrorMode(startMode);
    testfs::Release();

    EXPECT_EQ(result, c.result) << c.what << ": result " << result;
    EXPECT_EQ(outcome.failed, c.failed) << c.what << ": last error " << outcome.number;
    EXPECT_EQ(outcome.number, c.number) << c.what;
    EXPECT_EQ(unsigned{outcome.code}, unsigned{c.code})
        << c.what << ": last error " << outcome.number;
    EXPECT_EQ(modeInside, QuietMode) << c.what << ": mode during the call " << Hex(modeInside);
    EXPECT_EQ(fpuInside, InitialFpuControl) << c.what << ": x87 control " << Hex(fpuInside);
    EXPECT_EQ(mxcsrInside, InitialMxcsr) << c.what << ": MXCSR " << Hex(mxcsrInside);
    EXPECT_EQ(modeAfter, c.mode) << c.what << ": mode after " << Hex(modeAfter) << ", caller's "
                                 << Hex(c.mode);
    EXPECT_EQ(fpuAfter, c.fpuControl) << c.what << ": x87 control after " << Hex(fpuAfter);
    EXPECT_EQ(mxcsrAfter, c.mxcsr) << c.what << ": MXCSR after " << Hex(mxcsrAfter);
  }
  testfs::Clean();
}

}  // namespace
