// Where Ravelind keeps its per-user data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os.h"
#include "services/error.h"
#include "services/text.h"

// The data folder's text is at most FolderSize - 1 bytes and its zero, in
// every buffer that holds it.
constexpr std::size_t FolderSize = 1024;

// A special folder's path with no trailing separator, or the empty text.
//
// Only an absolute path counts as the shell's answer: a drive path ("X:\" or
// "X:/" and what follows) or a network path ("\\server\share" and what
// follows). Any other text (".", a bare name, "\x", "C:rel") gives the empty
// text, as a shell with no answer does. That way the caller never makes or
// deletes anything relative to wherever the program was started.
//
// The shell library is loaded from the system folder only and freed again
// (see LoadShellFromSystemFolder for loaders without the search flags).
//
// An answer that does not name the folder the shell means gives the empty
// text too, and `unreadable`, when given, then says so. Such an answer is:
// - an ANSI text that is not exactly the shell's wide answer converted (a
//   look-alike, a "?" or a U+FFFD for a character the code page lacks, a
//   text cut to the buffer);
// - one the wide answer cannot vouch for (there is no
//   SHGetSpecialFolderPathW, or it fails, or its answer may have been cut);
// - one that ends in a blank, in two dots or in a blank and a dot. Windows
//   drops these from a path's last part only; a single dot it drops from
//   every part, so "C:\x." is C:\x and is taken;
// - one with the long-path prefix "\\?\";
// - one that memory ran out for (then `err` holds OutOfMemory).
// Only a text operation short of memory records anything in `err`.
//
// The trailing separators are counted in the wide answer, so the second byte
// of a double-byte character ("ソ" is 83 5C in code page 932) is never taken
// for one.
Text SpecialFolderPath(ErrorRecord &err, OsHandle owner, std::int32_t folderId,
                       bool *unreadable = nullptr);

// The shell library loaded by its full path, the system folder followed by
// "\SHELL32.DLL", with LOAD_WITH_ALTERED_SEARCH_PATH. This is the way to
// load it where the loader knows no LOAD_LIBRARY_SEARCH_* flags.
//
// The folder and the path are wide texts, as Windows holds them, so no code
// page stands between the folder and its name. The result is null when the
// system folder cannot be had (GetSystemDirectoryW fails, the folder may not
// have fitted MAX_PATH whole, or it is not absolute) or the library does not
// load from there. The caller frees what it returns.
OsHandle LoadShellFromSystemFolder();

// The data folder: the roaming application-data folder followed by
// "\Orvane Software\Ravelind" (both made when missing), or the folder of the
// executable when the shell has no answer.
//
// The result is the empty text when the shell answered with a name that does
// not name its folder, or when neither folder can be had. The executable's
// path too must be named whole and exactly: GetModuleFileNameA's text must
// convert back to GetModuleFileNameW's, and neither may be cut to the
// buffer. It must be a drive or network path. Its folder, cut where the wide
// path's last separator is, must not end in a blank or a dot, since the path
// would then name another folder than the one stored.
//
// It never fails: what goes wrong inside stays in its own record. With the
// empty text, `missing`, when given, says why: OutOfMemory when memory ran
// out for the shell's answer or for the result, PathNotFound otherwise. It
// is NoError when there is a folder.
Text DataFolder(ErrorCode *missing = nullptr);
