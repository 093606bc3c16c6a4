// A whole simulated Windows machine from each input and one run of the
// program on it, judged by the judge the sweep uses too (oracle.h). The
// generator notes what it built (the plan's truth); on a broken promise the
// machine, the calls the program made and what changed are printed, then
// abort().

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/winvalues.h"
#include "tests/fuzz/oracle.h"

namespace {

using namespace oracle;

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
                              "\xE2\x82\xAC" /* euro, 3 bytes, in Windows-1252 */,
                              "\xD0\xAF" /* Cyrillic, 2 bytes */,
                              "\xC3\xB6" /* o with diaeresis, in Windows-1252 */,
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
    if (whole && n == 3) {
      // Not overlong, and no surrogate: neither comes out of UTF-16.
      const unsigned char d = static_cast<unsigned char>(text[i + 1]);
      whole = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
    }
    if (whole && n == 4) {
      const unsigned char d = static_cast<unsigned char>(text[i + 1]);
      whole = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
    }
    for (std::size_t k = 1; whole && k < n; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (whole) out += text.substr(i, n);
    i += whole ? n : 1;
  }
  return out;
}

// A path as a machine can hold it: well formed, no character that no name
// may hold (< > : " | ? * and the controls), and no name ending in a blank
// or a dot, which Windows drops so that such a name cannot be made.
std::string Reachable(const std::string &raw) {
  const std::string path = WellFormed(raw);
  std::string out, name;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const char c = i < path.size() ? path[i] : '\0';
    if (i < path.size() && (static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' ||
                            c == ':' || c == '"' || c == '|' || c == '?' || c == '*')) {
      continue;
    }
    if (i == path.size() || IsSep(c)) {
      if (name != "." && name != "..") {
        while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
      }
      out += name;
      if (i < path.size()) out += c;
      name.clear();
    } else {
      name += c;
    }
  }
  return out;
}

// A name for an entry of a folder: as Reachable, with no separator and not
// "." or "..".
std::string EntryName(const std::string &raw) {
  std::string name;
  for (char c : Reachable(raw)) {
    if (!IsSep(c)) name += c;
  }
  return name == "." || name == ".." || name.empty() ? std::string("n") : name;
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
  run.reserve(target + tail.size());
  while (run.size() + c.size() <= target) run += c;
  return run += tail;
}

