// The one boundary to Windows. Every operating-system call the product makes
// goes through the table `Os`, in plain fixed-width types. The build links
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

// The part of WIN32_FIND_DATAA that the file operations read.
struct OsFindData {
  std::uint32_t dwFileAttributes;
  char cFileName[260];
};

// The part of MSG that the reset procedure reads.
struct OsMessage {
  OsHandle hwnd;
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

// One member for each call, typed as its row in platform/oscalls.h says.
struct OsTable {
#define OS_CALL(name, result, parameters) result(*name) parameters;
#include "platform/oscalls.h"
#undef OS_CALL
};

// The table in force. Filled by the platform layer before any code runs.
extern OsTable Os;

// The table as the platform layer filled it, for restoring after a test
// replaced entries.
extern const OsTable OsDefault;
