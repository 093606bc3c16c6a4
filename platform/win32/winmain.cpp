// The start of RavelindReset.exe.
//
// The exe is linked without the C runtime (-nostartfiles -nodefaultlibs):
// the program calls Windows only, gets its memory from the process heap and
// needs none of the runtime's set-up. Windows calls RavelindStart directly;
// it does the little of that set-up the program relies on, works out the
// arguments WinMain receives by convention and calls it.
//
// The stack guard of the protected functions is seeded here, first. The
// routines of the runtime that the program still needs are in runtime.cpp.

#include <windows.h>

#include "platform/win32/stackguard.h"
#include "reset/reset.h"

extern "C" {

// The static constructors the compiler collected, between the markers the
// linker puts around them: -1 first, then the constructors, then 0.
extern void (*__CTOR_LIST__[])();

DWORD WINAPI RavelindStart();

}  // extern "C"

namespace {

// Runs the static constructors, last to first, as the runtime would.
void RunConstructors() {
  size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (size_t i = count; i > 0; --i) __CTOR_LIST__[i]();
}

// The command-line text after the program's name, as WinMain receives it:
// the name runs to the first blank or control character outside double
// quotes, and the blanks and control characters after it are skipped.
char *CommandTail(char *line) {
  bool quoted = false;
  while (static_cast<unsigned char>(*line) > ' ' || (*line != '\0' && quoted)) {
    if (*line == '"') quoted = !quoted;
    ++line;
  }
  while (*line != '\0' && static_cast<unsigned char>(*line) <= ' ') ++line;
  return line;
}

// The show command the starting program asked for, or the default.
int ShowCommand() {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  ProgramEntry(instance, previous, commandLine, show);
  return 0;  // ProgramEntry ends the process; this is never reached
}

// The entry point. Windows enters it with the stack aligned to 4 bytes only.
// It is not protected itself: the guard it would compare on return is only
// seeded here, before the constructors and every other protected function.
__attribute__((force_align_arg_pointer, no_stack_protector)) DWORD WINAPI RavelindStart() {
  SeedStackGuard();
  RunConstructors();
  return WinMain(GetModuleHandleA(nullptr), nullptr, CommandTail(GetCommandLineA()), ShowCommand());
}
