// A whole simulated Windows machine from each input, one run of the program
// on it, and the program's promise checked against the machine as it was
// made: nothing changes without an OK; only the three data files of the one
// data folder are ever deleted; "completed successfully" means they are gone.
//
// What the user expects is worked out here from what the machine was given
// (the true roaming folder, whether the shell answers, the executable's
// path), never from the program's own rules. On a broken promise the machine,
// the calls the program made and what changed are printed, then abort().

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/winvalues.h"
#include "reset/reset.h"
#include "services/callos.h"
#include "services/fileops.h"

namespace {

using Parts = std::vector<std::string>;  // a folder of C:, from the root down, folded

// ---- The texts the user may see ----------------------------------------------

const std::string Caption = "Ravelind Reset";
const std::string Completed =
    "Ravelind reset was completed successfully. You can start Ravelind now.";
const std::string FailedStart =
    "Ravelind reset failed to delete the data files, the error returned was: ";
// The error texts a failure can end in (code 0, "No Error", is never one).
const char *const ErrorTexts[] = {"Illegal function call",  "Overflow",
                                  "Out of memory",          "Subscript/Pointer out of range",
                                  "Division by zero",       "Device timeout",
                                  "Internal error",         "Bad file name or number",
                                  "File not found",         "Bad file mode",
                                  "File is open",           "Device I/O error",
                                  "File already exists",    "Disk full",
                                  "Input past end",         "Bad record number",
                                  "Bad file name",          "Too many files",
                                  "Device unavailable",     "Comm error",
                                  "Permission denied",      "Disk not ready",
                                  "Disk media error",       "Rename across disks",
                                  "Path/file access error", "Path not found",
                                  "Far heap corrupt",       "String space corrupt"};

const char *const DataNames[] = {"RAVELIND.DAT", "RAVELIND.INI", "RAVELIND.BAK"};

// ---- Small helpers on texts and paths ------------------------------------------

std::string Upper(const std::string &s) {
  std::string u = s;
  for (char &c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool Ascii(const std::string &s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The text as a report shows it: printable ASCII as it is, every other byte
// as \xNN, and its length in bytes.
std::string Shown(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\" (" + std::to_string(s.size()) + " bytes)";
}

std::string Joined(const Parts &parts) {
  std::string path = "C:";
  for (const std::string &p : parts) path += "\\" + p;
  return parts.empty() ? "C:\\" : path;
}

// A drive path ("X:" and a separator) or a network path (two separators, a
// server, a separator, a share): a path that names the same folder wherever
// the program was started from.
bool Absolute(const std::string &p) {
  if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
      p[1] == ':' && IsSep(p[2])) {
    return true;
  }
  if (p.size() < 2 || !IsSep(p[0]) || !IsSep(p[1])) return false;
  std::size_t i = 2, server = 0, share = 0;
  while (i < p.size() && !IsSep(p[i])) ++i, ++server;
  if (i < p.size()) ++i;
  while (i < p.size() && !IsSep(p[i])) ++i, ++share;
  return server > 0 && share > 0;
}

// The folders of C: that `path` names, taken from `current` where it is
// relative; nothing for another drive or a network path.
std::optional<Parts> OnVolume(const std::string &path, const Parts &current) {
  std::size_t at = 0;
  Parts parts;
  if (path.size() >= 2 && path[1] == ':') {
    if (Upper(path.substr(0, 1)) != "C") return std::nullopt;
    at = 2;
    if (at < path.size() && IsSep(path[at])) {
      at = at + 1;
    } else {
      parts = current;
    }
  } else if (!path.empty() && IsSep(path[0])) {
    if (path.size() >= 2 && IsSep(path[1])) return std::nullopt;
    at = 1;
  } else {
    parts = current;
  }
  std::string name;
  for (std::size_t i = at; i <= path.size(); ++i) {
    if (i == path.size() || IsSep(path[i])) {
      if (name == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!name.empty() && name != ".") {
        parts.push_back(Upper(name));
      }
      name.clear();
    } else {
      name += path[i];
    }
  }
  return parts;
}

// The folder of the executable at `module`: the text up to its last
// separator, that separator kept ("C:\\x.exe" is in the root).
std::optional<Parts> ExeFolder(const std::string &module, const Parts &current) {
  const std::size_t last = module.find_last_of("\\/");
  return OnVolume(last == std::string::npos ? std::string() : module.substr(0, last + 1), current);
}

// ---- The machine ------------------------------------------------------------

struct Planted {
  std::string path;
  bool folder;
  std::uint32_t attributes;
  int hold;  // a share mode, or -1 for no hold
  bool denied;
  bool refused;  // the file system will not unlink it, though DeleteFileA says it did
};

struct Fault {
  sim::Call call;
  int nth;
  bool onward;
  std::uint32_t error;
};

struct MachinePlan {
  std::string user;
  std::uint32_t userFails = 0;
  sim::Shell shell = sim::Shell::Works;
  std::string roaming;
  bool roamingMade = false;
  sim::Loader loader = sim::Loader::Current;
  std::string systemFolder;
  std::string module;
  std::uint32_t moduleFails = 0;
  std::string current;
  std::vector<std::int32_t> answers;
  bool quit = false;
  std::uint32_t message = 0;  // another message waiting, or 0
  sim::Deletion deletion = sim::Deletion::AtOnce;
  bool utf8 = true;  // false: the Western code page of Windows before 10 1903
  std::vector<Planted> planted;
  std::vector<Fault> faults;
};

const char *ShellName(sim::Shell s) {
  switch (s) {
    case sim::Shell::Works:
      return "Works";
    case sim::Shell::NoLibrary:
      return "NoLibrary";
    case sim::Shell::NoFunction:
      return "NoFunction";
    case sim::Shell::CallFails:
      return "CallFails";
  }
  return "?";
}

// ---- The generator ----------------------------------------------------------

const char *const Pieces[] = {"a",
                              "b",
                              "x",
                              "Roaming",
                              "Users",
                              "ann",
                              "Tools",
                              "Orvane Software",
                              "Ravelind",
                              "ravelind.dat",
                              "x1.dat",
                              "SHELL32.DLL",
                              "\xE6\x97\xA5" /* 3-byte CJK */,
                              "\xF0\x9F\x98\x80" /* 4-byte emoji */,
                              "\xE2\x82\xAC" /* euro, 3 bytes */,
                              "\xD0\xAF" /* Cyrillic, 2 bytes */,
                              "?",
                              "UNC",
                              "server",
                              "share",
                              "app"};
const char *const Wide[] = {"x", "\xD0\xAF", "\xE6\x97\xA5", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};

// The well-formed UTF-8 characters of `text`, other bytes left out: every
// text Windows hands over is converted from UTF-16, so it is well formed.
std::string WellFormed(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    bool whole = n != 0 && i + n <= text.size() && !(n == 2 && c < 0xC2) && !(n == 4 && c > 0xF4);
    for (std::size_t k = 1; whole && k < n; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (whole) out += text.substr(i, n);
    i += whole ? n : 1;
  }
  return out;
}

// Windows drops the blanks and dots that end a path, so a name that ends in
// one cannot be reached by its own path; none is made. No path holds a zero
// or a byte that is not part of a whole character.
std::string Reachable(const std::string &raw) {
  const std::string path = WellFormed(raw);
  std::string out, name;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] == '\0') continue;
    if (i == path.size() || IsSep(path[i])) {
      if (name != "." && name != "..") {
        while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
      }
      out += name;
      if (i < path.size()) out += path[i];
      name.clear();
    } else {
      name += path[i];
    }
  }
  return out;
}

