// RavelindReset.exe end to end: each case lays out a roaming folder of its
// own (the account's roaming folder is pointed at it), starts the exe,
// reads and answers its boxes as a user would and compares the folders
// before and after. Where Windows versions differ in what the exe meets
// (deletion of a held file, the code page, the shell's answer), the case
// asks Windows first, in a folder of its own, and expects what the exe is
// to do with that.
#include <cstdio>
#include <cstring>

#include "tests/boxtexts.h"
#include "tests/kit/kit.h"
#include "tools/boxdriver/boxes.h"

namespace kit {

namespace {

const DWORD BoxTimeoutMs = 15000;

const std::vector<std::string> Data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
const std::vector<std::string> Bystanders = {"ravelind.dat.old", "ravelind.txt",
                                             "other.dat",        "notes/",
                                             "sub/ravelind.dat", "sub/ravelind.ini"};
const std::vector<std::string> DataGone = {"-Orvane Software/Ravelind/ravelind.dat",
                                           "-Orvane Software/Ravelind/ravelind.ini",
                                           "-Orvane Software/Ravelind/ravelind.bak"};

using boxtexts::Confirmation;
using boxtexts::Failure;
using boxtexts::Success;

// What a case found Windows doing, on a line of the report before its
// verdict.
void Note(const std::string &text) { ReportLine("# " + CurrentCase() + ": " + text); }
std::wstring TheExe() { return Beside(L"RavelindReset.exe"); }
// The exe as Windows before 10 1903 runs it, which ignores its UTF-8 code
// page setting: a copy whose manifest has the setting unreadable, so it
// runs with the code page of a program without one; the probe made the
// same way tells which.
std::wstring LegacyExe() { return Beside(L"RavelindReset-legacy-codepage.exe"); }

// The confirmation that `exe` shows, `legacy` where it is a copy of the
// legacy copy under another name (defined with the probes below).
std::string Confirmation(Check &c, const std::wstring &exe, bool legacy = false);

// A button's label with its "&" marks left out, as the user reads it.
std::string Plain(const std::string &label) {
  std::string plain;
  for (char ch : label)
    if (ch != '&') plain += ch;
  return plain;
}

// A button's label as this Windows writes it.
std::string Label(UINT index, const char *fallback) {
  using Strings = LPCWSTR(WINAPI *)(UINT);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  Strings strings = user ? reinterpret_cast<Strings>(
                               reinterpret_cast<void (*)()>(GetProcAddress(user, "MB_GetString")))
                         : nullptr;
  if (!strings || !strings(index)) return fallback;
  char text[64] = {};
  WideCharToMultiByte(CP_ACP, 0, strings(index), -1, text, sizeof text, nullptr, nullptr);
  return text;
}

// The case's own roaming folder, named in the registry as the account's.
struct World {
  std::wstring folder;   // the case's folder
  std::wstring roaming;  // folder\roam
  std::wstring data;     // roaming\Orvane Software\Ravelind
};

// The usual layout: the three data files and bystanders in the product's
// folder, and a bystander beside it in the maker's folder.
bool LayUsual(Check &c, const std::wstring &product) {
  std::vector<std::string> entries = Data;
  entries.insert(entries.end(), Bystanders.begin(), Bystanders.end());
  return Lay(c, product, entries) &&
         Lay(c, product.substr(0, product.find_last_of(L'\\')), {"readme.txt"});
}

bool Fresh(Check &c, World *w, bool empty = false) {
  w->folder = CaseFolder(CurrentCase());
  w->roaming = w->folder + L"\\roam";
  w->data = w->roaming + L"\\Orvane Software\\Ravelind";
  if (!MakeFolders(w->roaming)) {
    c.Fail("cannot make " + Utf8(w->roaming));
    return false;
  }
  if (!PointRoamingAt(w->roaming)) {
    c.Fail("cannot point the roaming folder at " + Utf8(w->roaming));
    return false;
  }
  return empty || LayUsual(c, w->data);
}

bool MoveRoaming(Check &c, const std::wstring &value) {
  if (PointRoamingAt(value)) return true;
  c.Fail("cannot point the roaming folder at " + Utf8(value));
  return false;
}

// ---- the exe and its boxes -------------------------------------------------

// The exe under test, running with the case's roaming folder; the
// account's own is put back as soon as it has ended.
struct Exe {
  Child child;
  int shots = 0;
  Redirect roaming;
  ~Exe() { Close(child); }
};

// `redirect` points the account's roaming setting at the case's folder while
// the exe runs; a run of the end-to-end tests keeps the account's own.
bool StartExe(Check &c, Exe &e, const std::wstring &exe, const std::wstring &folder,
              bool redirect = true) {
  std::string why;
  if (redirect && !e.roaming.Begin(&why)) {
    c.Fail(why);
    return false;
  }
  if (Start(&e.child, exe, L"", folder.empty() ? nullptr : folder.c_str(), L"", &why)) return true;
  c.Fail(why);
  return false;
}

// The text of a box's message as the box holds it, in UTF-16 (read through
// WM_GETTEXT of the wide calls, so that no code page of this program's
// stands between), as UTF-8.
std::string BoxText(HWND box) {
  HWND text = GetDlgItem(box, 0xFFFF);  // the message's static control
  if (!text) return "";
  static wchar_t buffer[8192];
  const LRESULT length = SendMessageW(text, WM_GETTEXT, 8192,
                                      reinterpret_cast<LPARAM>(static_cast<wchar_t *>(buffer)));
  return Utf8(std::wstring(buffer, static_cast<size_t>(length > 0 ? length : 0)));
}

// Answers a box by what Windows documents for it, none of which needs the
// box to be active or in the foreground: "ok" and "cancel" the BN_CLICKED
// notification their button sends its dialog (WM_COMMAND with the button's
// ID, the button's handle); "escape" the IDCANCEL command that the dialog
// manager makes of the Escape key (WM_COMMAND with IDCANCEL from no
// control); "close" the close command of the window menu and the title
// bar's close button (WM_SYSCOMMAND, SC_CLOSE). "quit" and the keys and
// clicks of a person (typed_and_clicked) go through boxes::Answer.
bool Press(HWND box, const char *how) {
  const std::string h = how;
  if (h == "ok" || h == "cancel") {
    const int id = h == "ok" ? IDOK : IDCANCEL;
    HWND button = GetDlgItem(box, id);
    return button && PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                  reinterpret_cast<LPARAM>(button));
  }
  if (h == "escape") return PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0) != FALSE;
  if (h == "close") return PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
  return boxes::Answer(box, how);
}

// Keys and clicks go to the window in the foreground, so for them the box
// is brought there first. Where Windows does not let this program do so
// (SetForegroundWindow's conditions: a console or another program kept in
// front), they would reach another window: such a case is skipped with
// this reason.
const char NoForeground[] =
    "needs the foreground: Windows did not let this program bring the box to the front "
    "(SetForegroundWindow), so no key or click would reach it";

bool Foreground(HWND box) {
  const DWORD start = GetTickCount();
  while (GetForegroundWindow() != box) {
    if (GetTickCount() - start >= 2000) return false;
    SetForegroundWindow(box);
    Sleep(40);
  }
  return true;
}

void KeyPress(WORD key) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

// A left click in the middle of a control, as the mouse gives it.
bool ClickOn(HWND control) {
  RECT r = {0, 0, 0, 0};
  if (!control || !GetWindowRect(control, &r)) return false;
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  INPUT input[2] = {};
  for (INPUT &i : input) {
    i.type = INPUT_MOUSE;
    i.mi.dx = (x * 65535 + width / 2) / (width - 1);
    i.mi.dy = (y * 65535 + height / 2) / (height - 1);
    i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  }
  input[0].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  SetCursorPos(x, y);
  return SendInput(2, input, sizeof(INPUT)) == 2;
}

// A person's answer: "person-escape" and "person-enter" typed,
// "person-clickok" a click on OK, "person-closeclick" a click on the title
// bar's close button.
bool PersonAnswers(HWND box, const std::string &how) {
  if (how == "person-escape")
    KeyPress(VK_ESCAPE);
  else if (how == "person-enter")
    KeyPress(VK_RETURN);
  else if (how == "person-clickok")
    return ClickOn(GetDlgItem(box, IDOK));
  else if (how == "person-closeclick")
    return boxes::Answer(box, "closeclick");
  else
    return false;
  return true;
}

enum Kind { Confirm, Succeeded, Failed };

