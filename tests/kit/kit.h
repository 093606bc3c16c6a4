// RavelindTests.exe: the Windows-side tests of RavelindReset.exe in one
// program, run as it is on any Windows and under Wine. Its parts:
//
//   main.cpp       the command line, the case table, the report
//   safety.cpp     the account's own data folder moved aside and put back,
//                  the roaming folder's registry values saved and restored
//   files.cpp      folders laid out, compared before and after, removed
//   run.cpp        child processes, the exe and its boxes
//   scenarios.cpp  the exe run end to end, its boxes answered as a user would
//   programs.cpp   the file-semantics table and the stack guard, from the
//                  programs beside this one
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace kit {

// ---- texts -----------------------------------------------------------------

std::wstring Wide(const std::string &utf8);
std::string Utf8(const std::wstring &wide);
// A text for a report line: printable ASCII as it is, anything else as \xNN.
std::string Printable(const std::string &bytes);
// Each byte as two lower-case hex digits.
std::string Hex(const std::string &bytes);

// ---- the case being run ----------------------------------------------------

// What one case found: each failed check adds a reason; a skip ends the case
// with a reason and no verdict. Only the rows named in main.cpp may skip, each
// for its own reason; any other skip fails the run, as the check was not made.
struct Check {
  std::vector<std::string> failures;
  std::string skipped;
  void Fail(const std::string &why) { failures.push_back(why); }
  void Skip(const std::string &why) { skipped = why; }
  bool Eq(const std::string &what, const std::string &expected, const std::string &actual);
  bool Eq(const std::string &what, long long expected, long long actual);
};

// One line of the report, on the console and in report.txt.
void ReportLine(const std::string &line);

// Where Wine is known to do otherwise than Windows in what a case goes
// through (the list in tests/README.md holds every such mark): the report
// says so in an information line. The case itself asserts what holds on
// both.
struct WineDiffers {
  WineDiffers(const char *id, const char *what) {
    ReportLine(std::string("# Wine differs from Windows here (wine:") + id + "): " + what);
  }
  // Under Wine (its NTDLL exports wine_get_version) a case that holds the
  // mark expects Wine's answer where the answers differ, and fails on
  // Windows' answer as a mark gone stale.
  bool ExpectsWine() const;
};
// A case's verdict: "ok NAME", "FAIL NAME: why" or "skip NAME: why"; a skip
// that is not one of the named ones becomes a failure of the case.
void Verdict(const std::string &name, Check &check);

// The folder this program is in (no trailing separator), where the exe
// under test and the other test programs are.
std::wstring KitFolder();
// A program or file of the kit: `name` in KitFolder().
std::wstring Beside(const wchar_t *name);
// The report folder, where screenshots go.
std::wstring ReportFolder();
// The name of the case running now, for screenshot names.
std::string CurrentCase();

// ---- safety: the account's own data folder and the registry -----------------

// Run before the first case: puts back what an interrupted earlier run left
// aside, moves the account's data folder aside and saves the roaming
// folder's registry values. False, with the reason, when that cannot be done
// safely; nothing is changed then.
bool SafetyBegin(std::string *why);
// Puts everything back; safe to call more than once and from the console's
// control handler. False, with what could not be put back, when something
// is left for the next start.
bool SafetyEnd(std::string *problems);
// Names the case's roaming folder, `value`: the account's roaming folder
// (User Shell Folders, AppData) points at it only while a Redirect is held;
// only after SafetyBegin.
bool PointRoamingAt(const std::wstring &value);
// Held while the exe under test or a program asked for the shell's answer
// runs: every program started on the account meanwhile gets the case's
// roaming folder, so the setting is changed for no longer. The first Begin
// writes it, the last End puts the account's own back.
struct Redirect {
  bool held = false;
  bool Begin(std::string *why);
  void End();
  Redirect() = default;
  Redirect(const Redirect &) = delete;
  Redirect &operator=(const Redirect &) = delete;
  ~Redirect() { End(); }
};
// Whether the roaming folder's registry values are the account's own, as
// they are to be whenever no Redirect is held; false with the reason.
bool RoamingIsOwn(std::string *why);
// The roaming folder as it was before the tests.
std::wstring OriginalRoaming();

// ---- files -----------------------------------------------------------------

// A new empty folder of this program's own (under the temporary folder),
// removed with all it holds by RemoveScratch.
bool MakeScratch(std::wstring *folder, std::string *why);
void RemoveScratch();
// A path for a file of this program's own in the scratch folder (empty when
// there is none).
std::wstring ScratchFile(const std::wstring &name);
// A folder inside the scratch folder for one case, made anew.
std::wstring CaseFolder(const std::string &name);

// A path as the wide calls take it past MAX_PATH too: a long absolute one
// with the "\\?\" prefix, which lifts Windows' length limit (and its
// rewriting of names; the kit's paths hold no "." parts and no "/"). Lay,
// MakeFolders, WriteFileBytes, ReadFileBytes, Exists, Snapshot, ExpectTree
// and RemoveTree take paths of any length.
std::wstring AnyLength(const std::wstring &path);
// Each entry is a file (holding "data of ENTRY\n") or, ending in "/", a
// folder; "/" separates folders. Folders on the way are made.
bool Lay(Check &c, const std::wstring &folder, const std::vector<std::string> &entries);
bool MakeFolders(const std::wstring &path);
bool WriteFileBytes(const std::wstring &path, const std::string &bytes);
bool CopyFileTo(Check &c, const std::wstring &from, const std::wstring &to);
// Sets attribute bits and reads them back.
bool AddAttributes(Check &c, const std::wstring &path, DWORD attributes);
bool Exists(const std::wstring &path);
// Removes a folder and all it holds; only inside the scratch folder.
void RemoveTree(const std::wstring &folder);

// Everything below a folder: relative path ("/" between names) to a
// description (type, and for files attributes, size, time and content).
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const std::wstring &root);
// Compares a folder with its earlier snapshot: the paths given with "-" must
// be gone (with what was below them), those with "+" must be new folders,
// everything else unchanged.
void ExpectTree(Check &c, const std::wstring &root, const Tree &before,
                const std::vector<std::string> &changes = {});