std::string Piece(FuzzedDataProvider &in) { return in.PickValueInArray(Pieces); }

std::string Sep(FuzzedDataProvider &in) {
  return in.ConsumeIntegralInRange(0, 3) == 0 ? "/" : "\\";
}

std::string Components(FuzzedDataProvider &in, int most) {
  std::string path;
  const int n = in.ConsumeIntegralInRange(1, most);
  for (int i = 0; i < n; ++i) path += (i == 0 ? "" : Sep(in)) + Piece(in);
  return path;
}

// A run of one character to about `target` bytes, then one more character:
// the lengths around a buffer's end where a cut may fall.
std::string CharRun(FuzzedDataProvider &in, std::size_t target) {
  const std::string c = in.PickValueInArray(Wide);
  const std::string tail = in.PickValueInArray(Wide);
  std::string run;
  while (run.size() + c.size() <= target) run += c;
  return run + tail;
}

// A data file's name in any case.
std::string DataName(FuzzedDataProvider &in) {
  static const char *const names[] = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  std::string name = in.PickValueInArray(names);
  const std::uint16_t cases = in.ConsumeIntegral<std::uint16_t>();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((cases >> (i % 16)) & 1) name[i] = Upper(name.substr(i, 1))[0];
  }
  return name;
}

std::string RoamingPath(FuzzedDataProvider &in) {
  std::string path;
  switch (in.ConsumeIntegralInRange(0, 10)) {
    case 0:
    case 1:
      path = "C:\\Users\\ann\\AppData\\Roaming";
      break;
    case 2:
      path = "C:\\" + Components(in, 3);
      break;
    case 3:
    case 4: {  // long, in characters of 1 to 4 bytes
      std::string head = "C:\\" + (in.ConsumeBool() ? Piece(in) + "\\" : std::string());
      path = head + CharRun(in, in.ConsumeIntegralInRange<std::size_t>(230, 280) - head.size());
      break;
    }
    case 5: {
      static const char *const relative[] = {"Roaming", "ab\\x", "\\ab\\cd", "C:rel\\x",
                                             "UNC\\s\\h"};
      path = in.PickValueInArray(relative);
      break;
    }
    case 6: {
      static const char *const network[] = {"\\\\server\\share\\x", "\\\\\\share\\x", "\\\\server",
                                            "\\\\?\\UNC\\server\\share", "\\\\server\\share"};
      path = in.PickValueInArray(network);
      break;
    }
    case 7:
      path = in.ConsumeBool() ? "Z:\\Roaming" : "c:\\users\\ann\\Roaming";
      break;
    case 10:  // any text at all (the dictionary's tokens land here)
      path = "C:\\" + Reachable(in.ConsumeRandomLengthString(300));
      break;
    case 8:  // what a code page that cannot spell the name hands back
      path = in.ConsumeBool() ? "C:\\users\\??????\\Roaming" : "C:\\a?";
      break;
    default: {
      static const char *const empty[] = {"", "\\", "/\\", "C:"};
      path = in.PickValueInArray(empty);
      break;
    }
  }
  for (int n = in.ConsumeIntegralInRange(-4, 3); n > 0; --n) path += Sep(in);
  return path;
}

