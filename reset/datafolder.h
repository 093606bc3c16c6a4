// Where Ravelind keeps its per-user data.
#pragma once

#include <cstdint>

#include "platform/os.h"
#include "services/error.h"
#include "services/text.h"

// A special folder's path with no trailing separator, or the empty text.
// Only an absolute path counts as the shell's answer: a drive path ("X:\"
// or "X:/" and what follows) or a network path ("\\server\share" and what
// follows). Any other text (".", a bare name, "\x", "C:rel") gives the empty
// text, as a shell with no answer does, so that the caller never makes or
// deletes anything relative to wherever the program was started.
// The shell library is loaded from the system folder only (see
// LoadShellFromSystemFolder for loaders without the search flags) and freed
// again. Only a text operation short of memory records anything in `err`.
// An answer that does not spell the folder gives the empty text too, and
// `unreadable`, when given, then says so: one that may have been cut to fit
// the shell's MAX_PATH bytes (256 bytes or more: a path of non-ASCII
// characters can need more bytes than that), one with a "?" where the code
// page had no character for the name's own, and one that memory ran out
// for.
Text SpecialFolderPath(ErrorRecord &err, OsHandle owner, std::int32_t folderId,
                       bool *unreadable = nullptr);

// The shell library loaded by its full path, the system folder followed by
// "\SHELL32.DLL", with LOAD_WITH_ALTERED_SEARCH_PATH: the way to load it
// where the loader knows no LOAD_LIBRARY_SEARCH_* flags. Null when the
// system folder cannot be had (GetSystemDirectoryA fails, or the folder
// may not have fitted MAX_PATH whole, holds a "?" or is not absolute) or the
// library does not load from there. The caller frees what it returns.
OsHandle LoadShellFromSystemFolder();

// The data folder: the roaming application-data folder followed by
// "\Orvane Software\Ravelind" (both made when missing), or the folder of
// the executable when that folder cannot be had. The empty text when the
// shell answered with a name it could not spell, or when neither folder
// can be had: the executable's path too must come whole (not cut to the
// buffer, no "?") and be a drive or network path.
// Never fails: what goes wrong inside stays in its own record.
Text DataFolder();