// Waits for the exe's box, checks it is the one expected, photographs it
// into the report folder and answers it.
bool AnswerBox(Check &c, Exe &e, Kind kind, const std::string &text, const char *how) {
  static const char *const names[] = {"confirmation", "success", "failure"};
  const std::string name = names[kind];
  const boxes::Search search = boxes::Wait(e.child.pid, BoxTimeoutMs);
  if (!search.found) {
    c.Fail("no " + name + " box within " + std::to_string(BoxTimeoutMs) + " ms");
    return false;
  }
  boxes::Settle(search.found);
  const boxes::Facts f = boxes::Describe(search.found, boxes::Find(0).count);
  char shot[160];
  std::snprintf(shot, sizeof shot, "%s-%d-%s.bmp", CurrentCase().c_str(), ++e.shots, name.c_str());
  if (!boxes::Screenshot(f.rect, ReportFolder() + L"\\" + Wide(shot)))
    c.Fail(std::string("no screenshot ") + shot);
  c.Eq(name + " boxes on the screen", 1, f.count);
  c.Eq(name + " caption", "Ravelind Reset", Printable(f.caption));
  if (!f.hasText)
    c.Fail(name + " box has no text");
  else
    c.Eq(name + " text", Printable(text), Printable(BoxText(search.found)));
  static const UINT styles[] = {MB_OKCANCEL | MB_ICONQUESTION, MB_ICONINFORMATION, MB_ICONERROR};
  c.Eq(name + " style", styles[kind], f.style);
  c.Eq(name + " buttons", kind == Confirm ? 2 : 1, f.buttons);
  c.Eq(name + " OK button", Plain(Label(0, "OK")), f.hasOk ? Plain(f.ok) : "none");
  c.Eq(name + " Cancel button", kind == Confirm ? Plain(Label(1, "Cancel")) : "none",
       f.hasCancel ? Plain(f.cancel) : "none");
  if (f.owner) c.Fail(name + " box has an owner window");
  const bool person = std::strncmp(how, "person-", 7) == 0;
  if (person && !Foreground(search.found)) {
    // Answered as no one would mind, so that the exe ends and the case
    // stops here.
    Press(search.found, kind == Confirm ? "cancel" : "ok");
    boxes::WaitGone(search.found, 10000);
    c.Skip(NoForeground);
    return false;
  }
  if (person ? !PersonAnswers(search.found, how) : !Press(search.found, how)) {
    c.Fail(std::string("cannot answer the ") + name + " box with " + how);
    return false;
  }
  if (!boxes::WaitGone(search.found, 10000)) {
    c.Fail(std::string("the ") + name + " box stayed after " + how);
    return false;
  }
  return true;
}

// After the last box: no other box shows up and the exe ends with code 0.
void ExpectEnd(Check &c, Exe &e) {
  const boxes::Search more = boxes::Wait(0, 1000);
  if (more.found) {
    const boxes::Facts f = boxes::Describe(more.found, more.count);
    c.Fail("an unexpected box: '" + Printable(f.text) + "'");
  }
  DWORD code = 0;
  if (!WaitEnd(e.child, BoxTimeoutMs, &code))
    c.Fail("the exe did not end");
  else
    c.Eq("exit code", 0, code);
  Close(e.child);
  e.roaming.End();
}

// Confirms and expects the success box; the caller checks the files.
// `legacy`: the exe is a copy of the legacy copy.
void OkRun(Check &c, const World &w, const std::wstring &exe = TheExe(), bool legacy = false) {
  Exe e;
  if (!StartExe(c, e, exe, w.folder)) return;
  if (AnswerBox(c, e, Confirm, Confirmation(c, exe, legacy), "ok"))
    AnswerBox(c, e, Succeeded, Success, "ok");
  ExpectEnd(c, e);
}

void FailRun(Check &c, const World &w, const std::string &error,
             const std::wstring &exe = TheExe()) {
  Exe e;
  if (!StartExe(c, e, exe, w.folder)) return;
  if (AnswerBox(c, e, Confirm, Confirmation(c, exe), "ok"))
    AnswerBox(c, e, Failed, Failure(error), "ok");
  ExpectEnd(c, e);
}

// ---- what Windows does here ------------------------------------------------

// A file or folder opened as another program would, until released.
struct Hold {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool Open(Check &c, const std::wstring &path, DWORD share) {
    // Backup semantics open a folder too; a file opens as without them.
    handle = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return true;
    c.Fail("cannot hold " + Utf8(path) + " (error " + std::to_string(GetLastError()) + ")");
    return false;
  }
  void Release() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  ~Hold() { Release(); }
};

bool Listed(const std::wstring &path) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// What deleting a file that another program holds with delete sharing does
// on this file system: it goes at once (Windows 10 1809 and later on NTFS),
// or it is only marked and stays listed until the holder lets go.
enum class HeldDeletion { AtOnce, Pending, Refused };

HeldDeletion ProbeHeldDeletion(Check &c, const std::wstring &folder) {
  const std::wstring probe = folder + L"\\held-deletion.probe";
  if (!WriteFileBytes(probe, "probe\n")) {
    c.Fail("cannot write " + Utf8(probe));
    return HeldDeletion::Refused;
  }
  Hold hold;
  if (!hold.Open(c, probe, FILE_SHARE_DELETE)) return HeldDeletion::Refused;
  // Deleted as the exe deletes: through a handle, POSIX-style where this
  // Windows takes that (10 1809 and later on NTFS, Wine from 10 on), else
  // the plain way, which leaves a held file listed until it is let go.
  HeldDeletion found = HeldDeletion::Refused;
  HANDLE file =
      CreateFileW(probe.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD flags = 0x1 | 0x2;  // FILE_DISPOSITION_FLAG_DELETE, _POSIX_SEMANTICS
    FILE_DISPOSITION_INFO plain = {TRUE};
    const auto infoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);  // FileDispositionInfoEx
    const bool asked = SetFileInformationByHandle(file, infoEx, &flags, sizeof flags) ||
                       SetFileInformationByHandle(file, FileDispositionInfo, &plain, sizeof plain);
    CloseHandle(file);
    if (asked) found = Listed(probe) ? HeldDeletion::Pending : HeldDeletion::AtOnce;
  }
  hold.Release();
  DeleteFileW(probe.c_str());
  return found;
}

// shellprobe.exe carries the exe's manifest; its copy with the code page
// setting hidden is made as the exe's legacy copy is. Each tells what its
// exe is told.
const wchar_t ExeProbe[] = L"shellprobe.exe";
const wchar_t LegacyProbe[] = L"shellprobe-legacy-codepage.exe";

// What a probe says.
std::string Probe(Check &c, const std::wstring &question, const wchar_t *probe = ExeProbe) {
  Redirect roaming;
  std::string why;
  if (!roaming.Begin(&why)) {
    c.Fail(why);
    return "";
  }
  const Ran run = RunToEnd(Beside(probe), question, 30000);
  roaming.End();
  std::string answer = run.output;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  if (!run.started || !run.ended || run.exitCode != 0) {
    c.Fail("shellprobe " + Utf8(question) + " did not answer: " + run.why + Printable(answer));
    return "";
  }
  return answer;
}

UINT ExeCodePage(Check &c, const wchar_t *probe = ExeProbe) {
  const std::string answer = Probe(c, L"acp", probe);
  return answer.compare(0, 4, "acp ") == 0 ? std::strtoul(answer.c_str() + 4, nullptr, 10) : 0;
}

// The confirmation as `exe` builds it: the account's name as GetUserNameW
// gives it, converted to the exe's code page as the exe converts it (no
// best fit, so "?" for a character the code page lacks; under UTF-8 a name
// that is not whole UTF-16 is none), and shown as that code page reads back.
// The exe's copies have its code page; its legacy copy has its own.
std::string Confirmation(Check &c, const std::wstring &exe, bool legacy) {
  static UINT codePages[2] = {0, 0};
  legacy = legacy || exe == LegacyExe();
  UINT &codePage = codePages[legacy ? 1 : 0];
  if (codePage == 0) codePage = ExeCodePage(c, legacy ? LegacyProbe : ExeProbe);
  std::string user;
  wchar_t wide[257] = {};  // UNLEN and the zero
  DWORD units = 257;
  if (codePage != 0 && GetUserNameW(wide, &units)) {
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    char bytes[3 * 256 + 1] = {};
    wchar_t shown[3 * 256 + 1] = {};
    if (WideCharToMultiByte(codePage, flags, wide, -1, bytes, sizeof bytes, nullptr, nullptr) > 0 &&
        MultiByteToWideChar(codePage, 0, bytes, -1, shown, 3 * 256 + 1) > 0)
      user = Utf8(shown);
  }
  return "Are you absolutely sure that you want to clear the Ravelind memory for '" + user +
         "' user account?\r\n"
         "This process is irreversible once done and any ravelind data for this user will be "
         "wiped.\r\n\r\n"
         "Please ensure that Ravelind is not open before pressing OK.";
}

