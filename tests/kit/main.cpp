// RavelindTests.exe [--report DIR] [--case NAME]... [--list]
//
// Runs the Windows-side tests of RavelindReset.exe, which lies beside it
// with the other test programs, and prints one line per case ("ok NAME",
// "FAIL NAME: why", "skip NAME: why"; lines starting with "#" only inform),
// then "N passed, N failed" (", N skipped" when some were). Only the rows
// named in MaySkip may skip, each for the reason named there (a machine
// that this Windows or account cannot make); any other skip is a check
// not made, and fails: "FAIL NAME: not run: why". The same lines go to
// report.txt in the report folder (report\ beside this program unless
// --report names another), with a screenshot of every box. The exit code is
// 0 when no case failed, 1 otherwise, also when it refuses to start.
//
// --case NAME runs the cases named (a trailing "*" matches any end), --list
// prints every case's name.
//
// RavelindTests.exe --run EXE [--in FOLDER] [--account NAME]
//                   (--success | --failure ERROR | --no-box)
//                   [--watch FOLDER]... [--gone PATH]... [--made PATH]... [--report DIR]
//
// runs EXE once, as a case named "run", where another program laid out the
// machine (tests/e2e/e2e.sh): its confirmation, naming the account NAME
// (this account's unless given), is answered with OK; then the success box,
// the failure box ending in ERROR, or no box at all. Each folder watched
// must be as it was but for the PATHs gone and the folders made, each of
// which lies below one of them. Nothing of the account is moved aside or
// pointed elsewhere for such a run.

#include "tests/kit/kit.h"
// After windows.h, which kit.h includes.
#include <shellapi.h>

#include <cstdio>
#include <cstring>

