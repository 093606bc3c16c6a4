// shellprobe.exe: asks Windows what RavelindReset.exe will be told, from a
// program that carries the same manifest (so the same code page):
//
//   shellprobe acp       "acp N": the ANSI code page it runs with
//   shellprobe appdata   "appdata HEX" (the bytes of the shell's answer for
//                        the roaming folder, up to its zero or the whole
//                        MAX_PATH buffer), or "appdata none"
//   shellprobe find PATH "find NAME" (FindFirstFileA of PATH found NAME) or
//                        "find error N" (its last error)
//   shellprobe shortname PATH NAME
//                        SetFileShortNameW of PATH to NAME with the restore
//                        privilege it takes: "shortname set",
//                        "shortname error N", or "shortname exception X"
//                        where the call raises one (a stub) and ends this
//                        process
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

int Find(const char *path) {
  WIN32_FIND_DATAA data;
  SetLastError(0);
  const HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) {
    std::printf("find error %lu\n", static_cast<unsigned long>(GetLastError()));
  } else {
    std::printf("find %s\n", data.cFileName);
    FindClose(search);
  }
  return 0;
}

LONG WINAPI Unhandled(EXCEPTION_POINTERS *exception) {
  std::printf("shortname exception %08lX\n",
              static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
  std::fflush(stdout);
  ExitProcess(0);
  return EXCEPTION_EXECUTE_HANDLER;
}

int ShortName(const char *path, const char *name) {
  SetUnhandledExceptionFilter(Unhandled);
  HANDLE token = nullptr;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // Held by an elevated account; without it the call says why.
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
    if (LookupPrivilegeValueA(nullptr, "SeRestorePrivilege", &privileges.Privileges[0].Luid))
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
  }
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH);
  // Opened for writing and deletion with backup semantics, as the call
  // requires.
  const HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("shortname error %lu\n", static_cast<unsigned long>(GetLastError()));
    return 0;
  }
  if (SetFileShortNameW(file, wide))
    std::printf("shortname set\n");
  else
    std::printf("shortname error %lu\n", static_cast<unsigned long>(GetLastError()));
  CloseHandle(file);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "acp") == 0) {
    std::printf("acp %u\n", GetACP());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "appdata") == 0) return AppData();
  if (argc == 3 && std::strcmp(argv[1], "find") == 0) return Find(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "shortname") == 0) return ShortName(argv[2], argv[3]);
  std::fprintf(stderr, "usage: shellprobe acp|appdata|find PATH|shortname PATH NAME\n");
  return 2;
}
