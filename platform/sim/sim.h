// Controls of the simulated Windows, for host tests. The simulation fills
// the table `Os` (platform/os.h) and behaves as Windows does in everything
// the program relies on; a test arranges the machine through these calls and
// reads back what the code under test did.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace sim {

// Every call of the table, for fault injection and the call log, named and
// ordered as the rows of platform/oscalls.h.
enum class Call {
#define OS_CALL(name, result, parameters) name,
#include "platform/oscalls.h"
#undef OS_CALL
  Count
};
const char *CallName(Call call);

// Back to a fresh machine: an empty volume C: holding only the folders
// C:\Users\ann\AppData\Roaming and C:\Tools, current folder C:\, user
// "ann", the shell library loadable with a working SHGetSpecialFolderPathA
// that answers C:\Users\ann\AppData\Roaming, the current loader with the
// system folder C:\Windows\system32, executable
// C:\Tools\RavelindReset.exe, every answer to a message box IDOK, an empty
// message queue, deletion Deletion::AtOnce, no file refused its unlink, the
// UTF-8 code page, error mode 0, last error 0, no faults, empty logs. Also
// restores `Os` to the simulation's own table.
void Reset();

// ---- The volume -----------------------------------------------------------
// Paths are absolute ("C:\..."); names compare case-insensitively as
// Windows compares them, and keep the case they were created with. Every
// folder but the root lists "." and ".." first, then its entries in the
// order they were created.
//
// The file calls of the table see the volume as Windows shows it to the
// ANSI calls: "/" works as "\", "." and ".." are resolved, a path without
// a drive or with "C:" and no "\" is relative to the current folder, and
// another drive or a network path is not there (ERROR_PATH_NOT_FOUND).
// Lengths count UTF-16 units of the UTF-8 text, as Windows counts them under
// the UTF-8 code page (a Cyrillic letter is 2 bytes and 1 unit, a 4-byte
// sequence 2 units). A path of more than 259 units (MAX_PATH with its zero,
// as Windows documents the limit) fails with ERROR_FILENAME_EXCED_RANGE;
// for CreateDirectoryA the limit is 248 units, as Windows documents it.
// (Wine takes 260 units in all three.) A name holds at most 255 units.
// A search lists the folder as it was at FindFirstFileA; a name too long for
// a find record comes back cut (see "Texts cut to a buffer" below). In a
// pattern "*" and "?" match as Windows matches them ("*.*" is every name,
// "?" matches nothing at a "." or the end of a name); a wildcard or one of
// < > | " in the folder part is ERROR_INVALID_NAME, and so is a file in
// place of the searched folder. The errors of each call:
//   FindFirstFileA   "" 3; folder missing 3; folder denied 5; folder held
//                    without read sharing 32; a name ending in "\" 2; no
//                    match 2
//   FindNextFileA    at the end 18; unknown handle 6
//   FindClose        unknown handle 6
//   DeleteFileA      "" 3; folder missing 3; no such file 2; a folder, a
//                    read-only file, a delete-pending file or a denied
//                    folder 5; held open without FILE_SHARE_DELETE 32; a
//                    file named with a trailing "\" 123
//   CreateDirectoryA "" 3; parent missing 3; file or folder there 183;
//                    wildcard 123; denied parent 5 (a trailing "\" is fine)
// A call that succeeds leaves the last error as it was.
bool AddFolder(const std::string &path, std::uint32_t attributes = 0x10);  // parents made too
bool AddFile(const std::string &path, std::uint32_t attributes = 0x20);    // parents made too
bool Exists(const std::string &path);
// The entry's attributes, or 0xFFFFFFFF when there is none.
std::uint32_t Attributes(const std::string &path);
bool SetAttributes(const std::string &path, std::uint32_t attributes);
// Takes an entry and everything below it off the volume, whatever its
// attributes and whoever holds it; false when there is none (or the root).
bool Remove(const std::string &path);
// Names in a folder, in listing order, without "." and "..".
std::vector<std::string> List(const std::string &folder);
// Every entry of both volumes in one walk, for a picture of them: its path
// with the names as stored ("C:\a\b", "\\server\share\x"), the path of
// its folder, its own name and attributes (a link's own), each folder before
// what is in it, in listing order. The share's entries only while there is
// one. Into the first of `out`, over what they held, so that their texts
// keep their room; how many. What is past them is left as it was.
struct Listed {
  std::string path;
  std::size_t nameAt;  // where its name starts in `path`
  std::uint32_t attributes;
};
std::size_t Everything(std::vector<Listed> &out);
// Makes a folder unreadable: searching in it fails with ERROR_ACCESS_DENIED,
// and creating or deleting in it too.
void DenyAccess(const std::string &folder, bool denied = true);
// An existing folder only; false, and no change, otherwise.
bool SetCurrentFolder(const std::string &path);
// "C:\" or "C:\a\b", with the names as they are stored.
std::string CurrentFolder();

