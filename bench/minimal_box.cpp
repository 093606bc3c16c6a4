// One confirmation-style message box, then the end of the process: the
// size baseline for RavelindReset.exe. Only platform/win32/ includes the
// Windows headers, so the two calls are declared here.

extern "C" {
__declspec(dllimport) int __stdcall MessageBoxA(void *owner, const char *text, const char *caption,
                                                unsigned style);
__declspec(dllimport) __attribute__((noreturn)) void __stdcall ExitProcess(unsigned code);
}

constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ICONQUESTION = 0x20;

int __stdcall WinMain(void *, void *, char *, int) {
  MessageBoxA(nullptr, "Are you sure?", "Ravelind Reset", MB_OKCANCEL | MB_ICONQUESTION);
  ExitProcess(0);
}