// The bytes the shell hands the exe for the roaming folder; false for none.
bool ShellAnswer(Check &c, std::string *bytes, const wchar_t *probe = ExeProbe) {
  const std::string answer = Probe(c, L"appdata", probe);
  bytes->clear();
  if (answer.compare(0, 8, "appdata ") != 0 || answer == "appdata none") return false;
  for (size_t i = 8; i + 1 < answer.size(); i += 2)
    *bytes += static_cast<char>(std::strtoul(answer.substr(i, 2).c_str(), nullptr, 16));
  return true;
}

// A text in a code page, and whether every character has its own spelling
// (a best-fit look-alike is none).
bool InCodePage(const std::wstring &text, UINT codePage, std::string *bytes) {
  BOOL lossy = FALSE;
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length =
      WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                          nullptr, utf8 ? nullptr : &lossy);
  bytes->assign(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), &(*bytes)[0],
                        length, nullptr, utf8 ? nullptr : &lossy);
  return length > 0 && !lossy;
}

// Whether Windows names the folder `path` by an 8.3 path in plain ASCII:
// each part whose own name is not ASCII has a short name that is. Such a
// path is the same bytes in every code page, so where the exe's code page
// cannot spell the folder's name the exe reaches the folder by it. It
// depends on the volume: one that makes no 8.3 names gives the long path.
bool AsciiShortPath(const std::wstring &path) {
  wchar_t form[MAX_PATH + 1] = {};
  const DWORD length = GetShortPathNameW(path.c_str(), form, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return false;
  for (DWORD i = 0; i < length; ++i) {
    if (form[i] >= 0x80 || form[i] == L'?') return false;
  }
  Note("the folder's 8.3 path is '" + Utf8(form) + "'");
  return true;
}

// The run for a roaming folder `roaming` that the exe's code page
// `codePage` cannot spell and that has a plain ASCII 8.3 path: the exe takes
// that path, and before each deletion opens the data folder and the file by
// it; Windows reports the names as opened, 8.3 parts and all, the two agree,
// and the data files go, with success. Wine reports the long names, in the
// code page: where it has a "?" for a character it lacks, no whole path
// comes back, and the run ends with the failure box, nothing deleted.
void ShortPathRun(Check &c, const World &w, const std::wstring &roaming, UINT codePage,
                  const std::wstring &exe) {
  const WineDiffers mark("final-path-long-names",
                         "GetFinalPathNameByHandleA with FILE_NAME_OPENED reports a path opened "
                         "by its 8.3 names with each part's long name, as the normalized name "
                         "has it");
  BOOL lossy = FALSE;
  const std::wstring data = roaming + L"\\Orvane Software\\Ravelind";
  WideCharToMultiByte(codePage, 0, data.c_str(), -1, nullptr, 0, nullptr, &lossy);
  const Tree before = Snapshot(w.roaming), roamingBefore = Snapshot(roaming);
  if (mark.ExpectsWine() && lossy) {
    FailRun(c, w, "Path/file access error", exe);
    ExpectTree(c, roaming, roamingBefore);
  } else {
    OkRun(c, w, exe);
    ExpectTree(c, roaming, roamingBefore, DataGone);
  }
  ExpectTree(c, w.roaming, before);
}

// ---- the scenarios -----------------------------------------------------------

// Dismissing the confirmation (any way that Windows reports as Cancel)
// changes nothing, with data present and with no folder at all.
void Dismiss(Check &c, const char *how, bool empty) {
  World w;
  if (!Fresh(c, &w, empty)) return;
  const Tree before = Snapshot(w.roaming);
  Exe e;
  if (!StartExe(c, e, TheExe(), w.folder)) return;
  AnswerBox(c, e, Confirm, Confirmation(c, TheExe()), how);
  ExpectEnd(c, e);
  ExpectTree(c, w.roaming, before);
}

void Cancel(Check &c) { Dismiss(c, "cancel", false); }
void Escape(Check &c) { Dismiss(c, "escape", true); }
void CloseCommand(Check &c) { Dismiss(c, "close", true); }

// The one case answered as a person answers, by keys and clicks, which
// reach only the window in the foreground (skipped where this program
// cannot bring the box there): Escape typed at the confirmation and a click
// on its title bar's close button change nothing; a click on OK, then Enter
// typed at the success box, and the data files are gone.
void TypedAndClicked(Check &c) {
  World w;
  if (!Fresh(c, &w)) return;
  const Tree before = Snapshot(w.roaming);
  for (const char *how : {"person-escape", "person-closeclick"}) {
    Exe e;
    if (!StartExe(c, e, TheExe(), w.folder)) return;
    AnswerBox(c, e, Confirm, Confirmation(c, TheExe()), how);
    ExpectEnd(c, e);
    if (!c.skipped.empty()) return;
    ExpectTree(c, w.roaming, before);
  }
  Exe e;
  if (!StartExe(c, e, TheExe(), w.folder)) return;
  if (AnswerBox(c, e, Confirm, Confirmation(c, TheExe()), "person-clickok"))
    AnswerBox(c, e, Succeeded, Success, "person-enter");
  ExpectEnd(c, e);
  if (!c.skipped.empty()) return;
  ExpectTree(c, w.roaming, before, DataGone);
}

void AllThree(Check &c) {
  World w;
  if (!Fresh(c, &w)) return;
  const Tree before = Snapshot(w.roaming);
  OkRun(c, w);
  ExpectTree(c, w.roaming, before, DataGone);
}

// An empty roaming folder of the case's own with `entries` laid out in
// the folder `below` it ("" for the roaming folder itself), run to
// success; the roaming folder must then show `changes` and nothing else.
void SucceedsWith(Check &c, const wchar_t *below, const std::vector<std::string> &entries,
                  const std::vector<std::string> &changes) {
  World w;
  if (!Fresh(c, &w, true) || (!entries.empty() && !Lay(c, w.roaming + below, entries))) return;
  const Tree before = Snapshot(w.roaming);
  OkRun(c, w);
  ExpectTree(c, w.roaming, before, changes);
}

// An account that never ran Ravelind: the exe makes the maker's and the
// product's folders, finds nothing and says success.
void NeverRan(Check &c) {
  SucceedsWith(c, L"", {}, {"+Orvane Software", "+Orvane Software/Ravelind"});
}

void OnlyIni(Check &c) {
  std::vector<std::string> entries = {"ravelind.ini"};
  entries.insert(entries.end(), Bystanders.begin(), Bystanders.end());
  SucceedsWith(c, L"\\Orvane Software\\Ravelind", entries,
               {"-Orvane Software/Ravelind/ravelind.ini"});
}

// A data file that cannot be deleted: the files before it are gone, it and
// the ones after it stay, the failure box names the error. It is stuck by
// being read-only or held open by another program with no sharing.
enum class Stuck { ReadOnly, Held };

void FailingRun(Check &c, int stuck, Stuck how) {
  World w;
  if (!Fresh(c, &w)) return;
  const std::wstring file = w.data + L"\\" + Wide(Data[static_cast<size_t>(stuck)]);
  if (how == Stuck::ReadOnly && !AddAttributes(c, file, FILE_ATTRIBUTE_READONLY)) return;
  // Taken before the file is held and compared after it is let go: while
  // held it cannot be read.
  const Tree before = Snapshot(w.roaming);
  Hold hold;
  if (how == Stuck::Held && !hold.Open(c, file, 0)) return;
  FailRun(c, w, "Permission denied");
  hold.Release();
  std::vector<std::string> gone(DataGone.begin(), DataGone.begin() + stuck);
  ExpectTree(c, w.roaming, before, gone);
}

void ReadOnlyFirst(Check &c) { FailingRun(c, 0, Stuck::ReadOnly); }
void ReadOnlySecond(Check &c) { FailingRun(c, 1, Stuck::ReadOnly); }
void ReadOnlyLast(Check &c) { FailingRun(c, 2, Stuck::ReadOnly); }
void HeldOpen(Check &c) { FailingRun(c, 1, Stuck::Held); }

// "ravelind.ini" held by another program with delete sharing. Where this
// file system deletes such a file at once, it is gone like the others and
// the run succeeds. Where the deletion only marks it (Windows before 10
// 1809, FAT, Wine) its name stays until the holder lets go: not gone, so
// no success, and "ravelind.bak" is left; the marked file goes on release.
void DeletePending(Check &c) {
  World w;
  if (!Fresh(c, &w)) return;
  const HeldDeletion deletion = ProbeHeldDeletion(c, w.folder);
  Note(deletion == HeldDeletion::AtOnce    ? "a held file's deletion takes it at once"
       : deletion == HeldDeletion::Pending ? "a held file's deletion leaves it listed until let go"
                                           : "a held file's deletion is refused");
  if (deletion == HeldDeletion::Refused) {
    c.Fail("a file held with delete sharing cannot be deleted here at all");
    return;
  }
  const Tree before = Snapshot(w.roaming);
  Hold hold;
  if (!hold.Open(c, w.data + L"\\ravelind.ini", FILE_SHARE_DELETE)) return;
  if (deletion == HeldDeletion::AtOnce) {
    OkRun(c, w);
    hold.Release();
    ExpectTree(c, w.roaming, before, DataGone);
    return;
  }
  FailRun(c, w, "Permission denied");
  if (!Listed(w.data + L"\\ravelind.ini")) c.Fail("ravelind.ini went while it was held");
  hold.Release();
  ExpectTree(c, w.roaming, before, {DataGone[0], DataGone[1]});
}

// Hidden and system data files are data files too.
void HiddenSystem(Check &c) {
  World w;
  if (!Fresh(c, &w) || !AddAttributes(c, w.data + L"\\ravelind.dat", FILE_ATTRIBUTE_HIDDEN) ||
      !AddAttributes(c, w.data + L"\\ravelind.ini", FILE_ATTRIBUTE_SYSTEM) ||
      !AddAttributes(c, w.data + L"\\ravelind.bak", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
    return;
  const Tree before = Snapshot(w.roaming);
  OkRun(c, w);
  ExpectTree(c, w.roaming, before, DataGone);
}

// A folder with a data file's name is passed over, with what it holds.
void FolderNamedLikeData(Check &c) {
  SucceedsWith(c, L"\\Orvane Software\\Ravelind",
               {"ravelind.dat/", "ravelind.dat/inside.txt", "ravelind.ini", "ravelind.bak/"},
               {"-Orvane Software/Ravelind/ravelind.ini"});
}

// A plain file where the maker's folder belongs: no folder can be made,
// nothing is found, the file stays.
void MakerIsAFile(Check &c) { SucceedsWith(c, L"", {"Orvane Software"}, {}); }

// The maker's folder without the product's: only the product's is made.
void MakerOnly(Check &c) {
  SucceedsWith(c, L"\\Orvane Software",
               {"other-product/", "other-product/ravelind.dat", "readme.txt"},
               {"+Orvane Software/Ravelind"});
}

// The roaming folder moved to a path that ends in separators: the data
// folder is below it with one separator; the old folder is left alone.
void MovedTrailingSeparators(Check &c) {
  World w;
  if (!Fresh(c, &w)) return;
  const std::wstring moved = w.folder + L"\\moved\\roam";
  if (!LayUsual(c, moved + L"\\Orvane Software\\Ravelind") || !MoveRoaming(c, moved + L"\\/\\"))
    return;
  std::string answer;
  std::string withSeparators, without;
  InCodePage(moved + L"\\/\\", ExeCodePage(c), &withSeparators);
  InCodePage(moved, ExeCodePage(c), &without);
  if (!ShellAnswer(c, &answer) || (answer != withSeparators && answer != without))
    return c.Fail("the shell names the moved roaming folder '" + Printable(answer) + "'");
  const Tree before = Snapshot(w.roaming), movedBefore = Snapshot(moved);
  OkRun(c, w);
  ExpectTree(c, w.roaming, before);
  ExpectTree(c, moved, movedBefore, DataGone);
}

// A drive letter from Q: to Z: that names no drive, 0 for none.
wchar_t FreeDrive() {
  const DWORD drives = GetLogicalDrives();
  for (wchar_t l = L'Q'; l <= L'Z'; l++)
    if ((drives & (1u << (l - L'A'))) == 0) return l;
  return 0;
}

// The roaming folder moved to a drive that does not exist: the shell gives
// no answer, the exe's own folder is the data folder, and nothing is made.

void MovedToMissingDrive(Check &c) {
  World w;
  if (!Fresh(c, &w)) return;
  const wchar_t letter = FreeDrive();
  if (!letter) return c.Fail("no free drive letter from Q: to Z:");
  const std::wstring tools = w.folder + L"\\tools";
  std::vector<std::string> entries = Data;
  entries.insert(entries.end(), Bystanders.begin(), Bystanders.end());
  if (!Lay(c, tools, entries) || !CopyFileTo(c, TheExe(), tools + L"\\RavelindReset.exe") ||
      !MoveRoaming(c, std::wstring(1, letter) + L":\\roam"))
    return;
  std::string answer;
  if (ShellAnswer(c, &answer))
    return c.Fail("the shell still names a roaming folder: '" + Printable(answer) + "'");
  const Tree before = Snapshot(w.roaming), toolsBefore = Snapshot(tools);
  OkRun(c, w, tools + L"\\RavelindReset.exe");
  ExpectTree(c, w.roaming, before);
  ExpectTree(c, tools, toolsBefore, {"-ravelind.dat", "-ravelind.ini", "-ravelind.bak"});
}

// The roaming folder moved to `moved`, a name outside the ASCII range, for
// an exe that runs with code page `codePage`. Where that code page spells
// every character, the shell's ANSI answer is the real path and the data is
// deleted there; where it does not, the answer has "?" for such characters,
// which no Windows name holds: the folder is reached by its 8.3 path where
// that is plain ASCII (ShortPathRun), and otherwise the failure box, no
// folder made anywhere.
void NonAsciiRun(Check &c, const World &w, const std::wstring &moved, UINT codePage,
                 const std::wstring &exe) {
  if (!LayUsual(c, moved + L"\\Orvane Software\\Ravelind") || !MoveRoaming(c, moved)) return;
  std::string spelt;
  const bool spells = InCodePage(moved, codePage, &spelt);
  Note("the exe runs with code page " + std::to_string(codePage) + ", which " +
       (spells ? "spells" : "cannot spell") + " the folder's name");
  if (!spells && AsciiShortPath(moved)) return ShortPathRun(c, w, moved, codePage, exe);
  const Tree before = Snapshot(w.roaming), movedBefore = Snapshot(moved);
  if (spells) {
    OkRun(c, w, exe);
    ExpectTree(c, moved, movedBefore, DataGone);
  } else {
    FailRun(c, w, "Path not found", exe);
    ExpectTree(c, moved, movedBefore);
  }
  ExpectTree(c, w.roaming, before);
}

void MovedNonAscii(Check &c) {
  World w;
  if (!Fresh(c, &w, true)) return;
  const UINT codePage = ExeCodePage(c);
  if (codePage == 0) return;
  NonAsciiRun(c, w, w.folder + L"\\\x041F\x0440\x043E\x0444\x0438\x043B\x044C\\roam", codePage,
              TheExe());
}

void LegacyCodePage(Check &c) {
  World w;
  if (!Fresh(c, &w, true)) return;
  const UINT codePage = ExeCodePage(c, LegacyProbe);
  if (codePage == 0) return;
  NonAsciiRun(c, w, w.folder + L"\\\x041F\x0440\x043E\x0444\x0438\x043B\x044C\\roam", codePage,
              LegacyExe());
}

// A roaming folder whose data paths pass 259 bytes in the exe's code page
// but not 259 characters (a Cyrillic letter is 2 bytes in UTF-8): Windows
// counts characters and takes them; the files are found and deleted, and
// the run says success.
void MovedLongNonAscii(Check &c) {
  World w;
  if (!Fresh(c, &w, true)) return;
  const UINT codePage = ExeCodePage(c);
  if (codePage == 0) return;
  // The roaming folder's own name stays under 256 bytes, which no cut
  // answer is; its data paths are 38 bytes longer.
  const int letters = (250 - 6 - static_cast<int>(w.folder.size())) / 2;
  if (letters < 20) return c.Fail("the case folder's path is too long for this case");
  const std::wstring moved =
      w.folder + L"\\" + std::wstring(static_cast<size_t>(letters), L'\x0416') + L"\\roam";
  std::string bytes;
  InCodePage(moved + L"\\Orvane Software\\Ravelind\\ravelind.dat", CP_UTF8, &bytes);
  const size_t characters = moved.size() + 38;
  if (codePage == CP_UTF8 && (bytes.size() <= 259 || characters > 259))
    return c.Fail("the data path has " + std::to_string(bytes.size()) + " bytes and " +
                  std::to_string(characters) + " characters");
  NonAsciiRun(c, w, moved, codePage, TheExe());
}

// A roaming folder whose name takes `bytes` bytes in UTF-8, 256 to 259
// (Cyrillic letters, 2 bytes each, then one or two ASCII ones): the shell's
// ANSI answer fits its MAX_PATH bytes whole, but so would one cut to them.
// The exe's wide answer shows it whole, so the data files there go.
void WholeRun(Check &c, const World &w, size_t bytes, UINT codePage) {
  const std::wstring base = w.folder + L"\\" + std::to_wstring(bytes);
  std::string baseBytes;
  InCodePage(base, CP_UTF8, &baseBytes);
  const int room = static_cast<int>(bytes) - static_cast<int>(baseBytes.size()) - 2;
  const int letters = (room - 1) / 2;
  if (letters < 20) return c.Fail("the case folder's path is too long for this case");
  const std::wstring moved = base + L"\\" + std::wstring(static_cast<size_t>(letters), L'\x0416') +
                             L"\\" + std::wstring(static_cast<size_t>(room - 2 * letters), L'r');
  std::string utf8;
  InCodePage(moved, CP_UTF8, &utf8);
  if (utf8.size() != bytes)
    return c.Fail("the roaming folder's name has " + std::to_string(utf8.size()) + " bytes");
  NonAsciiRun(c, w, moved, codePage, TheExe());
}

// The run for a roaming folder's name of each of two lengths, in bytes of
// the exe's code page, side by side in one case folder.
using LengthRun = void (*)(Check &, const World &, size_t, UINT);
void AtLengths(Check &c, LengthRun run, size_t first, size_t second) {
  World w;
  if (!Fresh(c, &w, true)) return;
  const UINT codePage = ExeCodePage(c);
  if (codePage == 0) return;
  run(c, w, first, codePage);
  run(c, w, second, codePage);
}

void MovedWhole256To259(Check &c) { AtLengths(c, WholeRun, 256, 259); }

// The roaming setting typed with a trailing blank. Windows drops trailing
// blanks from a path's last part only, so "...\advx " names ...\advx while
// a data path below it would name a folder "advx " that is not there: no one
// folder, the failure box, and the data in advx stays. Where the shell drops
// the blank itself, its answer is advx, and the data there goes.
void MovedTrailingBlank(Check &c) {
  World w;
  if (!Fresh(c, &w, true)) return;
  const std::wstring moved = w.folder + L"\\advx";
  if (!LayUsual(c, moved + L"\\Orvane Software\\Ravelind") || !MoveRoaming(c, moved + L" ")) return;
  const UINT codePage = ExeCodePage(c);
  if (codePage == 0) return;
  std::string answer, blank, bare;
  InCodePage(moved + L" ", codePage, &blank);
  InCodePage(moved, codePage, &bare);
  if (!ShellAnswer(c, &answer)) return c.Fail("the shell names no roaming folder");
  const bool kept = answer == blank;
  if (!kept && answer != bare)
    return c.Fail("the shell names the moved roaming folder '" + Printable(answer) + "'");
  Note(kept ? "the shell hands the trailing blank over" : "the shell drops the trailing blank");
  const Tree before = Snapshot(w.roaming), movedBefore = Snapshot(moved);
  if (kept) {
    FailRun(c, w, "Path not found");
    ExpectTree(c, moved, movedBefore);
  } else {
    OkRun(c, w);
    ExpectTree(c, moved, movedBefore, DataGone);
  }
  ExpectTree(c, w.roaming, before);
}

// The exe's legacy copy with the roaming folder named with "\x0141" (L with
// stroke), which Windows-1252 lacks; its best fit there is "L", which names
// another folder, Lukasz, with data of its own. What the copy is told
// decides: where its code page spells the name (UTF-8 by the system-wide
// setting, or a code page that has the letter) the shell's answer is the
// folder and its data goes; otherwise the answer is the look-alike or has a
// "?": neither is Ravelind's folder. Then the folder is reached by its 8.3
// path where that is plain ASCII (ShortPathRun): its data goes; where it is
// not, the failure box, and both keep their files. The look-alike's never go.
void LegacyBestFit(Check &c) {
  World w;
  if (!Fresh(c, &w, true)) return;
  const std::wstring real = w.folder + L"\\\x0141ukasz\\roam", alike = w.folder + L"\\Lukasz\\roam";
  if (!LayUsual(c, real + L"\\Orvane Software\\Ravelind") ||
      !LayUsual(c, alike + L"\\Orvane Software\\Ravelind") || !MoveRoaming(c, real))
    return;
  const UINT codePage = ExeCodePage(c, LegacyProbe);
  if (codePage == 0) return;
  std::string answer, spelt, lookAlike;
  const bool spells = InCodePage(real, codePage, &spelt);
  InCodePage(alike, codePage, &lookAlike);
  if (!ShellAnswer(c, &answer, LegacyProbe)) return c.Fail("the shell names no roaming folder");
  const bool itself = spells && answer == spelt;
  if (codePage == CP_UTF8) {
    Note(
        "the legacy copy runs with UTF-8 all the same (the system-wide UTF-8 setting), so "
        "there is no look-alike: success expected");
    if (!itself) return c.Fail("under UTF-8 the shell answers '" + Printable(answer) + "'");
  } else {
    Note("the legacy copy runs with code page " + std::to_string(codePage) +
         ", and the shell answers " +
         (itself                ? std::string("the folder itself")
          : answer == lookAlike ? "the look-alike '" + Printable(answer) + "'"
                                : "'" + Printable(answer) + "'"));
  }
  const Tree before = Snapshot(w.roaming), realBefore = Snapshot(real),
             alikeBefore = Snapshot(alike);
  if (!itself && AsciiShortPath(real)) {
    ShortPathRun(c, w, real, codePage, LegacyExe());
  } else if (itself) {
    OkRun(c, w, LegacyExe());
    ExpectTree(c, real, realBefore, DataGone);
  } else {
    FailRun(c, w, "Path not found", LegacyExe());
    ExpectTree(c, real, realBefore);
  }
  ExpectTree(c, alike, alikeBefore);
  ExpectTree(c, w.roaming, before);
}

// The legacy copy in a double-byte code page (932, 936, 950), where the
// second byte of a character may be 0x5C, the byte of "\": "ソ" is 83 5C in
// 932. Each row names characters whose last byte is 0x5C there: one that
// ends the roaming folder's name, and, with the shell giving no answer so
// that the exe's own folder is the data folder, one that ends the exe's
// name before ".exe", one that is the exe's whole name, and one that names
// the folder the exe is in (the path Windows reports for that folder then
// ends in the byte 5C, which is no "\" there). Each run must
// reach the folder named and no other: the roaming folder's data files go
// while a folder named like the roaming folder with "Orvane Software" run
// on (the name a "\" cut off the end of it would give) is neither made nor
// touched, and the data files beside each exe go; every run says success.
// The case runs where the legacy copy runs with the row's code page: the
// system's ANSI code page, that of its locale for programs that are not
// Unicode.
struct TrailRow {
  const char *name;
  UINT codePage;
  const wchar_t *roaming, *named, *alone, *folder;
};
const TrailRow TrailRows[] = {
    // ソ; リセット表; 十; 表
    {"legacy_cp932", 932, L"\x30BD", L"\x30EA\x30BB\x30C3\x30C8\x8868", L"\x5341", L"\x8868"},
    // 乗; 清除淺; 抃; 乗
    {"legacy_cp936", 936, L"\x4E57", L"\x6E05\x9664\x6DFA", L"\x6283", L"\x4E57"},
    // 么; 重設功; 枯; 功
    {"legacy_cp950", 950, L"\x4E48", L"\x91CD\x8A2D\x529F", L"\x67AF", L"\x529F"},
};

// The data files gone from the folder `below` the case folder.
std::vector<std::string> GoneBelow(const std::wstring &below) {
  std::vector<std::string> gone;
  for (const std::string &file : Data) gone.push_back("-" + Utf8(below) + "/" + file);
  return gone;
}

void TrailRun(Check &c, const TrailRow &row) {
  World w;
  if (!Fresh(c, &w, true)) return;
  const UINT codePage = ExeCodePage(c, LegacyProbe);
  if (codePage == 0) return;
  if (codePage != row.codePage)
    return c.Skip("the legacy copy does not run with code page " + std::to_string(row.codePage) +
                  " (it runs with " + std::to_string(codePage) +
                  "): the system's locale for programs that are not Unicode sets it");
  for (const wchar_t *text : {row.roaming, row.named, row.alone, row.folder}) {
    std::string bytes;
    if (!InCodePage(text, codePage, &bytes) || bytes.size() < 2 || bytes.back() != '\\')
      return c.Fail("'" + Utf8(text) + "' does not end in the byte 5c in code page " +
                    std::to_string(codePage) + ": " + Hex(bytes));
  }
  const std::wstring roaming = w.folder + L"\\moved\\" + row.roaming;
  const std::wstring data = roaming + L"\\Orvane Software\\Ravelind";
  const std::wstring sibling = roaming + L"Orvane Software\\Ravelind";
  if (!LayUsual(c, data) || !MoveRoaming(c, roaming)) return;
  std::string answer, spelt;
  InCodePage(roaming, codePage, &spelt);
  if (!ShellAnswer(c, &answer, LegacyProbe) || answer != spelt)
    return c.Fail("the shell names the roaming folder " + Hex(answer) + ", not " + Hex(spelt));
  // First with no sibling (none may be made), then with one holding data
  // files of its own (they must stay).
  for (const bool decoy : {false, true}) {
    if (decoy && (!Lay(c, sibling, Data) || !Lay(c, data, Data))) return;
    const Tree before = Snapshot(w.folder);
    OkRun(c, w, LegacyExe());
    ExpectTree(c, w.folder, before,
               GoneBelow(L"moved/" + std::wstring(row.roaming) + L"/Orvane Software/Ravelind"));
  }

  const wchar_t letter = FreeDrive();
  if (!letter) return c.Fail("no free drive letter from Q: to Z:");
  if (!MoveRoaming(c, std::wstring(1, letter) + L":\\roam")) return;
  if (ShellAnswer(c, &answer, LegacyProbe))
    return c.Fail("the shell still names a roaming folder: " + Hex(answer));
  const struct {
    std::wstring folder, exe;
  } places[] = {{L"named", row.named}, {L"alone", row.alone}, {row.folder, L"RavelindReset"}};
  std::vector<std::string> entries = Data;
  entries.insert(entries.end(), Bystanders.begin(), Bystanders.end());
  for (const auto &place : places) {
    const std::wstring tools = w.folder + L"\\" + place.folder;
    const std::wstring exe = tools + L"\\" + place.exe + L".exe";
    if (!Lay(c, tools, entries) || !CopyFileTo(c, LegacyExe(), exe)) return;
    const Tree before = Snapshot(w.folder);
    OkRun(c, w, exe, true);
    ExpectTree(c, w.folder, before, GoneBelow(place.folder));
  }
}

template <int Row>
void Trail(Check &c) {
  TrailRun(c, TrailRows[Row]);
}

// ravelind.dat a symbolic link to a file outside the data folder. Windows
// deletes a link as itself (DeleteFile's documentation): the link goes, its
// target stays, and the run succeeds. Made unprivileged where Windows allows
// it (developer mode, Windows 10 1703 and later), else with the privilege of
// an elevated account.
void LinkNamedLikeData(Check &c) {
  World w;
  if (!Fresh(c, &w, true)) return;
  const std::wstring saved = w.folder + L"\\saved";
  if (!Lay(c, saved, {"thesis.docx"}) ||
      !Lay(c, w.data, {"ravelind.ini", "ravelind.bak", "keep.txt"}))
    return;
  const std::wstring link = w.data + L"\\ravelind.dat", target = saved + L"\\thesis.docx";
  BOOL made = FALSE;
  DWORD error = 0;
  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (2); older Windows refuse
  // the flag as an invalid parameter.
  for (const DWORD flags : {DWORD{2}, DWORD{0}}) {
    SetLastError(0);
    made = CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
    error = GetLastError();
    if (made || error != ERROR_INVALID_PARAMETER) break;
  }
  if (!made && error == ERROR_PRIVILEGE_NOT_HELD)
    return c.Skip("this account may not make symbolic links (no developer mode, not elevated)");
  if (!made) return c.Fail("CreateSymbolicLinkW failed, error " + std::to_string(error));
  const DWORD a = GetFileAttributesW(link.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return c.Skip(
        "CreateSymbolicLinkW says TRUE and makes no link (wine:link-not-made): "
        "no link to delete");
  const Tree before = Snapshot(w.roaming), savedBefore = Snapshot(saved);
  OkRun(c, w);
  ExpectTree(c, w.roaming, before, DataGone);
  ExpectTree(c, saved, savedBefore);
}

// A file whose long name is no data file's but whose 8.3 short name is
// RAVELIND.DAT: a search for ravelind.dat finds it (FindFirstFile matches
// short names too) under its long name, which is not the data file's: it
// stays, and the other data files go. The short name is set with
// SetFileShortNameW, which takes the restore privilege (an elevated
// account), through the probe; the names a volume makes itself hold a "~", which none of the
// names the exe looks for has, so without it no such file can be made.
void ShortNameMatch(Check &c) {
  World w;
  if (!Fresh(c, &w, true) || !Lay(c, w.data, {"ravelind data.dat", "ravelind.ini", "ravelind.bak"}))
    return;
  const std::wstring other = w.data + L"\\ravelind data.dat";
  wchar_t shortPath[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(other.c_str(), shortPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return c.Fail("GetShortPathNameW failed, error " + std::to_string(GetLastError()));
  const std::wstring shortName =
      std::wstring(shortPath, length)
          .substr(std::wstring(shortPath, length).find_last_of(L'\\') + 1);
  if (shortName == L"ravelind data.dat") return c.Skip("this volume makes no 8.3 short names");
  Note("the volume's own short name for 'ravelind data.dat' is " + Utf8(shortName));
  // Asked of a probe: where Windows has no such call its stub may end the
  // process that calls it.
  const std::string set = Probe(c, L"shortname \"" + other + L"\" RAVELIND.DAT");
  if (set.compare(0, 20, "shortname exception ") == 0)
    return c.Skip(
        "no short name can be set here: SetFileShortNameW is a stub that raises "
        "exception " +
        set.substr(20));
  if (set != "shortname set")
    return c.Skip("no short name can be set here (SetFileShortNameW: " + set.substr(10) +
                  "): it takes the restore privilege of an elevated account");
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((w.data + L"\\ravelind.dat").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE)
    return c.Fail("a search for ravelind.dat does not find the file named RAVELIND.DAT short");
  FindClose(search);
  if (std::wstring(data.cFileName) != L"ravelind data.dat")
    return c.Fail("a search for ravelind.dat finds '" + Utf8(data.cFileName) + "'");
  const Tree before = Snapshot(w.roaming);
  OkRun(c, w);
  ExpectTree(c, w.roaming, before,
             {"-Orvane Software/Ravelind/ravelind.ini", "-Orvane Software/Ravelind/ravelind.bak"});
}

// NtSetInformationFile(FileCaseSensitiveInformation) with the case-sensitive
// flag on an empty folder, as fsutil file setCaseSensitiveInfo does: the
// NTSTATUS, or 0xC0000001 where the call is not there or the folder cannot
// be opened.
LONG MakeCaseSensitive(const std::wstring &folder) {
  struct IoStatus {
    ULONG_PTR status;
    ULONG_PTR information;
  };
  using SetInformation = LONG(WINAPI *)(HANDLE, IoStatus *, void *, ULONG, int);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto set = ntdll ? reinterpret_cast<SetInformation>(reinterpret_cast<void (*)()>(
                               GetProcAddress(ntdll, "NtSetInformationFile")))
                         : nullptr;
  const LONG unsuccessful = static_cast<LONG>(0xC0000001);
  if (!set) return unsuccessful;
  HANDLE handle = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return unsuccessful;
  IoStatus io = {};
  ULONG flags = 1;               // FILE_CS_FLAG_CASE_SENSITIVE_DIR
  const int caseSensitive = 71;  // FileCaseSensitiveInformation
  const LONG status = set(handle, &io, &flags, sizeof flags, caseSensitive);
  CloseHandle(handle);
  return status;
}

// A data folder that tells case apart (Windows 10 1803 and later, on NTFS,
// with the Linux subsystem), holding ravelind.dat beside RAVELIND.DAT and
// ravelind.ini beside Ravelind.Ini. There each name is a file of its own
// and a search for a name compares names as the folder does, exactly, so it
// finds that name only: Ravelind's files are ravelind.dat, ravelind.ini and
// ravelind.bak exactly. They go, the names in another case stay, success.
// Wine makes no folder case-sensitive, so the exe never meets one there: the
// case holds Wine to that answer, and fails the day Wine makes one.
void CaseSensitiveFolder(Check &c) {
  const WineDiffers mark("case-folder-unmade",
                         "NtSetInformationFile makes no folder case-sensitive "
                         "(STATUS_NOT_IMPLEMENTED), and RAVELIND.DAT beside ravelind.dat is "
                         "refused as a file that exists");
  World w;
  if (!Fresh(c, &w, true) || !MakeFolders(w.data)) return;
  const LONG status = MakeCaseSensitive(w.data);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  if (mark.ExpectsWine()) {
    if (status == 0)
      return c.Fail(
          "wine:case-folder-unmade: the folder was made case-sensitive; the mark is stale");
    c.Eq("the status of NtSetInformationFile", "0xC0000002", hex);
    if (!Lay(c, w.data, {"ravelind.dat"})) return;
    HANDLE other = CreateFileW((w.data + L"\\RAVELIND.DAT").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (other != INVALID_HANDLE_VALUE) {
      CloseHandle(other);
      return c.Fail(
          "wine:case-folder-unmade: RAVELIND.DAT was made beside ravelind.dat; the mark "
          "is stale");
    }
    c.Eq("the error of CREATE_NEW for RAVELIND.DAT", ERROR_FILE_EXISTS, error);
    return;
  }
  if (status != 0)
    return c.Skip(std::string("this Windows makes no folder case-sensitive (status ") + hex +
                  "): it takes Windows 10 1803 or later with the Linux subsystem, on NTFS");
  std::vector<std::string> entries = Data;
  entries.insert(entries.end(), {"RAVELIND.DAT", "Ravelind.Ini"});
  entries.insert(entries.end(), Bystanders.begin(), Bystanders.end());
  if (!Lay(c, w.data, entries)) return;
  const Tree before = Snapshot(w.roaming);
  for (const char *name : {"RAVELIND.DAT", "Ravelind.Ini", "ravelind.dat", "ravelind.ini"}) {
    if (before.count(std::string("Orvane Software/Ravelind/") + name) == 0)
      return c.Fail(std::string("the folder set case-sensitive does not hold ") + name +
                    " beside the names in another case");
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((w.data + L"\\" + Wide(name)).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
      return c.Fail(std::string("a search for ") + name + " finds nothing");
    const std::string found = Utf8(data.cFileName);
    const bool more = FindNextFileW(search, &data) != FALSE;
    FindClose(search);
    if (found != name || more)
      return c.Fail(std::string("a search for ") + name + " finds " + found +
                    (more ? " and more" : "") + ", not the name alone");
  }
  OkRun(c, w);
  ExpectTree(c, w.roaming, before, DataGone);
}

// A roaming folder of 225 characters: the data folder below it has 250, a
// data file's path 263, past the 259 characters (and the zero) the ANSI
// file calls take. Asked through the probe, which carries the exe's
// manifest, Windows refuses such a path (ERROR_FILENAME_EXCED_RANGE, 206):
// whether the data file is there is not known, so the failure box, and the
// files stay. Where Windows takes the path (long paths for the ANSI calls)
// the files are reached: they go, and the run succeeds.
void PathLimit(Check &c) {
  World w;
  if (!Fresh(c, &w, true)) return;
  const size_t roamingLength = 225;
  if (w.folder.size() + 2 > roamingLength)
    return c.Fail("the case folder's path is too long for this case");
  std::wstring moved = w.folder;
  while (roamingLength - moved.size() > 101) moved += L"\\" + std::wstring(100, L'l');
  moved += L"\\" + std::wstring(roamingLength - moved.size() - 1, L'l');
  const std::wstring data = moved + L"\\Orvane Software\\Ravelind";
  if (!LayUsual(c, data) || !MoveRoaming(c, moved)) return;
  const std::wstring first = data + L"\\ravelind.dat";
  const std::string found = Probe(c, L"find \"" + first + L"\"");
  Note("a data file's path has " + std::to_string(first.size()) +
       " characters; FindFirstFileA of it: " + found);
  const Tree before = Snapshot(w.roaming), movedBefore = Snapshot(moved);
  if (found == "find ravelind.dat") {
    OkRun(c, w);
    ExpectTree(c, moved, movedBefore, DataGone);
  } else if (found == "find error 206") {
    FailRun(c, w, "Path/file access error");
    ExpectTree(c, moved, movedBefore);
  } else {
    return c.Fail("Windows answers '" + found + "' for a path past the limit");
  }
  ExpectTree(c, w.roaming, before);
}

// The data folder held open with no sharing by another program. Where that
// keeps a search out of it (a sharing violation), whether the data files
// are there is not known: the failure box, never success, and nothing goes.
// Where it does not, the data files are found and go as usual.
void FolderHeldOpen(Check &c) {
  World w;
  if (!Fresh(c, &w)) return;
  const std::wstring probeFolder = w.folder + L"\\held-folder.probe";
  if (!MakeFolders(probeFolder) || !WriteFileBytes(probeFolder + L"\\ravelind.dat", "probe\n"))
    return c.Fail("cannot lay out " + Utf8(probeFolder));
  bool searchable, deletable;
  {
    Hold probe;
    if (!probe.Open(c, probeFolder, 0)) return;
    searchable = Listed(probeFolder + L"\\ravelind.dat");
    Note(searchable ? "a folder held with no sharing can be searched"
                    : "a folder held with no sharing cannot be searched (error " +
                          std::to_string(GetLastError()) + ")");
    deletable = searchable && DeleteFileW((probeFolder + L"\\ravelind.dat").c_str()) &&
                !Listed(probeFolder + L"\\ravelind.dat");
  }
  if (searchable && !deletable)
    return c.Fail("in a folder held with no sharing a file is found but cannot be deleted");
  const Tree before = Snapshot(w.roaming);
  Hold hold;
  if (!hold.Open(c, w.data, 0)) return;
  if (searchable)
    OkRun(c, w);
  else
    FailRun(c, w, "Permission denied");
  hold.Release();
  ExpectTree(c, w.roaming, before, searchable ? DataGone : std::vector<std::string>());
}

// A roaming folder whose name in the exe's code page does not fit, with its
// zero, in the MAX_PATH bytes the shell hands names over in, ending in a
// 4-byte character; `bytes` long (260: it would fill the buffer whole, 261:
// a cut would fall inside the last character). The folder that the name
// without its last character gives holds data of its own. What the exe
// does follows from what the shell answers: no answer, the exe's own
// folder is the data folder; the whole name (a code page that spells it
// shorter, or in all 260 bytes with no zero, as Wine's shell writes it; the
// exe's wide answer shows it whole), the data folder is made below it; any
// other answer may be the start of a longer name, and the exe reaches the
// folder the wide answer names by its 8.3 path where that is plain ASCII:
// the data folder is made below it too; where it is not, the failure box,
// nothing deleted or made anywhere.
void CutRun(Check &c, const World &w, size_t bytes, UINT codePage) {
  const std::wstring base = w.folder + L"\\" + std::to_wstring(bytes);
  std::string baseBytes;
  InCodePage(base, CP_UTF8, &baseBytes);
  // base \ pad and 日 \ 日... 😀, counted in UTF-8.
  const std::wstring second = std::wstring(42, L'\x65E5') + L"\xD83D\xDE00";
  const int left = static_cast<int>(bytes) - static_cast<int>(baseBytes.size()) - 2 - 42 * 3 - 4;
  if (left < 4) return c.Fail("the case folder's path is too long for this case");
  const int cjk = (left - 1) / 3 < 80 ? (left - 1) / 3 : 80;
  const std::wstring first = std::wstring(static_cast<size_t>(left - 3 * cjk), L'a') +
                             std::wstring(static_cast<size_t>(cjk), L'\x65E5');
  const std::wstring roaming = base + L"\\" + first + L"\\" + second;
  const std::wstring stem = roaming.substr(0, roaming.size() - 2);
  std::string utf8;
  InCodePage(roaming, CP_UTF8, &utf8);
  if (utf8.size() != bytes)
    return c.Fail("the roaming folder's name has " + std::to_string(utf8.size()) + " bytes");
  const std::wstring tools = base + L"-tools";
  if (!LayUsual(c, stem + L"\\Orvane Software\\Ravelind") || !Lay(c, roaming, {"readme.txt"}) ||
      !Lay(c, tools, Data) || !CopyFileTo(c, TheExe(), tools + L"\\RavelindReset.exe") ||
      !MoveRoaming(c, roaming))
    return;
  std::string answer, whole;
  const bool answered = ShellAnswer(c, &answer);
  Note("for a roaming folder of " + std::to_string(bytes) + " bytes the shell answers " +
       (answered ? std::to_string(answer.size()) + " bytes" : "nothing"));
  const bool spelt = InCodePage(roaming, codePage, &whole) && whole.size() <= MAX_PATH;
  const Tree before = Snapshot(w.roaming), baseBefore = Snapshot(base),
             toolsBefore = Snapshot(tools);
  if (!answered) {
    OkRun(c, w, tools + L"\\RavelindReset.exe");
    ExpectTree(c, tools, toolsBefore, {"-ravelind.dat", "-ravelind.ini", "-ravelind.bak"});
    ExpectTree(c, base, baseBefore);
  } else if ((spelt && answer == whole) || AsciiShortPath(roaming)) {
    OkRun(c, w, tools + L"\\RavelindReset.exe");
    ExpectTree(c, base, baseBefore,
               {"+" + Utf8(first + L"/" + second + L"/Orvane Software"),
                "+" + Utf8(first + L"/" + second + L"/Orvane Software/Ravelind")});
    ExpectTree(c, tools, toolsBefore);
  } else {
    FailRun(c, w, "Path not found", tools + L"\\RavelindReset.exe");
    ExpectTree(c, base, baseBefore);
    ExpectTree(c, tools, toolsBefore);
  }
  ExpectTree(c, w.roaming, before);
}

void MovedCutByShell(Check &c) { AtLengths(c, CutRun, 260, 261); }

// Two instances confirmed at the same moment delete side by side: between
// them every data file goes, and each ends with the success box (a file the
// other one took first counts as deleted), exit code 0.
void TwoInstances(Check &c) {
  World w;
  if (!Fresh(c, &w)) return;
  const Tree before = Snapshot(w.roaming);
  Exe first, second;
  if (!StartExe(c, first, TheExe(), w.folder) || !StartExe(c, second, TheExe(), w.folder)) return;
  // Both confirmations up, then OK for both at once.
  HWND asked[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; i++) {
    asked[i] = boxes::Wait((i == 0 ? first : second).child.pid, 20000).found;
    if (!asked[i]) return c.Fail("no confirmation of instance " + std::to_string(i + 1));
  }
  for (HWND box : asked)
    if (!Press(box, "ok")) return c.Fail("cannot answer a confirmation with ok");
  for (HWND box : asked)
    if (!boxes::WaitGone(box, 10000)) return c.Fail("a confirmation stayed after ok");
  for (Exe *e : {&first, &second}) {
    const boxes::Search search = boxes::Wait(e->child.pid, BoxTimeoutMs);
    if (!search.found) {
      c.Fail("no result box of instance " + std::to_string(e == &first ? 1 : 2));
      continue;
    }
    boxes::Settle(search.found);
    const boxes::Facts f = boxes::Describe(search.found, search.count);
    c.Eq("result box text", Success, Printable(BoxText(search.found)));
    c.Eq("result box style", MB_ICONINFORMATION, f.style);
    Press(search.found, "ok");
    boxes::WaitGone(search.found, 10000);
  }
  ExpectEnd(c, first);
  ExpectEnd(c, second);
  ExpectTree(c, w.roaming, before, DataGone);
}

// A WM_QUIT posted to the program's thread while the confirmation is up
// ends the box, but no one pressed OK: nothing is deleted, no further box
// shows, exit code 0.
void QuitPosted(Check &c) {
  const WineDiffers mark(
      "quit-ends-box",
      "a WM_QUIT posted to the box's thread ends the box as if OK had been pressed");
  World w;
  if (!Fresh(c, &w)) return;
  const Tree before = Snapshot(w.roaming);
  Exe e;
  if (!StartExe(c, e, TheExe(), w.folder)) return;
  AnswerBox(c, e, Confirm, Confirmation(c, TheExe()), "quit");
  ExpectEnd(c, e);
  ExpectTree(c, w.roaming, before);
}

}  // namespace

const std::vector<Case> &Scenarios() {
  static const std::vector<Case> cases = {
      {"cancel", true, Cancel},
      {"escape", true, Escape},
      {"close", true, CloseCommand},
      {"typed_and_clicked", true, TypedAndClicked},
      {"all_three", true, AllThree},
      {"never_ran", true, NeverRan},
      {"only_ini", true, OnlyIni},
      {"readonly_first", true, ReadOnlyFirst},
      {"readonly_second", true, ReadOnlySecond},
      {"readonly_last", true, ReadOnlyLast},
      {"held_open", true, HeldOpen},
      {"delete_pending", true, DeletePending},
      {"hidden_system", true, HiddenSystem},
      {"folder_named_like_data", true, FolderNamedLikeData},
      {"maker_is_a_file", true, MakerIsAFile},
      {"maker_only", true, MakerOnly},
      {"moved_trailing_separators", true, MovedTrailingSeparators},
      {"moved_to_missing_drive", true, MovedToMissingDrive},
      {"moved_non_ascii", true, MovedNonAscii},
      {"moved_long_non_ascii", true, MovedLongNonAscii},
      {"moved_whole_256_to_259", true, MovedWhole256To259},
      {"moved_trailing_blank", true, MovedTrailingBlank},
      {"legacy_code_page", true, LegacyCodePage},
      {"legacy_best_fit", true, LegacyBestFit},
      {TrailRows[0].name, true, Trail<0>},
      {TrailRows[1].name, true, Trail<1>},
      {TrailRows[2].name, true, Trail<2>},
      {"link_named_like_data", true, LinkNamedLikeData},
      {"short_name_match", true, ShortNameMatch},
      {"case_sensitive_folder", true, CaseSensitiveFolder},
      {"path_limit", true, PathLimit},
      {"folder_held_open", true, FolderHeldOpen},
      {"moved_cut_by_shell", true, MovedCutByShell},
      {"two_instances", true, TwoInstances},
      {"quit_posted", true, QuitPosted},
  };
  return cases;
}

namespace {

// The changes of `paths` (absolute, "\" between names) that lie below
// `root`, as ExpectTree takes them: `sign` and the path from the root on,
// "/" between names.
std::vector<std::string> ChangesBelow(const std::wstring &root,
                                      const std::vector<std::wstring> &paths, char sign,
                                      std::vector<bool> *placed) {
  std::vector<std::string> changes;
  for (size_t i = 0; i < paths.size(); i++) {
    const std::wstring &path = paths[i];
    if (path.size() <= root.size() + 1 || path[root.size()] != L'\\' ||
        CompareStringOrdinal(path.c_str(), static_cast<int>(root.size()), root.c_str(),
                             static_cast<int>(root.size()), TRUE) != CSTR_EQUAL)
      continue;
    std::string below = Utf8(path.substr(root.size() + 1));
    for (char &ch : below)
      if (ch == '\\') ch = '/';
    changes.push_back(sign + below);
    (*placed)[i] = true;
  }
  return changes;
}

}  // namespace

void RunOnce(Check &c, const RunOrder &order) {
  std::vector<Tree> before;
  for (const std::wstring &root : order.watched) before.push_back(Snapshot(root));
  Exe e;
  if (!StartExe(c, e, order.exe, order.folder, false)) return;
  if (order.result != RunOrder::NoBox) {
    std::string account;
    if (!InCodePage(Wide(order.account), GetACP(), &account))
      return c.Fail("the account's name '" + order.account + "' has no spelling in this code page");
    // The box is read through the wide calls, so the name is compared as
    // the user reads it, once the exe's code page is known to spell it.
    if (AnswerBox(c, e, Confirm, Confirmation(order.account), "ok")) {
      if (order.result == RunOrder::Succeeds)
        AnswerBox(c, e, Succeeded, Success, "ok");
      else
        AnswerBox(c, e, Failed, Failure(order.error), "ok");
    }
  }
  ExpectEnd(c, e);
  std::vector<bool> placedGone(order.gone.size()), placedMade(order.made.size());
  for (size_t i = 0; i < order.watched.size(); i++) {
    std::vector<std::string> changes = ChangesBelow(order.watched[i], order.gone, '-', &placedGone);
    for (const std::string &made : ChangesBelow(order.watched[i], order.made, '+', &placedMade))
      changes.push_back(made);
    ExpectTree(c, order.watched[i], before[i], changes);
  }
  // A change outside every folder watched would be checked nowhere.
  for (size_t i = 0; i < order.gone.size(); i++)
    if (!placedGone[i]) c.Fail(Utf8(order.gone[i]) + " is below no folder watched");
  for (size_t i = 0; i < order.made.size(); i++)
    if (!placedMade[i]) c.Fail(Utf8(order.made[i]) + " is below no folder watched");
}

}  // namespace kit
