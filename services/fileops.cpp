// FindEntry, DeleteFiles and MakeDirectory. Each works on a zero-terminated
// copy of its path in a fixed work area, and makes every Windows call through
// CallOs.
//
// The work areas take every path the ANSI file calls accept: up to 259
// characters, plus "*.*" where it is appended, plus the zero. A longer path is
// never handed to Windows under a shorter name: FindEntry finds nothing for
// it, DeleteFiles and MakeDirectory record 75 (what ERROR_FILENAME_EXCED_RANGE
// maps to) without calling Windows.

#include "services/fileops.h"

#include <cstring>

#include "services/callos.h"

SearchStateRecord SearchState{};
std::atomic<std::int32_t> SearchLock{0};

namespace {

constexpr std::size_t MaxPathLength = 259;
constexpr std::size_t PatternAreaSize = MaxPathLength + 3 + 1;  // path, "*.*", zero
constexpr std::size_t DirectoryAreaSize = MaxPathLength + 1;

constexpr std::uint32_t Hidden = 2;
constexpr std::uint32_t System = 4;
constexpr std::uint32_t VolumeLabel = 8;
constexpr std::uint32_t Directory = 16;

constexpr ErrorCode PathFileAccessError = 75;
constexpr ErrorCode PathNotFound = 76;
constexpr ErrorCode FileNotFound = 53;

bool IsSeparator(char c) { return c == ':' || c == '\\'; }

// Length of a name in a find record, which Windows zero-terminates; the bound
// keeps a record without a zero from being read past its end.
std::size_t NameLength(const OsFindData &data) {
  std::size_t n = 0;
  while (n < sizeof data.cFileName && data.cFileName[n] != 0) ++n;
  return n;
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
  if (length != 0 && IsSeparator(path[length - 1])) {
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
// reports failure, at the end of the entries or otherwise.
bool NextEntry() {
  OsOutcome outcome;
  CallOs(outcome, [] { return Os.FindNextFileA(SearchState.search, &SearchState.data); });
  return !outcome.failed;
}

}  // namespace

Text FindEntry(ErrorRecord &err, const char *path, std::uint32_t attributes) {
  char area[PatternAreaSize] = {};
  bool found = false;
  Text result;

  while (SearchLock.exchange(-1) != 0) {
  }

  const std::size_t length = path != nullptr ? std::strlen(path) : 0;
  if (length == 0) {
    // Continuation, with the mask the search was started with; with no
    // search retained Windows is not consulted and the record stays as it is.
    if (SearchState.search == nullptr) goto Done;
    found = NextEntry();
  } else {
    DropRetainedSearch();
    // Bit 8 asks for a volume label instead of a directory search. No caller
    // uses it and it is not supported: a mask with bit 8 searches as though
    // the bit were clear.
    SearchState.mask = attributes & (Hidden | System | Directory);
    // A path too long for the work area finds nothing.
    if (length <= MaxPathLength) {
      CopyPattern(area, path, length);
      OsOutcome outcome;
      const OsHandle search =
          CallOs(outcome, [&] { return Os.FindFirstFileA(area, &SearchState.data); });
      // Only the handle tells whether anything was found.
      if (search != OsInvalidHandle) {
        SearchState.search = search;
        found = true;
      }
    }
  }

  for (;;) {
    ClearError(err);
    if (!found) {
      DropRetainedSearch();
      break;
    }
    const std::uint32_t a = SearchState.data.dwFileAttributes & (Hidden | System | Directory);
    if ((a & ~SearchState.mask) == 0 && !IsDotEntry(SearchState.data)) {
      ErrorRecord own{};  // a result that cannot be allocated is simply empty
      result = TextOf(own, SearchState.data.cFileName, NameLength(SearchState.data));
      break;
    }
    found = NextEntry();
  }

Done:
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
      (Hidden | System | VolumeLabel | Directory) & ~(attributes & (Hidden | System));

  const std::size_t length = path != nullptr ? std::strlen(path) : 0;
  if (length == 0) return;
  if (length > MaxPathLength) {
    RaiseError(err, PathFileAccessError);
    return;
  }
  const std::size_t patternLength = CopyPattern(area, path, length);

  search = CallOs(outcome, [&] { return Os.FindFirstFileA(area, &data); });
  if (outcome.failed) {
    RaiseError(err, outcome.code);
    return;
  }

  for (std::size_t i = 0; i < patternLength; ++i) {
    if (IsSeparator(area[i])) folderLength = i + 1;
  }

  for (;;) {
    if ((data.dwFileAttributes & kept) == 0) {
      const std::size_t nameLength = NameLength(data);
      if (folderLength + nameLength > MaxPathLength) {
        CloseSearch(search);
        RaiseError(err, PathFileAccessError);
        return;
      }
      std::memcpy(area + folderLength, data.cFileName, nameLength);
      area[folderLength + nameLength] = 0;
      CallOs(outcome, [&] { return Os.DeleteFileA(area); });
      if (outcome.failed) {
        CloseSearch(search);
        RaiseError(err, outcome.code);
        return;
      }
    }
    CallOs(outcome, [&] { return Os.FindNextFileA(search, &data); });
    if (outcome.failed) {
      CloseSearch(search);
      // ERROR_NO_MORE_FILES and ERROR_FILE_NOT_FOUND: the normal end.
      if (outcome.code != FileNotFound) RaiseError(err, outcome.code);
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
