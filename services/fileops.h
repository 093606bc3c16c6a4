// File operations: an existence test that can continue its search, the
// deletion of the plain files that match a path, and the creation of one
// folder. Failures are recorded in the caller's record.
#pragma once

#include <atomic>
#include <cstddef>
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
//
// An empty result means either that there is no such entry or that the
// search could not answer. A caller that must tell the two apart passes
// `failure`. It is set to 0 when the search answered: an entry was found, or
// Windows said there is none (file not found, path not found, no more
// files). Otherwise it is set to the code of what kept the search from
// answering:
// - the mapped Windows error;
// - PathFileAccessError for a path too long for the work area, or for a
//   failure with no error number;
// - OutOfMemory when an entry was found but its name could not be allocated.
Text FindEntry(ErrorRecord &err, const char *path, std::uint32_t attributes,
               ErrorCode *failure = nullptr);

// Deletes every file that matches `path` and has none of the attributes
// hidden, system, volume label or directory beyond those in `attributes`.
// Only FILE_ATTRIBUTE_HIDDEN and FILE_ATTRIBUTE_SYSTEM count there; 0 keeps
// the strict rule. A pattern that matches nothing records FileNotFound, a
// missing folder PathNotFound. An entry that is gone by the time it is
// deleted counts as deleted.
//
// Only the entry itself is ever deleted, under its own name. A pattern with
// no wildcard names one entry, and one found under another name is passed
// over, since Windows matches 8.3 short names too.
//
// Before each deletion the entry and its folder are opened: the entry as
// itself (a link is not followed), the folder through any links on its way.
// The path Windows reports for the entry must then be exactly the folder's,
// volume and all, followed by the entry's name. Otherwise the run stops:
// - with PathFileAccessError for a link that the deletion would follow to
//   another file (Wine deletes a link's target);
// - with the code of the failed open, or PathFileAccessError, for an entry
//   whose path cannot be had.
void DeleteFiles(ErrorRecord &err, const char *path, std::uint32_t attributes = 0);

// Whether `a` (of `length` bytes) is the name `b` (of as many bytes) as
// Windows compares names: letters of either case alike.
bool SameNames(const char *a, const char *b, std::size_t length);

// Creates the last folder of `path`.
void MakeDirectory(ErrorRecord &err, const char *path);