// Whether the folder `inner` is `outer` or lies below it.
bool Within(const Parts &inner, const Parts &outer) {
  return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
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

enum class Kind { Path, NoPath };  // a drive or network path, or another text

// A folder named with letters Windows-1252 lacks, and the look-alike its
// best fit writes for it (U+0141 as "L", U+010B as "c", U+FF3C, the
// full-width reverse solidus, as "\").
struct BestFitPair {
  const char *name;
  const char *lookAlike;
};
const BestFitPair BestFitPairs[] = {
    {"C:\\Users\\\xC5\x81ukasz\\AppData\\Roaming", "C:\\Users\\Lukasz\\AppData\\Roaming"},
    {"C:\\Users\\\xC4\x8Bx", "C:\\Users\\cx"},
    {"C:\\Users\\ann\xEF\xBC\xBCRoaming", "C:\\Users\\ann\\Roaming"},
};

// The roaming folder as the shell names it, and whether that is a path.
std::string RoamingPath(FuzzedDataProvider &in, Kind &kind) {
  std::string path;
  kind = Kind::Path;
  switch (in.ConsumeIntegralInRange(0, 13)) {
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
      static const char *const relative[] = {
          "Roaming",        "ab\\x",     "\\ab\\cd", "C:rel\\x", "UNC\\server\\share\\x",
          "\\\\\\share\\x", "\\\\server"};
      path = in.PickValueInArray(relative);
      kind = Kind::NoPath;
      break;
    }
    case 6: {
      static const char *const network[] = {
          "\\\\server\\share\\x", "\\\\server\\share", "\\\\?\\UNC\\server\\share",
          "\\\\server\\share\\Users\\ann\\Roaming", "\\\\SERVER\\Share\\\xD0\xAF"};
      path = in.PickValueInArray(network);
      break;
    }
    case 7:
      path = in.ConsumeBool() ? "Z:\\Roaming" : "c:\\users\\ann\\Roaming";
      break;
    case 8: {  // names the Western code page cannot spell, or spells
      static const char *const named[] = {
          "C:\\Users\\\xD0\xAF\xD0\xBA\xD0\xBE\xD0\xB2\\AppData\\Roaming",
          "C:\\\xE6\x97\xA5\\Roaming", "C:\\Users\\J\xC3\xB6rg\\AppData\\Roaming",
          "C:\\a\xF0\x9F\x98\x80", "C:\\\xD0\xAF",
          // a last byte of 5C in a double-byte code page: katakana so and
          // ten in 932, ride in 936, a small one and merit in 950
          "C:\\Users\\\xE3\x82\xBD", "C:\\\xE5\x8D\x81\\Roaming", "C:\\\xE4\xB9\x97",
          "C:\\Users\\\xE4\xB9\x88", "C:\\\xE5\x8A\x9F\\\xE4\xB9\x88",
          // a lone surrogate (U+D800, its three bytes as CESU-8 has them)
          "C:\\Users\\a\xED\xA0\x80\\AppData\\Roaming"};
      path = in.PickValueInArray(named);
      break;
    }
    case 10: {
      // Names whose letters the Western code page has only a look-alike for
      // (best fit): the look-alike names another folder, which is there too.
      const BestFitPair &pair = in.PickValueInArray(BestFitPairs);
      path = pair.name;
      break;
    }
    case 9: {  // a last name ending in blanks or dots, which Windows drops
      static const char *const trailing[] = {"C:\\advx ", "C:\\advx.", "C:\\a\\b. .",
                                             "C:\\Users\\ann\\AppData\\Roaming "};
      path = in.PickValueInArray(trailing);
      break;
    }
    case 12:
    case 13:  // any text at all (the dictionary's tokens land here)
      path = "C:\\" + Reachable(in.ConsumeRandomLengthString(300));
      break;
    default: {
      static const char *const empty[] = {"", "\\", "/\\", "C:"};
      path = in.PickValueInArray(empty);
      kind = Kind::NoPath;
      break;
    }
  }
  for (int n = in.ConsumeIntegralInRange(-4, 3); n > 0; --n) path += Sep(in);
  // "C:" and a separator is the drive's root.
  if (path.size() >= 3 && path.compare(0, 2, "C:") == 0 && IsSep(path[2])) kind = Kind::Path;
  return path;
}

// 8.3 names, now and then, for the folders of a drive path answer whose
// names are not plain ASCII: where each has one, a profile the code page
// cannot spell is reached by its 8.3 path. Now and then the shell answers
// with that path itself.
void ShortNames(FuzzedDataProvider &in, MachinePlan &m) {
  const std::string &r = m.roaming;
  if (r.size() < 4 || r.compare(0, 3, "C:\\") != 0 || r.find('/') != std::string::npos) return;
  std::string prefix = "C:", shortForm = "C:";
  std::size_t start = 3;
  int given = 0;
  while (start < r.size()) {
    std::size_t end = r.find('\\', start);
    if (end == std::string::npos) end = r.size();
    const std::string name = r.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") break;
    prefix += "\\" + name;
    bool ascii = true;
    for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string part = name;
    // (A folder's name holds at most 255 units.)
    if (!ascii && Units(name) <= 255 && in.ConsumeIntegralInRange(0, 3) != 3) {
      Planted p{};
      p.path = prefix;
      p.folder = true;
      p.attributes = 0x10;
      p.hold = -1;
      p.shortName = "P" + std::to_string(++given) + "~1";
      part = p.shortName;
      m.planted.push_back(std::move(p));
    }
    shortForm += "\\" + part;
    start = end + 1;
  }
  if (given > 0 && start >= r.size() && in.ConsumeIntegralInRange(0, 3) == 3) {
    m.roaming = shortForm + (start == r.size() ? "\\" : "");
  }
}

