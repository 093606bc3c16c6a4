// FindEntry, DeleteFiles and MakeDirectory. Each works on a zero-terminated
// copy of its path in a fixed work area, and makes every Windows call through
// CallOs.
//
// The work areas take every path the ANSI file calls accept. Windows judges a
// path's length itself, and under the UTF-8 code page the exe's manifest sets
// it counts UTF-16 units, not bytes: its 259 units are up to 777 bytes. So the
// work areas hold 777 bytes, plus "*.*" where it is appended, plus the zero,
// and whether a path within that is too long is for Windows to say
// (ERROR_FILENAME_EXCED_RANGE, which maps to PathFileAccessError). A longer
// path is never handed to Windows under a shorter name: FindEntry reports
// PathFileAccessError as the failure of its search, DeleteFiles and
// MakeDirectory record it without calling Windows.
//
// Before DeleteFiles deletes an entry it asks Windows where the entry leads:
// Windows deletes a symbolic link itself, but Wine deletes its target, as it
// follows links whatever the flags and its find records show a file link as
// a plain file. The entry is opened once, as itself
// (FILE_FLAG_OPEN_REPARSE_POINT), for deletion, sharing everything as
// DeleteFileA does (so a program holding it without FILE_SHARE_DELETE still
// makes it fail with ERROR_SHARING_VIOLATION); its folder is opened through
// whatever links lead to it, for its attributes only. The path
// GetFinalPathNameByHandleA reports for the entry must be exactly the one it
// reports for the folder, volume and all, followed by the entry's name, and
// the entry is then deleted through that same handle: what was checked is
// what goes, whatever another program renames over its name meanwhile. A
// junction or folder link at any level of the folder's path is reached the
// same way by both; a link to another file (under Wine: another drive, a
// folder differing only in case) is left alone, with what it points to.
//
// Paths are walked by the characters of the ANSI code page (CharacterLength):
// in a double-byte one the second byte of a character may be that of "\"
// or of an ASCII letter, and is neither. "*" (2A) and "?" (3F) are no
// such second byte in any ANSI code page (in 932, 936, 949 and 950 none is
// below 40), so the scans for them go byte by byte.
//
// The search calls are judged by what they return, FindFirstFileA by its
// handle and FindNextFileA by its result; the last error only says why one
// failed. A FindNextFileA that returns FALSE ends its search whatever the last
// error says, so no loop meets the same entry twice, and every search that
// returned a handle is closed.

#include "services/fileops.h"

#include <cstring>

#include "platform/winvalues.h"
#include "services/callos.h"
#include "services/text.h"

SearchStateRecord SearchState{};
std::atomic<std::int32_t> SearchLock{0};

