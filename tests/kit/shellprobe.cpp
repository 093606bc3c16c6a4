// shellprobe.exe: asks Windows what RavelindReset.exe will be told, from a
// program that carries the same manifest (so the same code page):
//
//   shellprobe acp       "acp N": the ANSI code page it runs with
//   shellprobe appdata   "appdata HEX" (the bytes of the shell's answer for
//                        the roaming folder, up to its zero or the whole
//                        MAX_PATH buffer), or "appdata none"
//
// The shell library is loaded from the system folder and asked as the exe
// asks it, with SHGetSpecialFolderPathA into a MAX_PATH buffer.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstdio>
#include <cstring>

namespace {

using SpecialFolderPathProc = BOOL(WINAPI *)(HWND, LPSTR, int, BOOL);

template <typename Proc, typename From>
Proc AsProc(From address) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(address));
}

int AppData() {
  char system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  if (length == 0 || length + 13 >= MAX_PATH) return 3;
  std::strcat(system, "\\shell32.dll");
  HMODULE shell = LoadLibraryA(system);
  if (!shell) return 3;
  SpecialFolderPathProc lookup =
      AsProc<SpecialFolderPathProc>(GetProcAddress(shell, "SHGetSpecialFolderPathA"));
  // One byte more than the exe's buffer, always zero: Windows may fill all
  // of the MAX_PATH bytes it is given.
  static char path[MAX_PATH + 1];
  std::memset(path, 0, sizeof path);
  if (!lookup || !lookup(nullptr, path, CSIDL_APPDATA, FALSE)) {
    std::printf("appdata none\n");
  } else {
    std::printf("appdata ");
    for (int i = 0; i < MAX_PATH && path[i] != 0; i++)
      std::printf("%02x", static_cast<unsigned char>(path[i]));
    std::printf("\n");
  }
  FreeLibrary(shell);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "acp") == 0) {
    std::printf("acp %u\n", GetACP());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "appdata") == 0) return AppData();
  std::fprintf(stderr, "usage: shellprobe acp|appdata\n");
  return 2;
}
