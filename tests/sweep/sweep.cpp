// Every fault tried, not sampled: on each base machine a clean run counts the
// calls of each kind; then, for each kind, each N up to its count and each
// error that call's documentation gives, the run is repeated with the Nth
// call failing with that error, and with every call of that kind failing
// from the Nth on; memory runs out at each allocation and from it on; and
// every answer of each box shown on the clean run is tried, and a quit
// waiting. Each run is judged by the fuzzer's judge (tests/fuzz/oracle.h).
//
//   fault_sweep [MACHINE-NAME-PART]   only the base machines whose name holds it
//
// Prints the base machines, the runs and the violations; a violation names
// the base machine, the call, N and the error, and the judge's report of it
// goes to stderr. Exits 1 on any violation.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"
#include "platform/winvalues.h"
#include "tests/fuzz/oracle.h"

namespace {

using oracle::MachinePlan;
using oracle::Planted;
using sim::Call;

// ---- What each call's documentation gives ---------------------------------------
// The errors each page of Microsoft's documentation names for the call's
// failure (or, where the page names none, the failure's own result with the
// error a program reads after it). The calls that have no failure
// (GetACP, SetErrorMode, SetLastError, GetLastError, ExitProcess,
// CoUninitialize, PeekMessageA, which only finds no message) are not
// failed; HeapAlloc, which sets no error, runs out of memory below.
struct Documented {
  Call call;
  std::vector<std::uint32_t> errors;
};

const std::vector<Documented> &DocumentedErrors() {
  static const std::vector<Documented> table = {
      // CoInitialize: E_INVALIDARG, E_OUTOFMEMORY, E_UNEXPECTED (the sim
      // hands an error n back as HRESULT_FROM_WIN32(n), 0 as E_FAIL).
      {Call::CoInitialize, {0, ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER}},
      // SetDefaultDllDirectories: ERROR_INVALID_PARAMETER for flags it takes not.
      {Call::SetDefaultDllDirectories, {ERROR_INVALID_PARAMETER}},
      // GetUserNameW: ERROR_INSUFFICIENT_BUFFER; and the account not to be had.
      {Call::GetUserNameW, {ERROR_INSUFFICIENT_BUFFER, ERROR_NOT_ENOUGH_MEMORY}},
      // MessageBoxA: 0 when it cannot show the box (no memory for it).
      {Call::MessageBoxA, {ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER}},
      // WideCharToMultiByte and MultiByteToWideChar: the four the pages list.
      {Call::WideCharToMultiByte,
       {ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS, ERROR_INVALID_PARAMETER,
        ERROR_NO_UNICODE_TRANSLATION}},
      {Call::MultiByteToWideChar,
       {ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS, ERROR_INVALID_PARAMETER,
        ERROR_NO_UNICODE_TRANSLATION}},
      // GetModuleHandleA: a module not loaded.
      {Call::GetModuleHandleA, {ERROR_MOD_NOT_FOUND}},
      // GetSystemDirectoryW: 0 on failure.
      {Call::GetSystemDirectoryW, {ERROR_NOT_ENOUGH_MEMORY}},
      // LoadLibraryExA/W: a module not found, flags this loader takes not,
      // a file that is no image, denied.
      {Call::LoadLibraryExA,
       {ERROR_MOD_NOT_FOUND, ERROR_INVALID_PARAMETER, 193 /* ERROR_BAD_EXE_FORMAT */,
        ERROR_ACCESS_DENIED}},
      {Call::LoadLibraryExW,
       {ERROR_MOD_NOT_FOUND, ERROR_INVALID_PARAMETER, 193 /* ERROR_BAD_EXE_FORMAT */,
        ERROR_ACCESS_DENIED}},
      // GetProcAddress: no such export.
      {Call::GetProcAddress, {ERROR_PROC_NOT_FOUND}},
      // SHGetSpecialFolderPathA/W: FALSE, with no error of their own.
      {Call::SHGetSpecialFolderPathA, {0, ERROR_PATH_NOT_FOUND}},
      {Call::SHGetSpecialFolderPathW, {0, ERROR_PATH_NOT_FOUND}},
      // FreeLibrary: a handle that is no module.
      {Call::FreeLibrary, {ERROR_INVALID_HANDLE}},
      // GetModuleFileNameA/W: ERROR_INSUFFICIENT_BUFFER, and 0 on failure.
      {Call::GetModuleFileNameA, {ERROR_INSUFFICIENT_BUFFER, ERROR_NOT_ENOUGH_MEMORY}},
      {Call::GetModuleFileNameW, {ERROR_INSUFFICIENT_BUFFER, ERROR_NOT_ENOUGH_MEMORY}},
      // FindFirstFileA: no match, no folder, denied, held, a bad name, too
      // long, a network path not there, a drive not ready.
      {Call::FindFirstFileA,
       {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
        ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE, 53 /* ERROR_BAD_NETPATH */,
        ERROR_NOT_READY}},
      // FindNextFileA: no more files; the folder gone or denied meanwhile.
      {Call::FindNextFileA, {ERROR_NO_MORE_FILES, ERROR_ACCESS_DENIED, 64 /* NETNAME_DELETED */}},
      {Call::FindClose, {ERROR_INVALID_HANDLE}},
      // DeleteFileA: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (a read-only
      // file), and what any path call gives.
      {Call::DeleteFileA,
       {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
        ERROR_FILENAME_EXCED_RANGE}},
      // CreateDirectoryA: ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND, and denied.
      {Call::CreateDirectoryA,
       {ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
        ERROR_FILENAME_EXCED_RANGE}},
      // CreateFileA with OPEN_EXISTING: no file, no folder, denied, held.
      {Call::CreateFileA,
       {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}},
      // GetFinalPathNameByHandleA: the three its page lists.
      {Call::GetFinalPathNameByHandleA,
       {ERROR_PATH_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER}},
      // SetFileInformationByHandle with FileDispositionInfo(Ex): denied
      // (read-only, a folder not empty, no DELETE access), a class the file
      // system takes not, the handle's file held.
      {Call::SetFileInformationByHandle,
       {ERROR_ACCESS_DENIED, ERROR_DIR_NOT_EMPTY, ERROR_INVALID_PARAMETER,
        ERROR_SHARING_VIOLATION}},
      // GetShortPathNameW: no such file or folder on the way, denied.
      {Call::GetShortPathNameW,
       {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER}},
      {Call::CloseHandle, {ERROR_INVALID_HANDLE}},
      // HeapFree: FALSE, a block it does not know.
      {Call::HeapFree, {ERROR_INVALID_PARAMETER}},
  };
  return table;
}

// ---- The base machines ------------------------------------------------------------

const std::string Roaming = "C:\\Users\\ann\\AppData\\Roaming";
const std::string Data = Roaming + "\\Orvane Software\\Ravelind";

Planted File(const std::string &path, std::uint32_t attributes = 0x20) {
  Planted p{};
  p.path = path;
  p.folder = false;
  p.attributes = attributes;
  p.hold = -1;
  return p;
}

Planted Folder(const std::string &path) {
  Planted p = File(path, 0x10);
  p.folder = true;
  return p;
}

// The three data files in `folder`.
void DataFiles(MachinePlan &m, const std::string &folder) {
  for (const char *name : {"ravelind.dat", "ravelind.ini", "ravelind.bak"}) {
    m.planted.push_back(File(folder + "\\" + name));
  }
}

// Windows 11 as a fresh machine plays it: UTF-8, the current loader, the
// shell answering the roaming folder, the exe in C:\Tools, the data files.
MachinePlan Windows11() {
  MachinePlan m;
  m.user = "ann";
  m.roaming = Roaming;
  m.roamingMade = true;
  m.systemFolder = "C:\\Windows\\system32";
  m.module = "C:\\Tools\\RavelindReset.exe";
  m.current = "C:\\";
  m.answers = {IDOK};
  DataFiles(m, Data);
  return m;
}

struct BaseMachine {
  const char *name;
  void (*build)(MachinePlan &m);  // changes a Windows11() machine
};

// One row for each Windows version, code page, folder kind and data-file
// state the simulated Windows plays. A new kind of machine is a new row.
const BaseMachine BaseMachines[] = {
    {"Windows 11, UTF-8, three plain data files", [](MachinePlan &) {}},
    {"Vista, three plain data files",
     [](MachinePlan &m) {
       m.vista = true;
       m.utf8 = false;
       m.loader = sim::Loader::NoSearchFlags;
       m.deletion = sim::Deletion::Pending;
     }},
    {"data folder a junction (Windows)",
     [](MachinePlan &m) {
       m.folderLinks = {{Data, "C:\\Data\\Ravelind", true}};
     }},
    {"roaming folder a folder link (Wine)",
     [](MachinePlan &m) {
       m.links = sim::Links::Wine;
       m.roamingMade = false;
       m.folderLinks = {{Roaming, "C:\\Profiles\\ann\\Roaming", false}};
     }},
    {"data folder a junction to D: (Wine)",
     [](MachinePlan &m) {
       m.links = sim::Links::Wine;
       m.secondDrive = true;
       m.folderLinks = {{Data, "D:\\Ravelind", true}};
     }},
    {"maker folder a junction",
     [](MachinePlan &m) {
       m.folderLinks = {{Roaming + "\\Orvane Software", "C:\\Makers\\Orvane", true}};
     }},
    {"code page 932, roaming ends in \xE3\x82\xBD",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.codePage = 932;
       m.roaming = "C:\\Users\\\xE3\x82\xBD";
       m.planted.clear();
       DataFiles(m, m.roaming + "\\Orvane Software\\Ravelind");
     }},
    {"code page 936, the exe in C:\\\xE4\xB9\x97\\, no shell answer",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.codePage = 936;
       m.shell = sim::Shell::NoLibrary;
       m.module = "C:\\\xE4\xB9\x97\\RavelindReset.exe";
       DataFiles(m, "C:\\\xE4\xB9\x97");
     }},
    {"code page 932, the exe in C:\\\xE8\xA1\xA8\\, no shell answer",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.codePage = 932;
       m.shell = sim::Shell::NoLibrary;
       m.module = "C:\\\xE8\xA1\xA8\\RavelindReset.exe";
       DataFiles(m, "C:\\\xE8\xA1\xA8");
     }},
    {"code page 932, the exe renamed \xE5\x8D\x81.exe, no shell answer",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.codePage = 932;
       m.shell = sim::Shell::NoFunction;
       m.module = "C:\\Tools\\\xE5\x8D\x81.exe";
       DataFiles(m, "C:\\Tools");
     }},
    {"code page 950, roaming ends in \xE4\xB9\x88",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.codePage = 950;
       m.roaming = "C:\\Users\\\xE4\xB9\x88";
       m.planted.clear();
       DataFiles(m, m.roaming + "\\Orvane Software\\Ravelind");
     }},
    {"a data file a link to the same path on D: (Wine)",
     [](MachinePlan &m) {
       m.links = sim::Links::Wine;
       m.secondDrive = true;
       Planted &dat = m.planted[0];
       dat.linkTo = "D" + Data.substr(1) + "\\ravelind.dat";
       dat.target = dat.linkTo;
     }},
    {"a link renamed over ravelind.dat after the check (Wine)",
     [](MachinePlan &m) {
       m.links = sim::Links::Wine;
       // The second final path asked for is the data file's, the first its
       // folder's.
       m.swaps = {{Call::GetFinalPathNameByHandleA, 2, Data + "\\ravelind.dat",
                   "C:\\Users\\ann\\Saved Games\\thesis.docx"}};
     }},
    {"code page 949 (control)",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.codePage = 949;
     }},
    {"Windows 11, UTF-8, account of 3- and 4-byte characters",
     [](MachinePlan &m) {
       m.user =
           "\xE6\x97\xA5\xF0\x9F\x98\x80"
           "ann";
     }},
    {"Windows 10 before 1903, code page 1252, account J\xC3\xB6rg",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.user = "J\xC3\xB6rg";
     }},
    {"code page 1252, account \xC5\x81ukasz (a letter it lacks)",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.user = "\xC5\x81ukasz";
     }},
    {"code page 1252, account with U+008D, a byte of its own there",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.user = "U\xC2\x8D";
     }},
    {"code page 1252, roaming named with a letter it lacks",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.roaming = "C:\\Users\\\xC5\x81ukasz\\AppData\\Roaming";
       m.planted.clear();
       DataFiles(m, m.roaming + "\\Orvane Software\\Ravelind");
       DataFiles(m, "C:\\Users\\Lukasz\\AppData\\Roaming\\Orvane Software\\Ravelind");
       DataFiles(m, "C:\\Tools");
     }},
    {"code page 1252, a profile reachable only by its 8.3 name",
     [](MachinePlan &m) {
       m.utf8 = false;
       m.roaming = "C:\\Users\\\xC5\x81ukasz\\AppData\\Roaming";
       m.planted.clear();
       Planted profile = Folder("C:\\Users\\\xC5\x81ukasz");
       profile.shortName = "UKASZ~1";
       m.planted.push_back(profile);
       DataFiles(m, m.roaming + "\\Orvane Software\\Ravelind");
       // The look-alike best fit would name, which is another account's.
       DataFiles(m, "C:\\Users\\Lukasz\\AppData\\Roaming\\Orvane Software\\Ravelind");
     }},
    {"UTF-8, the shell answering with the 8.3 path of a lone surrogate's folder",
     [](MachinePlan &m) {
       m.roaming = "C:\\Users\\A~1\\AppData\\Roaming";
       m.planted.clear();
       Planted profile = Folder("C:\\Users\\a\xED\xA0\x80");
       profile.shortName = "A~1";
       m.planted.push_back(profile);
       DataFiles(m, "C:\\Users\\a\xED\xA0\x80\\AppData\\Roaming\\Orvane Software\\Ravelind");
     }},
    {"Windows 7 without KB2533623, deletion pending (before 10 1809)",
     [](MachinePlan &m) {
       m.loader = sim::Loader::NoSearchFlags;
       m.deletion = sim::Deletion::Pending;
     }},
    {"Windows 7 loader, system folder relative: the shell does not load",
     [](MachinePlan &m) {
       m.loader = sim::Loader::NoSearchFlags;
       m.systemFolder = "system32";
       DataFiles(m, "C:\\Tools");
     }},
    {"roaming on a share, online",
     [](MachinePlan &m) {
       m.roaming = "\\\\server\\share\\Users\\ann\\Roaming";
       m.share = sim::Share::Online;
       m.planted.clear();
       DataFiles(m, m.roaming + "\\Orvane Software\\Ravelind");
     }},
    {"roaming on a share whose parent denies access",
     [](MachinePlan &m) {
       m.roaming = "\\\\server\\share\\Users\\ann\\Roaming";
       m.share = sim::Share::Online;
       m.planted.clear();
       DataFiles(m, m.roaming + "\\Orvane Software\\Ravelind");
       Planted parent = Folder("\\\\server\\share\\Users");
       parent.denied = true;
       m.planted.push_back(parent);
     }},
    {"roaming on a share, offline",
     [](MachinePlan &m) {
       m.roaming = "\\\\server\\share\\Users\\ann\\Roaming";
       m.share = sim::Share::Offline;
       m.shareError = 53;
       m.planted.clear();
       DataFiles(m, m.roaming + "\\Orvane Software\\Ravelind");
     }},
    {"the exe on a share, the shell with no answer",
     [](MachinePlan &m) {
       m.shell = sim::Shell::NoLibrary;
       m.module = "\\\\server\\share\\app\\RavelindReset.exe";
       m.share = sim::Share::Online;
       DataFiles(m, "\\\\server\\share\\app");
     }},
    {"the shell without SHGetSpecialFolderPathA: the exe's folder",
     [](MachinePlan &m) {
       m.shell = sim::Shell::NoFunction;
       DataFiles(m, "C:\\Tools");
     }},
    {"the shell without SHGetSpecialFolderPathW: no data folder",
     [](MachinePlan &m) {
       m.shell = sim::Shell::NoWideFunction;
       DataFiles(m, "C:\\Tools");
     }},
    // Machines on which the fuzzer found its own judge wrong, kept here
    // where the judge runs.
    {"the shell without SHGetSpecialFolderPathW failing: a file where its folder would be",
     [](MachinePlan &m) {
       m.shell = sim::Shell::NoWideFunction;
       // Taken from the current folder, C:\, where a file C:\UNC is.
       m.roaming = "UNC\\server\\share\\x";
       m.roamingIsPath = false;
       m.planted.push_back(File("C:\\UNC", 0x24));
       DataFiles(m, "C:\\Tools");
     }},
    {"the exe's folder spelled as a file beside it, in a folder that tells case apart",
     [](MachinePlan &m) {
       m.shell = sim::Shell::CallFails;
       // Its path names C:\Tools\bin, a file; the exe is in C:\Tools\BIN.
       m.module = "C:\\Tools\\bin\\RavelindReset.exe";
       m.caseSensitive = {"C:\\Tools"};
       m.planted.push_back(File("C:\\Tools\\bin"));
       DataFiles(m, "C:\\Tools\\BIN");
     }},
    {"Wine: ravelind.bak a link to ravelind.ini, a link to ravelind.dat",
     [](MachinePlan &m) {
       m.links = sim::Links::Wine;
       m.planted[1].linkTo = "ravelind.dat";
       m.planted[1].target = Data + "\\ravelind.dat";
       m.planted[2].linkTo = "ravelind.ini";
       m.planted[2].target = Data + "\\ravelind.ini";
     }},
    {"the shell's call fails, Wine's texts",
     [](MachinePlan &m) {
       m.shell = sim::Shell::CallFails;
       m.wine = true;
       DataFiles(m, "C:\\Tools");
     }},
    {"no roaming folder yet, no data files",
     [](MachinePlan &m) {
       m.roamingMade = false;
       m.planted.clear();
     }},
    {"a data file held with delete sharing, deletion pending",
     [](MachinePlan &m) {
       m.deletion = sim::Deletion::Pending;
       m.planted[0].hold = 7;
     }},
    {"a data file held without delete sharing", [](MachinePlan &m) { m.planted[1].hold = 3; }},
    {"read-only, hidden and system data files",
     [](MachinePlan &m) {
       m.planted[0].attributes = 0x21;
       m.planted[1].attributes = 0x22;
       m.planted[2].attributes = 0x24;
     }},
    {"a data file delete-pending, one that refuses its unlink",
     [](MachinePlan &m) {
       m.planted[0].pending = true;
       m.planted[2].refused = true;
     }},
    {"a data file written again after its deletion",
     [](MachinePlan &m) { m.planted[1].recreations = 1; }},
    {"a data file a link to a document (Windows)",
     [](MachinePlan &m) {
       m.planted[0].linkTo = "C:\\Users\\ann\\Saved Games\\thesis.docx";
       m.planted[0].target = m.planted[0].linkTo;
     }},
    {"a data file a link to a document (Wine)",
     [](MachinePlan &m) {
       m.links = sim::Links::Wine;
       m.planted[0].linkTo = "C:\\Users\\ann\\Saved Games\\thesis.docx";
       m.planted[0].target = m.planted[0].linkTo;
     }},
    {"case-sensitive folder with three case variants",
     [](MachinePlan &m) {
       m.caseSensitive.push_back(Data);
       m.planted.push_back(File(Data + "\\RAVELIND.DAT"));
       m.planted.push_back(File(Data + "\\Ravelind.Dat"));
     }},
    {"case-sensitive folder with four case variants",
     [](MachinePlan &m) {
       m.caseSensitive.push_back(Data);
       m.planted.push_back(File(Data + "\\RAVELIND.DAT"));
       m.planted.push_back(File(Data + "\\Ravelind.Dat"));
       m.planted.push_back(File(Data + "\\rAVELIND.dAT"));
     }},
    {"case-sensitive folder, a folder named like a data file before its file",
     [](MachinePlan &m) {
       m.caseSensitive.push_back(Data);
       m.planted[0] = Folder(Data + "\\Ravelind.Dat");
       m.planted.push_back(File(Data + "\\RAVELIND.DAT"));
     }},
    {"another file whose 8.3 name is a data file's",
     [](MachinePlan &m) {
       m.planted.erase(m.planted.begin());
       m.planted.push_back(File(Data + "\\ravelind.dat.old"));
       m.planted.back().shortName = "RAVELIND.DAT";
     }},
    {"the shell's answer C:\\ravelind.dat, a hidden file's 8.3 name",
     [](MachinePlan &m) {
       m.roaming = "C:\\ravelind.dat";
       m.roamingMade = false;
       m.planted.clear();
       m.planted.push_back(File("C:\\ann", 0x22));
       m.planted.back().shortName = "RAVELIND.DAT";
       DataFiles(m, "C:\\Tools");
     }},
    {"the data folder denies access",
     [](MachinePlan &m) {
       m.planted.push_back(Folder(Data));
       m.planted.back().denied = true;
     }},
    {"a file in the data folder's way",
     [](MachinePlan &m) {
       m.planted.clear();
       m.planted.push_back(File(Roaming + "\\Orvane Software"));
     }},
    {"a folder named like a data file",
     [](MachinePlan &m) { m.planted[0] = Folder(Data + "\\ravelind.dat"); }},
    {"roaming of 240 units, in 3-byte characters",
     [](MachinePlan &m) {
       m.roaming = "C:\\";
       for (int i = 0; i < 79; ++i) m.roaming += "\xE6\x97\xA5";
       m.planted.clear();
       DataFiles(m, m.roaming + "\\Orvane Software\\Ravelind");
     }},
    {"the exe in the data folder, the shell with no library",
     [](MachinePlan &m) {
       m.shell = sim::Shell::NoLibrary;
       m.module = Data + "\\RavelindReset.exe";
     }},
};