namespace {

// 259 UTF-16 units, each up to 3 bytes in UTF-8.
constexpr std::size_t MaxPathLength = 777;
constexpr std::size_t PatternAreaSize = MaxPathLength + 3 + 1;  // path, "*.*", zero
constexpr std::size_t DirectoryAreaSize = MaxPathLength + 1;

// The attributes a FindEntry mask speaks of; its other bits are dropped.
constexpr std::uint32_t MaskAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
// The attributes DeleteFiles lets its caller allow.
constexpr std::uint32_t Deletable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Windows' own word that there is no such entry.
bool MeansAbsent(const OsOutcome &outcome) {
  return outcome.number == ERROR_FILE_NOT_FOUND || outcome.number == ERROR_PATH_NOT_FOUND ||
         outcome.number == ERROR_NO_MORE_FILES;
}

// The code for a call that failed: its mapped error, or PathFileAccessError
// when it left no error number to say why.
ErrorCode FailureCode(const OsOutcome &outcome) {
  return outcome.failed ? outcome.code : PathFileAccessError;
}

// The paths GetFinalPathNameByHandleA reports, and their zero.
constexpr std::size_t FinalPathSize = MaxPathLength + 1;

// Whether `c` is one of the characters of `set` (the program has no C
// library to ask).
bool OneOf(char c, const char *set) {
  for (; *set != 0; ++set) {
    if (*set == c) return true;
  }
  return false;
}

// Whether the last character of the first `length` bytes of `text` is one
// of `ends`, a one-byte character of its own (not a double-byte character's
// second byte).
bool EndsIn(const char *text, std::size_t length, const char *ends) {
  const std::size_t last = LastCharacter(text, length);
  return length != 0 && last == length - 1 && OneOf(text[last], ends);
}

// A path that ends in one of these names the contents of a folder or drive.
constexpr const char *FolderEnds = ":\\";

// Length of a name in a find record, which Windows zero-terminates; the bound
// keeps a record without a zero from being read past its end.
std::size_t NameLength(const OsFindData &data) {
  return BufferLength(data.cFileName, sizeof data.cFileName);
}

bool IsDotEntry(const OsFindData &data) {
  const char *name = data.cFileName;
  return (name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0);
}

// Copies `path` (of `length` characters, at most MaxPathLength) into `area`
// and appends "*.*" when it ends in ":" or "\"; returns the length of the
// work text.
std::size_t CopyPattern(char *area, const char *path, std::size_t length) {
  std::memcpy(area, path, length);
  if (EndsIn(path, length, FolderEnds)) {
    std::memcpy(area + length, "*.*", 3);
    length += 3;
  }
  area[length] = 0;
  return length;
}

void CloseSearch(OsHandle search) {
  OsOutcome ignored;
  CallOs(ignored, [&] { return Os.FindClose(search); });
}

// Closes the retained search, if any; its outcome is ignored.
void DropRetainedSearch() {
  if (SearchState.search == nullptr) return;
  CloseSearch(SearchState.search);
  SearchState.search = nullptr;
}

// The retained search's next entry into SearchState; false when FindNextFileA
// returns FALSE, whatever the last error says. `failure` is then 0 at the end
// of the entries (or with no error number) and the code of any other failure.
bool NextEntry(ErrorCode &failure) {
  OsOutcome outcome;
  const std::int32_t more =
      CallOs(outcome, [] { return Os.FindNextFileA(SearchState.search, &SearchState.data); });
  if (more != 0) return true;
  failure = outcome.failed && !MeansAbsent(outcome) ? outcome.code : NoError;
  return false;
}

// The path Windows reports for what `path` names, opened with `access` and
// `flags` into `file` (left open for the caller to close, or OsInvalidHandle),
// with its volume, in `final` of FinalPathSize bytes: its length, taken from the
// text (Windows Vista and Server 2008 count the zero in what
// GetFinalPathNameByHandleA returns, later versions do not); or 0 and the
// reason in `code`: the code of the failed open (FileNotFound when there is
// no such entry), or PathFileAccessError when no whole path came back (one
// with a "?" past the "\\?\" it starts with names nothing: no name holds one).
//
// The name is asked as the handle was opened (FILE_NAME_OPENED), not
// normalized: over SMB a normalized name is queried folder by folder and
// fails with ERROR_ACCESS_DENIED where any folder on the way denies access,
// as the parents of redirected folders do. The paths compared are opened by
// the same text, so the opened names of the same entry agree.
std::size_t FinalPath(const char *path, std::uint32_t access, std::uint32_t flags, char *final,
                      ErrorCode &code, OsHandle &file) {
  OsOutcome outcome;
  file = CallOs(outcome, [&] {
    return Os.CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          OPEN_EXISTING, flags | FILE_FLAG_BACKUP_SEMANTICS);
  });
  code = FailureCode(outcome);
  if (file == OsInvalidHandle) return 0;
  std::uint32_t length =
      Os.GetFinalPathNameByHandleA(file, final, FinalPathSize, VOLUME_NAME_DOS | FILE_NAME_OPENED);
  code = PathFileAccessError;
  if (length == 0 || length > FinalPathSize) return 0;
  length = BufferLength(final, length);
  // The "?" of the "\\?\" every such path starts with goes, in the folder's
  // and the entry's alike.
  final[2] = 0;
  if (std::memchr(final, '?', length) != nullptr) return 0;
  code = NoError;
  return length;
}

void CloseFile(OsHandle file) {
  if (file != OsInvalidHandle) Os.CloseHandle(file);
}