// Holds a file or a folder open as another process would, with the given
// share mode (FILE_SHARE_READ 1, WRITE 2, DELETE 4). Deleting a held file
// without FILE_SHARE_DELETE fails with ERROR_SHARING_VIOLATION; with it, what
// happens depends on the deletion mode (SetDeletion). Listing a folder held
// without FILE_SHARE_READ fails with ERROR_SHARING_VIOLATION (what is in it
// can still be deleted). Every hold reads, so it fails (false) for an entry
// held without FILE_SHARE_READ, when its own mode lacks FILE_SHARE_READ while
// another hold is there, for a delete-pending file, and for the root or a
// missing entry.
bool HoldOpen(const std::string &path, std::uint32_t shareMode = 0);
// Closes every hold; delete-pending files go now.
void ReleaseAll();

// What DeleteFileA does to a file that others hold with FILE_SHARE_DELETE.
//   AtOnce   the name goes at once (Windows 10 1809 and later); a fresh
//            machine deletes so
//   Pending  the call succeeds but only marks the file delete-pending
//            (Windows before 10 1809, and Wine): it stays listed by searches,
//            with its attributes, until every hold on it is released
//            (ReleaseAll), and then it goes. While it is pending, DeleteFileA
//            of it fails with ERROR_ACCESS_DENIED (Windows; Wine says TRUE
//            again and keeps it all the same), HoldOpen of it fails, and
//            CreateDirectoryA of its name gives ERROR_ALREADY_EXISTS.
// A file nobody holds goes at once in either mode.
enum class Deletion { AtOnce, Pending };
void SetDeletion(Deletion mode);
// True while that file is delete-pending.
bool DeletePending(const std::string &path);
// A file the file system refuses to unlink although DeleteFileA reports
// success (Wine on an immutable file, or in a folder whose entries may not
// be removed): DeleteFileA of it returns TRUE, leaves the last error as it
// was, and the file stays for good. The refusals that come first (a
// read-only file, a hold without FILE_SHARE_DELETE) still fail as usual.
// No effect on a folder or a missing entry.
void RefuseUnlink(const std::string &path, bool refused = true);

// Open FindFirstFileA searches not yet closed.
int OpenSearches();

// A file another program has deleted while it holds it open with every
// sharing (FILE_SHARE_READ | WRITE | DELETE): delete-pending before the run,
// it stays listed and DeleteFileA of it fails with ERROR_ACCESS_DENIED, as
// Windows documents for a file whose deletion is pending. It never goes while
// that program holds it; ReleaseAll lets it go. False for a folder, a missing
// or an already pending entry.
bool MarkDeletePending(const std::string &path);
// A program that writes the file again right after each deletion of it
// (Ravelind still running): `times` deletions, or every one when -1, are
// followed by a new file of the same name, attributes FILE_ATTRIBUTE_ARCHIVE.
void RecreateAfterDeletion(const std::string &path, int times = -1);

// ---- The network share ----------------------------------------------------------
// \\server\share, a second volume. With Share::None (a fresh machine) every
// network path gives ERROR_PATH_NOT_FOUND, as above. Online, paths that start
// with \\server\share (names compared as Windows compares them) reach it as
// they reach C: ("." and ".." never above the share's root), and the controls
// (AddFolder, AddFile, List, ...) take them too. Offline, the controls still
// reach it, but every file call on it (FindFirstFileA, DeleteFileA,
// CreateDirectoryA) fails with `offlineError`, one of the errors Windows
// gives for a share it cannot reach: ERROR_BAD_NETPATH (53), ERROR_BAD_NET_NAME
// (67), ERROR_NETNAME_DELETED (64) or ERROR_NETWORK_UNREACHABLE (1231); the
// shell still names a roaming folder redirected there, and creates nothing.
enum class Share { None, Online, Offline };
void SetShare(Share state, std::uint32_t offlineError = 53);