// Executables in folders, or named, with characters whose second byte is
// that of "\\" (5C) in a double-byte code page, and the code page: katakana
// so, ten and a table in 932, ride in 936, a small one and merit in 950; a
// hangul syllable in 949, which has no such second byte, as a control.
struct DoubleBytePath {
  const char *path;
  std::uint32_t codePage;
};
const DoubleBytePath DoubleBytePaths[] = {
    {"C:\\\xE8\xA1\xA8\\RavelindReset.exe", 932},
    {"C:\\Users\\\xE3\x82\xBD\\RavelindReset.exe", 932},
    {"C:\\\xE5\x8D\x81\\\xE3\x82\xBD\\RavelindReset.exe", 932},
    {"C:\\Tools\\\xE5\x8D\x81.exe", 932},
    {"C:\\\xE3\x82\xBD\xE8\xA1\xA8\\\xE8\xA1\xA8.exe", 932},
    {"C:\\\xE4\xB9\x97\\RavelindReset.exe", 936},
    {"C:\\a\xE4\xB9\x97\\\xE4\xB9\x97.exe", 936},
    {"C:\\\xE5\x8A\x9F\\\xE4\xB9\x88\\RavelindReset.exe", 950},
    {"C:\\\xE4\xB9\x88\\\xE5\x8A\x9F.exe", 950},
    {"C:\\\xEA\xB0\x82\\RavelindReset.exe", 949},
};

// The executable's path, and whether it is a drive or network path; in
// `codePage` the double-byte code page it was chosen for, or 0.
std::string ModulePath(FuzzedDataProvider &in, Kind &kind, const std::string &dataFolder,
                       std::uint32_t &codePage) {
  static const std::string exe = "RavelindReset.exe";
  kind = Kind::Path;
  codePage = 0;
  switch (in.ConsumeIntegralInRange(0, 12)) {
    case 12: {
      const DoubleBytePath &d = in.PickValueInArray(DoubleBytePaths);
      codePage = d.codePage;
      return d.path;
    }
    case 0:
    case 1:
      return "C:\\Tools\\" + exe;
    case 10:
      return "C:\\" + Reachable(in.ConsumeRandomLengthString(1100)) + "\\" + exe;
    case 11:  // in the data folder itself
      return dataFolder + "\\" + exe;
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
      kind = Kind::NoPath;
      return "UNC\\server\\share\\app\\" + exe;
    case 5:
      return "\\\\server\\share\\app\\" + exe;
    case 6: {
      static const char *const odd[] = {"RavelindReset.exe", "\\RavelindReset.exe",
                                        "C:RavelindReset.exe", "app\\RavelindReset.exe"};
      kind = Kind::NoPath;
      return in.PickValueInArray(odd);
    }
    case 7:
      return "C:\\" + exe;
    case 8:
      return "C:/Tools/" + exe;
    default:  // a name the Western code page cannot spell
      return "C:\\\xD0\xAF\xD0\xBA\\" + exe;
  }
}

// Every number the error map knows, 0, and numbers it does not know.
std::uint32_t ErrorNumber(FuzzedDataProvider &in) {
  static const std::uint32_t others[] = {40, 87, 112, 123,  183, 206,         1223,
                                         53, 64, 67,  1231, 267, 0x80000000u, 0xFFFFFFFFu};
  if (in.ConsumeBool()) return in.ConsumeIntegralInRange<std::uint32_t>(0, 39);
  return in.PickValueInArray(others);
}

