// guardprobe.exe: the product's stack guard in a program of its own, for
// the test kit's guard cases. It is built as RavelindReset.exe is: no C
// runtime, an entry point that seeds the guard before anything else, the
// product's compile and link options, and the same stackguard.cpp. Each run
// does one thing, named by its last argument, writes what it reached to its
// standard output and exits with 0 when it gets to its end:
//
//   guard     "unseeded XXXXXXXX seeded XXXXXXXX": the guard before and
//             after SeedStackGuard, in hex
//   intact    "filling", fills a protected buffer to its end, "returned"
//   smash     "filling", fills it 32 bytes past its end, "returned"
//   fallback  "ending", then EndForStackOverrun(false), "returned"

#include <windows.h>

#include "platform/win32/stackguard.h"

namespace {

constexpr unsigned BufferSize = 16;

// How many bytes Fill writes; a variable, so that the compiler cannot see
// the overflow coming.
volatile unsigned FillCount = 0;

void Write(const char *text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, nullptr);
}

void WriteHex(std::uint32_t value) {
  char digits[9];
  for (int i = 7; i >= 0; --i) {
    digits[i] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  }
  digits[8] = '\0';
  Write(digits);
}

// A protected function: its buffer lies below the copy of the guard, so
// writing past the buffer's end overwrites that copy first.
__attribute__((noinline)) char Fill() {
  volatile char buffer[BufferSize];
  for (unsigned i = 0; i < FillCount; ++i) buffer[i] = 'x';
  return buffer[0];
}

// The last blank-separated word of the command line.
const char *LastWord(const char *line) {
  const char *word = line;
  for (const char *p = line; *p != '\0'; ++p) {
    if (*p == ' ' && p[1] != ' ' && p[1] != '\0') word = p + 1;
  }
  return word;
}

bool Is(const char *word, const char *mode) { return lstrcmpA(word, mode) == 0; }

}  // namespace

extern "C" __attribute__((force_align_arg_pointer, no_stack_protector)) DWORD WINAPI ProbeStart() {
  const std::uint32_t unseeded = __stack_chk_guard;
  SeedStackGuard();
  const char *mode = LastWord(GetCommandLineA());
  if (Is(mode, "guard")) {
    Write("unseeded ");
    WriteHex(unseeded);
    Write(" seeded ");
    WriteHex(__stack_chk_guard);
    Write("\n");
  } else if (Is(mode, "intact") || Is(mode, "smash")) {
    FillCount = Is(mode, "smash") ? BufferSize + 32 : BufferSize;
    Write("filling\n");
    Fill();
    Write("returned\n");
  } else if (Is(mode, "fallback")) {
    Write("ending\n");
    EndForStackOverrun(false);
    Write("returned\n");
  } else {
    Write("unknown mode\n");
    ExitProcess(2);
  }
  ExitProcess(0);
}