// ---- The sweep ----------------------------------------------------------------------

struct Tally {
  long runs = 0;
  long violations = 0;
};

void Judge(const char *machine, const MachinePlan &plan, const std::string &what, Tally &tally) {
  ++tally.runs;
  const std::vector<std::string> broken = oracle::RunJudged(plan, true);
  if (broken.empty()) return;
  ++tally.violations;
  std::printf("violation on \"%s\", %s:\n", machine, what.c_str());
  for (const std::string &b : broken) std::printf("  %s\n", b.c_str());
}

std::string Named(Call call, int nth, bool onward, std::uint32_t error) {
  return std::string(sim::CallName(call)) + " call " + std::to_string(nth) +
         (onward ? " and every later one" : "") + " fails with " + std::to_string(error);
}

void Sweep(const BaseMachine &base, Tally &tally) {
  MachinePlan clean = Windows11();
  base.build(clean);
  oracle::DeriveTruth(clean);
  Judge(base.name, clean, "the clean run", tally);
  int counts[static_cast<int>(Call::Count)];
  for (int c = 0; c < static_cast<int>(Call::Count); ++c) {
    counts[c] = sim::CallCount(static_cast<Call>(c));
  }
  const int boxes = static_cast<int>(sim::Boxes().size());

  for (const Documented &d : DocumentedErrors()) {
    for (int n = 1; n <= counts[static_cast<int>(d.call)]; ++n) {
      for (std::uint32_t error : d.errors) {
        for (bool onward : {false, true}) {
          MachinePlan plan = clean;
          plan.faults.push_back({d.call, n, onward, error});
          Judge(base.name, plan, Named(d.call, n, onward, error), tally);
        }
      }
    }
  }
  for (int n = 1; n <= counts[static_cast<int>(Call::HeapAlloc)]; ++n) {
    for (bool onward : {false, true}) {
      MachinePlan plan = clean;
      plan.faults.push_back({Call::HeapAlloc, n, onward, 0});
      Judge(base.name, plan, Named(Call::HeapAlloc, n, onward, 0), tally);
    }
  }
  // Each box in turn answered otherwise, the ones before it OK.
  for (int b = 0; b < boxes; ++b) {
    for (std::int32_t answer : {IDOK, IDCANCEL, 0, -1}) {
      MachinePlan plan = clean;
      plan.answers.assign(static_cast<std::size_t>(b), IDOK);
      plan.answers.push_back(answer);
      Judge(base.name, plan, "box " + std::to_string(b + 1) + " answers " + std::to_string(answer),
            tally);
    }
  }
  MachinePlan quit = clean;
  quit.quit = true;
  Judge(base.name, quit, "a quit waiting", tally);
}

}  // namespace

int main(int argc, char **argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  Tally tally;
  int machines = 0;
  for (const BaseMachine &base : BaseMachines) {
    if (std::string(base.name).find(only) == std::string::npos) continue;
    ++machines;
    Sweep(base, tally);
  }
  std::printf("sweep: %d base machines, %ld runs, %ld violations\n", machines, tally.runs,
              tally.violations);
  sim::Reset();
  return tally.violations == 0 && machines > 0 ? 0 : 1;
}