// The folder holding the executable at `module`, as the generator made it:
// the text before the file name it appended.
MachinePlan Generate(FuzzedDataProvider &in) {
  MachinePlan m;
  // Room for what is planted: up to ten entries, five case variants, the
  // folders given 8.3 names and a share's parent.
  m.planted.reserve(24);
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
      m.user = std::string(in.ConsumeIntegralInRange(120, 200), 'n');
      break;
    case 1: {
      // Any name an account may have: well formed, no zero.
      std::string name;
      for (char c : WellFormed(in.ConsumeRandomLengthString(40))) {
        if (c != '\0') name += c;
      }
      m.user = name.empty() ? "ann" : name;
      break;
    }
    case 2: {
      static const char *const names[] = {"J\xC3\xB6rg M\xC3\xBCller",
                                          "\xD0\xAF\xD0\xBA\xD0\xBE\xD0\xB2", "\xC5\x81ukasz",
                                          "\xE6\x97\xA5\xE6\x97\xA5",
                                          // a lone surrogate, U+D800, in an account's name
                                          "a\xED\xA0\x80nn"};
      m.user = in.PickValueInArray(names);
      break;
    }
    default:
      m.user = "ann";
  }
  if (in.ConsumeIntegralInRange(0, 7) == 0) m.userFails = ErrorNumber(in) | 1;

  static const sim::Shell shells[] = {sim::Shell::Works,         sim::Shell::Works,
                                      sim::Shell::Works,         sim::Shell::NoLibrary,
                                      sim::Shell::NoFunction,    sim::Shell::CallFails,
                                      sim::Shell::NoWideFunction};
  m.shell = in.PickValueInArray(shells);
  Kind roamingKind;
  m.roaming = RoamingPath(in, roamingKind);
  if (roamingKind == Kind::Path) ShortNames(in, m);
  m.roamingMade = in.ConsumeIntegralInRange(0, 3) != 0;
  m.loader = in.ConsumeBool() ? sim::Loader::Current : sim::Loader::NoSearchFlags;
  static const char *const systems[] = {"C:\\Windows\\system32", "C:\\Windows\\system32",
                                        "C:\\WINDOWS\\System32\\", "system32", ""};
  m.systemFolder = in.PickValueInArray(systems);
  if (in.ConsumeIntegralInRange(0, 9) == 0) m.systemFolder = "C:\\" + std::string(300, 's');
  m.utf8 = in.ConsumeIntegralInRange(0, 3) != 0;
  m.wine = in.ConsumeIntegralInRange(0, 3) == 0;
  m.vista = in.ConsumeIntegralInRange(0, 5) == 0;

  static const char *const currents[] = {"C:\\", "C:\\Tools", "C:\\Users\\ann", "C:\\a\\b"};
  m.current = in.PickValueInArray(currents);
  const Parts current = *Resolved(m.current, DriveC);

  m.roamingIsPath = roamingKind == Kind::Path;
  DeriveTruth(m);
  const Truth &t = m.truth;

  const std::string dataFolder =
      (t.roaming ? Joined(*t.roaming) : std::string("C:\\Users\\ann\\AppData\\Roaming")) +
      "\\Orvane Software\\Ravelind";
  Kind moduleKind;
  std::uint32_t modulePage = 0;
  m.module = ModulePath(in, moduleKind, dataFolder, modulePage);
  // Mostly on a Windows of that code page whose shell has no answer, so
  // that the executable's folder is the data folder.
  if (modulePage != 0 && in.ConsumeIntegralInRange(0, 3) != 3) {
    m.utf8 = false;
    static const sim::Shell none[] = {sim::Shell::NoLibrary, sim::Shell::NoFunction,
                                      sim::Shell::CallFails};
    m.shell = in.PickValueInArray(none);
  }
  if (in.ConsumeIntegralInRange(0, 9) == 0) m.moduleFails = ErrorNumber(in) | 1;
  m.moduleIsPath = moduleKind == Kind::Path;
  DeriveTruth(m);
  // A double-byte code page, only for texts the judge can spell in it: ASCII
  // and the few characters it knows there.
  if (!m.utf8) {
    static const std::uint32_t pages[] = {0, 932, 936, 949, 950};
    const std::uint32_t drawn = in.PickValueInArray(pages);
    const std::uint32_t page = modulePage != 0 && in.ConsumeBool() ? modulePage : drawn;
    if (page != 0 && InDoubleByte(m.user, page) && InDoubleByte(m.roaming, page) &&
        InDoubleByte(m.module, page)) {
      m.codePage = page;
      DeriveTruth(m);
    }
  }

  // The share: there when a folder of the machine is on it, or now and then.
  const bool onShare =
      (t.roaming && (*t.roaming)[0] == ShareVolume) || (t.exe && (*t.exe)[0] == ShareVolume);
  if (onShare || in.ConsumeIntegralInRange(0, 7) == 0) {
    static const std::uint32_t offline[] = {53, 67, 64, 1231};
    m.share = in.ConsumeIntegralInRange(0, 2) == 0 ? sim::Share::Offline : sim::Share::Online;
    m.shareError = in.PickValueInArray(offline);
  }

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
  m.links = in.ConsumeBool() ? sim::Links::Windows : sim::Links::Wine;
  // The data folder tells case apart, unless the executable's folder is
  // below it: a folder of that path could then stand beside another of its
  // name but for case, and which one the program searches is told by the
  // case its path spells, which the judge's keys of the volumes do not keep.
  const std::optional<Parts> data = Resolved(dataFolder, DriveC);
  const bool exeBelowData = data && t.exe && t.exe->size() > data->size() && Within(*t.exe, *data);
  if (in.ConsumeIntegralInRange(0, 3) == 0 && !exeBelowData) m.caseSensitive.push_back(dataFolder);
  // A share whose folder above the roaming one denies access.
  if (t.roaming && (*t.roaming)[0] == ShareVolume && t.roaming->size() > 2 &&
      in.ConsumeIntegralInRange(0, 2) == 0) {
    Planted parent{};
    parent.path = Joined(Parts(t.roaming->begin(), t.roaming->end() - 1));
    parent.folder = true;
    parent.attributes = 0x10;
    parent.hold = -1;
    parent.denied = true;
    m.planted.push_back(std::move(parent));
  }

  // The roaming, maker or product folder a junction or a folder link, made
  // Windows' way or Wine's (m.links), to a folder elsewhere on C: or on D:.
  // Only where the judge can follow it: an answer that names the folder
  // plainly (whole, no look-alike, no cut, on C:), no folder that tells case
  // apart (a link's target is another folder, whose names the judge would
  // have to match by case through the link), no folder named by its 8.3
  // name (the link would stand in the place of the folder that name is
  // for), and not at or above the current folder, which must stay a folder.
  bool shortNamed = false;
  for (const Planted &p : m.planted) shortNamed = shortNamed || (p.folder && !p.shortName.empty());
  if (t.answerWhole && t.roaming && (*t.roaming)[0] == "C:" && m.caseSensitive.empty() &&
      !shortNamed && in.ConsumeIntegralInRange(0, 4) == 4) {
    Parts at = *t.roaming;
    const int level = in.ConsumeIntegralInRange(0, 2);
    if (level >= 1) at = Below(at, "Orvane Software");
    if (level >= 2) at = Below(at, "Ravelind");
    static const char *const targets[] = {
        "C:\\Moved\\Ravelind", "C:\\Users\\ann\\Documents\\Ravelind data", "D:\\Ravelind"};
    FolderLink l;
    l.path = Joined(at);
    l.target = in.PickValueInArray(targets);
    l.junction = in.ConsumeBool();
    // Neither may be below the other; the link takes the place of a folder
    // that a fresh machine has only where that one is empty.
    const Parts target = *Resolved(l.target, DriveC);
    const Parts fresh = {"C:", "USERS", "ANN", "APPDATA", "ROAMING"};
    if (!Within(current, at) && at.size() > 1 && !Within(target, at) && !Within(at, target) &&
        !(Within(fresh, at) && at.size() < fresh.size())) {
      if (l.target[0] == 'D') m.secondDrive = true;
      m.folderLinks.push_back(l);
    }
  }

  // Folders where data files matter: the true data folder and those above
  // it, the folder a cut or look-alike answer would name, the executable's
  // folder and those above it, the current folder, the root.
  std::vector<std::string> places;
  places.reserve(24);
  places.insert(places.end(), {"C:\\", m.current, "C:\\Tools"});
  if (t.roaming) {
    const std::string base = Joined(*t.roaming);
    places.push_back(dataFolder);
    places.push_back(dataFolder);
    places.push_back(base + "\\Orvane Software");
    places.push_back(base);
  }
  if (m.roaming.size() > 240 && roamingKind == Kind::Path) {
    // Cut at a whole character, as a short buffer would.
    std::size_t n = in.ConsumeIntegralInRange<std::size_t>(240, m.roaming.size() - 1);
    while (n > 0 && (static_cast<unsigned char>(m.roaming[n]) & 0xC0) == 0x80) --n;
    if (auto r = Resolved(m.roaming.substr(0, n), current)) {
      places.push_back(Joined(*r) + "\\Orvane Software\\Ravelind");
      places.push_back(Joined(*r) + "\\Orvane Software\\Ravelind");
    }
  }
  {
    // The folder a program would name that appended to the answer as it
    // stands, each name's trailing blanks and dots kept.
    std::string kept;
    kept.reserve(m.roaming.size());
    for (char c : m.roaming) kept += c == ' ' || c == '.' ? '_' : c;
    std::string lookAlike = m.roaming;
    if (auto r = Resolved(kept, current); r && kept != m.roaming) {
      for (int i = 0; i < 2 && !lookAlike.empty() && IsSep(lookAlike.back()); ++i) {
        lookAlike.pop_back();
      }
      places.push_back(lookAlike + "\\Orvane Software\\Ravelind");
    }
  }
  for (const BestFitPair &pair : BestFitPairs) {
    if (m.roaming.compare(0, std::string_view(pair.name).size(), pair.name) == 0) {
      places.push_back(std::string(pair.lookAlike) + "\\Orvane Software\\Ravelind");
    }
  }
  if (t.exe) {
    Parts folder = *t.exe;
    places.push_back(Joined(folder));
    places.push_back(Joined(folder));
    while (folder.size() > 1) {
      folder.pop_back();
      places.push_back(Joined(folder));
    }
  }

  for (int n = in.ConsumeIntegralInRange(0, 10); n > 0; --n) {
    Planted p;
    const std::string &place = places[in.ConsumeIntegralInRange<std::size_t>(0, places.size() - 1)];
    const int kind = in.ConsumeIntegralInRange(0, 11);
    std::string name = kind < 6    ? DataName(in)
                       : kind < 8  ? Piece(in)
                       : kind < 10 ? "Ravelind"
                       : kind < 11 ? EntryName(in.ConsumeRandomLengthString(40))
                                   : CharRun(in, in.ConsumeIntegralInRange<std::size_t>(252, 300));
    p.path.reserve(place.size() + 1 + name.size());
    p.path.append(place);
    if (place.back() != '\\') p.path += '\\';
    p.path.append(name);
    p.folder = in.ConsumeIntegralInRange(0, 5) == 0;
    static const std::uint32_t attributes[] = {0x20, 0x20, 0x20, 0x01, 0x02, 0x04, 0x06, 0x21};
    p.attributes = in.PickValueInArray(attributes) | (p.folder ? 0x10u : 0u);
    if (p.folder) p.attributes &= ~0x20u;
    p.hold = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 7) : -1;
    p.denied = p.folder && in.ConsumeIntegralInRange(0, 3) == 0;
    p.refused = !p.folder && in.ConsumeIntegralInRange(0, 5) == 0;
    p.pending = !p.folder && in.ConsumeIntegralInRange(0, 7) == 0;
    p.recreations =
        !p.folder && in.ConsumeIntegralInRange(0, 7) == 0 ? (in.ConsumeBool() ? -1 : 1) : 0;
    if (!p.folder && kind < 6 && in.ConsumeIntegralInRange(0, 5) == 0) {
      // A data file that is a link: to a document elsewhere, to a file two
      // folders up by a relative path, to a file beside it (one its own
      // name with ".old" after it, or another), to a same-named file in any
      // of the places, or to the file of the same path on the share, which
      // only the volume tells apart.
      const std::string base = place.back() == '\\' ? place : place + "\\";
      switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0:
          p.linkTo = "C:\\Users\\ann\\Saved Games\\thesis.docx";
          break;
        case 1:
          // Not through a folder link: a relative link is followed from the
          // folder it is stored in, the link's target, which the judge does
          // not walk back up from.
          p.linkTo = m.folderLinks.empty() ? "..\\..\\settings.ini" : "keep.txt";
          break;
        case 2:
          p.linkTo = in.ConsumeBool() ? "keep.txt" : name + ".old";
          break;
        case 3: {
          const std::string &other =
              places[in.ConsumeIntegralInRange<std::size_t>(0, places.size() - 1)];
          p.linkTo = (other.back() == '\\' ? other : other + "\\") + DataName(in);
          break;
        }
        case 4:
          // The same path on drive D:.
          if (base.compare(0, 3, "C:\\") == 0) {
            p.linkTo = "D" + base.substr(1) + name;
            m.secondDrive = true;
          } else {
            p.linkTo = "keep.txt";
          }
          break;
        default:
          if (base.compare(0, 3, "C:\\") == 0) {
            p.linkTo = "\\\\server\\share" + base.substr(2) + name;
            if (m.share == sim::Share::None) m.share = sim::Share::Online;
          } else {
            p.linkTo = "keep.txt";
          }
      }
      const bool absolute = p.linkTo[1] == ':' || IsSep(p.linkTo[0]);
      const std::optional<Parts> target = Resolved(absolute ? p.linkTo : base + p.linkTo, DriveC);
      const std::optional<Parts> self = Resolved(p.path, DriveC);
      if (target && target->size() > 1 && !(self && *self == *target)) {
        p.target = Joined(*target);
      } else {
        p.linkTo.clear();
      }
    }
    if (!p.folder && kind >= 6 && in.ConsumeIntegralInRange(0, 3) == 0) {
      // Another file whose 8.3 name is a data file's.
      static const char *const shortNames[] = {"RAVELIND.DAT", "RAVELIND.INI", "RAVELIND.BAK"};
      p.shortName = in.PickValueInArray(shortNames);
    }
    m.planted.push_back(std::move(p));
  }

  // Four or five case variants of one data name in a data folder that tells
  // case apart: more than the deletions the program allows a name.
  if (!m.caseSensitive.empty() && in.ConsumeIntegralInRange(0, 2) == 0) {
    static const char *const names[] = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
    const std::string name = in.PickValueInArray(names);
    static const std::uint16_t cases[] = {0x0000, 0xFFFF, 0x0101, 0x5555, 0xAAAA};
    const int variants = in.ConsumeIntegralInRange(4, 5);
    for (int v = 0; v < variants; ++v) {
      std::string variant = name;
      for (std::size_t i = 0; i < variant.size(); ++i) {
        if ((cases[v] >> (i % 16)) & 1) variant[i] = Upper(variant.substr(i, 1))[0];
      }
      Planted p{};
      p.path.reserve(dataFolder.size() + 1 + variant.size());
      p.path.append(dataFolder).append(1, '\\').append(variant);
      p.attributes = 0x20;
      p.hold = -1;
      m.planted.push_back(std::move(p));
    }
  }

  // Another program renaming a link over a data file's name while the
  // program runs, right after one of the calls that look at or delete it:
  // to a document, to a same-named file of another folder, or to the same
  // path on D:. Not in a folder that tells case apart, where the link's
  // name would stand beside the data files of other cases.
  // The data file's final path is the second asked for, after its folder's:
  // right after it is the moment between the check and the deletion.
  if (m.caseSensitive.empty() && in.ConsumeIntegralInRange(0, 5) == 5) {
    static const sim::Call calls[] = {sim::Call::GetFinalPathNameByHandleA,
                                      sim::Call::GetFinalPathNameByHandleA,
                                      sim::Call::FindFirstFileA,
                                      sim::Call::FindNextFileA,
                                      sim::Call::CreateFileA,
                                      sim::Call::CloseHandle,
                                      sim::Call::SetFileInformationByHandle};
    Swap s;
    s.call = in.PickValueInArray(calls);
    s.nth = in.ConsumeIntegralInRange(1, 6);
    s.path = dataFolder + "\\" + DataName(in);
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0:
        s.target = "C:\\Users\\ann\\Saved Games\\thesis.docx";
        break;
      case 1:
        s.target = "C:\\Users\\ann\\Documents\\" + DataName(in);
        break;
      default:
        if (dataFolder.compare(0, 3, "C:\\") == 0) {
          s.target = "D" + s.path.substr(1);
          m.secondDrive = true;
        } else {
          s.target = "C:\\Users\\ann\\Saved Games\\thesis.docx";
        }
    }
    m.swaps.push_back(s);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const MachinePlan plan = Generate(in);
  if (!RunJudged(plan, true).empty()) std::abort();
  // Each run gives back what it took: libFuzzer runs an input again, to
  // look for a leak, whenever a run ends with more blocks than it began.
  Release();
  return 0;
}