// ---- Links, short names and folders that tell case apart -------------------
// A symbolic link: a node of its own that points to a path, absolute
// ("C:\...", "D:\...") or relative to the link's folder ("..\x", "/" works as
// "\"); a link to a link is followed up to 8 times. A link to a file is a
// file (AddLink); a folder link (mklink /D) or a junction (mklink /J, whose
// target is absolute) is a folder (AddFolderLink): a path through it goes on
// in what it leads to, on Windows and Wine alike, so what is reached through
// it reports the target's path. What the calls do with the link itself
// depends on who plays the file system:
//   Windows  (a fresh machine) as documented for symbolic links and
//            junctions: a find record shows the link itself, its attributes
//            with FILE_ATTRIBUTE_REPARSE_POINT (0x400); DeleteFileA deletes
//            the link, never its target; CreateFileA with
//            FILE_FLAG_OPEN_REPARSE_POINT opens the link itself (and reports
//            its own path), without it the target (missing:
//            ERROR_FILE_NOT_FOUND)
//   Wine     as Wine 8 does on a Unix symbolic link (seen on this project's
//            machines): a find record shows the target's attributes (0x20 for
//            a file; a folder's with FILE_ATTRIBUTE_REPARSE_POINT, 0x410) and
//            a link whose target is missing is not listed; DeleteFileA, and a
//            deletion through a handle, delete the target and leave the link;
//            CreateFileA opens the target, with FILE_FLAG_OPEN_REPARSE_POINT
//            too, and reports the target's path
// CreateFileA plays OPEN_EXISTING only (any other disposition is
// ERROR_INVALID_PARAMETER); a folder needs FILE_FLAG_BACKUP_SEMANTICS
// (else ERROR_ACCESS_DENIED); the path is taken and fails as for DeleteFileA,
// a delete-pending file or one in a denied folder is ERROR_ACCESS_DENIED;
// access to attributes only (FILE_READ_ATTRIBUTES, SYNCHRONIZE) meets no
// hold, while reading, writing or deleting (DELETE) needs the holds' sharing
// (and FILE_SHARE_READ of its own, as every hold reads; else
// ERROR_SHARING_VIOLATION), and writing a read-only file is
// ERROR_ACCESS_DENIED. A handle reaches the entry it opened, wherever that is
// moved to, until the entry is taken off the volume.
//
// GetFinalPathNameByHandleA reports the path of what was opened, with the
// names as stored: "\Users\ann\..." for VOLUME_NAME_NONE and
// "\\?\C:\Users\ann\..." for VOLUME_NAME_DOS ("\\?\D:\..." on D:,
// "\\?\UNC\server\share\..." on the share, "\server\share\..." without
// the volume), the name normalized, each part by its long name, or as opened
// (FILE_NAME_OPENED), where a part the path named by its 8.3 name keeps
// that name, other flags ERROR_INVALID_PARAMETER; in the ANSI code
// page. It returns the length written, or, when the text and its zero do not
// fit, the size needed with the zero and writes nothing, as documented; on
// Vista (SetVista) the length written counts the zero, as documented for
// the ANSI form there. A path that with its drive ("C:\...") has MAX_PATH
// (260) UTF-16 units or more it does not report, as Wine 8 does not
// (ERROR_MORE_DATA; such a path is past what Windows' ANSI calls take
// anyway). On the share a normalized name fails with ERROR_ACCESS_DENIED
// when a folder on the way denies access (DenyAccess): SMB answers no query
// for a normalized name, so Windows asks for each folder in turn, as
// documented (Windows 10 1709 and later answer it over SMB; the simulation
// plays the earlier ones). A handle whose entry is gone off the volume
// reports nothing (ERROR_ACCESS_DENIED).
//
// SetFileInformationByHandle deletes through a handle opened with DELETE
// access (else ERROR_ACCESS_DENIED): FileDispositionInfo with DeleteFile
// TRUE marks the entry, which goes when the handle closes, or, while others
// hold it, is delete-pending until they are released (ReleaseAll), on every
// Windows; FileDispositionInfoEx with FILE_DISPOSITION_FLAG_DELETE does the
// same, and with FILE_DISPOSITION_FLAG_POSIX_SEMANTICS too the name goes when
// the handle closes whoever holds it, where DeleteFileA deletes so
// (Deletion::AtOnce); with Deletion::Pending (Windows before 10 1809, Wine 8)
// that class is ERROR_INVALID_PARAMETER, as is any other class or a record
// too small for its class. A read-only file is ERROR_ACCESS_DENIED and a
// folder with entries ERROR_DIR_NOT_EMPTY; a file the file system refuses to
// unlink (RefuseUnlink) is accepted and stays. A handle whose entry is gone
// off the volume (only Wine lets another program put a new entry in the place
// of one held open) has nothing left to delete: TRUE, and nothing changes.
// CloseHandle closes a file handle; any other handle is
// ERROR_INVALID_HANDLE.
enum class Links { Windows, Wine };
void SetLinks(Links links);
// A link to a file at `path` (parents made too) to `target`; false when an
// entry is there.
bool AddLink(const std::string &path, const std::string &target);
// A folder link, or with `junction` a junction (false for a target that is
// not an absolute drive path), likewise.
bool AddFolderLink(const std::string &path, const std::string &target, bool junction = false);
// A second drive, D:, an empty volume of its own (off on a fresh machine:
// every path of D: is then ERROR_PATH_NOT_FOUND). Its paths have no current
// folder: "D:x" is "D:\x".
void SetSecondDrive(bool on = true);
// Windows Vista or Server 2008 (off on a fresh machine): what
// GetFinalPathNameByHandleA returns counts the zero.
void SetVista(bool on = true);
// Gives an entry an 8.3 short name ("RAVELI~1.DAT"), which patterns match
// and paths reach as Windows' do; a find record still names the entry by its
// own name. An entry has none until it is given one: a fresh volume is one
// that makes no 8.3 names. GetShortPathNameW names each part of a path by
// its short name where it has one and by its own name where not.
bool SetShortName(const std::string &path, const std::string &shortName);
// A folder whose names tell case apart (Windows 10 1803 and later can make a
// folder so; every Linux folder is one under Wine): AddFile and AddFolder
// make a new entry for a name that differs from another only by case. The
// calls reach, as Wine does, the entry of exactly the name given when there
// is one and otherwise the first whose name differs only by case; a search
// with no wildcard lists that one entry, a wildcard every match.
void SetCaseSensitive(const std::string &folder, bool on = true);
// File handles CreateFileA opened and CloseHandle has not closed.
int OpenFiles();