std::string ModulePath(FuzzedDataProvider &in) {
  const std::string exe = "RavelindReset.exe";
  switch (in.ConsumeIntegralInRange(0, 10)) {
    case 0:
    case 1:
      return "C:\\Tools\\" + exe;
    case 10:
      return Reachable(in.ConsumeRandomLengthString(1100));
    case 2:
      return "C:\\" + Components(in, 3) + Sep(in) + exe;
    case 3: {  // around the 1024 bytes the program reads it into
      const std::string head = "C:\\Tools\\";
      return head +
             CharRun(in,
                     in.ConsumeIntegralInRange<std::size_t>(990, 1030) - head.size() - exe.size()) +
             "\\" + exe;
    }
    case 4:  // a network path as Wine hands it over, without its separators
      return "UNC\\server\\share\\app\\" + exe;
    case 5:
      return "\\\\server\\share\\app\\" + exe;
    case 6: {
      static const char *const odd[] = {"RavelindReset.exe", "\\RavelindReset.exe",
                                        "C:RavelindReset.exe", "app\\RavelindReset.exe"};
      return in.PickValueInArray(odd);
    }
    case 7:
      return "C:\\" + exe;
    case 8:
      return "C:/Tools/" + exe;
    default:
      return "C:\\??\\" + exe;
  }
}

// Every number the error map knows, 0, and numbers it does not know.
std::uint32_t ErrorNumber(FuzzedDataProvider &in) {
  static const std::uint32_t others[] = {40,  87,   112,         123,        183,
                                         206, 1223, 0x80000000u, 0xFFFFFFFFu};
  if (in.ConsumeBool()) return in.ConsumeIntegralInRange<std::uint32_t>(0, 39);
  return in.PickValueInArray(others);
}

