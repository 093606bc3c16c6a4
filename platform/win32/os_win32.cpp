// The table `Os` for real Windows: one small routine per entry that converts
// the table's types to Windows' own and makes the call.
//
// RavelindReset.exe runs without the C runtime, so this file calls Windows
// only, and both tables are constant-initialised: they are filled when the
// image is loaded, before any code runs, with no constructor involved.
// Nothing here touches the last error after the Windows call it wraps, so
// GetLastError still reads what that call left.

#include <windows.h>

#include "platform/os.h"

namespace {

// The shell's SHGetSpecialFolderPathA and SHGetSpecialFolderPathW.
using SpecialFolderPathProc = BOOL(WINAPI *)(HWND, LPSTR, int, BOOL);
using SpecialFolderPathWideProc = BOOL(WINAPI *)(HWND, LPWSTR, int, BOOL);
// KERNEL32's SetDefaultDllDirectories.
using DllDirectoriesProc = BOOL(WINAPI *)(DWORD);

// A procedure address as the function type it has. The detour through
// void (*)() is the one cast between function types that GCC accepts
// without a warning.
template <typename Proc, typename From>
Proc AsProc(From address) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(address));
}

HWND AsWindow(OsHandle handle) { return static_cast<HWND>(handle); }
// The table's UTF-16 units are Windows' WCHAR: both are 16 bits here.
static_assert(sizeof(char16_t) == sizeof(WCHAR), "a UTF-16 unit is a WCHAR");
LPWSTR AsWide(char16_t *text) { return reinterpret_cast<LPWSTR>(text); }
LPCWSTR AsWide(const char16_t *text) { return reinterpret_cast<LPCWSTR>(text); }
HMODULE AsModule(OsHandle handle) { return static_cast<HMODULE>(handle); }

// Only the attributes and the name; the rest of the record is not read.
void CopyFindData(OsFindData *target, const WIN32_FIND_DATAA &source) {
  target->dwFileAttributes = source.dwFileAttributes;
  for (unsigned i = 0; i < sizeof target->cFileName; ++i) {
    target->cFileName[i] = source.cFileName[i];
  }
}

// ---- COM and the process ----------------------------------------------------

std::int32_t WinCoInitialize(void *reserved) {
  return static_cast<std::int32_t>(CoInitialize(reserved));
}

void WinCoUninitialize() { CoUninitialize(); }

void WinExitProcess(std::uint32_t exitCode) { ExitProcess(exitCode); }

std::int32_t WinSetDefaultDllDirectories(OsProc function, std::uint32_t flags) {
  return AsProc<DllDirectoriesProc>(function)(flags);
}

// ---- The user and the screen ------------------------------------------------

std::int32_t WinGetUserNameW(char16_t *buffer, std::uint32_t *size) {
  DWORD length = *size;
  const BOOL result = GetUserNameW(reinterpret_cast<WCHAR *>(buffer), &length);
  *size = length;
  return result;
}

std::int32_t WinMessageBoxA(OsHandle owner, const char *text, const char *caption,
                            std::uint32_t style) {
  return MessageBoxA(AsWindow(owner), text, caption, style);
}

std::int32_t WinPeekMessageA(OsMessage *message, OsHandle window, std::uint32_t filterMin,
                             std::uint32_t filterMax, std::uint32_t remove) {
  MSG found{};
  const BOOL result = PeekMessageA(&found, AsWindow(window), filterMin, filterMax, remove);
  if (result != FALSE) {
    message->hwnd = found.hwnd;
    message->message = found.message;
    message->wParam = found.wParam;
    message->lParam = found.lParam;
  }
  return result;
}

std::uint32_t WinGetACP() { return GetACP(); }

std::int32_t WinIsDBCSLeadByteEx(std::uint32_t codePage, std::uint8_t byte) {
  return IsDBCSLeadByteEx(codePage, byte);
}

std::int32_t WinWideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                    const char16_t *wide, std::int32_t wideLength, char *bytes,
                                    std::int32_t size) {
  return WideCharToMultiByte(codePage, flags, reinterpret_cast<const WCHAR *>(wide), wideLength,
                             bytes, size, nullptr, nullptr);
}

// ---- The shell library and the loader ---------------------------------------

OsHandle WinGetModuleHandleA(const char *name) { return GetModuleHandleA(name); }