// ---- The user, the shell, the executable -----------------------------------
void SetUserName(const std::string &name);  // may be longer than any buffer
// GetUserNameW writes the name in UTF-16 and its zero when they fit the size
// given (in units) and sets the size to the units written with the zero;
// otherwise it fails with ERROR_INSUFFICIENT_BUFFER, writes nothing and sets
// the size needed, as documented. SetUserNameFails makes every call fail with
// `error`, writing nothing (0 undoes it).
void SetUserNameFails(std::uint32_t error);
// GetACP says 65001 under UTF-8, else the machine's code page (SetCodePage).
// WideCharToMultiByte converts UTF-16 to the machine's ANSI code page (see
// "The ANSI code page" below) for CP_ACP only (another code page is
// ERROR_INVALID_PARAMETER), with the flags Windows documents for each:
// WC_ERR_INVALID_CHARS alone for UTF-8, where a lone surrogate then fails
// with ERROR_NO_UNICODE_TRANSLATION (without it, it becomes U+FFFD, as
// Windows since Vista converts it), and WC_NO_BEST_FIT_CHARS for the Western
// code page; any other flag is ERROR_INVALID_FLAGS. A length of -1 takes the
// text up to and with its zero. A size of 0 asks for the size needed; a
// buffer too small for the whole result is ERROR_INSUFFICIENT_BUFFER and 0,
// as documented. A conversion that an injected fault makes fail writes the
// first half of its text (and one byte more) into the buffer first, as
// Windows may write part of a result before it fails.

// NoWideFunction: a shell with SHGetSpecialFolderPathA and no
// SHGetSpecialFolderPathW (GetProcAddress gives ERROR_PROC_NOT_FOUND for it).
// Either is called through the address GetProcAddress gave; through a null
// one the run stops at once (abort), as Windows' process would crash.
enum class Shell { Works, NoLibrary, NoFunction, CallFails, NoWideFunction };
void SetShell(Shell shell);
// The path SHGetSpecialFolderPathA(CSIDL_APPDATA) writes (it creates that
// folder when it is missing and create is non-zero, as Windows does); the
// shell keeps the whole path, while the caller's MAX_PATH bytes may get it
// cut (see "Texts cut to a buffer" below). SHGetSpecialFolderPathW, which
// GetProcAddress finds beside it (neither with Shell::NoFunction), writes the
// same path in UTF-16, cut to MAX_PATH units with its zero, never inside a
// surrogate pair. Windows drops trailing blanks and dots from a path's last
// part only, so a path set with them names the folder without them, which
// the shell makes.
void SetAppDataPath(const std::string &path);