MachinePlan Generate(FuzzedDataProvider &in) {
  MachinePlan m;
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      m.user = std::string(in.ConsumeIntegralInRange(120, 200), 'n');
      break;
    case 1:
      m.user = in.ConsumeRandomLengthString(40);
      break;
    default:
      m.user = "ann";
  }
  if (in.ConsumeIntegralInRange(0, 7) == 0) m.userFails = ErrorNumber(in) | 1;

  static const sim::Shell shells[] = {sim::Shell::Works,      sim::Shell::Works,
                                      sim::Shell::Works,      sim::Shell::NoLibrary,
                                      sim::Shell::NoFunction, sim::Shell::CallFails};
  m.shell = in.PickValueInArray(shells);
  m.roaming = RoamingPath(in);
  m.roamingMade = in.ConsumeIntegralInRange(0, 3) != 0;
  m.loader = in.ConsumeBool() ? sim::Loader::Current : sim::Loader::NoSearchFlags;
  static const char *const systems[] = {"C:\\Windows\\system32", "C:\\Windows\\system32",
                                        "C:\\WINDOWS\\System32\\", "system32", ""};
  m.systemFolder = in.PickValueInArray(systems);
  if (in.ConsumeIntegralInRange(0, 9) == 0) m.systemFolder = "C:\\" + std::string(300, 's');
  m.module = ModulePath(in);
  if (in.ConsumeIntegralInRange(0, 9) == 0) m.moduleFails = ErrorNumber(in) | 1;

  // Answers: the confirmation's first, mostly OK.
  static const std::int32_t answers[] = {IDOK, IDCANCEL, 0, -1, 3, 4, 5, 6, 7};
  m.answers.push_back(in.ConsumeIntegralInRange(0, 2) != 0 ? IDOK : in.PickValueInArray(answers));
  for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
    m.answers.push_back(in.PickValueInArray(answers));
  }
  m.quit = in.ConsumeIntegralInRange(0, 7) == 0;
  static const std::uint32_t messages[] = {
      0, 0, 0, 0x000F /* WM_PAINT */, 0x0113 /* WM_TIMER */, 0x0400 /* WM_USER */};
  m.message = in.PickValueInArray(messages);
  m.deletion = in.ConsumeBool() ? sim::Deletion::AtOnce : sim::Deletion::Pending;
  m.utf8 = in.ConsumeIntegralInRange(0, 3) != 0;

  // Folders where data files matter: the true data folder and those above
  // it, the folder a cut roaming answer would name, the executable's folder
  // and those above it, the current folder, the root.
  static const char *const currents[] = {"C:\\", "C:\\Tools", "C:\\Users\\ann", "C:\\a\\b"};
  m.current = in.PickValueInArray(currents);
  const Parts current = *OnVolume(m.current, {});
  std::vector<std::string> places = {"C:\\", m.current, "C:\\Tools"};
  if (auto r = OnVolume(m.roaming, current)) {
    const std::string base = Joined(*r);
    places.push_back(base + "\\Orvane Software\\Ravelind");
    places.push_back(base + "\\Orvane Software\\Ravelind");
    places.push_back(base + "\\Orvane Software");
    places.push_back(base);
  }
  if (m.roaming.size() > 240) {
    // Cut at a whole character, as a short buffer would.
    std::size_t n = in.ConsumeIntegralInRange<std::size_t>(240, m.roaming.size() - 1);
    while (n > 0 && (static_cast<unsigned char>(m.roaming[n]) & 0xC0) == 0x80) --n;
    if (auto r = OnVolume(m.roaming.substr(0, n), current)) {
      places.push_back(Joined(*r) + "\\Orvane Software\\Ravelind");
      places.push_back(Joined(*r) + "\\Orvane Software\\Ravelind");
    }
  }
  if (auto e = ExeFolder(m.module, current)) {
    Parts folder = *e;
    places.push_back(Joined(folder));
    places.push_back(Joined(folder));
    while (!folder.empty()) {
      folder.pop_back();
      places.push_back(Joined(folder));
    }
  }

  for (int n = in.ConsumeIntegralInRange(0, 10); n > 0; --n) {
    Planted p;
    const std::string &place = places[in.ConsumeIntegralInRange<std::size_t>(0, places.size() - 1)];
    const int kind = in.ConsumeIntegralInRange(0, 10);
    std::string name = kind < 6    ? DataName(in)
                       : kind < 8  ? Piece(in)
                       : kind < 10 ? "Ravelind"
                                   : Reachable(in.ConsumeRandomLengthString(40));
    p.path = Reachable((place.back() == '\\' ? place : place + "\\") + name);
    p.folder = in.ConsumeIntegralInRange(0, 5) == 0;
    static const std::uint32_t attributes[] = {0x20, 0x20, 0x20, 0x01, 0x02, 0x04, 0x06, 0x21};
    p.attributes = in.PickValueInArray(attributes) | (p.folder ? 0x10u : 0u);
    if (p.folder) p.attributes &= ~0x20u;
    p.hold = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 7) : -1;
    p.denied = p.folder && in.ConsumeIntegralInRange(0, 3) == 0;
    p.refused = !p.folder && in.ConsumeIntegralInRange(0, 5) == 0;
    m.planted.push_back(p);
  }

  for (int n = in.ConsumeIntegralInRange(-3, 3); n > 0; --n) {
    Fault f;
    // Memory running out is the fault every step can meet, so it is drawn
    // as often as all the others together; a run makes about 30 allocations.
    f.call = in.ConsumeBool() ? sim::Call::HeapAlloc
                              : static_cast<sim::Call>(in.ConsumeIntegralInRange(
                                    0, static_cast<int>(sim::Call::Count) - 1));
    f.nth = in.ConsumeIntegralInRange(1, f.call == sim::Call::HeapAlloc ? 40 : 8);
    f.onward = in.ConsumeIntegralInRange(0, 3) == 0;
    f.error = ErrorNumber(in);
    m.faults.push_back(f);
  }
  return m;
}

