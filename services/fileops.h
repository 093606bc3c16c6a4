// File operations: an existence test that can continue its search, the
// deletion of the plain files that match a path, and the creation of one
// folder. Failures are recorded in the caller's record.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os.h"
#include "services/error.h"
#include "services/text.h"

// The one search FindEntry keeps open between calls.
struct SearchStateRecord {
  OsHandle search;     // the retained search, or null for none
  std::uint32_t mask;  // the mask of the last call given a path
  OsFindData data;     // filled by FindFirstFileA / FindNextFileA
};
extern SearchStateRecord SearchState;
// Guards SearchState; 0 free, -1 held.
extern std::atomic<std::int32_t> SearchLock;

// The name of the first entry that matches `path` and whose hidden, system
// and directory attributes are all allowed by `attributes`; "." and ".."
// never. An empty `path` continues the retained search with its mask.
// Clears the caller's record whenever it consults Windows.
Text FindEntry(ErrorRecord &err, const char *path, std::uint32_t attributes);

// Deletes every file that matches `path` and has none of the attributes
// hidden, system, volume label or directory beyond those in `attributes`
// (only hidden 2 and system 4 count there; 0 keeps the strict rule).
void DeleteFiles(ErrorRecord &err, const char *path, std::uint32_t attributes = 0);

// Creates the last folder of `path`.
void MakeDirectory(ErrorRecord &err, const char *path);