// Libraries loaded and not yet freed.
int LoadedLibraries();

// ---- Texts cut to a buffer --------------------------------------------------
// Windows holds the shell's folder path, the names in a folder and the
// executable's path in UTF-16 and converts them to the ANSI code page (UTF-8,
// which the exe's manifest sets) into the caller's buffer. A text whose bytes
// and zero do not fit is cut at the last whole character that fits with the
// zero: a character is never split, so a cut text has at least size - 4 bytes
// (a UTF-8 character has at most 4) and at most size - 1, and it ends in a
// zero. The simulation cuts so in all three places:
//   SHGetSpecialFolderPathA  MAX_PATH (260) bytes; the call still succeeds
//   FindFirstFileA and       cFileName, 260 bytes; the search goes on as
//   FindNextFileA            with any other entry
//   GetModuleFileNameA       the size given; it returns that size and sets
//                            ERROR_INSUFFICIENT_BUFFER (GetModuleFileNameW
//                            likewise, cut to size - 1 units and a zero)
// The controls keep the true text (SetAppDataPath, SetModulePath, AddFile);
// only what the code under test reads back is cut.
//
// What this rests on. RtlUnicodeToUTF8N, the conversion to UTF-8, is
// documented to report a cut result as a failure and to count the bytes it
// did write; WideCharToMultiByte into a buffer that is too small fails with
// ERROR_INSUFFICIENT_BUFFER; Wine's conversions write whole characters only,
// up to the last that fits. GetModuleFileNameA is documented to cut a path
// that does not fit to nSize characters including the zero, return nSize and
// set ERROR_INSUFFICIENT_BUFFER (Windows XP: no zero). Wine agrees on the
// whole characters but differs in the last bytes: its shell and its
// find records fill all 260 bytes and leave no zero when the text reaches the
// end, and its GetModuleFileNameA returns the bytes written, with a zero and
// no error, when the next character did not fit, and the full size with no
// zero when the bytes fill the buffer. Either way a cut text that is read
// with its bound is size - 4 bytes or longer, so one rule serves both: a text
// read back from a buffer of `size` bytes may have been cut when it has
// size - 4 bytes or more.

