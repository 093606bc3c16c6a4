// The one boundary to Windows. Every operating-system call the product makes
// goes through the table `Os`, in the system's own types. The build links
// exactly one layer that fills it: platform/win32 (real Windows) or
// platform/sim (a simulated Windows for host builds and tests). A test may
// replace an entry to make a call fail or to watch it.
#pragma once

#include <cstddef>
#include <cstdint>

using OsHandle = void *;  // HANDLE, HWND and HMODULE alike
using OsProc = void *;    // an address found by GetProcAddress

// The invalid handle value that FindFirstFileA returns.
inline OsHandle const OsInvalidHandle = reinterpret_cast<OsHandle>(~std::uintptr_t{0});

// The part of WIN32_FIND_DATAA that the system reads.
struct OsFindData {
  std::uint32_t dwFileAttributes;
  char cFileName[260];
};

// The part of MSG that the system reads.
struct OsMessage {
  OsHandle hwnd;
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

struct OsTable {
  // COM and the process
  std::int32_t (*CoInitialize)(void *reserved);
  void (*CoUninitialize)();
  void (*ExitProcess)(std::uint32_t exitCode);  // the simulated one returns
  std::int32_t (*SetDefaultDllDirectories)(std::uint32_t flags);

  // The user and the screen
  std::int32_t (*GetUserNameA)(char *buffer, std::uint32_t *size);
  std::int32_t (*MessageBoxA)(OsHandle owner, const char *text, const char *caption,
                              std::uint32_t style);
  std::int32_t (*PeekMessageA)(OsMessage *message, OsHandle window, std::uint32_t filterMin,
                               std::uint32_t filterMax, std::uint32_t remove);

  // The shell library, loaded at run time, and what the loader offers
  OsHandle (*GetModuleHandleA)(const char *name);
  std::uint32_t (*GetSystemDirectoryA)(char *buffer, std::uint32_t size);
  OsHandle (*LoadLibraryExA)(const char *name, OsHandle file, std::uint32_t flags);
  OsProc (*GetProcAddress)(OsHandle module, const char *name);
  // Calls SHGetSpecialFolderPathA through the address GetProcAddress gave.
  std::int32_t (*SHGetSpecialFolderPathA)(OsProc function, OsHandle owner, char *path,
                                          std::int32_t folder, std::int32_t create);
  std::int32_t (*FreeLibrary)(OsHandle module);
  std::uint32_t (*GetModuleFileNameA)(OsHandle module, char *buffer, std::uint32_t size);

  // Files and folders
  OsHandle (*FindFirstFileA)(const char *pattern, OsFindData *data);
  std::int32_t (*FindNextFileA)(OsHandle search, OsFindData *data);
  std::int32_t (*FindClose)(OsHandle search);
  std::int32_t (*DeleteFileA)(const char *path);
  std::int32_t (*CreateDirectoryA)(const char *path, void *security);

  // Error state
  std::uint32_t (*SetErrorMode)(std::uint32_t mode);
  void (*SetLastError)(std::uint32_t error);
  std::uint32_t (*GetLastError)();

  // Memory for texts (the process heap)
  void *(*HeapAlloc)(std::size_t bytes);
  void (*HeapFree)(void *block);
};

// The table in force. Filled by the platform layer before any code runs.
extern OsTable Os;

// The table as the platform layer filled it, for restoring after a test
// replaced entries.
extern const OsTable OsDefault;