// Whether deleting the entry `name` (of `length` bytes) of the folder that
// the first `folderLength` bytes of `area` name deletes that entry itself;
// leaves its path in `area`, and in `file` the entry opened for deletion
// (or OsInvalidHandle), which the caller closes. When it cannot be told,
// `code` says why. The
// path Windows reports for the entry, opened as itself (a link not followed;
// Wine follows it all the same), must be exactly the folder's followed by
// the name, byte for byte: both come from the same file system, so nothing
// is folded, and the volume is part of them. The folder is opened through
// whatever links lead to it, as the entry's path is reached, so a junction or
// folder link as the roaming, maker or product folder is no other folder.
bool DeletesItself(char *area, std::size_t folderLength, const char *name, std::size_t length,
                   ErrorCode &code, OsHandle &file) {
  char folder[FinalPathSize + 1];
  char entry[FinalPathSize];
  area[folderLength] = '.';
  area[folderLength + 1] = 0;
  std::size_t expected = FinalPath(area, FILE_READ_ATTRIBUTES, 0, folder, code, file);
  CloseFile(file);
  file = OsInvalidHandle;
  std::memcpy(area + folderLength, name, length);
  area[folderLength + length] = 0;
  if (expected == 0) return false;
  // The root is reported with its "\\", every other folder without one (and
  // a folder's name may end in a double-byte character whose second byte is
  // that of "\\").
  if (!EndsIn(folder, expected, "\\")) folder[expected++] = '\\';
  bool same =
      FinalPath(area, DELETE, FILE_FLAG_OPEN_REPARSE_POINT, entry, code, file) == expected + length;
  for (std::size_t i = 0; same && i < expected + length; ++i) {
    same = entry[i] == (i < expected ? folder[i] : name[i - expected]);
  }
  if (!same && code == NoError) code = PathFileAccessError;
  return same;
}

}  // namespace