// Puts the machine in place on a fresh simulation.
void Build(const MachinePlan &m) {
  sim::Reset();
  sim::SetUserName(m.user);
  if (m.userFails != 0) sim::SetUserNameFails(m.userFails);
  sim::SetShell(m.shell);
  sim::SetAppDataPath(m.roaming);
  sim::SetLoader(m.loader);
  sim::SetSystemFolder(m.systemFolder);
  sim::SetModulePath(m.module);
  if (m.moduleFails != 0) sim::SetModulePathFails(m.moduleFails);
  sim::AddFolder(m.current);
  sim::SetCurrentFolder(m.current);
  if (m.roamingMade) {
    if (auto r = OnVolume(m.roaming, *OnVolume(m.current, {}))) sim::AddFolder(Joined(*r));
  }
  for (const Planted &p : m.planted) {
    if (sim::Exists(p.path)) continue;
    if (p.folder) {
      sim::AddFolder(p.path, p.attributes);
    } else {
      sim::AddFile(p.path, p.attributes);
    }
  }
  for (const Planted &p : m.planted) {
    if (p.hold >= 0) sim::HoldOpen(p.path, static_cast<std::uint32_t>(p.hold));
    if (p.denied) sim::DenyAccess(p.path);
    if (p.refused) sim::RefuseUnlink(p.path);
  }
  sim::SetDeletion(m.deletion);
  sim::SetUtf8CodePage(m.utf8);
  sim::AnswerBoxes(m.answers);
  if (m.message != 0) sim::PostMessage(m.message);
  if (m.quit) sim::PostQuit();
}

void Inject(const std::vector<Fault> &faults) {
  for (const Fault &f : faults) {
    if (f.onward) {
      sim::FailCallsFrom(f.call, f.nth, f.error);
    } else {
      sim::FailCall(f.call, f.nth, f.error);
    }
  }
}

// ---- The volume, before and after -------------------------------------------

struct EntryState {
  std::string path;  // as stored
  Parts folder;      // its folder, folded
  std::string name;  // folded
  std::uint32_t attributes;
};
using Volume = std::map<std::string, EntryState>;  // by folded path

void Walk(const std::string &folder, const Parts &parts, Volume &out) {
  if (parts.size() > 64) return;
  for (const std::string &name : sim::List(folder)) {
    const std::string path = (folder.back() == '\\' ? folder : folder + "\\") + name;
    EntryState e{path, parts, Upper(name), sim::Attributes(path)};
    out[Upper(path)] = e;
    if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Parts below = parts;
      below.push_back(Upper(name));
      Walk(path, below, out);
    }
  }
}

Volume Snapshot() {
  Volume v;
  Walk("C:\\", {}, v);
  return v;
}

int DataIndex(const std::string &folded) {
  for (int i = 0; i < 3; ++i) {
    if (folded == DataNames[i]) return i;
  }
  return -1;
}