// ---- The ANSI code page and the wide calls --------------------------------
// The machine's texts (SetAppDataPath, SetModulePath, SetSystemFolder,
// SetUserName, the names of AddFile and AddFolder) are UTF-8. A lone UTF-16
// surrogate, which Windows names may hold and UTF-8 cannot, is written as
// its 3-byte form, ED A0 80 to ED BF BF ("generalized UTF-8"). Overlong
// forms (E0 82 AC for U+00AC) and anything beyond U+10FFFF are no character
// at all: no UTF-16 name converts to them, so each of their bytes reads as
// U+FFFD wherever the simulation decodes a text.
//
// UTF-8 is the ANSI code page on a fresh machine, as the exe's manifest
// asks; there an ANSI call hands over a lone surrogate as U+FFFD (EF BF BD),
// as Windows' conversion does. SetUtf8CodePage(false) plays Windows before
// 10 1903, which ignores that setting: the code page is then Windows-1252.
// Every text an ANSI call hands over (the shell's answer, the names in find
// records, the executable's and the system folder's paths, the reported path
// of an open file, and the user name as WideCharToMultiByte converts it) has each character that
// code page spells as its byte, and every other as Windows' conversion writes it by default, with
// "best fit": a look-alike where Windows' best-fit table for code page 1252 (bestfit1252.txt, which
// Microsoft publishes at unicode.org) has one, else "?", one for each UTF-16
// unit (two for a character beyond U+FFFF). The simulation's table is a
// small part of Windows' one:
//   U+0100 to U+017F (Latin Extended-A)  the base letter ("Ł" U+0141 "L",
//                                        "ċ" U+010B "c"); "?" for the few
//                                        with none (U+0132, U+0138, U+0149,
//                                        U+014A, U+017F and their kin)
//   U+FF01 to U+FF5E (full-width forms)  the ASCII character, so that the
//                                        full-width solidi U+FF0F and U+FF3C
//                                        become the separators "/" and "\"
//   U+221E "∞"                           "8"
// A cut then falls at the last byte that fits with the zero. The texts the
// ANSI calls are given (patterns, paths, library names) are read in that
// code page too.
//
// The wide calls (SHGetSpecialFolderPathW, GetModuleFileNameW,
// GetSystemDirectoryW) hand over the same texts in UTF-16 with no code page
// between: a lone surrogate as that unit. LoadLibraryExW reads its name the
// same way. MultiByteToWideChar converts as documented: CP_ACP (the
// machine's code page), CP_UTF8 or 1252; flags 0 or MB_ERR_INVALID_CHARS,
// any other ERROR_INVALID_FLAGS; a length of -1 takes the zero too; a size of
// 0 asks for the units needed, one too small is ERROR_INSUFFICIENT_BUFFER. In
// UTF-8 what is no character (a surrogate's 3-byte form included) becomes
// U+FFFD, or fails with ERROR_NO_UNICODE_TRANSLATION under
// MB_ERR_INVALID_CHARS.
void SetUtf8CodePage(bool on);
// The code page of Windows before 10 1903 in another locale: 1252 as
// SetUtf8CodePage(false), or a double-byte one, 932 (Japanese), 936
// (Simplified Chinese), 949 (Korean) or 950 (Traditional Chinese); 65001 is
// SetUtf8CodePage(true). False, and no change, for any other. In a
// double-byte code page a lead byte and the byte after it are one character,
// and that second byte may be an ASCII one ("ソ" is 83 5C in 932, "乗" 81 5C
// in 936, "么" A4 5C in 950; 949 has none at 5C but some at letters, "갂"
// 81 41). IsDBCSLeadByteEx gives the lead bytes of each as GetCPInfo reports
// their ranges (932: 81-9F and E0-FC; 936, 949, 950: 81-FE; 1361 as well),
// for CP_ACP the machine's (none under UTF-8 or 1252). The simulation spells
// only a few characters of each: 932 the hiragana and katakana, the
// half-width katakana (A1-DF, one byte each) and 十 能 表 予 (all xx 5C);
// 936 乗 文 中; 949 갂 글 한; 950 么 中 文 功 許. Every other character
// converts to "?" (no best fit), and a pair or byte it does not spell reads
// as the code page's default character (U+30FB in 932, "?" in the others).
// A text is cut before a character whose bytes do not all fit.
bool SetCodePage(std::uint32_t codePage);

// Wine's way of handing over a text that does not fit (off on a fresh
// machine): the shell writes whole characters into all MAX_PATH bytes of its
// answer with no zero when they fill them (the call succeeds);
// GetModuleFileNameA writes whole characters into the size given and returns
// the bytes written, with a zero and no error, when the next character did
// not fit, and the full size with no zero (and no error) when the bytes fill
// the buffer.
void SetWineTexts(bool on);

// The loader. Current takes the LOAD_LIBRARY_SEARCH_* flags (0x100 to
// 0x1000), and KERNEL32 (GetModuleHandleA "KERNEL32.DLL") exports
// SetDefaultDllDirectories and AddDllDirectory. NoSearchFlags plays Vista
// or 7 without update KB2533623: a load with any of those flags fails with
// ERROR_INVALID_PARAMETER, and GetProcAddress finds neither export
// (ERROR_PROC_NOT_FOUND). Under either loader a search flag together with
// LOAD_WITH_ALTERED_SEARCH_PATH is ERROR_INVALID_PARAMETER. The table's
// SetDefaultDllDirectories takes the address GetProcAddress gave; with any
// other address, or invalid flags, it fails with ERROR_INVALID_PARAMETER and
// changes nothing.
//
// Where LoadLibraryExA (and LoadLibraryExW) finds the shell library:
//   a full path   the system folder's SHELL32.DLL (SHELL32 alike), whatever
//                 the flags; a SHELL32.DLL file on the volume beside the
//                 executable, when one is planted there
//   a bare name   with LOAD_LIBRARY_SEARCH_SYSTEM32 alone (given, or set by
//                 SetDefaultDllDirectories) the system folder; otherwise the
//                 executable's folder first, so a planted SHELL32.DLL is
//                 loaded instead of the system's
// A planted library has no SHGetSpecialFolderPathA. Every other name and
// folder fails with ERROR_MOD_NOT_FOUND, and so does the system's shell
// with Shell::NoLibrary. GetModuleFileNameA of a loaded library gives the
// path it was loaded from.
enum class Loader { Current, NoSearchFlags };
void SetLoader(Loader loader);
// What GetSystemDirectoryW reports, "C:\Windows\system32" on a fresh
// machine. It writes the folder and its zero in UTF-16 and returns the
// folder's length in units when both fit the size given; otherwise it writes
// nothing and returns the size needed, the zero included.
void SetSystemFolder(const std::string &path);