bool SameNames(const char *a, const char *b, std::size_t length) {
  for (std::size_t i = 0, n; i < length; i += n) {
    // A double-byte character's bytes are compared as they are: its second
    // byte may be that of an ASCII letter, and folding it would make it
    // another character ("サ" 83 54 and "フ" 83 74 in code page 932). Where
    // `a` has a lead byte `b` has the same byte, so `b` is walked alike.
    n = CharacterLength(a + i, length - i);
    char x = a[i];
    char y = b[i];
    if (n == 1 && x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (n == 1 && y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y || (n == 2 && a[i + 1] != b[i + 1])) return false;
  }
  return true;
}

Text FindEntry(ErrorRecord &err, const char *path, std::uint32_t attributes, ErrorCode *failure) {
  char area[PatternAreaSize] = {};
  bool found = false;
  ErrorCode unanswered = NoError;
  Text result;

  while (SearchLock.exchange(-1) != 0) {
  }

  const std::size_t length = path != nullptr ? std::strlen(path) : 0;
  if (length == 0) {
    // Continuation, with the mask the search was started with; with no
    // search retained Windows is not consulted and the record stays as it is.
    if (SearchState.search == nullptr) goto Done;
    found = NextEntry(unanswered);
  } else {
    DropRetainedSearch();
    // Bit 8 asks for a volume label instead of a directory search. No caller
    // uses it and it is not supported: a mask with bit 8 searches as though
    // the bit were clear.
    SearchState.mask = attributes & MaskAttributes;
    if (length > MaxPathLength) {
      // Too long for any ANSI call: not searched, and not under a cut name.
      unanswered = PathFileAccessError;
    } else {
      CopyPattern(area, path, length);
      OsOutcome outcome;
      const OsHandle search =
          CallOs(outcome, [&] { return Os.FindFirstFileA(area, &SearchState.data); });
      // Only the handle tells whether anything was found; a handle that
      // comes with a stale last error is a search all the same. Without
      // one, only Windows' word that there is no such entry means absent.
      if (search != OsInvalidHandle) {
        SearchState.search = search;
        found = true;
      } else if (!outcome.failed || !MeansAbsent(outcome)) {
        unanswered = FailureCode(outcome);
      }
    }
  }

  for (;;) {
    ClearError(err);
    if (!found) {
      DropRetainedSearch();
      break;
    }
    const std::uint32_t a = SearchState.data.dwFileAttributes & MaskAttributes;
    if ((a & ~SearchState.mask) == 0 && !IsDotEntry(SearchState.data)) {
      // A name that cannot be allocated gives the empty result; the entry is
      // there all the same, so the search did not answer.
      ErrorRecord own{};
      result = TextOf(own, SearchState.data.cFileName, NameLength(SearchState.data));
      unanswered = own.code;
      break;
    }
    found = NextEntry(unanswered);
  }

Done:
  if (failure != nullptr) *failure = unanswered;
  SearchLock.store(0);
  return result;
}

void DeleteFiles(ErrorRecord &err, const char *path, std::uint32_t attributes) {
  char area[PatternAreaSize] = {};
  OsFindData data{};
  OsOutcome outcome;
  OsHandle search;
  std::size_t folderLength = 0;
  // Attributes that keep an entry from being deleted: hidden and system may
  // be let through by the caller, volume labels and folders never.
  const std::uint32_t kept =
      (MaskAttributes | FILE_ATTRIBUTE_VOLUME_LABEL) & ~(attributes & Deletable);

  const std::size_t length = path != nullptr ? std::strlen(path) : 0;
  if (length == 0) return;
  if (length > MaxPathLength) {
    RaiseError(err, PathFileAccessError);
    return;
  }
  const std::size_t patternLength = CopyPattern(area, path, length);

  search = CallOs(outcome, [&] { return Os.FindFirstFileA(area, &data); });
  // A handle with a stale last error is a search, closed like any other.
  if (search == OsInvalidHandle) {
    RaiseError(err, FailureCode(outcome));
    return;
  }

  // The folder part ends at the last ":" or "\\", or "/", which Windows
  // takes as "\\" in a search, so the name found must go after the same "/".
  for (std::size_t i = 0, n; i < patternLength; i += n) {
    n = CharacterLength(area + i, patternLength - i);
    if (n == 1 && OneOf(area[i], ":\\/")) folderLength = i + 1;
  }
  // Without a wildcard the pattern's last part is the one name asked for.
  bool oneName = true;
  for (std::size_t i = folderLength; i < patternLength; ++i) {
    if (area[i] == '*' || area[i] == '?') oneName = false;
  }
  const std::size_t askedLength = patternLength - folderLength;

  for (;;) {
    const std::size_t nameLength = NameLength(data);
    const bool asked = !oneName || (nameLength == askedLength &&
                                    SameNames(data.cFileName, area + folderLength, nameLength));
    if ((data.dwFileAttributes & kept) == 0 && asked) {
      // A name that may have been cut to fit the find record (MayBeCut) may
      // be another entry's, and one that passes the work area would reach
      // Windows under a shorter name: neither is handed over.
      if (MayBeCut(nameLength, sizeof data.cFileName) ||
          folderLength + nameLength > MaxPathLength) {
        CloseSearch(search);
        RaiseError(err, PathFileAccessError);
        return;
      }
      ErrorCode refused = NoError;
      OsHandle entry;
      const bool itself =
          DeletesItself(area, folderLength, data.cFileName, nameLength, refused, entry);
      if (itself) {
        // POSIX-style first: the name goes when the handle closes, even
        // while another program holds the file with FILE_SHARE_DELETE, as
        // DeleteFileA deletes on Windows 10 1809 and later. Where that class
        // is refused (earlier Windows, Wine: ERROR_INVALID_PARAMETER) the
        // file goes when the last handle on it closes. The flags' first byte
        // is FILE_DISPOSITION_INFO's DeleteFile, TRUE.
        std::uint32_t flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
        for (std::uint32_t infoClass = FileDispositionInfoEx;; infoClass = FileDispositionInfo) {
          const std::int32_t done = CallOs(outcome, [&] {
            return Os.SetFileInformationByHandle(entry, infoClass, &flags, sizeof flags);
          });
          refused = done != 0 ? NoError : FailureCode(outcome);
          if (done != 0 || infoClass == FileDispositionInfo) break;
        }
      }
      CloseFile(entry);
      // One gone since it was listed, before it was opened, went some
      // other way; it is gone, as it was to be.
      if (refused != NoError && (itself || refused != FileNotFound)) {
        CloseSearch(search);
        RaiseError(err, refused);
        return;
      }
    }
    const std::int32_t more = CallOs(outcome, [&] { return Os.FindNextFileA(search, &data); });
    if (more == 0) {
      CloseSearch(search);
      // ERROR_NO_MORE_FILES, ERROR_FILE_NOT_FOUND or no error number at all:
      // the normal end.
      if (outcome.failed && outcome.code != FileNotFound) RaiseError(err, outcome.code);
      return;
    }
  }
}

void MakeDirectory(ErrorRecord &err, const char *path) {
  char area[DirectoryAreaSize] = {};
  OsOutcome outcome;

  const std::size_t length = path != nullptr ? std::strlen(path) : 0;
  if (length > MaxPathLength) {
    RaiseError(err, PathFileAccessError);
    return;
  }
  bool wildcard = false;
  for (std::size_t i = 0; i < length; ++i) {
    area[i] = path[i];
    if (path[i] == '*' || path[i] == '?') wildcard = true;
  }
  if (wildcard) {
    RaiseError(err, PathNotFound);
    return;
  }

  CallOs(outcome, [&] { return Os.CreateDirectoryA(area, nullptr); });
  if (outcome.failed) RaiseError(err, outcome.code);
}