bool IsDataFile(const EntryState &e) {
  return DataIndex(e.name) >= 0 && (e.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// ---- The checks ---------------------------------------------------------------

struct Run {
  const MachinePlan *plan;
  Volume before, after;
  std::vector<sim::Entry> log;
  std::vector<std::string> violations;
};

bool FaultFired(const MachinePlan &m, sim::Call call, bool (*which)(std::uint32_t) = nullptr) {
  for (const Fault &f : m.faults) {
    if (f.call == call && sim::CallCount(call) >= f.nth && (which == nullptr || which(f.error))) {
      return true;
    }
  }
  return false;
}

// A folder the data may be in.
struct Place {
  std::string what;
  std::optional<Parts> parts;  // none: not on this volume
};

void Check(Run &run) {
  const MachinePlan &m = *run.plan;
  auto fail = [&](const std::string &s) { run.violations.push_back(s); };
  const Parts current = *OnVolume(m.current, {});

  // 1. The process ends, once, with 0, and the heap is as it was.
  const std::vector<sim::Entry> exits = sim::LogOf(sim::Call::ExitProcess);
  if (exits.size() != 1) fail("1: ExitProcess called " + std::to_string(exits.size()) + " times");
  if (!exits.empty() && exits[0].number != 0) {
    fail("1: exit code " + std::to_string(exits[0].number));
  }
  if (sim::BadFrees() != 0) fail("1: " + std::to_string(sim::BadFrees()) + " bad heap frees");
  if (!FaultFired(m, sim::Call::HeapFree) && sim::LiveBlocks() != 0) {
    fail("1: " + std::to_string(sim::LiveBlocks()) + " heap blocks never freed");
  }

  // The boxes, in the order shown (attempted; a box that failed counts).
  std::vector<std::size_t> boxAt;
  for (std::size_t i = 0; i < run.log.size(); ++i) {
    if (run.log[i].call == sim::Call::MessageBoxA) boxAt.push_back(i);
  }
  if (boxAt.empty()) {
    fail("1: no confirmation shown");
    return;
  }
  const bool ok = run.log[boxAt[0]].result == IDOK;
  // A quit that Windows was kept from reporting cannot be seen.
  const bool quitSeen = m.quit && !FaultFired(m, sim::Call::PeekMessageA);
  const bool goesOn = ok && !m.quit;

  // 2. Without an OK: nothing changed and no other box.
  if (!goesOn && !(ok && m.quit && !quitSeen)) {
    if (boxAt.size() != 1) fail("2: " + std::to_string(boxAt.size() - 1) + " boxes after no OK");
    for (const auto &[key, e] : run.before) {
      auto it = run.after.find(key);
      if (it == run.after.end()) {
        fail("2: deleted without an OK: " + Shown(e.path));
      } else if (it->second.attributes != e.attributes) {
        fail("2: changed without an OK: " + Shown(e.path));
      }
    }
    for (const auto &[key, e] : run.after) {
      if (run.before.count(key) == 0) fail("2: created without an OK: " + Shown(e.path));
    }
    return;
  }

  // The data folder the user expects: under the true roaming folder when
  // the shell can name it; the executable's folder when it cannot.
  const bool shellWorks = m.shell == sim::Shell::Works;
  const bool roamingAbsolute = Absolute(m.roaming);
  const std::optional<Parts> roamingParts = OnVolume(m.roaming, current);
  const bool roamingThere =
      !roamingParts || (run.after.count(Upper(Joined(*roamingParts))) != 0 &&
                        (sim::Attributes(Joined(*roamingParts)) & FILE_ATTRIBUTE_DIRECTORY) != 0);
  bool shellReached = m.loader == sim::Loader::Current || m.systemFolder == "C:\\Windows\\system32";
  for (sim::Call c :
       {sim::Call::SetDefaultDllDirectories, sim::Call::GetModuleHandleA,
        sim::Call::GetSystemDirectoryA, sim::Call::LoadLibraryExA, sim::Call::GetProcAddress,
        sim::Call::SHGetSpecialFolderPathA, sim::Call::SetLastError, sim::Call::GetLastError,
        sim::Call::GetSystemDirectoryW, sim::Call::LoadLibraryExW,
        sim::Call::SHGetSpecialFolderPathW, sim::Call::MultiByteToWideChar}) {
    if (FaultFired(m, c)) shellReached = false;
  }
  // An answer of fewer than 256 bytes can have come whole out of MAX_PATH
  // bytes; a "?" is in no Windows name. The Western code page spells only
  // some characters beyond ASCII: any of them may come back as "?".
  const bool answerWhole = m.roaming.size() < 256 && m.roaming.find('?') == std::string::npos &&
                           (m.utf8 || Ascii(m.roaming));
  const bool shellSure =
      shellWorks && shellReached && roamingAbsolute && answerWhole && roamingThere;

  std::vector<Place> places;
  if (shellWorks && roamingAbsolute) {
    Place p{"Orvane Software\\Ravelind under the roaming folder", std::nullopt};
    if (roamingParts) {
      p.parts = *roamingParts;
      p.parts->push_back("ORVANE SOFTWARE");
      p.parts->push_back("RAVELIND");
    }
    places.push_back(p);
  }
  const bool moduleSure = m.moduleFails == 0 && !FaultFired(m, sim::Call::GetModuleFileNameA) &&
                          !FaultFired(m, sim::Call::GetModuleFileNameW) &&
                          !FaultFired(m, sim::Call::MultiByteToWideChar) && Absolute(m.module) &&
                          m.module.size() < 1024 && m.module.find('?') == std::string::npos;
  if (!shellSure && moduleSure) {
    Place p{"the executable's folder", std::nullopt};
    p.parts = ExeFolder(m.module, current);
    places.push_back(p);
  }
  auto in = [](const Place &p, const Parts &folder) { return p.parts && *p.parts == folder; };

  // 3. Deleted: only data files, all in one of those folders. Created: only
  // the two folders under the roaming folder (and the roaming folder itself,
  // which the shell makes when asked to).
  std::vector<const EntryState *> deleted;
  for (const auto &[key, e] : run.before) {
    auto it = run.after.find(key);
    if (it == run.after.end()) {
      deleted.push_back(&e);
      if (!IsDataFile(e)) fail("3: deleted what is not a data file: " + Shown(e.path));
    } else if (it->second.attributes != e.attributes) {
      fail("3: attributes changed: " + Shown(e.path));
    }
  }
  std::optional<std::size_t> used;
  for (std::size_t i = 0; i < places.size(); ++i) {
    bool all = true;
    for (const EntryState *e : deleted) all = all && in(places[i], e->folder);
    if (all) {
      used = i;
      break;
    }
  }
  if (!deleted.empty() && !used) {
    std::string allowed;
    for (const Place &p : places) {
      allowed += "; " + p.what + " " + (p.parts ? Shown(Joined(*p.parts)) : "(not on C:)");
    }
    fail("3: deleted outside the one data folder: " + Shown(deleted[0]->path) +
         (allowed.empty() ? "; there is no data folder" : allowed));
  }
  for (const auto &[key, e] : run.after) {
    if (run.before.count(key) != 0) continue;
    bool allowed = false;
    if (shellWorks && roamingParts && (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Parts made = e.folder;
      made.push_back(e.name);
      Parts top = *roamingParts;
      const bool shellsOwn =
          made.size() <= top.size() && Parts(top.begin(), top.begin() + made.size()) == made;
      Parts maker = top;
      maker.push_back("ORVANE SOFTWARE");
      Parts product = maker;
      product.push_back("RAVELIND");
      allowed = shellsOwn || (roamingAbsolute && (made == maker || made == product));
    }
    if (!allowed) fail("3: created: " + Shown(e.path));
  }

  // 5. One result box (more only where memory ran out building one), each
  // the success text or the failure's start and an error text.
  auto outOfMemoryBetween = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (run.log[i].call == sim::Call::HeapAlloc && run.log[i].result == 0) return true;
    }
    return false;
  };
  bool successShown = false;
  if (boxAt.size() < 2) fail("5: no result box after OK");
  for (std::size_t b = 1; b < boxAt.size(); ++b) {
    const sim::Entry &box = run.log[boxAt[b]];
    bool wellFormed = box.text == Completed && box.number == MB_ICONINFORMATION;
    if (wellFormed) successShown = true;
    for (const char *t : ErrorTexts) {
      if (box.text == FailedStart + t && box.number == MB_ICONERROR) wellFormed = true;
    }
    const bool starved = outOfMemoryBetween(boxAt[b - 1], boxAt[b]);
    if (!wellFormed && !starved) fail("5: box " + std::to_string(b) + " reads " + Shown(box.text));
    if (b + 1 < boxAt.size() && !starved) {
      fail("5: box " + std::to_string(b) + " is followed by another, with memory to spare");
    }
    if (box.number != MB_ICONINFORMATION && box.number != MB_ICONERROR) {
      fail("5: box " + std::to_string(b) + " has style " + std::to_string(box.number));
    }
  }
  for (const sim::Box &box : sim::Boxes()) {
    if (box.caption != Caption || box.owner != nullptr)
      fail("5: a box with caption " + Shown(box.caption));
  }

  // 4. Success only when none of the three is left as a file in the data
  // folder. A Windows that was made to say "no such file" of a file that is
  // there cannot be seen through.
  auto saysAbsent = [](std::uint32_t e) { return e == 0 || e == 2 || e == 3 || e == 18; };
  const bool lied = FaultFired(m, sim::Call::FindFirstFileA, saysAbsent) ||
                    FaultFired(m, sim::Call::FindNextFileA, saysAbsent) ||
                    FaultFired(m, sim::Call::GetLastError);
  if (successShown && !lied) {
    if (places.empty()) fail("4: success with no data folder to be had");
    bool clean = false;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (used && *used != i && !deleted.empty()) continue;
      bool left = false;
      for (const auto &[key, e] : run.after)
        left = left || (IsDataFile(e) && in(places[i], e.folder));
      bool all = true;
      for (const EntryState *e : deleted) all = all && in(places[i], e->folder);
      if (!left && all) clean = true;
    }
    if (!places.empty() && !clean) fail("4: success with a data file left in the data folder");
  }

  // 6. In order; after a failed deletion, nothing more is deleted.
  int last = -1;
  bool stopped = false;
  for (const sim::Entry &e : run.log) {
    if (e.call != sim::Call::DeleteFileA) continue;
    std::size_t cut = e.text.find_last_of("\\/:");
    const int index = DataIndex(Upper(cut == std::string::npos ? e.text : e.text.substr(cut + 1)));
    if (stopped) fail("6: deletion after a failed one: " + Shown(e.text));
    if (index < last) fail("6: out of order: " + Shown(e.text));
    last = index > last ? index : last;
    if (e.result == 0 && e.lastError != ERROR_FILE_NOT_FOUND) stopped = true;
  }
}

