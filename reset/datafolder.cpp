// The data folder: the shell's roaming application-data folder with the
// maker's and the product's folders below it, or the executable's folder.
//
// The folder is composed in one fixed 1024-byte buffer that always ends in a
// zero; only the shell's answer and the result are texts on the heap.

#include "reset/datafolder.h"

#include "platform/winvalues.h"
#include "services/fileops.h"

namespace {

constexpr std::size_t FolderSize = 1024;  // at most 1023 bytes and the zero
// MAX_PATH bytes for the shell to write into, and a zero it never reaches.
constexpr std::size_t ShellSize = 260 + 1;

constexpr char Separators[] = "\\/";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Creates the folder `folder` names unless a folder or file of that name is
// there and is neither hidden nor system. A failure stays in `err`.
void MakeUnlessPresent(ErrorRecord &err, const char *folder) {
  if (FindEntry(err, folder, FILE_ATTRIBUTE_DIRECTORY).empty()) MakeDirectory(err, folder);
}

}  // namespace

Text SpecialFolderPath(ErrorRecord &err, OsHandle owner, std::int32_t folderId) {
  Text result;
  char buffer[ShellSize] = {};

  OsHandle shell = Os.LoadLibraryExA("SHELL32.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (shell == nullptr) return result;

  // Looked up at each call: the shell is never bound when the program loads.
  OsProc lookup = Os.GetProcAddress(shell, "SHGetSpecialFolderPathA");
  if (lookup != nullptr && Os.SHGetSpecialFolderPathA(lookup, owner, buffer, folderId, 1) != 0) {
    buffer[ShellSize - 1] = '\0';
    result = TextOf(err, buffer);
    TextTrimEnd(result, Separators);
  }

  Os.FreeLibrary(shell);
  return result;
}

Text DataFolder() {
  ErrorRecord err{};  // never checked: nothing that fails in here is reported
  char folder[FolderSize] = {};

  Text appData = SpecialFolderPath(err, nullptr, CSIDL_APPDATA);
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
    // A path that fills the buffer may come back without its zero.
    Os.GetModuleFileNameA(nullptr, folder, FolderSize);
    folder[FolderSize - 1] = '\0';
    char *last = nullptr;
    for (char *p = folder; *p != '\0'; ++p) {
      if (IsSeparator(*p)) last = p;
    }
    if (last != nullptr) *last = '\0';
  }

  return TextOf(err, folder);
}
