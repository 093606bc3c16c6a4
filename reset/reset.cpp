// The reset procedure and the program's entry.
//
// ResetData checks its record only where the run decides what happens to
// the user's files, two places: after the folder is stored (nothing is
// searched or deleted without a folder) and after each data file (a failure
// stops the run before the next file is touched, so the box names the first
// failure). A failure pending at one of them continues at Failed. There is
// none after the confirmation: a text it could not build is reported only
// once the user has pressed OK, and after any other answer the run ends with
// no further box. The result boxes need no memory: the success text is shown
// as it is kept, and the failure text is built in a buffer of its own, so
// either box says what happened whatever the heap has left.
//
// A data file counts as absent only when Windows says there is no such file
// (or path); an existence test that cannot answer ends the run like a failed
// deletion. A found entry under another name (Windows matches 8.3 short
// names too) is not the data file. A file found and then gone before its
// deletion came to it (another instance, or Ravelind rotating its files)
// counts as deleted. After each deletion the name is looked for again: in a
// folder that tells case apart another file may answer to it, which is a
// data file too and goes the same way; one still listed after DeletionPasses
// deletions is not gone.

#include "reset/reset.h"

#include "platform/winvalues.h"
#include "reset/datafolder.h"
#include "reset/kernelexport.h"
#include "services/callos.h"
#include "services/error.h"
#include "services/fileops.h"
#include "services/text.h"