OsHandle WinLoadLibraryExA(const char *name, OsHandle file, std::uint32_t flags) {
  return LoadLibraryExA(name, file, flags);
}

OsProc WinGetProcAddress(OsHandle module, const char *name) {
  return reinterpret_cast<OsProc>(GetProcAddress(AsModule(module), name));
}

std::int32_t WinSHGetSpecialFolderPathA(OsProc function, OsHandle owner, char *path,
                                        std::int32_t folder, std::int32_t create) {
  return AsProc<SpecialFolderPathProc>(function)(AsWindow(owner), path, folder, create);
}

std::int32_t WinFreeLibrary(OsHandle module) { return FreeLibrary(AsModule(module)); }

std::uint32_t WinGetModuleFileNameA(OsHandle module, char *buffer, std::uint32_t size) {
  return GetModuleFileNameA(AsModule(module), buffer, size);
}

std::uint32_t WinGetSystemDirectoryW(char16_t *buffer, std::uint32_t size) {
  return GetSystemDirectoryW(AsWide(buffer), size);
}

OsHandle WinLoadLibraryExW(const char16_t *name, OsHandle file, std::uint32_t flags) {
  return LoadLibraryExW(AsWide(name), file, flags);
}

std::int32_t WinSHGetSpecialFolderPathW(OsProc function, OsHandle owner, char16_t *path,
                                        std::int32_t folder, std::int32_t create) {
  return AsProc<SpecialFolderPathWideProc>(function)(AsWindow(owner), AsWide(path), folder, create);
}

std::uint32_t WinGetModuleFileNameW(OsHandle module, char16_t *buffer, std::uint32_t size) {
  return GetModuleFileNameW(AsModule(module), AsWide(buffer), size);
}

std::uint32_t WinGetShortPathNameW(const char16_t *path, char16_t *shortPath, std::uint32_t size) {
  return GetShortPathNameW(AsWide(path), AsWide(shortPath), size);
}

std::int32_t WinMultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char *text,
                                    std::int32_t length, char16_t *wide, std::int32_t size) {
  return MultiByteToWideChar(codePage, flags, text, length, AsWide(wide), size);
}

// ---- Files and folders ------------------------------------------------------

// The record is filled only when Windows filled its own.
OsHandle WinFindFirstFileA(const char *pattern, OsFindData *data) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) CopyFindData(data, found);
  return search;
}

std::int32_t WinFindNextFileA(OsHandle search, OsFindData *data) {
  WIN32_FIND_DATAA found;
  const BOOL result = FindNextFileA(search, &found);
  if (result != FALSE) CopyFindData(data, found);
  return result;
}

std::int32_t WinFindClose(OsHandle search) { return FindClose(search); }

std::int32_t WinDeleteFileA(const char *path) { return DeleteFileA(path); }

std::int32_t WinCreateDirectoryA(const char *path, void *security) {
  return CreateDirectoryA(path, static_cast<LPSECURITY_ATTRIBUTES>(security));
}

OsHandle WinCreateFileA(const char *path, std::uint32_t access, std::uint32_t share,
                        std::uint32_t disposition, std::uint32_t flags) {
  return CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
}

std::uint32_t WinGetFinalPathNameByHandleA(OsHandle file, char *path, std::uint32_t size,
                                           std::uint32_t flags) {
  return GetFinalPathNameByHandleA(file, path, size, flags);
}

std::int32_t WinSetFileInformationByHandle(OsHandle file, std::uint32_t infoClass, void *info,
                                           std::uint32_t size) {
  return SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(infoClass), info,
                                    size);
}

std::int32_t WinCloseHandle(OsHandle handle) { return CloseHandle(handle); }

// ---- Error state ------------------------------------------------------------

std::uint32_t WinSetErrorMode(std::uint32_t mode) { return SetErrorMode(mode); }

void WinSetLastError(std::uint32_t error) { SetLastError(error); }

std::uint32_t WinGetLastError() { return GetLastError(); }

// ---- Memory -----------------------------------------------------------------

void *WinHeapAlloc(std::size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void WinHeapFree(void *block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

// Each entry's routine, in the order of the rows.
constexpr OsTable WindowsTable = {
#define OS_CALL(name, result, parameters) Win##name,
#include "platform/oscalls.h"
#undef OS_CALL
};

}  // namespace

OsTable Os = WindowsTable;
const OsTable OsDefault = WindowsTable;