namespace kit {

namespace {

CRITICAL_SECTION ReportLock;
HANDLE ReportFile = INVALID_HANDLE_VALUE;
std::wstring Folder, Reports;
std::string Running;
int Passed = 0, Failed = 0, Skipped = 0;

// The rows that may skip, each only for the reason its text starts with:
// the machine it needs cannot be made on this Windows, by this account or
// under Wine; where it can, the row runs. A file-semantics row's reason is
// the table's own.
const struct {
  const char *name;
  const char *reason;
} MaySkip[] = {
    {"typed_and_clicked", "needs the foreground: "},
    {"link_named_like_data", "this account may not make symbolic links "},
    {"link_named_like_data", "CreateSymbolicLinkW says TRUE and makes no link "},
    {"short_name_match", "this volume makes no 8.3 short names"},
    {"short_name_match", "no short name can be set here"},
    {"case_sensitive_folder", "this Windows makes no folder case-sensitive "},
    {"filesem.WineDifferences.ADeletePendingFileDeletedAgain",
     "this Windows deletes a file held with delete sharing at once"},
    {"filesem.WineDifferences.ShortNames", "this volume makes no 8.3 names"},
    {"filesem.WineDifferences.SymbolicLinkToAFile", "this account may not make symbolic links "},
    {"filesem.WineDifferences.CaseSensitiveFolder", "this Windows makes no folder case-sensitive "},
    {"filesem.WineDifferences.ShellAnswerLongerThanItsBuffer", "the ANSI code page is not UTF-8"},
    {"filesem.WineDifferences.ShellAnswerLongerThanItsBuffer",
     "this shell does not read the setting from the overridden key"},
    {"filesem.WineDifferencesAccount.GetUserNameAGivesTheWholeName", "the account's name '"},
    {"legacy_cp932", "the legacy copy does not run with code page 932 "},
    {"legacy_cp936", "the legacy copy does not run with code page 936 "},
    {"legacy_cp950", "the legacy copy does not run with code page 950 "},
};

bool MaySkipFor(const std::string &name, const std::string &reason) {
  for (const auto &row : MaySkip)
    if (name == row.name && reason.compare(0, std::strlen(row.reason), row.reason) == 0)
      return true;
  return false;
}

void Count(const Check &c) {
  if (!c.failures.empty())
    Failed++;
  else if (!c.skipped.empty())
    Skipped++;
  else
    Passed++;
}

std::wstring ThisProgram() {
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  return std::wstring(path, length);
}

// An interactive desktop to show boxes on: the input desktop can be opened
// and the window station is visible. A service session has neither.
bool HasDesktop(std::string *why) {
  HDESK desktop = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (!desktop) {
    *why =
        "no interactive desktop (OpenInputDesktop: error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  CloseDesktop(desktop);
  // A window of this program's own must show: with no display to draw on
  // (Wine without one) there is a desktop, but no window can be made.
  HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"RavelindTests",
                               WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  const DWORD error = GetLastError();
  bool shown = false;
  if (probe) {
    ShowWindow(probe, SW_SHOWNOACTIVATE);
    shown = IsWindowVisible(probe) != FALSE;
    DestroyWindow(probe);
  }
  if (!shown) {
    *why = "no interactive desktop (no window can be shown: error " + std::to_string(error) + ")";
    return false;
  }
  USEROBJECTFLAGS flags = {};
  if (GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                nullptr) &&
      (flags.dwFlags & WSF_VISIBLE) == 0) {
    *why = "no interactive desktop (the window station is not visible)";
    return false;
  }
  return true;
}

bool Finish(bool refused) {
  std::string problems;
  EndAllChildren();
  const bool restored = SafetyEnd(&problems);
  if (!restored) {
    ReportLine("# NOT PUT BACK: " + problems + "the next start tries again");
    Failed++;
  }
  RemoveScratch();
  if (refused) Failed = Failed > 0 ? Failed : 1;
  std::string summary = std::to_string(Passed) + " passed, " + std::to_string(Failed) + " failed";
  if (Skipped > 0) summary += ", " + std::to_string(Skipped) + " skipped";
  ReportLine(summary);
  return Failed == 0;
}

BOOL WINAPI OnControl(DWORD event) {
  // Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown: the children
  // end and everything is put back before the process goes.
  (void)event;
  EndAllChildren();
  std::string problems;
  const bool restored = SafetyEnd(&problems);
  ReportLine(restored ? "# interrupted: the data folder and the registry values are put back"
                      : "# interrupted: NOT PUT BACK: " + problems + "the next start tries again");
  ExitProcess(1);
  return TRUE;
}

void Usage() {
  std::printf(
      "usage: RavelindTests.exe [--report DIR] [--case NAME]... [--list]\n"
      "       RavelindTests.exe --run EXE [--in FOLDER] [--account NAME]\n"
      "                         (--success | --failure ERROR | --no-box)\n"
      "                         [--watch FOLDER]... [--gone PATH]... [--made PATH]... "
      "[--report DIR]\n");
}

// The full path of a path given on the command line.
std::wstring FullPath(const wchar_t *path) {
  wchar_t full[32768];
  const DWORD length = GetFullPathNameW(path, 32768, full, nullptr);
  std::wstring text(full, length < 32768 ? length : 0);
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return text;
}

std::string ThisAccount() {
  wchar_t name[257] = {};
  DWORD size = 257;
  return GetUserNameW(name, &size) ? Utf8(name) : std::string();
}

bool PrepareReportFolder(std::string *why) {
  if (!CreateDirectoryW(Reports.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *why = "cannot make the report folder " + Utf8(Reports);
    return false;
  }
  // What an earlier run of this program wrote there goes; nothing else.
  const std::wstring report = Reports + L"\\report.txt";
  if (Exists(report)) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((Reports + L"\\*.bmp").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      do DeleteFileW((Reports + L"\\" + data.cFileName).c_str());
      while (FindNextFileW(search, &data));
      FindClose(search);
    }
  }
  ReportFile = CreateFileW(report.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ReportFile == INVALID_HANDLE_VALUE) {
    *why = "cannot write " + Utf8(report);
    return false;
  }
  return true;
}

}  // namespace

std::wstring KitFolder() { return Folder; }
std::wstring Beside(const wchar_t *name) { return Folder + L"\\" + name; }
std::wstring ReportFolder() { return Reports; }
std::string CurrentCase() { return Running; }

void ReportLine(const std::string &line) {
  EnterCriticalSection(&ReportLock);
  const std::string text = Printable(line);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  if (ReportFile != INVALID_HANDLE_VALUE) {
    const std::string crlf = text + "\r\n";
    DWORD written = 0;
    WriteFile(ReportFile, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr);
    FlushFileBuffers(ReportFile);
  }
  LeaveCriticalSection(&ReportLock);
}

bool WineDiffers::ExpectsWine() const {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void Verdict(const std::string &name, Check &c) {
  if (c.failures.empty() && !c.skipped.empty() && !MaySkipFor(name, c.skipped))
    c.Fail("not run: " + c.skipped);
  if (!c.failures.empty()) {
    std::string why;
    for (const std::string &f : c.failures) why += (why.empty() ? "" : "; ") + f;
    ReportLine("FAIL " + name + ": " + why);
  } else if (!c.skipped.empty()) {
    ReportLine("skip " + name + ": " + c.skipped);
  } else {
    ReportLine("ok " + name);
  }
}

bool NameMatches(const std::vector<std::string> &patterns, const std::string &name) {
  if (patterns.empty()) return true;
  for (const std::string &p : patterns) {
    if (!p.empty() && p.back() == '*') {
      if (name.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0) return true;
    } else if (p == name) {
      return true;
    }
  }
  return false;
}

}  // namespace kit

int main() {
  using namespace kit;
  InitializeCriticalSection(&ReportLock);
  // Screen coordinates and pixels as they are, as the exe (aware of each
  // monitor's scaling) has them, not scaled for an unaware program.
  using AwarenessContext = BOOL(WINAPI *)(HANDLE);
  AwarenessContext aware = reinterpret_cast<AwarenessContext>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (!aware || !aware(reinterpret_cast<HANDLE>(-4)))  // per monitor, version 2
    SetProcessDPIAware();
  // A crash of a child ends it with its code; no dialog waits for a person.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  const std::wstring self = ThisProgram();
  Folder = self.substr(0, self.find_last_of(L'\\'));
  Reports = Folder + L"\\report";

  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> patterns;
  bool list = false, once = false;
  RunOrder run;
  for (int i = 1; i < argc; i++) {
    const std::wstring arg = argv[i];
    const bool value = i + 1 < argc;
    if (arg == L"--report" && value) {
      Reports = FullPath(argv[++i]);
    } else if (arg == L"--run" && value) {
      once = true;
      run.exe = argv[++i];
    } else if (arg == L"--in" && value) {
      run.folder = FullPath(argv[++i]);
    } else if (arg == L"--account" && value) {
      run.account = Utf8(argv[++i]);
    } else if (arg == L"--success") {
      run.result = RunOrder::Succeeds;
    } else if (arg == L"--failure" && value) {
      run.result = RunOrder::Fails;
      run.error = Utf8(argv[++i]);
    } else if (arg == L"--no-box") {
      run.result = RunOrder::NoBox;
    } else if (arg == L"--watch" && value) {
      run.watched.push_back(FullPath(argv[++i]));
    } else if (arg == L"--gone" && value) {
      run.gone.push_back(FullPath(argv[++i]));
    } else if (arg == L"--made" && value) {
      run.made.push_back(FullPath(argv[++i]));
    } else if (arg == L"--case" && value) {
      patterns.push_back(Utf8(argv[++i]));
    } else if (arg == L"--list") {
      list = true;
    } else {
      Usage();
      return 1;
    }
  }
  if (list) {
    for (const Case &c : Scenarios()) std::printf("%s\n", c.name);
    for (const Case &c : ProgramCases()) std::printf("%s\n", c.name);
    std::printf("filesem.*\n");
    return 0;
  }

  std::string why;
  // One run at a time on an account: two would move the same folder and the
  // same registry value, and write the same report.
  HANDLE running = CreateMutexW(nullptr, FALSE, L"Local\\RavelindTests");
  if (!running || GetLastError() == ERROR_ALREADY_EXISTS) {
    ReportLine("refused: RavelindTests.exe is running already on this account");
    Finish(true);
    return 1;
  }
  if (!PrepareReportFolder(&why)) {
    ReportLine("refused: " + why);
    Finish(true);
    return 1;
  }
  ReportLine("# RavelindTests " RAVELIND_VERSION ", report folder " + Utf8(Reports));
  if (once) {
    // The caller laid out the machine: the account's own folders are its.
    if (run.account.empty()) run.account = ThisAccount();
    Check check;
    Running = "run";
    RunOnce(check, run);
    Verdict(Running, check);
    Count(check);
    const bool ok = Finish(false);
    CloseHandle(running);
    return ok ? 0 : 1;
  }
  if (!Exists(Folder + L"\\RavelindReset.exe")) {
    ReportLine("refused: no RavelindReset.exe beside " + Utf8(self));
    Finish(true);
    return 1;
  }
  SetConsoleCtrlHandler(OnControl, TRUE);
  // The exe under test may take the foreground for its box.
  AllowSetForegroundWindow(ASFW_ANY);
  std::wstring scratch;
  if (!SafetyBegin(&why) || !MakeScratch(&scratch, &why)) {
    ReportLine("refused: " + why);
    Finish(true);
    return 1;
  }

  ReportLine(
      "# while a case runs RavelindReset.exe or a probe, every program started on this account "
      "gets the case's roaming folder (%APPDATA%) instead of the account's own: close other "
      "programs, and start none until the run has ended");
  std::string noDesktop;
  const bool desktop = HasDesktop(&noDesktop);
  for (const Case &c : Scenarios()) {
    if (!NameMatches(patterns, c.name)) continue;
    Check check;
    Running = c.name;
    if (c.needsDesktop && !desktop)
      check.Skip(noDesktop);
    else
      c.run(check);
    // Once the case's programs have ended, the account's own roaming
    // folder is back for every program started.
    if (!RoamingIsOwn(&why)) check.Fail(why);
    Verdict(c.name, check);
    Count(check);
  }
  for (const Case &c : ProgramCases()) {
    if (!NameMatches(patterns, c.name)) continue;
    Check check;
    Running = c.name;
    c.run(check);
    if (!RoamingIsOwn(&why)) check.Fail(why);
    Verdict(c.name, check);
    Count(check);
  }
  RunFileSemantics(patterns, &Passed, &Failed, &Skipped);
  const bool ok = Finish(false);
  SetConsoleCtrlHandler(OnControl, FALSE);
  CloseHandle(running);
  return ok ? 0 : 1;
}

namespace kit {

std::wstring Wide(const std::string &utf8) {
  if (utf8.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

std::string Utf8(const std::wstring &wide) {
  if (wide.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length,
                      nullptr, nullptr);
  return utf8;
}

std::string Printable(const std::string &bytes) {
  std::string out;
  char escape[8];
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

bool Check::Eq(const std::string &what, const std::string &expected, const std::string &actual) {
  if (expected == actual) return true;
  Fail(what + ": expected '" + expected + "', got '" + actual + "'");
  return false;
}

bool Check::Eq(const std::string &what, long long expected, long long actual) {
  return Eq(what, std::to_string(expected), std::to_string(actual));
}

}  // namespace kit