// The path GetModuleFileNameA reports; one that does not fit the size given
// comes back cut (see "Texts cut to a buffer" below).
void SetModulePath(const std::string &path);
void SetModulePathFails(std::uint32_t error);  // writes nothing, returns 0

// ---- Message boxes -----------------------------------------------------------
struct Box {
  OsHandle owner;
  std::string text;
  std::string caption;
  std::uint32_t style;
  std::int32_t answer;
};
// Answers to the next boxes, in order; once used up every box answers IDOK.
void AnswerBoxes(const std::vector<std::int32_t> &answers);
const std::vector<Box> &Boxes();
// The thread's queue. PeekMessageA returns the first waiting message that
// its filter takes, in the order they were posted (filterMin = filterMax = 0
// takes every message, otherwise those from filterMin to filterMax), and only
// when none is there a waiting WM_QUIT, whatever the filter, as Windows always
// retrieves WM_QUIT. It takes the message away only with PM_REMOVE; with
// nothing to return it returns 0.
// Leaves a WM_QUIT in the queue, as PostQuitMessage or another program's
// PostThreadMessageA does.
void PostQuit();
bool QuitWaiting();
// Leaves a message waiting in the queue, with no window, wParam and lParam 0,
// as PostThreadMessageA does; WM_QUIT is the same as PostQuit().
void PostMessage(std::uint32_t message);

// ---- Process state ------------------------------------------------------------
std::uint32_t ErrorMode();
std::uint32_t LastError();
int ComInitialized();    // calls of CoInitialize so far
int ComUninitialized();  // calls of CoUninitialize so far
bool Exited();
std::uint32_t ExitCode();
std::uint32_t DllDirectories();  // flags of the last SetDefaultDllDirectories, 0 if none
// Heap blocks allocated and not yet freed.
int LiveBlocks();
// HeapFree calls for a block that was not live: freed twice, or never
// allocated.
int BadFrees();

// ---- Fault injection ---------------------------------------------------------
// The nth call (1-based, counted from now) of `call` fails with `error`:
// it does nothing, returns the failure value Windows gives and sets the last
// error. For HeapAlloc the block is null (error unused).
void FailCall(Call call, int nth, std::uint32_t error);
// Every call of `call` from the nth on fails.
void FailCallsFrom(Call call, int nth, std::uint32_t error);
// Another program acting between two calls of the code under test: runs
// `action` once, right after the nth call (1-based, counted from now) of
// `call` has done its work and been logged, e.g. renaming a link over a file
// the code has just looked at. The action arranges the machine with the
// controls here; it makes no call of the table.
void AfterCall(Call call, int nth, std::function<void()> action);
// Calls of `call` made since Reset().
int CallCount(Call call);

// ---- The call log ------------------------------------------------------------
// One entry per call of the table, in order, made by the code under test
// (the simulation's own controls log nothing).
struct Entry {
  Call call;
  std::string text;         // the call's text argument: path, pattern, library,
                            // procedure name or message text; for
                            // SetFileInformationByHandle the path its handle
                            // was opened by; else empty
  std::uint32_t number;     // its numeric argument: style, flags, mode, folder id,
                            // buffer size, information class, error or exit
                            // code; else 0
  std::int64_t result;      // what it returned (handles as 0 / 1 / -1 for
                            // null / valid / invalid); 0 for void calls
  std::uint32_t lastError;  // the last error right after it
};
const std::vector<Entry> &Log();
// The entries for one call, in order.
std::vector<Entry> LogOf(Call call);
// The names of the logged calls, in order, leaving out SetErrorMode,
// SetLastError, GetLastError, HeapAlloc, HeapFree and IsDBCSLeadByteEx
// (asked once for each byte a text is walked by): the shape of a run.
std::vector<std::string> Trace();
void ClearLog();

}  // namespace sim