// ---- processes -------------------------------------------------------------

struct Child {
  HANDLE process = nullptr;
  DWORD pid = 0;
};
// Starts a program with `arguments` after its quoted path, in `folder`
// (nullptr: this program's current folder), its output into `output`
// (empty: none).
bool Start(Child *child, const std::wstring &program, const std::wstring &arguments,
           const wchar_t *folder, const std::wstring &output, std::string *why);
// Waits for the end; false when it does not end in time (it is then ended).
bool WaitEnd(Child &child, DWORD timeoutMs, DWORD *exitCode);
void Close(Child &child);
// Ends every child still running (from the control handler too).
void EndAllChildren();
// A program run to its end, with what it wrote.
struct Ran {
  bool started = false, ended = false;
  DWORD exitCode = 0;
  std::string output;
  std::string why;
};
Ran RunToEnd(const std::wstring &program, const std::wstring &arguments, DWORD timeoutMs);
std::string ReadFileBytes(const std::wstring &path);

// ---- the cases ---------------------------------------------------------------

struct Case {
  const char *name;
  bool needsDesktop;
  void (*run)(Check &c);
};
// The end-to-end scenarios, then the cases from the other programs.
const std::vector<Case> &Scenarios();
const std::vector<Case> &ProgramCases();
// One run of an exe laid out by another program (tests/e2e/e2e.sh, on
// Linux): the exe started in `folder` (empty: this program's current
// folder), its confirmation naming `account` (UTF-8) answered with OK, then
// the success box, the failure box ending in `error`, or (NoBox) no box at
// all; each folder watched as it was but for the paths gone and the folders
// made, which lie below one of them.
struct RunOrder {
  enum Result { Succeeds, Fails, NoBox };
  std::wstring exe, folder;
  std::string account, error;
  Result result = Succeeds;
  std::vector<std::wstring> watched, gone, made;
};
void RunOnce(Check &c, const RunOrder &order);

// The file-semantics table gives a line per case of its own; it is run
// through this when its name is chosen.
void RunFileSemantics(const std::vector<std::string> &patterns, int *passed, int *failed,
                      int *skipped);
bool NameMatches(const std::vector<std::string> &patterns, const std::string &name);

}  // namespace kit
