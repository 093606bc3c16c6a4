// The data folder: the shell's roaming application-data folder with the
// maker's and the product's folders below it, or the executable's folder.
// The shell library comes from the system folder only, by the search flag
// where the loader has it and by its full path where it does not.
//
// The folder is composed in one fixed FolderSize-byte buffer that always
// ends in a zero; only the shell's answer and the result are texts on the
// heap.
//
// Windows holds every name in UTF-16 and converts it to the ANSI code page
// for the ANSI calls, and that conversion does not always give the name: a
// character the code page lacks becomes a look-alike ("best fit": "Ł" as
// "L", a full-width "＼" as "\", on Windows before 10 1903 where the
// exe's UTF-8 setting is ignored), or "?", or U+FFFD for a lone surrogate
// under UTF-8, and a text longer than the buffer is cut. So the shell's
// answer and the executable's path are asked for in UTF-16 too, and the
// ANSI text is taken only when it converts back to exactly that: one
// comparison catches each of these without knowing a code page's rules
// (WC_NO_BEST_FIT_CHARS, for one, is invalid for CP_UTF8).

#include "reset/datafolder.h"

#include "platform/winvalues.h"
#include "reset/kernelexport.h"
#include "services/fileops.h"

namespace {

// MAX_PATH bytes or units for the shell to write into, and a zero it never
// reaches.
constexpr std::size_t ShellSize = MAX_PATH + 1;

constexpr char ShellName[] = "SHELL32.DLL";
constexpr char16_t ShellFile[] = u"\\SHELL32.DLL";  // with its zero
// MAX_PATH units for the system folder and its zero, then the file name.
constexpr std::uint32_t SystemSize = MAX_PATH;
constexpr std::size_t ShellFileUnits = sizeof ShellFile / sizeof ShellFile[0];
constexpr std::size_t ShellPathSize = SystemSize + ShellFileUnits;

// A drive path (a letter, ":" and a separator) or a network path (two
// separators, a server's name, a separator and a share's name). Judged on
// the wide text; an ANSI text that converts back to it has the same ASCII
// characters in the same places.
bool IsAbsolutePath(const char16_t *path) {
  // A letter of either case: "A" to "Z" and "a" to "z" differ in bit 5 only.
  if (static_cast<char16_t>((path[0] | 0x20) - 'a') < 26 && path[1] == ':') {
    return IsSeparator(path[2]);
  }
  const char16_t *p = path + 2;
  if (!IsSeparator(path[0]) || !IsSeparator(path[1]) || *p == 0 || IsSeparator(*p)) return false;
  while (*p != 0 && !IsSeparator(*p)) ++p;
  return *p != 0 && p[1] != 0 && !IsSeparator(p[1]);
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

// Whether the zero-terminated ANSI text `ansi` names what the zero-terminated
// wide text `wide` names: it converts back to exactly those units. A "?" is
// refused even then: no Windows name holds one, so it is the long-path
// prefix "\\?\", under which a path reaches the file system unparsed ("/" is
// no separator, "." and ".." are names) while this program splits and joins
// paths at either separator. Neither text may be longer than FolderSize - 1.
bool NamesExactly(const char *ansi, const char16_t *wide) {
  char16_t back[FolderSize] = {};
  if (Os.MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, FolderSize) == 0) return false;
  for (std::size_t i = 0; back[i] == wide[i] && wide[i] != u'?'; ++i) {
    if (wide[i] == 0) return true;
  }
  return false;
}

// Puts the 8.3 form of the folder the wide text `wide` names in its place,
// and its bytes into `buffer` of ShellSize bytes, when it is plain ASCII
// and converts back exactly, as NamesExactly judges it (a "?" of the
// long-path prefix, which the 8.3 form keeps, is refused there). A code
// page that cannot spell the folder's name (a Polish or Chinese account on
// a Western Windows before 10 1903) reaches it so where the volume has 8.3
// names; where a part has none, that part's own name stays and the form is
// refused as the long answer was.
bool ShortForm(char16_t *wide, char *buffer) {
  // The output may be the input, as documented.
  const std::uint32_t length = Os.GetShortPathNameW(wide, wide, ShellSize);
  if (length == 0 || length >= ShellSize) return false;
  for (std::uint32_t i = 0; i <= length; ++i) {
    if (wide[i] >= 0x80) return false;
    buffer[i] = static_cast<char>(wide[i]);
  }
  return NamesExactly(buffer, wide);
}

// Whether a path whose last bytes are `before` and `end` names one folder
// whatever is appended to it. Windows trims a path's parts as it resolves
// it: a part that ends in a single "." loses it wherever it stands, and the
// last part, unless a separator follows, loses every trailing "." and
// blank. So "C:\x." names C:\x as "C:\x.\Orvane Software" lies in it,
// while "C:\x " names C:\x and "C:\x \Orvane Software" lies in a folder
// "x ". Byte by byte, which is exact in every code page: no second byte of
// a double-byte character is below 0x40, as "." and " " are.
bool NamesOneFolder(char before, char end) {
  return end == '.' ? before != '.' && before != ' ' : end != ' ';
}

// Where the last separator of the wide text `path` is, 0 for none.
std::size_t LastSeparator(const char16_t *path) {
  std::size_t last = 0;
  for (std::size_t i = 0; path[i] != 0; ++i) {
    if (IsSeparator(path[i])) last = i;
  }
  return last;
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
  char16_t wide[ShellSize] = {};
  bool refused = false;

  OsHandle shell = LoadShell();
  // Looked up at each call: the shell is never bound when the program loads.
  OsProc lookup = shell != nullptr ? Os.GetProcAddress(shell, "SHGetSpecialFolderPathA") : nullptr;
  if (lookup != nullptr && Os.SHGetSpecialFolderPathA(lookup, owner, buffer, folderId, 1) != 0) {
    OsProc wideLookup = Os.GetProcAddress(shell, "SHGetSpecialFolderPathW");
    // The wide answer vouches for the ANSI one only when it is whole: one
    // of MAX_PATH - 2 units or more may have been cut (before a surrogate
    // pair), and a folder that long has no room for the data files anyway.
    refused = wideLookup == nullptr ||
              Os.SHGetSpecialFolderPathW(wideLookup, owner, wide, folderId, 1) == 0 ||
              wide[MAX_PATH - 3] != 0;
    // Judged on the shell's own answer, before its short form replaces it
    // and before the trim: "C:\" is the root of a drive, "C:" is not.
    const bool absolute = !refused && IsAbsolutePath(wide);
    refused = refused || (!NamesExactly(buffer, wide) && !ShortForm(wide, buffer));
    if (!refused && absolute) {
      // Copied without its trailing separators, counted in the wide answer:
      // the ANSI one converts back to it exactly, so each is its last byte
      // there too, and the second byte of a double-byte character ("ソ" is
      // 83 5C in code page 932) is never taken for one. An absolute path
      // keeps a name or a drive ("C:").
      std::size_t length = BufferLength(buffer, MAX_PATH);
      std::size_t units = 0;
      while (wide[units] != 0) ++units;
      const bool one = NamesOneFolder(buffer[length - 2], buffer[length - 1]);
      for (; IsSeparator(wide[units - 1]); --units) --length;
      if (one) result = TextOf(err, buffer, length);
      // No memory for the copy: the shell had the folder all the same.
      refused = result.empty();
    }
  }

  if (unreadable != nullptr) *unreadable = refused;
  // Freed on every path that loaded it, and only there.
  if (shell != nullptr) Os.FreeLibrary(shell);
  return result;
}

OsHandle LoadShellFromSystemFolder() {
  char16_t path[ShellPathSize] = {};
  // The folder's length, or 0 on failure, or the size it needs when it does
  // not fit; then nothing was written. A folder that may have been cut to
  // the buffer all the same would load a library from another folder.
  const std::uint32_t length = Os.GetSystemDirectoryW(path, SystemSize);
  if (length == 0 || length >= SystemSize || !IsAbsolutePath(path)) return nullptr;
  for (std::size_t i = 0; i < ShellFileUnits; ++i) path[length + i] = ShellFile[i];
  return Os.LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

Text DataFolder(ErrorCode *missing) {
  ErrorRecord err{};   // never checked: nothing that fails in here is reported
  ErrorRecord copy{};  // memory for the shell's answer and the result
  char folder[FolderSize] = {};

  bool unreadable = false;
  const Text appData = SpecialFolderPath(copy, nullptr, CSIDL_APPDATA, &unreadable);
  // The shell has the folder but its name could not be had: neither it nor
  // the executable's folder is Ravelind's, so there is no data folder.
  if (!unreadable) BufferStore(folder, FolderSize, appData.c_str());

  if (folder[0] != '\0') {
    // One level at a time: the maker's folder before the product's.
    BufferAppend(folder, FolderSize, "\\Orvane Software");
    MakeUnlessPresent(err, folder);
    BufferAppend(folder, FolderSize, "\\Ravelind");
    MakeUnlessPresent(err, folder);
  } else if (!unreadable) {
    // 0 is a failure; the whole size, a path cut to it (with or without its
    // zero). The executable's folder must be named whole and exactly and be
    // absolute, or the data files would be looked for in another folder, an
    // ancestor or below wherever the program was started.
    char16_t wide[FolderSize] = {};
    const std::uint32_t written = Os.GetModuleFileNameA(nullptr, folder, FolderSize);
    const std::uint32_t units = Os.GetModuleFileNameW(nullptr, wide, FolderSize);
    // Below the size both end in a zero: Windows writes one after a path
    // that fits.
    // Cut at the last separator, found in the wide path and converted
    // once: the bytes of what comes before it. A byte-wise search would cut
    // inside a double-byte character ("表" is 95 5C in code page 932, and
    // an exe named "十.exe" 8F 5C 2E ...). An absolute path has a
    // separator; anything else is no folder.
    std::size_t last = 0;
    if (written != 0 && written < FolderSize && units != 0 && units < FolderSize &&
        NamesExactly(folder, wide) && IsAbsolutePath(wide)) {
      const std::size_t at = LastSeparator(wide);
      // A folder as stored is no text to resolve: one named "x." or "x " is
      // reached by no path that ends in its name ("C:\x." is C:\x), so the
      // executable's folder ends in neither, unless its last part is "." or
      // "..", which Windows resolves ("C:\x\." is C:\x). The path is
      // absolute, so at least two units stand before its last separator.
      const char16_t end = wide[at - 1];
      const bool dots = end == u'.' && (IsSeparator(wide[at - 2]) ||
                                        (wide[at - 2] == u'.' && IsSeparator(wide[at - 3])));
      if ((end != u'.' && end != u' ') || dots) {
        last = static_cast<std::size_t>(
            Os.WideCharToMultiByte(CP_ACP, 0, wide, static_cast<std::int32_t>(at), nullptr, 0));
      }
    }
    folder[last] = '\0';
  }

  Text result = TextOf(copy, folder);
  // Only memory running out is ever recorded in `copy`, and then there is
  // no result.
  if (missing != nullptr) {
    *missing = result.empty() && copy.code == NoError ? PathNotFound : copy.code;
  }
  return result;
}