namespace {

constexpr char Caption[] = "Ravelind Reset";

constexpr char AskQuestion[] =
    "Are you absolutely sure that you want to clear the Ravelind memory for '";
constexpr char AskAccount[] = "' user account?";
constexpr char LineBreak[] = "\r\n";
constexpr char AskWarning[] =
    "This process is irreversible once done and any ravelind data for this user will be wiped.";
constexpr char AskReminder[] = "Please ensure that Ravelind is not open before pressing OK.";

constexpr char Completed[] =
    "Ravelind reset was completed successfully. You can start Ravelind now.";
constexpr char FailedStart[] =
    "Ravelind reset failed to delete the data files, the error returned was: ";

// In the order they are deleted; each brings its own separator.
constexpr const char *DataFiles[] = {"\\ravelind.dat", "\\ravelind.ini", "\\ravelind.bak"};

constexpr std::size_t LongestDataFile() {
  std::size_t longest = 0;
  for (const char *file : DataFiles) longest = LengthOf(file) > longest ? LengthOf(file) : longest;
  return longest;
}

constexpr std::uint32_t AskStyle = MB_OKCANCEL | MB_ICONQUESTION;
constexpr std::uint32_t CompletedStyle = MB_ICONINFORMATION;
constexpr std::uint32_t FailedStyle = MB_ICONERROR;

// Hidden and system data files are Ravelind's too; folders never are.
constexpr std::uint32_t DataFileMask = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// An account name has at most 256 UTF-16 units (UNLEN); in the ANSI code
// page each is at most 3 bytes (UTF-8), a pair of them 4, and the zero.
constexpr std::uint32_t NameUnits = 256 + 1;
constexpr std::size_t NameSize = 3 * 256 + 1;
constexpr std::size_t PathSize = FolderSize + LongestDataFile();  // folder, file name, zero
// The failure text's first part, the longest error text and the zero.
constexpr std::size_t FailedSize = sizeof FailedStart + LongestErrorText;

// Deletions of one data file's name before a name still listed counts as
// not gone: one for each file a folder that tells case apart may hold under
// it in another case, within reason. A file that is only marked for
// deletion, or that another program makes again at once, is still listed
// after all of them.
constexpr int DeletionPasses = 4;

constexpr ErrorHandler FailureStep = 1;

// Whether a WM_QUIT waits in this thread's queue. One posted while the
// confirmation is up ends the box as if OK had been pressed (under Wine it
// returns IDOK) and stays in the queue, so it is looked at, not taken.
bool QuitWaiting() {
  OsMessage message{};
  return Os.PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

// The folder's text followed by a data file name, in `path` of PathSize bytes.
void FullPath(char *path, const char *folder, const char *file) {
  BufferStore(path, PathSize, folder);
  BufferAppend(path, PathSize, file);
}

// The account's name, whole, in the ANSI code page, into `name` of NameSize
// bytes; nothing when Windows gives no name. A code page without a character
// of the name writes "?" for it (no account name holds a "?"), never a
// look-alike, which might name another account ("\u0141ukasz" as "Lukasz"
// in Windows-1252 by best fit). Under UTF-8 every character has its bytes,
// and a name that is not whole UTF-16 (a lone surrogate) is no name.
void AccountName(char *name) {
  char16_t wide[NameUnits] = {};
  std::uint32_t units = NameUnits;
  if (Os.GetUserNameW(wide, &units) == 0) return;
  // WC_ERR_INVALID_CHARS is documented for CP_UTF8 only, so UTF-8 is named
  // as such, not as CP_ACP.
  const bool utf8 = Os.GetACP() == CP_UTF8;
  const std::uint32_t flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  if (Os.WideCharToMultiByte(utf8 ? CP_UTF8 : CP_ACP, flags, wide, -1, name, NameSize) == 0) {
    name[0] = '\0';
  }
}

// The failure text for `code` into `failed` of FailedSize bytes.
void FailedText(char *failed, ErrorCode code) {
  std::size_t length = 0;
  const char *reason = ErrorTextBytes(code, length);
  BufferStore(failed, FailedSize, FailedStart);
  char *end = failed + sizeof FailedStart - 1;
  for (std::size_t i = 0; i < length; ++i) end[i] = reason[i];
  end[length] = 0;
}

}  // namespace

std::int32_t ResetData(OsHandle, OsHandle, const char *, std::int32_t) {
  ErrorRecord err{};
  std::int32_t result = 0;
  char name[NameSize] = {};
  char folder[FolderSize] = {};
  char path[PathSize] = {};
  char failed[FailedSize] = {};
  // Every text is declared before the first jump to Failed.
  Text ask;

  SetErrorHandler(err, FailureStep);

  AccountName(name);

  // A text that cannot get memory leaves OutOfMemory pending here; it is
  // dropped when the run ends without an OK and reported at the first check
  // otherwise.
  ask = TextOf(err, AskQuestion);
  TextAppend(err, ask, name);
  TextAppend(err, ask, AskAccount);
  TextAppend(err, ask, LineBreak);
  TextAppend(err, ask, AskWarning);
  TextAppend(err, ask, LineBreak);
  TextAppend(err, ask, LineBreak);
  TextAppend(err, ask, AskReminder);
  // Only an OK pressed by the user goes on. Every other answer ends the run
  // here, with nothing resolved, made or deleted: IDCANCEL; 0 or -1 from a
  // box that could not be shown (no interactive desktop, no display under
  // Wine); and any button's ID that another program posted to the box.
  if (Os.MessageBoxA(nullptr, ask.c_str(), Caption, AskStyle) != IDOK) return result;
  if (QuitWaiting()) return result;

  ErrorCode missing = NoError;
  BufferStore(folder, FolderSize, DataFolder(&missing).c_str());
  // With no folder the data file names would be searched at the root of the
  // current drive, among files that are not Ravelind's.
  if (folder[0] == '\0') RaiseError(err, missing);
  if (CheckError(err)) goto Failed;

  for (const char *file : DataFiles) {
    const std::size_t fileLength = LengthOf(file + 1);
    FullPath(path, folder, file);
    for (int deletions = 0;; ++deletions) {
      ErrorCode unanswered = NoError;
      const Text found = FindEntry(err, path, DataFileMask, &unanswered);
      if (unanswered != NoError) {
        // Not known to be absent: the file may well be there.
        RaiseError(err, unanswered);
        break;
      }
      if (found.length != fileLength || !SameNames(found.bytes, file + 1, fileLength)) break;
      // A deletion Windows reports done may only have marked the file for
      // deletion (another program holds it with FILE_SHARE_DELETE, on
      // Windows before 10 version 1809 and under Wine), or, under Wine, not
      // have removed it at all (a file the file system will not unlink). A
      // file still listed is not gone: Permission denied, which is
      // ERROR_ACCESS_DENIED, Windows' answer for a file marked for deletion,
      // and the text the user sees for a file another program holds.
      if (deletions == DeletionPasses) {
        RaiseError(err, PermissionDenied);
        break;
      }
      DeleteFiles(err, path, DataFileMask);
      // Nothing by that name, or no such folder, any more: it went since it
      // was found, which is what the deletion was for.
      if ((err.flags & Pending) != 0 && (err.code == FileNotFound || err.code == PathNotFound)) {
        ClearError(err);
      }
      if ((err.flags & Pending) != 0) break;
    }
    if (CheckError(err)) goto Failed;
  }

  // Nothing can be pending here: every check above found the record clear.
  Os.MessageBoxA(nullptr, Completed, Caption, CompletedStyle);
  return result;

Failed:
  // Nothing after this box can fail: its text needs no memory, and the box
  // records nothing.
  FailedText(failed, err.code);
  Os.MessageBoxA(nullptr, failed, Caption, FailedStyle);
  return result;
}

void ProgramEntry(OsHandle instance, OsHandle previous, const char *commandLine,
                  std::int32_t show) {
  // Where the loader lacks the search flags there is nothing to call; the
  // shell library is then loaded by its full path (DataFolder).
  OsProc setDirectories = KernelExport("SetDefaultDllDirectories");
  if (setDirectories != nullptr) {
    Os.SetDefaultDllDirectories(setDirectories, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  // S_OK, or S_FALSE when COM was already started on this thread: either
  // is to be matched by CoUninitialize; a failed start is not.
  const std::int32_t com = Os.CoInitialize(nullptr);
  const std::int32_t result = ResetData(instance, previous, commandLine, show);
  // Both locks are taken for good, in their usual order: no search and no
  // wrapped call can start from here on.
  SearchLock.fetch_sub(1);
  OsCallLock.fetch_sub(1);
  if (com == 0 || com == 1) Os.CoUninitialize();
  Os.ExitProcess(static_cast<std::uint32_t>(result));
}
