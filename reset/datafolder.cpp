// The data folder: the shell's roaming application-data folder with the
// maker's and the product's folders below it, or the executable's folder.
// The shell library comes from the system folder only, by the search flag
// where the loader has it and by its full path where it does not.
//
// The folder is composed in one fixed 1024-byte buffer that always ends in a
// zero; only the shell's answer and the result are texts on the heap.

#include "reset/datafolder.h"

#include "platform/winvalues.h"
#include "reset/kernelexport.h"
#include "services/fileops.h"

namespace {

constexpr std::size_t FolderSize = 1024;  // at most 1023 bytes and the zero
// MAX_PATH bytes for the shell to write into, and a zero it never reaches.
constexpr std::size_t ShellSize = MAX_PATH + 1;

constexpr char Separators[] = "\\/";

constexpr char ShellName[] = "SHELL32.DLL";
constexpr char ShellFile[] = "\\SHELL32.DLL";
// MAX_PATH bytes for the system folder and its zero, then the file name.
constexpr std::uint32_t SystemSize = MAX_PATH;
constexpr std::size_t ShellPathSize = SystemSize + sizeof ShellFile;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A drive path (a letter, ":" and a separator) or a network path (two
// separators, a server's name, a separator and a share's name).
bool IsAbsolutePath(const char *path) {
  if (IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return true;
  if (!IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
  const char *p = path + 2;
  if (*p == '\0' || IsSeparator(*p)) return false;
  while (*p != '\0' && !IsSeparator(*p)) ++p;
  if (*p == '\0') return false;
  ++p;
  return *p != '\0' && !IsSeparator(*p);
}

// Whether the loader takes the LOAD_LIBRARY_SEARCH_* flags. It does where
// KERNEL32 exports AddDllDirectory: Windows 8 and later, and Vista and 7
// with update KB2533623.
bool SearchFlagsAvailable() { return KernelExport("AddDllDirectory") != nullptr; }

// The shell library from the system folder and from nowhere else: never by
// a search that could reach the executable's folder. A loader that rejects
// the flag (ERROR_INVALID_PARAMETER) although the export is there gets the
// full path as well.
OsHandle LoadShell() {
  if (SearchFlagsAvailable()) {
    Os.SetLastError(ERROR_SUCCESS);
    OsHandle shell = Os.LoadLibraryExA(ShellName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shell != nullptr || Os.GetLastError() != ERROR_INVALID_PARAMETER) return shell;
  }
  return LoadShellFromSystemFolder();
}

// Whether a path Windows handed over names the folder it means. Windows
// converts its UTF-16 paths to the ANSI code page and cuts them to the
// buffer it was given; a cut path names another folder (MayBeCut). Where
// the code page cannot spell a character (Windows before 10 version 1903
// ignores the exe's UTF-8 setting) it writes "?" in its place, which no
// Windows name holds. The same test refuses the long-path prefix "\\?\":
// a path in that form reaches the file system unparsed ("/" is no separator
// and "." and ".." are names), while this program splits and joins paths at
// either separator.
bool SpellsItsFolder(const char *path, std::size_t length, std::size_t size) {
  if (MayBeCut(length, size)) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (path[i] == '?') return false;
  }
  return true;
}

// Creates the folder `folder` names unless a folder or file of that name is
// there and is neither hidden nor system. A failure stays in `err`.
void MakeUnlessPresent(ErrorRecord &err, const char *folder) {
  if (FindEntry(err, folder, FILE_ATTRIBUTE_DIRECTORY).empty()) MakeDirectory(err, folder);
}

}  // namespace

Text SpecialFolderPath(ErrorRecord &err, OsHandle owner, std::int32_t folderId, bool *unreadable) {
  Text result;
  char buffer[ShellSize] = {};
  if (unreadable != nullptr) *unreadable = false;

  OsHandle shell = LoadShell();
  if (shell == nullptr) return result;

  // Looked up at each call: the shell is never bound when the program loads.
  OsProc lookup = Os.GetProcAddress(shell, "SHGetSpecialFolderPathA");
  if (lookup != nullptr && Os.SHGetSpecialFolderPathA(lookup, owner, buffer, folderId, 1) != 0) {
    buffer[ShellSize - 1] = '\0';
    // Judged before the trim: "C:\" is the root of a drive, "C:" is not.
    if (!SpellsItsFolder(buffer, BufferLength(buffer, MAX_PATH), MAX_PATH)) {
      if (unreadable != nullptr) *unreadable = true;
    } else if (IsAbsolutePath(buffer)) {
      result = TextOf(err, buffer);
      // No memory for the copy: the shell had the folder all the same.
      if (result.empty() && unreadable != nullptr) *unreadable = true;
      TextTrimEnd(result, Separators);
    }
  }

  Os.FreeLibrary(shell);
  return result;
}

OsHandle LoadShellFromSystemFolder() {
  char path[ShellPathSize] = {};
  // The folder's length, or 0 on failure, or the size it needs when it does
  // not fit; then nothing was written. A folder that may have been cut to
  // the buffer all the same would load a library from another folder.
  const std::uint32_t length = Os.GetSystemDirectoryA(path, SystemSize);
  if (length == 0 || length >= SystemSize ||
      !SpellsItsFolder(path, BufferLength(path, SystemSize), SystemSize) || !IsAbsolutePath(path)) {
    return nullptr;
  }
  BufferAppend(path, ShellPathSize, ShellFile);
  return Os.LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

Text DataFolder() {
  ErrorRecord err{};  // never checked: nothing that fails in here is reported
  char folder[FolderSize] = {};

  bool unreadable = false;
  Text appData = SpecialFolderPath(err, nullptr, CSIDL_APPDATA, &unreadable);
  // The shell has the folder but its name could not be had: neither it nor
  // the executable's folder is Ravelind's, so there is no data folder.
  if (unreadable) return Text{};
  TextTrimEnd(appData, Separators);
  BufferAppend(folder, FolderSize, appData.c_str());

  if (folder[0] != '\0') {
    // One level at a time: the maker's folder before the product's.
    BufferAppend(folder, FolderSize, "\\Orvane Software");
    MakeUnlessPresent(err, folder);
    BufferAppend(folder, FolderSize, "\\");
    BufferAppend(folder, FolderSize, "Ravelind");
    MakeUnlessPresent(err, folder);
  } else {
    // 0 is a failure; the whole size, a path cut to it (with or without its
    // zero). The executable's folder must be named whole and be absolute,
    // or the data files would be looked for in an ancestor or below
    // wherever the program was started.
    const std::uint32_t written = Os.GetModuleFileNameA(nullptr, folder, FolderSize);
    folder[FolderSize - 1] = '\0';
    if (written == 0 || written >= FolderSize ||
        !SpellsItsFolder(folder, BufferLength(folder, FolderSize), FolderSize) ||
        !IsAbsolutePath(folder)) {
      return Text{};
    }
    char *last = nullptr;
    for (char *p = folder; *p != '\0'; ++p) {
      if (IsSeparator(*p)) last = p;
    }
    if (last != nullptr) *last = '\0';
  }

  return TextOf(err, folder);
}
