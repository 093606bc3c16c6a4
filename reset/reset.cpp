// The reset procedure and the program's entry.
//
// ResetData checks its record only where the run decides what happens to
// the user's files or what the user is told next, four places: after the
// folder is stored (nothing is searched or deleted without a folder), after
// each data file (a failure stops the run before the next file is touched,
// so the box names the first failure), after the success message (a success
// text that could not be built told the user nothing) and after the failure
// message (one that could not be built is shown again). A failure pending at
// one of them continues at Failed. There is none after the confirmation: a
// text it could not build is reported only once the user has pressed OK, and
// after any other answer the run ends with no further box.
//
// A data file counts as absent only when Windows says there is no such file
// (or path); an existence test that cannot answer ends the run like a failed
// deletion. A file found and then gone before its deletion came to it
// (another instance, or Ravelind rotating its files) counts as deleted; one
// still listed after its deletion does not.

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
constexpr std::size_t DataFileLength = 13;

constexpr std::uint32_t AskStyle = MB_OKCANCEL | MB_ICONQUESTION;
constexpr std::uint32_t CompletedStyle = MB_ICONINFORMATION;
constexpr std::uint32_t FailedStyle = MB_ICONERROR;

// Hidden and system data files are Ravelind's too; folders never are.
constexpr std::uint32_t DataFileMask = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

constexpr std::uint32_t NameSize = 128;
constexpr std::size_t PathSize = FolderSize + DataFileLength;  // folder, file name, zero

constexpr ErrorHandler FailureStep = 1;
// Showings of the failure message in one run: the failure's own; one for
// running out of memory while its text was built, which then says "Out of
// memory"; and one more should that text fail too. Memory that is not there
// three times over is not coming back, and a run that kept showing empty
// boxes would never end.
constexpr int FailureShowings = 3;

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

}  // namespace

std::int32_t ResetData(OsHandle, OsHandle, const char *, std::int32_t) {
  ErrorRecord err{};
  std::int32_t result = 0;
  char name[NameSize] = {};
  char folder[FolderSize] = {};
  char path[PathSize] = {};
  std::uint32_t nameSize = NameSize;
  int showings = 0;
  // Every text is declared before the first jump to Failed.
  Text ask;
  Text completed;
  Text reason;
  Text failed;

  SetErrorHandler(err, FailureStep);

  Os.GetUserNameA(name, &nameSize);
  name[NameSize - 1] = '\0';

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
    ErrorCode unanswered = NoError;
    FullPath(path, folder, file);
    const bool present = !FindEntry(err, path, DataFileMask, &unanswered).empty();
    if (unanswered != NoError) {
      // Not known to be absent: the file may well be there.
      RaiseError(err, unanswered);
    } else if (present) {
      DeleteFiles(err, path, DataFileMask);
      // Nothing by that name, or no such folder, any more: it went since it
      // was found, which is what the deletion was for.
      if ((err.flags & Pending) != 0 && (err.code == FileNotFound || err.code == PathNotFound)) {
        ClearError(err);
      }
      // A deletion Windows reports done may only have marked the file for
      // deletion (another program holds it with FILE_SHARE_DELETE, on
      // Windows before 10 version 1809 and under Wine), or, under Wine, not
      // have removed it at all (a file the file system will not unlink). A
      // file still listed is not gone: Permission denied, which is
      // ERROR_ACCESS_DENIED, Windows' answer for a file marked for deletion,
      // and the text the user sees for a file another program holds.
      if ((err.flags & Pending) == 0) {
        const bool left = !FindEntry(err, path, DataFileMask, &unanswered).empty();
        if (unanswered != NoError) {
          RaiseError(err, unanswered);
        } else if (left) {
          RaiseError(err, PermissionDenied);
        }
      }
    }
    if (CheckError(err)) goto Failed;
  }

  completed = TextOf(err, Completed);
  Os.MessageBoxA(nullptr, completed.c_str(), Caption, CompletedStyle);
  if (CheckError(err)) goto Failed;
  return result;

Failed:
  ++showings;
  // The code is read before anything here can raise a new one.
  reason = ErrorText(err, err.code);
  failed = TextOf(err, FailedStart);
  TextAppend(err, failed, reason);
  Os.MessageBoxA(nullptr, failed.c_str(), Caption, FailedStyle);
  if (CheckError(err) && showings < FailureShowings) goto Failed;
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
  Os.CoInitialize(nullptr);
  const std::int32_t result = ResetData(instance, previous, commandLine, show);
  // Both locks are taken for good, in their usual order: no search and no
  // wrapped call can start from here on.
  SearchLock.fetch_sub(1);
  OsCallLock.fetch_sub(1);
  Os.CoUninitialize();
  Os.ExitProcess(static_cast<std::uint32_t>(result));
}