// ---- The report ---------------------------------------------------------------

void Report(const Run &run) {
  const MachinePlan &m = *run.plan;
  std::fprintf(stderr, "\n==== broken promise on this machine ====\n");
  std::fprintf(
      stderr, "user %s%s\n", Shown(m.user).c_str(),
      m.userFails ? (" (GetUserNameA fails " + std::to_string(m.userFails) + ")").c_str() : "");
  std::fprintf(stderr, "shell %s, roaming folder %s%s\n", ShellName(m.shell),
               Shown(m.roaming).c_str(), m.roamingMade ? ", made beforehand" : "");
  std::fprintf(stderr, "loader %s, system folder %s\n",
               m.loader == sim::Loader::Current ? "Current" : "NoSearchFlags",
               Shown(m.systemFolder).c_str());
  std::fprintf(stderr, "executable %s%s\n", Shown(m.module).c_str(),
               m.moduleFails
                   ? (" (GetModuleFileNameA fails " + std::to_string(m.moduleFails) + ")").c_str()
                   : "");
  std::fprintf(stderr, "current folder %s\n", m.current.c_str());
  std::string answers;
  for (std::int32_t a : m.answers) answers += " " + std::to_string(a);
  std::fprintf(stderr, "answers%s%s, message 0x%X waiting\n", answers.c_str(),
               m.quit ? ", a WM_QUIT waiting" : "", m.message);
  std::fprintf(stderr, "deletion %s, code page %s\n",
               m.deletion == sim::Deletion::AtOnce ? "AtOnce" : "Pending",
               m.utf8 ? "UTF-8" : "Western (the exe's UTF-8 setting ignored)");
  for (const Fault &f : m.faults) {
    std::fprintf(stderr, "fault: %s call %d%s fails with %u\n", sim::CallName(f.call), f.nth,
                 f.onward ? " and on" : "", f.error);
  }
  std::fprintf(stderr, "-- volume before\n");
  for (const auto &[key, e] : run.before) {
    std::fprintf(stderr, "  %s attributes 0x%X\n", Shown(e.path).c_str(), e.attributes);
  }
  for (const Planted &p : m.planted) {
    if (p.hold >= 0 || p.denied || p.refused) {
      std::fprintf(stderr, "  %s:%s%s%s\n", Shown(p.path).c_str(),
                   p.hold >= 0 ? (" held, share mode " + std::to_string(p.hold)).c_str() : "",
                   p.denied ? " denied" : "", p.refused ? " refuses its unlink" : "");
    }
  }
  std::fprintf(stderr, "-- calls\n");
  for (const sim::Entry &e : run.log) {
    if (e.call == sim::Call::SetErrorMode || e.call == sim::Call::SetLastError ||
        e.call == sim::Call::GetLastError || (e.call == sim::Call::HeapAlloc && e.result != 0) ||
        e.call == sim::Call::HeapFree) {
      continue;
    }
    std::fprintf(stderr, "  %s %s %u -> %lld, last error %u\n", sim::CallName(e.call),
                 Shown(e.text).c_str(), e.number, static_cast<long long>(e.result), e.lastError);
  }
  std::fprintf(stderr, "-- volume after (changes)\n");
  for (const auto &[key, e] : run.before) {
    auto it = run.after.find(key);
    if (it == run.after.end()) std::fprintf(stderr, "  gone    %s\n", Shown(e.path).c_str());
  }
  for (const auto &[key, e] : run.after) {
    if (run.before.count(key) == 0) std::fprintf(stderr, "  created %s\n", Shown(e.path).c_str());
  }
  std::fprintf(stderr, "-- broken\n");
  for (const std::string &v : run.violations) std::fprintf(stderr, "  %s\n", v.c_str());
  std::fprintf(stderr, "========================================\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const MachinePlan plan = Generate(in);

  // What a run before this one left behind: the search kept open and the
  // two locks the entry takes for good.
  SearchState = SearchStateRecord{};
  SearchLock.store(0);
  OsCallLock.store(0);
  Build(plan);

  Run run;
  run.plan = &plan;
  run.before = Snapshot();
  Inject(plan.faults);
  ProgramEntry(nullptr, nullptr, "", 1);
  run.log = sim::Log();
  run.after = Snapshot();
  Check(run);
  if (!run.violations.empty()) {
    Report(run);
    std::abort();
  }
  return 0;
}
