// The judge of one run of the whole program on a simulated machine, shared by
// the fuzzer (machine_fuzz.cpp) and the sweep (tests/sweep): the machine is
// put in place from its plan, the program runs, and its promise is checked
// against the machine as it was made: nothing changes without an OK; only
// the three data files of the one data folder are ever deleted; "completed
// successfully" means they are gone; the boxes say what is true.
//
// What the user expects is worked out here from what the plan built: the
// true roaming folder, whether the shell truly has an answer and whether
// that answer reaches the program whole, the true folder of the executable,
// the account's name, what stands in the way of each data file's deletion.
// None of it is taken from the program's own rules.

#include "tests/fuzz/oracle.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"
#include "platform/winvalues.h"
#include "reset/reset.h"
#include "services/callos.h"
#include "services/fileops.h"
#include "tests/unit/deletions.h"

namespace oracle {

const std::string ShareVolume = "\\\\SERVER\\SHARE";
// What sim::Attributes answers where no entry is.
const std::uint32_t NoAttributes = 0xFFFFFFFF;
const Parts DriveC = {"C:"};

// ---- The texts the user may see ----------------------------------------------

const std::string Caption = "Ravelind Reset";
const std::string AskStart =
    "Are you absolutely sure that you want to clear the Ravelind memory for '";
const std::string AskEnd =
    "' user account?\r\nThis process is irreversible once done and any ravelind data for this "
    "user will be wiped.\r\n\r\nPlease ensure that Ravelind is not open before pressing OK.";
const std::string Completed =
    "Ravelind reset was completed successfully. You can start Ravelind now.";
const std::string FailedStart =
    "Ravelind reset failed to delete the data files, the error returned was: ";

// The texts a failure can end in. What the user must be told is worked out
// from the causes the machine holds (Cause below), each named by what
// Windows documents for it.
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

// The text the user is told for a Windows error number: the error map's
// code for it (numbers 0 to 39 and 112 each their own, every other number
// one code), and for 0, no error number at all, "Path/file access error".
std::string TextOfError(std::uint32_t error) {
  static const char *const texts[] = {"Path/file access error", "Path/file access error",
                                      "File not found",         "Path not found",
                                      "Too many files",         "Permission denied",
                                      "Internal error",         "Far heap corrupt",
                                      "Out of memory",          "Far heap corrupt",
                                      "Far heap corrupt",       "Internal error",
                                      "Internal error",         "Internal error",
                                      "Out of memory",          "Device unavailable",
                                      "Path/file access error", "Rename across disks",
                                      "File not found",         "Permission denied",
                                      "Device unavailable",     "Disk not ready",
                                      "Internal error",         "Disk media error",
                                      "Internal error",         "Disk media error",
                                      "Disk media error",       "Disk media error",
                                      "Disk media error",       "Disk media error",
                                      "Disk media error",       "Disk media error",
                                      "Permission denied",      "Permission denied",
                                      "Disk media error",       "Path/file access error",
                                      "Permission denied",      "Path/file access error",
                                      "Input past end",         "Disk full"};
  if (error == 112) return "Disk full";
  return error < 40 ? texts[error] : "Path/file access error";
}

// What stood in the way, and the texts that tell it truly.
enum class Cause {
  // ERROR_ACCESS_DENIED (5): a read-only file, a folder that denies access,
  // a file whose deletion is already pending; ERROR_SHARING_VIOLATION (32):
  // held by another program without the sharing needed; and a file still
  // listed after Windows said it was deleted.
  Refused,
  // ERROR_NOT_ENOUGH_MEMORY (8) / ERROR_OUTOFMEMORY (14): the heap ran out.
  NoMemory,
  // ERROR_PATH_NOT_FOUND (3): the data folder cannot be named or reached.
  NoFolder,
  // ERROR_BAD_NETPATH (53), ERROR_BAD_NET_NAME (67), ERROR_NETNAME_DELETED
  // (64), ERROR_NETWORK_UNREACHABLE (1231), ERROR_INVALID_DRIVE (15): a
  // volume that is not there.
  NoVolume,
  // ERROR_FILENAME_EXCED_RANGE (206): a path longer than Windows takes.
  TooLong,
  // ERROR_DIRECTORY (267) / ERROR_INVALID_NAME (123): a file where a folder
  // of the data folder's path should be.
  FileInTheWay,
  // A data file that is a link which the deletion would follow to what it
  // points to (Wine): it cannot be deleted as itself.
  Link,
  // An injected fault: the text of its error (TextOfError).
  Fault,
  // A data file that could not be shown to be itself (the calls that open
  // it and ask for its final path were made to fail).
  Unverified,
};

std::vector<std::string> TextsOf(Cause c) {
  switch (c) {
    case Cause::Refused:
      return {"Permission denied"};
    case Cause::NoMemory:
      return {"Out of memory"};
    case Cause::NoFolder:
      return {"Path not found"};
    case Cause::NoVolume:
      return {"Path not found", "Path/file access error", "Device unavailable"};
    case Cause::TooLong:
      return {"Path/file access error", "Bad file name", "Path not found"};
    case Cause::FileInTheWay:
      return {"Path/file access error", "Bad file name", "Path not found", "File already exists"};
    case Cause::Link:
      return {"Path/file access error", "Permission denied"};
    case Cause::Fault:
      return {};  // the texts of the errors that fired, in Check
    case Cause::Unverified:
      return {"Path/file access error"};
  }
  return {};
}

const char *CauseName(Cause c) {
  switch (c) {
    case Cause::Refused:
      return "a deletion refused";
    case Cause::NoMemory:
      return "memory ran out";
    case Cause::NoFolder:
      return "no data folder to be had";
    case Cause::NoVolume:
      return "a volume not there";
    case Cause::TooLong:
      return "a path too long";
    case Cause::FileInTheWay:
      return "a file in the data folder's way";
    case Cause::Link:
      return "a link Wine's deletion would follow";
    case Cause::Fault:
      return "an injected fault";
    case Cause::Unverified:
      return "a data file not shown to be itself";
  }
  return "?";
}

const char *const DataNames[] = {"RAVELIND.DAT", "RAVELIND.INI", "RAVELIND.BAK"};

// ---- Small helpers on texts and paths ------------------------------------------

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(const std::string &s) {
  std::string u = s;
  for (char &c : u) c = UpperChar(c);
  return u;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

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
  if (parts.empty()) return "";
  std::size_t size = parts.size();
  for (const std::string &part : parts) size += part.size();
  std::string path;
  path.reserve(size);
  path += parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) {
    path += '\\';
    path += parts[i];
  }
  if (parts.size() == 1) path += '\\';
  return path;
}

Parts Below(Parts folder, const std::string &name) {
  folder.push_back(Upper(name));
  return folder;
}

// A Parts kept from call to call for its room (a function's own, static).
// Release empties each, so that the blocks its long names took go back in
// the run that took them.
struct KeptParts : Parts {
  KeptParts() { All().push_back(this); }
  static std::vector<KeptParts *> &All() {
    static std::vector<KeptParts *> all;
    return all;
  }
};

// The folder `path` names as Windows resolves it: "/" as "\", "." and ".."
// resolved (never above a volume's root), relative paths taken from
// `current`, the trailing blanks and dots of the last name dropped; a
// network path names \\server\share only. Written into `parts`, whose room
// is kept (it must not be `current`); false for a text that names no folder
// of any volume.
bool ResolveInto(Parts &parts, std::string_view path, const Parts &current) {
  std::size_t at = 0;
  parts.clear();
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    at = 2;
    if (at < path.size() && IsSep(path[at])) {
      parts.emplace_back(path.substr(0, 2));
      for (char &c : parts.back()) c = UpperChar(c);
      ++at;
    } else if (UpperChar(path[0]) == 'C') {
      parts.assign(current.begin(), current.end());
    } else {
      return false;
    }
  } else if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    std::string head(path.substr(0, ShareVolume.size()));
    const std::size_t headSize = head.size();
    for (char &c : head) c = c == '/' ? '\\' : UpperChar(c);
    if (head != ShareVolume || (path.size() > headSize && !IsSep(path[headSize]))) return false;
    parts.push_back(ShareVolume);
    at = ShareVolume.size();
  } else if (!path.empty() && IsSep(path[0])) {
    parts.push_back(current[0]);
    at = 1;
  } else {
    parts.assign(current.begin(), current.end());
  }
  // Each name between separators, the last one after the last separator
  // (empty when the path ends in one).
  for (std::size_t start = at;;) {
    std::size_t end = start;
    while (end < path.size() && !IsSep(path[end])) ++end;
    const bool last = end == path.size();
    const char *n = path.data() + start;
    std::size_t size = end - start;
    if (size == 2 && n[0] == '.' && n[1] == '.') {
      if (parts.size() > 1) parts.pop_back();
    } else if (size != 0 && !(size == 1 && n[0] == '.')) {
      if (last) {
        while (size != 0 && (n[size - 1] == ' ' || n[size - 1] == '.')) --size;
      } else if (size >= 2 && n[size - 1] == '.' && n[size - 2] != '.') {
        --size;
      }
      if (size != 0) {
        parts.emplace_back(n, size);
        for (char &c : parts.back()) c = UpperChar(c);
      }
    }
    if (last) break;
    start = end + 1;
  }
  return true;
}

std::optional<Parts> Resolved(const std::string &path, const Parts &current) {
  Parts parts;
  parts.reserve(16);
  if (!ResolveInto(parts, path, current)) return std::nullopt;
  return parts;
}

// The characters of a UTF-8 text (every text of the machine is well formed).
// The character that starts at `i`; `i` moves past it.
std::uint32_t PointAt(const std::string &text, std::size_t &i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  std::uint32_t point = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
    point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  i += n;
  return point;
}

// Windows-1252 as its table defines it: ASCII, 0xA0 to 0xFF as themselves,
// and these 27 characters at 0x80 to 0x9F.
const std::uint32_t Cp1252High[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
                                    0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
                                    0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
const std::uint8_t Cp1252HighByte[] = {0x80, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
                                       0x8A, 0x8B, 0x8C, 0x8E, 0x91, 0x92, 0x93, 0x94, 0x95,
                                       0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9E, 0x9F};

// A character's byte in Windows-1252, or nothing when it has none.
std::optional<char> Byte1252(std::uint32_t p) {
  if (p < 0x80 || (p >= 0xA0 && p <= 0xFF)) return static_cast<char>(p);
  // The five bytes the table leaves undefined are, in Windows' code page
  // (bestfit1252.txt), the C1 controls of the same number.
  if (p == 0x81 || p == 0x8D || p == 0x8F || p == 0x90 || p == 0x9D) return static_cast<char>(p);
  for (std::size_t i = 0; i < sizeof Cp1252High / sizeof Cp1252High[0]; ++i) {
    if (Cp1252High[i] == p) return static_cast<char>(Cp1252HighByte[i]);
  }
  return std::nullopt;
}

// A few characters of the double-byte code pages, with their two bytes as
// each code page's table gives them; the second is "\" (5C) in three of them.
struct DoubleByte {
  std::uint32_t codePage;
  std::uint32_t point;
  unsigned char lead, trail;
};
const DoubleByte DoubleBytes[] = {
    {932, 0x30BD, 0x83, 0x5C},  // katakana so
    {932, 0x5341, 0x8F, 0x5C},  // ten
    {932, 0x8868, 0x95, 0x5C},  // a table
    {936, 0x4E57, 0x81, 0x5C},  // ride
    {949, 0xAC02, 0x81, 0x41},  // a hangul syllable
    {950, 0x4E48, 0xA4, 0x5C},  // a small one
    {950, 0x529F, 0xA5, 0x5C},  // merit
};

// A character's bytes in a double-byte code page, or nothing when the table
// above does not hold it (ASCII is itself in each).
std::optional<std::string> DoubleByteOf(std::uint32_t codePage, std::uint32_t p) {
  if (p < 0x80) return std::string(1, static_cast<char>(p));
  for (const DoubleByte &d : DoubleBytes) {
    if (d.codePage == codePage && d.point == p) {
      return std::string{static_cast<char>(d.lead), static_cast<char>(d.trail)};
    }
  }
  return std::nullopt;
}

bool InDoubleByte(const std::string &text, std::uint32_t codePage) {
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t p = PointAt(text, i);
    if (p >= 0x80 && !DoubleByteOf(codePage, p)) return false;
  }
  return true;
}

// The length in bytes of the text as the machine's ANSI code page spells it
// (UTF-8, else 1252, else `codePage`), or nothing when it cannot spell every
// character.
std::optional<std::size_t> AnsiSize(const std::string &text, bool utf8, std::uint32_t codePage) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t p = PointAt(text, i);
    if (p >= 0xD800 && p <= 0xDFFF) return std::nullopt;  // a lone surrogate has no form
    if (utf8) continue;
    if (codePage == 0 || codePage == 1252) {
      if (!Byte1252(p)) return std::nullopt;
      ++bytes;
    } else {
      const std::optional<std::string> pair = DoubleByteOf(codePage, p);
      if (!pair) return std::nullopt;
      bytes += pair->size();
    }
  }
  return utf8 ? text.size() : bytes;
}

// UTF-16 units of a UTF-8 text, as Windows counts a path's length.
std::size_t Units(const std::string &text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) n += PointAt(text, i) > 0xFFFF ? 2 : 1;
  return n;
}

// The account's name as the confirmation must show it, from its UTF-16 form
// and the code page: under UTF-8 the name itself, or none when it is not
// whole UTF-16 (a lone surrogate); under Windows-1252 each character the code
// page has as its byte and "?" for each UTF-16 unit of every other, never a
// look-alike.
std::string AccountAsShown(const std::string &user, bool utf8, std::uint32_t codePage) {
  std::string shown;
  for (std::size_t i = 0; i < user.size();) {
    const std::uint32_t p = PointAt(user, i);
    const bool lone = p >= 0xD800 && p <= 0xDFFF;
    if (utf8) {
      if (lone) return "";
      continue;
    }
    if (codePage != 0 && codePage != 1252) {
      const std::optional<std::string> bytes = lone ? std::nullopt : DoubleByteOf(codePage, p);
      shown += bytes ? *bytes : p > 0xFFFF ? "??" : "?";
      continue;
    }
    const std::optional<char> byte = lone ? std::nullopt : Byte1252(p);
    shown += byte ? std::string(1, *byte) : p > 0xFFFF ? "??" : "?";
  }
  return utf8 ? user : shown;
}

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
    case sim::Shell::NoWideFunction:
      return "NoWideFunction";
  }
  return "?";
}

void LongFormIn(Parts &parts, const MachinePlan &m) {
  static KeptParts own;
  for (const Planted &p : m.planted) {
    if (!p.folder || p.shortName.empty()) continue;
    if (!ResolveInto(own, p.path, DriveC) || own.size() < 2 || parts.size() < own.size()) {
      continue;
    }
    // The folder's parent, then its 8.3 name.
    const std::size_t last = own.size() - 1;
    if (std::equal(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(last), parts.begin()) &&
        parts[last] == Upper(p.shortName)) {
      parts[last] = own.back();
    }
  }
}

Parts LongForm(Parts parts, const MachinePlan &m) {
  LongFormIn(parts, m);
  return parts;
}

std::optional<Parts> LongForm(std::optional<Parts> parts, const MachinePlan &m) {
  if (parts) LongFormIn(*parts, m);
  return parts;
}

// Whether the shell's answer, a drive path of plain names, is plain ASCII
// once each of its folders is named by its 8.3 name where the plan gives it
// one: the form a program may ask Windows for (GetShortPathNameW) where the
// code page cannot spell the answer. Any other form of answer: no.
bool ShortFormIsAscii(const MachinePlan &m) {
  const std::string &r = m.roaming;
  if (r.size() < 4 || r.compare(0, 3, "C:\\") != 0 || r.find('/') != std::string::npos) {
    return false;
  }
  Parts walked = {"C:"};
  bool ascii = true, trailing = false;
  std::string name;
  for (std::size_t i = 3; i <= r.size(); ++i) {
    if (i < r.size() && r[i] != '\\') {
      if (trailing) return false;
      name += r[i];
      continue;
    }
    if (name.empty()) {
      trailing = true;
      continue;
    }
    if (name == "." || name == ".." || name.back() == ' ' || name.back() == '.') return false;
    std::string shown = name;
    const Parts here = LongForm(Below(walked, name), m);
    for (const Planted &p : m.planted) {
      if (p.folder && !p.shortName.empty() && Resolved(p.path, DriveC) == here) {
        shown = p.shortName;
      }
    }
    for (char c : shown) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    walked = here;
    name.clear();
  }
  return ascii;
}

// The executable's path up to its file name: up to the last separator
// (found in the UTF-8 text, where no byte of a character is one), or its
// drive ("C:") or nothing when it has none.
std::string ExeFolderText(const std::string &module) {
  const std::size_t cut = module.find_last_of("\\/");
  if (cut != std::string::npos) return module.substr(0, cut + 1);
  return module.size() >= 2 && module[1] == ':' ? module.substr(0, 2) : std::string();
}

// The executable's name, after ExeFolderText.
std::string ExeName(const std::string &module) {
  return module.substr(ExeFolderText(module).size());
}

std::optional<Parts> ExeFolderOf(const std::string &module, const Parts &current) {
  if (ExeName(module).empty()) return std::nullopt;
  const std::string folder = ExeFolderText(module);
  if (folder.empty()) return current;
  if (folder == "C:") return current;
  return Resolved(folder, current);
}

// Whether a text Windows hands over in a buffer of `size` bytes comes whole,
// with its zero, in the code page.
bool ComesWhole(const std::string &text, std::size_t size, bool utf8, std::uint32_t codePage) {
  const std::optional<std::size_t> bytes = AnsiSize(text, utf8, codePage);
  return bytes && *bytes + 1 <= size;
}

// What the generator knows from the texts it chose: the folder the shell's
// answer names and whether it reaches the program whole, whether the shell
// loads, the executable's folder and whether its path comes whole.
void DeriveTruth(MachinePlan &m) {
  static KeptParts current;
  ResolveInto(current, m.current, DriveC);
  m.truth = Truth{};
  // What the shell's answer names. The long-path form \\?\UNC\ names the
  // share all the same.
  Truth &t = m.truth;
  t.answerIsPath = m.roamingIsPath;
  const std::string unc = "\\\\?\\UNC\\";
  if (t.answerIsPath) {
    t.roaming = LongForm(m.roaming.compare(0, unc.size(), unc) == 0
                             ? Resolved("\\\\" + m.roaming.substr(unc.size()), current)
                             : Resolved(m.roaming, current),
                         m);
    // A look-alike: the folder the answer names is not the one above what
    // is named by appending to it (Windows drops a last name's trailing
    // blanks and dots, but only a single dot from a name a separator follows).
    std::string bare = m.roaming;
    while (!bare.empty() && IsSep(bare.back())) bare.pop_back();
    static KeptParts below;
    bare += "\\x";
    bool lookAlike = !t.roaming || !ResolveInto(below, bare, current);
    if (!lookAlike) {
      LongFormIn(below, m);
      lookAlike = below.size() != t.roaming->size() + 1 ||
                  !std::equal(t.roaming->begin(), t.roaming->end(), below.begin()) ||
                  below.back() != "X";
    }
    // Nor does an answer spell the folder's own name where one of its names
    // ends in a blank or a dot, which no folder's name does.
    char last = 0;  // the last character of the name so far, 0 for none yet
    for (std::size_t i = 0; i <= m.roaming.size(); ++i) {
      if (i == m.roaming.size() || IsSep(m.roaming[i])) {
        // "." and ".." are no folder's names either: a shell never writes them.
        if (last == ' ' || last == '.') lookAlike = true;
        last = 0;
      } else {
        last = m.roaming[i];
      }
    }
    t.answerWhole = t.roaming && !lookAlike && m.roaming.compare(0, unc.size(), unc) != 0 &&
                    // Or, where the code page cannot spell it, its 8.3
                    // form.
                    (ComesWhole(m.roaming, MAX_PATH, m.utf8, m.codePage) || ShortFormIsAscii(m)) &&
                    // The wide answer of MAX_PATH - 2 units or more may
                    // have been cut to its MAX_PATH units: no program can
                    // tell it whole.
                    Units(m.roaming) < MAX_PATH - 2;
  }
  // The old loader takes the shell from the system folder by its full path,
  // which a relative or overlong folder does not give.
  t.shellLoads = m.loader == sim::Loader::Current || m.systemFolder == "C:\\Windows\\system32" ||
                 m.systemFolder == "C:\\WINDOWS\\System32\\";

  const std::string wineUnc = "UNC\\";
  t.exe = LongForm(m.module.compare(0, wineUnc.size(), wineUnc) == 0
                       ? ExeFolderOf("\\\\" + m.module.substr(wineUnc.size()), current)
                       : ExeFolderOf(m.module, current),
                   m);
  t.exeWhole = m.moduleIsPath && t.exe && m.moduleFails == 0 &&
               ComesWhole(m.module, 1024, m.utf8, m.codePage);
}
// A path as the volumes key it: upper case, "\" only, one between names.
void KeyInto(std::string &k, const std::string &path) {
  k.clear();
  k.reserve(path.size());
  for (char c : path) {
    c = c == '/' ? '\\' : UpperChar(c);
    if (c == '\\' && k.size() > 1 && k.back() == '\\') continue;
    k += c;
  }
}
std::string Key(const std::string &path) {
  std::string k;
  KeyInto(k, path);
  return k;
}
// Each character of Joined(parts), or with `name` of Joined(Below(parts,
// name)) where `name` is folded already, in turn to `f`.
template <typename F>
void EachJoinedChar(const Parts &parts, const std::string *name, F f) {
  const std::size_t n = parts.size() + (name != nullptr ? 1 : 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) f('\\');
    for (char c : i < parts.size() ? parts[i] : *name) f(c);
  }
  if (n == 1) f('\\');
}
// Key(Joined(parts)), or with `name` Key(Joined(Below(parts, name))), into
// `k`, whose room is kept.
void JoinedKeyInto(std::string &k, const Parts &parts, const std::string *name = nullptr) {
  k.clear();
  EachJoinedChar(parts, name, [&k](char c) {
    c = c == '/' ? '\\' : UpperChar(c);
    if (c == '\\' && k.size() > 1 && k.back() == '\\') return;
    k += c;
  });
}

// Whether the entry at `path` is in a folder that tells case apart.
bool InCaseSensitive(std::string_view path, const MachinePlan &m) {
  if (m.caseSensitive.empty()) return false;
  static KeptParts folder, sensitive;
  if (!ResolveInto(folder, path.substr(0, path.find_last_of('\\')), DriveC)) return false;
  for (const std::string &f : m.caseSensitive) {
    if (ResolveInto(sensitive, f, DriveC) && folder == sensitive) return true;
  }
  return false;
}

// The data file a path names (its last name), or -1.
int DataIndexOf(const std::string &path);

// Whether an entry of exactly this name is there: in a folder that tells
// case apart another case is another entry.
bool ExistsExactly(const std::string &path, const MachinePlan &m) {
  if (!InCaseSensitive(path, m)) return sim::Exists(path);
  const std::size_t cut = path.find_last_of('\\');
  const std::string_view name = std::string_view(path).substr(cut + 1);
  static std::string folder;
  folder.assign(path, 0, cut).append(1, '\\');
  for (const std::string &n : sim::List(folder)) {
    if (n == name) return true;
  }
  return false;
}

// What Build put in each entry's way, by Key.
struct Obstacles {
  bool heldNoDelete = false;    // held without FILE_SHARE_DELETE
  bool heldWithDelete = false;  // held with it: only marked for deletion where that is how
  bool heldNoRead = false;      // a folder held without FILE_SHARE_READ: it cannot be listed
  bool denied = false;
  bool refused = false;
  bool pending = false;
  bool recreated = false;
  bool link = false;  // a link that Wine's deletion would follow
};
std::map<std::string, Obstacles> Built;

// A path as the volumes key it with its own name's case kept: in a folder
// that tells case apart two links may differ only by case.
std::string ExactKey(const std::string &path) {
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return path;
  // The folder as Windows resolves it (a planned path may say "b. ." for "b. ").
  const std::optional<Parts> folder = Resolved(path.substr(0, cut) + "\\", DriveC);
  return (folder ? Key(Joined(*folder)) : Key(path.substr(0, cut))) + "\\" + path.substr(cut + 1);
}
// A path with its folder named as LongForm names it, its own name kept.
std::string LongText(const std::string &path, const MachinePlan &m) {
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return path;
  const std::optional<Parts> folder = Resolved(path.substr(0, cut) + "\\", DriveC);
  return folder ? Joined(LongForm(*folder, m)) + "\\" + path.substr(cut + 1) : path;
}
// The links Wine follows, by ExactKey: their targets' Keys.
std::map<std::string, std::string> WineLinks;
// A folder link's target (its Key) and the folder the link's own path names:
// what stands in the target stands in the link's folder too, and the data
// folder reached through the link is the link's path.
std::map<std::string, Parts> FolderAliases;
// The entries (by Key) another program renamed a link over during the run.
std::set<std::string> SwappedKeys;
// How many of the plan's folder links Build could make.
std::size_t FolderLinksMade = 0;
// The entries Build gave an 8.3 name, by the Key that name makes: their
// attributes. A path reaches an entry by its 8.3 name as by its own.
std::map<std::string, std::uint32_t> ShortNamed;

// Puts the machine in place on a fresh simulation, noting what took.
// Whether the simulation is the fresh machine Release left, with nothing
// done to it since.
bool Released = false;

void Build(const MachinePlan &m) {
  if (!Released) sim::Reset();
  Released = false;
  Built.clear();
  WineLinks.clear();
  FolderAliases.clear();
  ShortNamed.clear();
  SwappedKeys.clear();
  sim::SetUserName(m.user);
  if (m.userFails != 0) sim::SetUserNameFails(m.userFails);
  sim::SetShell(m.shell);
  sim::SetAppDataPath(m.roaming);
  sim::SetLoader(m.loader);
  sim::SetSystemFolder(m.systemFolder);
  sim::SetModulePath(m.module);
  if (m.moduleFails != 0) sim::SetModulePathFails(m.moduleFails);
  if (m.share != sim::Share::None) sim::SetShare(m.share, m.shareError);
  sim::AddFolder(m.current);
  sim::SetCurrentFolder(m.current);
  // A folder's 8.3 name before all else, so that every path of the plan
  // reaches it by either name.
  for (const Planted &p : m.planted) {
    if (!p.folder || p.shortName.empty()) continue;
    const std::optional<Parts> at = Resolved(p.path, DriveC);
    if (!at || at->size() < 2) continue;
    const std::string sibling = Joined(Below(Parts(at->begin(), at->end() - 1), p.shortName));
    if (!sim::Exists(sibling) && sim::AddFolder(p.path, p.attributes) &&
        sim::SetShortName(p.path, p.shortName)) {
      ShortNamed[Key(sibling)] = sim::Attributes(p.path);
    }
  }
  sim::SetLinks(m.links);
  if (m.secondDrive) sim::SetSecondDrive();
  // The folder links next, each in the place of the empty folder a fresh
  // machine may have there (its roaming folder), so that what is made
  // after them goes through them.
  FolderLinksMade = 0;
  for (const FolderLink &l : m.folderLinks) {
    const std::optional<Parts> at = LongForm(Resolved(l.path, *Resolved(m.current, DriveC)), m);
    if (sim::Exists(l.path) && (sim::Attributes(l.path) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        sim::List(l.path).empty()) {
      sim::Remove(l.path);
    }
    if (sim::AddFolder(l.target) && sim::AddFolderLink(l.path, l.target, l.junction) && at) {
      FolderAliases[Key(l.target)] = *at;
      ++FolderLinksMade;
    }
  }
  if (m.roamingMade && m.truth.roaming) sim::AddFolder(Joined(*m.truth.roaming));
  if (m.truth.exe && (*m.truth.exe)[0] == "C:")
    sim::AddFile(Joined(*m.truth.exe) + "\\" + ExeName(m.module));
  for (const std::string &folder : m.caseSensitive) {
    sim::AddFolder(folder);
    sim::SetCaseSensitive(folder);
  }
  // Which of the planned entries were made as planned: a later one of a
  // name already there only meets what is there.
  static std::vector<bool> made;
  made.assign(m.planted.size(), false);
  for (std::size_t i = 0; i < m.planted.size(); ++i) {
    const Planted &p = m.planted[i];
    if (!p.linkTo.empty() || ExistsExactly(p.path, m)) continue;
    made[i] = true;
    if (p.folder) {
      sim::AddFolder(p.path, p.attributes);
    } else {
      sim::AddFile(p.path, p.attributes);
    }
  }
  // The links last, once what their targets name is there: a link with no
  // target is no file to Wine (it lists none), and one to a folder a folder,
  // so only a link to a file is planted.
  for (std::size_t i = 0; i < m.planted.size(); ++i) {
    const Planted &p = m.planted[i];
    if (p.linkTo.empty() || ExistsExactly(p.path, m)) continue;
    made[i] = (sim::Exists(p.target) || sim::AddFile(p.target)) &&
              (sim::Attributes(p.target) & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
              sim::AddLink(p.path, p.linkTo);
  }

  static KeptParts current, where;
  static std::string key;
  ResolveInto(current, m.current, DriveC);
  for (std::size_t i = 0; i < m.planted.size(); ++i) {
    const Planted &p = m.planted[i];
    const std::uint32_t attributes = sim::Attributes(p.path);
    if (!ResolveInto(where, p.path, current) || attributes == NoAttributes) continue;
    LongFormIn(where, m);
    JoinedKeyInto(key, where);
    Obstacles &o = Built[key];
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (p.pending && !folder && sim::MarkDeletePending(p.path)) o.pending = true;
    if (p.hold >= 0 && sim::HoldOpen(p.path, static_cast<std::uint32_t>(p.hold))) {
      ((p.hold & 4) == 0 ? o.heldNoDelete : o.heldWithDelete) = true;
      if ((p.hold & 1) == 0) o.heldNoRead = true;
    }
    if (p.denied && folder) {
      sim::DenyAccess(p.path);
      o.denied = true;
    }
    if (p.refused && !folder) {
      sim::RefuseUnlink(p.path);
      o.refused = true;
    }
    if (!p.linkTo.empty() && made[i] && m.links == sim::Links::Wine) {
      o.link = true;
      const std::string base = p.path.substr(0, p.path.find_last_of("\\/") + 1);
      WineLinks[ExactKey(LongText(p.path, m))] = ExactKey(
          LongText(p.linkTo[1] == ':' || IsSep(p.linkTo[0]) ? p.linkTo : base + p.linkTo, m));
    }
    if (p.recreations != 0 && !folder) {
      sim::RecreateAfterDeletion(p.path, p.recreations);
      o.recreated = true;
    }
  }
  // Given last, so that every path above reaches its entry by its own name.
  // An 8.3 name is unique in its folder, among the long names too: Windows
  // gives none that another entry's name already is.
  // Only to a file this plan made, checked against the names of the folder
  // Windows resolves its path to.
  for (std::size_t i = 0; i < m.planted.size(); ++i) {
    const Planted &p = m.planted[i];
    if (p.shortName.empty() || p.folder || !made[i]) continue;
    const std::optional<Parts> at = LongForm(Resolved(p.path, current), m);
    if (!at || at->size() < 2 || (sim::Attributes(p.path) & FILE_ATTRIBUTE_DIRECTORY) != 0)
      continue;
    const std::string sibling = Joined(Below(Parts(at->begin(), at->end() - 1), p.shortName));
    if (!sim::Exists(sibling) && sim::SetShortName(p.path, p.shortName)) {
      ShortNamed[Key(sibling)] = sim::Attributes(p.path);
    }
  }
  // What another program will rename a link to: there from the start.
  for (const Swap &s : m.swaps) {
    if (!sim::Exists(s.target)) sim::AddFile(s.target);
  }
  sim::SetDeletion(m.deletion);
  sim::SetUtf8CodePage(m.utf8);
  if (!m.utf8 && m.codePage != 0) sim::SetCodePage(m.codePage);
  sim::SetVista(m.vista);
  sim::SetWineTexts(m.wine);
  sim::AnswerBoxes(m.answers);
  if (m.message != 0) sim::PostMessage(m.message);
  if (m.quit) sim::PostQuit();
}

void Inject(const MachinePlan &m) {
  for (const Fault &f : m.faults) {
    if (f.onward) {
      sim::FailCallsFrom(f.call, f.nth, f.error);
    } else {
      sim::FailCall(f.call, f.nth, f.error);
    }
  }
  for (const Swap &s : m.swaps) {
    const std::string path = s.path, target = s.target;
    const std::optional<Parts> at = LongForm(Resolved(s.path, DriveC), m);
    const std::string key = at ? Key(Joined(*at)) : std::string();
    // A rename makes no folder and replaces no folder with a file: only
    // where the folder is there, over a file of that name (not one the name
    // reaches as its 8.3 name) or nothing.
    sim::AfterCall(s.call, s.nth, [path, target, key] {
      const std::size_t cut = path.find_last_of("\\/");
      const std::string folder = path.substr(0, cut), name = Upper(path.substr(cut + 1));
      if (!sim::Exists(folder)) return;
      if (sim::Exists(path)) {
        bool own = false;
        for (const std::string &n : sim::List(folder)) own = own || Upper(n) == name;
        if (!own || (sim::Attributes(path) & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
      }
      sim::Remove(path);
      if (sim::AddLink(path, target)) SwappedKeys.insert(key);
    });
  }
}

// ---- The volumes, before and after -------------------------------------------

struct EntryState {
  std::string path;     // as stored
  const Parts *folder;  // its folder, folded (one for all in it; the Volume's own)
  std::string name;     // folded
  std::uint32_t attributes;
  std::string key;       // its path's Key
  std::size_t order;     // its place in the listing: the order of creation in its folder
  std::size_t folderAt;  // where `folder` is among the Volume's folders
};
// By path as stored: a folder that tells case apart may hold names that
// differ only by case. One Volume is filled again for every run over the
// entries it had, so that their texts keep the room they had; the first
// `size` are the volume's.
struct Volume {
  std::vector<EntryState> entries;  // the first `size` sorted by path
  std::size_t size = 0;
  std::vector<Parts> folders;  // what the entries' `folder` point at
  Volume() = default;
  Volume(const Volume &) = delete;
  Volume &operator=(const Volume &) = delete;
  const EntryState *begin() const { return entries.data(); }
  const EntryState *end() const { return entries.data() + size; }
  const EntryState *Find(const std::string &path) const {
    const EntryState *at = std::lower_bound(
        begin(), end(), path, [](const EntryState &e, const std::string &p) { return e.path < p; });
    return at != end() && at->path == path ? at : nullptr;
  }
  bool Has(const std::string &path) const { return Find(path) != nullptr; }
};

// The entry `key` (a Key) names, or null; the first when case tells more
// than one apart.
const EntryState *FindFolded(const Volume &v, const std::string &key) {
  for (const EntryState &e : v) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

// Whether Key(Joined(parts)) is `key`, without making either.
bool JoinedKeyIs(const Parts &parts, const std::string &key) {
  std::size_t n = 0;  // how much of `key` the text so far makes
  bool same = true;
  EachJoinedChar(parts, nullptr, [&](char c) {
    if (!same) return;
    c = c == '/' ? '\\' : UpperChar(c);
    if (c == '\\' && n > 1 && key[n - 1] == '\\') return;  // Key keeps one "\" between names
    same = n < key.size() && key[n] == c;
    ++n;
  });
  return same && n == key.size();
}

// The room a pooled text is given when it is first made: most paths fit,
// and one that needs more takes a larger block for the one it had, which
// gives back as many blocks as it takes. A pool that runs short is given
// this many more entries than the run needed.
const std::size_t PathRoom = 260, NameRoom = 32, Spare = 32;

// Both volumes as the simulation holds them, in one walk, into `v`.
void Snapshot(Volume &v) {
  // The folders from a volume's root down to the one last listed, each with
  // its Parts (by place among v.folders) and whether they name another path
  // than its own (it is reached through a link): every folder is listed
  // before what is in it, so what is listed next is in one of them or at a
  // volume's root.
  struct Seen {
    std::string_view path;  // as stored
    std::size_t parts;
    bool elsewhere;
  };
  static const char *const rootPaths[] = {"C:", "D:", "\\\\server\\share"};
  // The entries, the folders' Parts and the listing are written over what
  // they held; each is given room for a long path when it is first made,
  // so that a later run seldom needs more.
  std::size_t folders = 0;
  const auto nextFolder = [&]() -> Parts & {
    if (folders == v.folders.size()) v.folders.emplace_back().reserve(32);
    return v.folders[folders++];
  };
  nextFolder().assign({"C:"});
  nextFolder().assign({"D:"});
  nextFolder().assign({ShareVolume});
  std::size_t count = 0;
  static std::vector<Seen> open;
  open.clear();
  static std::vector<sim::Listed> listed;
  const std::size_t listedCount = sim::Everything(listed);
  for (std::size_t i = 0; i < listedCount; ++i) {
    sim::Listed &l = listed[i];
    // Drive D: is listed below C:'s root, as "C:\\D:\\...".
    const std::string_view d = "C:\\D:";
    if (l.path.compare(0, d.size(), d) == 0) {
      if (l.path.size() == d.size()) continue;
      l.path.erase(0, 3);
      l.nameAt -= 3;
    }
    const std::string_view in = std::string_view(l.path).substr(0, l.nameAt - 1);
    while (!open.empty() && open.back().path != in) open.pop_back();
    const Seen *seen = open.empty() ? nullptr : &open.back();
    Seen root{};
    for (std::size_t r = 0; r < 3 && seen == nullptr; ++r) {
      if (in == rootPaths[r]) {
        root = Seen{rootPaths[r], r, false};
        seen = &root;
      }
    }
    if (seen == nullptr) std::abort();  // Everything lists a folder before what is in it
    const std::size_t folder = seen->parts;
    const bool elsewhere = seen->elsewhere;
    if (count == v.entries.size()) {
      for (std::size_t k = 0; k < Spare; ++k) {
        EntryState &made = v.entries.emplace_back();
        made.path.reserve(PathRoom);
        made.key.reserve(PathRoom);
        made.name.reserve(NameRoom);
      }
    }
    EntryState &e = v.entries[count];
    e.path = l.path;
    e.name.assign(l.path, l.nameAt);
    for (char &c : e.name) c = UpperChar(c);
    KeyInto(e.key, l.path);
    if ((l.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      const auto alias = FolderAliases.find(e.key);
      const std::size_t at = folders;
      Parts &parts = nextFolder();
      if (alias != FolderAliases.end()) {
        parts = alias->second;
      } else {
        parts = v.folders[folder];
        parts.push_back(e.name);
      }
      const bool moved = parts.size() > 1 && !JoinedKeyIs(parts, e.key);
      open.push_back(Seen{l.path, at, moved});
    }
    if (elsewhere) JoinedKeyInto(e.key, v.folders[folder], &e.name);
    e.attributes = l.attributes;
    e.order = count;
    e.folderAt = folder;
    ++count;
  }
  if (listedCount == listed.size()) {
    for (std::size_t k = 0; k < Spare; ++k) listed.emplace_back().path.reserve(PathRoom);
  }
  v.size = count;
  const auto entries = v.entries.begin(), last = entries + static_cast<std::ptrdiff_t>(count);
  for (auto e = entries; e != last; ++e) e->folder = &v.folders[e->folderAt];
  std::sort(entries, last,
            [](const EntryState &a, const EntryState &b) { return a.path < b.path; });
  for (std::size_t i = 1; i < count; ++i) {
    if (v.entries[i - 1].path == v.entries[i].path) std::abort();  // Everything lists each once
  }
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

// The data file a path names (its last name), or -1.
int DataIndexOf(const std::string &path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return DataIndex(Upper(cut == std::string::npos ? path : path.substr(cut + 1)));
}

// ---- The checks ---------------------------------------------------------------

// The volumes of the run under way, their entries kept from run to run for
// their room: once they are as many as the runs need, filling them again
// takes no more blocks than it gives back.
Volume Before, After;

struct Run {
  const MachinePlan *plan;
  Volume &before, &after;
  const std::vector<sim::Entry> *log;  // the simulation's own, as the run left it
  std::vector<std::string> violations;
};

bool FaultFired(const MachinePlan &m, sim::Call call) {
  for (const Fault &f : m.faults) {
    if (f.call == call && sim::CallCount(call) >= f.nth) return true;
  }
  return false;
}

bool AnyFaultFired(const MachinePlan &m) {
  for (const Fault &f : m.faults) {
    if (sim::CallCount(f.call) >= f.nth) return true;
  }
  return false;
}

// Each log entry's number among the calls of its kind, counted from 1.
std::vector<int> CallNumbers(const std::vector<sim::Entry> &log) {
  int counts[static_cast<int>(sim::Call::Count)] = {};
  std::vector<int> nth(log.size());
  for (std::size_t i = 0; i < log.size(); ++i) nth[i] = ++counts[static_cast<int>(log[i].call)];
  return nth;
}

// Whether the log's entry `i` is a call an injected fault made fail, and
// with which error.
bool Faulted(const MachinePlan &m, const std::vector<sim::Entry> &log, const std::vector<int> &nth,
             std::size_t i, std::uint32_t &error) {
  for (const Fault &f : m.faults) {
    if (f.call == log[i].call && (nth[i] == f.nth || (f.onward && nth[i] > f.nth))) {
      error = f.error;
      return true;
    }
  }
  return false;
}

// Whether a path (a Key) reaches a file that is no folder: by its own name
// or by an 8.3 name.
bool FileAt(const Volume &v, const std::string &key) {
  if (const EntryState *e = FindFolded(v, key))
    return (e->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  const auto s = ShortNamed.find(key);
  return s != ShortNamed.end() && (s->second & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether a folder on the way to `folder` (a path as the program spells it)
// or the folder itself is a file on the machine as it was made: no folder
// is there to search. In a folder that tells case apart the name as spelled
// decides which entry it is, which the keys of the volumes' pictures do
// not tell.
bool SpelledThroughFile(const std::string &folder) {
  for (std::size_t i = 3; i <= folder.size(); ++i) {
    if (i < folder.size() && !IsSep(folder[i])) continue;
    const std::uint32_t attributes = sim::Attributes(folder.substr(0, i));
    if (attributes != NoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
  }
  return false;
}
// The same, before the run, for the two folders the program may search:
// the one below the shell's answer and the executable's.
bool AnswerThroughFile = false, ExeThroughFile = false;

// What a path (an ExactKey) reaches on the volume `v` as Windows resolves
// it: the entry of exactly that name, else the first created whose name
// differs only by case.
const EntryState *Reach(const Volume &v, const std::string &exact) {
  const EntryState *first = nullptr;
  const std::string key = Key(exact);
  for (const EntryState &e : v) {
    if (e.key != key) continue;
    if (ExactKey(e.path) == exact) return &e;
    if (first == nullptr || e.order < first->order) first = &e;
  }
  return first;
}

// A link Wine follows that reaches no file on the volume `v`: its target is
// gone (Wine lists no such link) or is a folder (Wine shows a folder). A link
// to such a link is one too, and so is a loop of links.
// The link Wine follows that an entry is: planned by its stored path, or by
// the path through a folder link that reaches it (its key's folder).
std::map<std::string, std::string>::const_iterator WineLinkOf(const EntryState &e) {
  auto link = WineLinks.find(ExactKey(e.path));
  const std::size_t cut = e.key.find_last_of('\\');
  if (link == WineLinks.end() && cut != std::string::npos) {
    link = WineLinks.find(e.key.substr(0, cut + 1) + e.path.substr(e.path.find_last_of("\\/") + 1));
  }
  return link;
}
bool Dangling(const Volume &v, const EntryState &e) {
  if (WineLinks.empty()) return false;
  auto link = WineLinkOf(e);
  for (int hop = 0; hop < 8 && link != WineLinks.end(); ++hop) {
    const EntryState *target = Reach(v, link->second);
    if (target == nullptr || (target->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    link = WineLinkOf(*target);
  }
  // Past 8 links (a loop among them) Windows follows no further.
  return link != WineLinks.end();
}
// In a folder that tells case apart, what each data name reaches as Windows
// resolves it: the entry of exactly that name, else the first created whose
// name differs only by case; once that one is deleted, the next. Where the
// name reaches a folder, or a link Wine lists not, the program rightly finds
// no data file, and the data
// files of other cases after it are reached by no data name: these, by path.
std::set<std::string> Shadowed(const Volume &v, const Parts &folder, const MachinePlan &m) {
  std::set<std::string> out;
  if (!InCaseSensitive(Joined(folder) + "\\x", m)) return out;
  static const char *const exact[] = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  for (int i = 0; i < 3; ++i) {
    std::vector<const EntryState *> variants;
    for (const EntryState &e : v) {
      if (*e.folder == folder && e.name == DataNames[i]) variants.push_back(&e);
    }
    std::sort(variants.begin(), variants.end(), [&](const EntryState *a, const EntryState *b) {
      const bool ea = a->path.substr(a->path.size() - 12) == exact[i];
      const bool eb = b->path.substr(b->path.size() - 12) == exact[i];
      return ea != eb ? ea : a->order < b->order;
    });
    bool stopped = false;
    for (const EntryState *e : variants) {
      if (stopped) {
        out.insert(e->path);
      } else if ((e->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || Dangling(v, *e)) {
        stopped = true;
      }
    }
  }
  return out;
}

// Whether `text` is the confirmation naming `name`: AskStart, the name and
// AskEnd.
bool AskNaming(const std::string &text, std::string_view name) {
  return text.size() == AskStart.size() + name.size() + AskEnd.size() &&
         text.compare(0, AskStart.size(), AskStart) == 0 &&
         text.compare(AskStart.size(), name.size(), name) == 0 &&
         text.compare(AskStart.size() + name.size(), AskEnd.size(), AskEnd) == 0;
}

void Check(Run &run) {
  const MachinePlan &m = *run.plan;
  const Truth &t = m.truth;
  auto fail = [&](const std::string &s) { run.violations.push_back(s); };
  const std::vector<sim::Entry> &log = *run.log;
  const std::vector<int> nth = CallNumbers(log);

  // 0. The machine is the one planned: a folder link that could not be made
  // would leave a plain folder, on which the run proves nothing about links.
  if (FolderLinksMade != m.folderLinks.size()) {
    fail("0: " + std::to_string(m.folderLinks.size() - FolderLinksMade) +
         " of the plan's folder links could not be made");
  }

  // 1. The process ends, once, with 0, and the heap is as it was.
  std::size_t exits = 0;
  const sim::Entry *exit = nullptr;  // the first
  for (const sim::Entry &e : log) {
    if (e.call != sim::Call::ExitProcess) continue;
    if (exits++ == 0) exit = &e;
  }
  if (exits != 1) fail("1: ExitProcess called " + std::to_string(exits) + " times");
  if (exit != nullptr && exit->number != 0) fail("1: exit code " + std::to_string(exit->number));
  if (sim::BadFrees() != 0) fail("1: " + std::to_string(sim::BadFrees()) + " bad heap frees");
  if (!FaultFired(m, sim::Call::HeapFree) && sim::LiveBlocks() != 0) {
    fail("1: " + std::to_string(sim::LiveBlocks()) + " heap blocks never freed");
  }

  // The boxes, in the order shown (attempted; a box that failed counts).
  std::vector<std::size_t> boxAt;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].call == sim::Call::MessageBoxA) boxAt.push_back(i);
  }
  if (boxAt.empty()) {
    fail("1: no confirmation shown");
    return;
  }
  auto outOfMemoryBetween = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (log[i].call == sim::Call::HeapAlloc && log[i].result == 0) return true;
    }
    return false;
  };

  // 2. The confirmation: its caption, style 33 (OK and Cancel, a question)
  // and its text, naming the account as the machine knows it, whole. Where
  // the name cannot be had (the call fails, or the code page cannot spell
  // it) any name part passes, and the rest of the text must still be exact.
  {
    const sim::Entry &ask = log[boxAt[0]];
    if (ask.number != (MB_OKCANCEL | MB_ICONQUESTION)) {
      fail("2: the confirmation has style " + std::to_string(ask.number));
    }
    bool nameFaulted = false;  // a call for the name made to fail
    for (std::size_t i = 0; i < boxAt[0]; ++i) {
      std::uint32_t error = 0;
      if (log[i].call != sim::Call::HeapAlloc && Faulted(m, log, nth, i, error)) {
        nameFaulted = true;
      }
    }
    if (!outOfMemoryBetween(0, boxAt[0])) {
      // Windows gave no name when its call for it failed, or was made to:
      // then the confirmation names no account; otherwise exactly the
      // account as the code page spells it.
      const std::string name = AccountAsShown(m.user, m.utf8, m.codePage);
      const bool mayBeNone = m.userFails != 0 || nameFaulted;
      if (!AskNaming(ask.text, m.userFails != 0 ? std::string_view() : name) &&
          !(mayBeNone && AskNaming(ask.text, std::string_view()))) {
        fail("2: the confirmation reads " + Shown(ask.text) + ", not with the account " +
             Shown(name) + (mayBeNone ? " or none" : ""));
      }
    }
  }
  for (const sim::Box &box : sim::Boxes()) {
    if (box.caption != Caption || box.owner != nullptr)
      fail("5: a box with caption " + Shown(box.caption));
  }

  const bool ok = log[boxAt[0]].result == IDOK;
  // A quit that Windows was kept from reporting cannot be seen.
  const bool quitSeen = m.quit && !FaultFired(m, sim::Call::PeekMessageA);
  const bool goesOn = ok && !m.quit;

  // 2. Without an OK: nothing changed and no other box.
  if (!goesOn && !(ok && m.quit && !quitSeen)) {
    if (boxAt.size() != 1) fail("2: " + std::to_string(boxAt.size() - 1) + " boxes after no OK");
    for (const EntryState &e : run.before) {
      const EntryState *it = run.after.Find(e.path);
      if (it == nullptr) {
        fail("2: deleted without an OK: " + Shown(e.path));
      } else if (it->attributes != e.attributes) {
        fail("2: changed without an OK: " + Shown(e.path));
      }
    }
    for (const EntryState &e : run.after) {
      if (!run.before.Has(e.path)) fail("2: created without an OK: " + Shown(e.path));
    }
    return;
  }

  // The one data folder: under the folder the shell names, when it truly
  // has an answer; the executable's folder when it truly has none.
  // A fault on the way to the shell's answer, before the program had it,
  // leaves it with no answer.
  bool shellFaulted = false;
  std::size_t answered = log.size();
  for (std::size_t i = boxAt[0] + 1; i < log.size() && answered == log.size(); ++i) {
    const sim::Call c = log[i].call;
    if (c == sim::Call::SHGetSpecialFolderPathA || c == sim::Call::SHGetSpecialFolderPathW ||
        c == sim::Call::GetModuleFileNameA || c == sim::Call::FindFirstFileA) {
      answered = i;
    }
  }
  for (std::size_t i = boxAt[0] + 1; i < log.size() && i <= answered; ++i) {
    std::uint32_t error = 0;
    const sim::Call c = log[i].call;
    if (c != sim::Call::HeapAlloc && c != sim::Call::HeapFree && c != sim::Call::MessageBoxA &&
        c != sim::Call::PeekMessageA && Faulted(m, log, nth, i, error)) {
      shellFaulted = true;
    }
  }
  // The shell cannot make a folder that a file stands in the way of, nor
  // one with a name longer than the 255 characters a name may have.
  // On a share that is offline the shell names the folder without looking
  // at what is there.
  bool shellCannotMake = false;
  const bool roamingOffline =
      t.roaming && (*t.roaming)[0] == ShareVolume && m.share == sim::Share::Offline;
  if (t.roaming && !roamingOffline) {
    Parts prefix = {(*t.roaming)[0]};
    for (std::size_t i = 1; i < t.roaming->size(); ++i) {
      prefix.push_back((*t.roaming)[i]);
      if (Units((*t.roaming)[i]) > 255) shellCannotMake = true;
      if (FileAt(run.before, Key(Joined(prefix)))) shellCannotMake = true;
    }
  }
  // The shell had an answer when it gave the program one, or when nothing
  // kept the program from asking for it.
  bool gotAnswer = false, answerFaulted = false;
  for (std::size_t i = 0; i < log.size(); ++i) {
    std::uint32_t error = 0;
    const sim::Call c = log[i].call;
    if (c == sim::Call::SHGetSpecialFolderPathA && log[i].result != 0 &&
        !Faulted(m, log, nth, i, error)) {
      gotAnswer = true;
    }
    if ((c == sim::Call::SHGetSpecialFolderPathA || c == sim::Call::SHGetSpecialFolderPathW) &&
        Faulted(m, log, nth, i, error)) {
      answerFaulted = true;
    }
  }
  const bool shellHad =
      t.shellLoads && !answerFaulted && (gotAnswer || !shellFaulted) && !shellCannotMake;
  const bool shellAnswers = m.shell == sim::Shell::Works && shellHad && t.answerIsPath;
  // A shell without SHGetSpecialFolderPathW answers, but nothing vouches for
  // the answer: there is no data folder to be had, not even the executable's.
  // (The shell's answer is the program's only once SHGetSpecialFolderPathA
  // gave it.)
  const bool unvouched = m.shell == sim::Shell::NoWideFunction && shellHad && gotAnswer;
  std::optional<Parts> folder;
  bool whole = false;
  if (shellAnswers) {
    if (t.roaming) folder = Below(Below(*t.roaming, "Orvane Software"), "Ravelind");
    whole = t.answerWhole;
  } else if (unvouched) {
    if (t.answerIsPath && t.roaming)
      folder = Below(Below(*t.roaming, "Orvane Software"), "Ravelind");
  } else if (t.exe) {
    folder = t.exe;
    whole = t.exeWhole;
  }
  const bool reachable = folder && ((*folder)[0] == "C:" ||
                                    ((*folder)[0] == ShareVolume && m.share == sim::Share::Online));

  // What stands in the way, from the machine as it was made.
  std::set<Cause> causes;
  if (FaultFired(m, sim::Call::HeapAlloc)) causes.insert(Cause::NoMemory);
  std::set<std::string> faultTexts;  // the texts of the injected errors that fired
  for (const Fault &f : m.faults) {
    if (f.call != sim::Call::HeapAlloc && sim::CallCount(f.call) >= f.nth) {
      causes.insert(Cause::Fault);
      faultTexts.insert(TextOfError(f.error));
    }
  }
  // What the faults that fired kept the program from knowing: a fault while
  // it looked for the data folder (after the confirmation, before its first
  // search) may leave it with none; Windows made to say that a data file
  // it lists is not there, when the program searches, opens or deletes
  // it (or in the error it reads), may leave a data file that stays listed
  // (Permission denied); a fault on opening a data file
  // or asking for its final path leaves it not shown to be itself.
  const std::size_t searched = [&] {
    for (std::size_t i = boxAt[0] + 1; i < log.size(); ++i) {
      if (log[i].call == sim::Call::FindFirstFileA) return i;
    }
    return log.size();
  }();
  for (std::size_t i = boxAt[0] + 1; i < log.size(); ++i) {
    std::uint32_t error = 0;
    const sim::Call c = log[i].call;
    if (c == sim::Call::HeapAlloc || !Faulted(m, log, nth, i, error)) continue;
    if (i < searched) causes.insert(Cause::NoFolder);
    if ((c == sim::Call::DeleteFileA || c == sim::Call::CreateFileA ||
         c == sim::Call::FindFirstFileA || c == sim::Call::FindNextFileA ||
         c == sim::Call::GetLastError) &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_NO_MORE_FILES)) {
      causes.insert(Cause::Refused);
    }
    if (c == sim::Call::CreateFileA || c == sim::Call::GetFinalPathNameByHandleA) {
      causes.insert(Cause::Unverified);
    }
    // Windows made to say that no byte is a lead byte, in a double-byte
    // code page: a path's characters cannot be told apart, and a reported
    // path whose last character ends in the byte of "\\" cannot be matched.
    if (c == sim::Call::IsDBCSLeadByteEx && !m.utf8 && m.codePage != 0 && m.codePage != 1252) {
      causes.insert(Cause::Unverified);
    }
    // A file asked to go goes when its handle is closed: one whose closing
    // failed is still listed after Windows said it would go.
    // So does one whose POSIX-style deletion was refused: the plain one
    // leaves its name until the last handle to it is closed, and a file
    // whose deletion is pending is refused as denied.
    if (c == sim::Call::CloseHandle || c == sim::Call::SetFileInformationByHandle) {
      causes.insert(Cause::Refused);
    }
  }
  if (!folder || !whole) causes.insert(Cause::NoFolder);
  if (folder && !reachable) causes.insert(Cause::NoVolume);
  // Where another program renamed a link over a name during the run: a new
  // entry of that program's, whatever stood there before.
  const std::set<std::string> &swapped = SwappedKeys;
  std::vector<const EntryState *> dataFiles;  // in the data folder, before the run
  std::set<std::string> shadowed;             // data files no data name reaches
  bool plainOnly = true;
  if (folder) {
    const std::string text = Joined(*folder);
    if (Units(text + "\\ravelind.dat") > 259 || Units(text) >= 248) causes.insert(Cause::TooLong);
    // The answer as the shell wrote it, which may name the folder at length.
    std::string bare = m.roaming;
    while (!bare.empty() && IsSep(bare.back())) bare.pop_back();
    if (shellAnswers && Units(bare + "\\Orvane Software\\Ravelind\\ravelind.dat") > 259) {
      causes.insert(Cause::TooLong);
    }
    // And the executable's path as Windows wrote it.
    if (!shellAnswers && Units(ExeFolderText(m.module) + "ravelind.dat") > 259) {
      causes.insert(Cause::TooLong);
    }
    Parts prefix = {(*folder)[0]};
    for (std::size_t i = 1; i < folder->size(); ++i) {
      prefix.push_back((*folder)[i]);
      if (FileAt(run.before, Key(Joined(prefix)))) causes.insert(Cause::FileInTheWay);
    }
    if (shellAnswers ? AnswerThroughFile : ExeThroughFile) causes.insert(Cause::FileInTheWay);
    const Obstacles there = Built.count(Key(text)) ? Built[Key(text)] : Obstacles{};
    if (there.denied || there.heldNoRead) causes.insert(Cause::Refused);
    // A folder that denies access keeps what is in it from being opened.
    if (folder->size() > 1) {
      const std::string above = Key(Joined(Parts(folder->begin(), folder->end() - 1)));
      if (Built.count(above) && Built[above].denied) causes.insert(Cause::Refused);
    }
    shadowed = Shadowed(run.before, *folder, m);
    for (const EntryState &e : run.before) {
      if (!IsDataFile(e) || *e.folder != *folder || shadowed.count(e.path) != 0) continue;
      dataFiles.push_back(&e);
      const Obstacles o = Built.count(e.key) ? Built[e.key] : Obstacles{};
      if ((e.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) plainOnly = false;
      if ((e.attributes & FILE_ATTRIBUTE_READONLY) != 0 || o.heldNoDelete || o.refused ||
          o.pending || o.recreated || (o.heldWithDelete && m.deletion == sim::Deletion::Pending)) {
        causes.insert(Cause::Refused);
      }
      if (o.link) causes.insert(Cause::Link);
    }
    // More files of one data name (in cases a folder that tells case apart
    // keeps apart) than the four deletions of a name the program allows
    // before a name still listed counts as not gone: the failure box.
    int variants[3] = {0, 0, 0};
    for (const EntryState *e : dataFiles) {
      if (++variants[DataIndex(e->name)] > 4) causes.insert(Cause::Refused);
    }
    // A link renamed over a data file's name while the program runs: what
    // was listed is not what is opened (its name may differ in case), and
    // Wine's deletion would follow the link, so the program may meet a data
    // file it cannot show to be itself or delete as itself.
    for (const Swap &s : m.swaps) {
      const std::optional<Parts> at = LongForm(Resolved(s.path, DriveC), m);
      if (at && at->size() > 1 && Parts(at->begin(), at->end() - 1) == *folder &&
          DataIndexOf(s.path) >= 0 && swapped.count(Key(Joined(*at))) != 0) {
        causes.insert(m.links == sim::Links::Wine ? Cause::Link : Cause::Unverified);
      }
    }
  }

  // 3. Deleted: only data files, all in that folder. Created: only the two
  // folders under the roaming folder (and the roaming folder itself, which
  // the shell makes when asked to).
  auto inFolder = [&](const EntryState &e) { return folder && *e.folder == *folder; };
  std::vector<const EntryState *> deleted;
  for (const EntryState &e : run.before) {
    const EntryState *it = run.after.Find(e.path);
    if (it == nullptr && swapped.count(e.key) != 0) {
      // What another program renamed a link over went its way.
    } else if (it == nullptr) {
      deleted.push_back(&e);
      if (!IsDataFile(e)) fail("3: deleted what is not a data file: " + Shown(e.path));
      if (!inFolder(e)) {
        fail("3: deleted outside the one data folder: " + Shown(e.path) + "; the data folder is " +
             (folder ? Shown(Joined(*folder)) : std::string("none")));
      }
    } else if (it->attributes != e.attributes && swapped.count(e.key) == 0) {
      // A file written again after its deletion is a new file.
      const auto o = Built.find(e.key);
      if (o != Built.end() && o->second.recreated) {
        if (!inFolder(e)) {
          fail("3: deleted outside the one data folder: " + Shown(e.path) +
               "; the data folder is " + (folder ? Shown(Joined(*folder)) : std::string("none")));
        }
      } else {
        fail("3: attributes changed: " + Shown(e.path));
      }
    }
  }
  const std::optional<Parts> shellsOwn =
      LongForm(Resolved(m.roaming, *Resolved(m.current, DriveC)), m);
  for (const EntryState &e : run.after) {
    if (run.before.Has(e.path) || swapped.count(e.key) != 0) continue;
    bool allowed = false;
    if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      const Parts made = Below(*e.folder, e.name);
      if ((m.shell == sim::Shell::Works || m.shell == sim::Shell::NoWideFunction) && shellsOwn &&
          made.size() <= shellsOwn->size() &&
          Parts(shellsOwn->begin(), shellsOwn->begin() + made.size()) == made) {
        allowed = true;
      }
      if (t.answerIsPath && t.roaming) {
        const Parts maker = Below(*t.roaming, "Orvane Software");
        allowed = allowed || made == maker || made == Below(maker, "Ravelind");
      }
    }
    if (!allowed) fail("3: created: " + Shown(e.path));
  }

  // 5. One result box (more only where memory ran out building one), each
  // the success text or the failure's start and the text of a cause that
  // was there.
  bool successShown = false, failureShown = false;
  if (boxAt.size() < 2) fail("5: no result box after OK");
  for (std::size_t b = 1; b < boxAt.size(); ++b) {
    const sim::Entry &box = log[boxAt[b]];
    const bool starved = outOfMemoryBetween(boxAt[b - 1], boxAt[b]);
    const bool success = box.text == Completed && box.number == MB_ICONINFORMATION;
    bool wellFormed = success;
    std::string reason;
    if (box.number == MB_ICONERROR && box.text.compare(0, FailedStart.size(), FailedStart) == 0) {
      reason = box.text.substr(FailedStart.size());
      for (const char *e : ErrorTexts) wellFormed = wellFormed || reason == e;
    }
    successShown = successShown || success;
    if (!wellFormed && !starved) fail("5: box " + std::to_string(b) + " reads " + Shown(box.text));
    if (wellFormed && !success && !failureShown) {
      // The first failure names a cause that was there.
      failureShown = true;
      bool told = false;
      std::string present;
      for (Cause c : causes) {
        present += std::string(present.empty() ? "" : ", ") + CauseName(c);
        for (const std::string &text : TextsOf(c)) told = told || reason == text;
      }
      told = told || faultTexts.count(reason) != 0;
      if (causes.empty()) {
        fail("5: the failure " + Shown(reason) + " with nothing in the way");
      } else if (!told) {
        fail("5: the failure " + Shown(reason) + " names none of what was in the way: " + present);
      }
    }
    if (b + 1 < boxAt.size() && !starved) {
      fail("5: box " + std::to_string(b) + " is followed by another, with memory to spare");
    }
    if (box.number != MB_ICONINFORMATION && box.number != MB_ICONERROR) {
      fail("5: box " + std::to_string(b) + " has style " + std::to_string(box.number));
    }
  }

  // 4. Success only when none of the three is left in the data folder. A
  // Windows that was made to say "no such file" to the search for a data
  // file that is there cannot be seen through, for that file: only its
  // own word of absence, the first search of it answering
  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_NO_MORE_FILES.
  bool lied[3] = {false, false, false};
  // That word is the failed search's own error, or the one the program
  // read for it (GetLastError right after it, among the calls that leave
  // the error alone) when that read was made to say so.
  const auto absence = [](std::uint32_t error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_NO_MORE_FILES;
  };
  for (std::size_t i = 0; i < log.size(); ++i) {
    const sim::Entry &e = log[i];
    if (e.call != sim::Call::FindFirstFileA) continue;
    const int searching = DataIndexOf(e.text);
    std::uint32_t error = 0;
    if (searching < 0) continue;
    if (Faulted(m, log, nth, i, error) && absence(error)) lied[searching] = true;
    if (e.result != -1) continue;
    for (std::size_t k = i + 1; k < log.size(); ++k) {
      const sim::Call c = log[k].call;
      if (c == sim::Call::GetLastError) {
        if (Faulted(m, log, nth, k, error) && absence(error)) lied[searching] = true;
        break;
      }
      if (c != sim::Call::SetLastError && c != sim::Call::HeapAlloc && c != sim::Call::HeapFree &&
          c != sim::Call::SetErrorMode) {
        break;
      }
    }
  }
  // A data file written again after its deletion lands behind the others
  // of its name: a folder of that name may now come first.
  const std::set<std::string> shadowedAfter =
      folder ? Shadowed(run.after, *folder, m) : std::set<std::string>();
  if (successShown) {
    if (!folder) fail("4: success with no data folder to be had");

    for (const EntryState &e : run.after) {
      // Wine lists no link whose target is gone: to Windows there is no
      // such file.
      if (Dangling(run.after, e)) continue;
      if (IsDataFile(e) && inFolder(e) && !lied[DataIndex(e.name)] && shadowed.count(e.path) == 0 &&
          shadowedAfter.count(e.path) == 0 && swapped.count(e.key) == 0) {
        fail("4: success with a data file left in the data folder: " + Shown(e.path));
      }
    }
  }

  // 4. Where nothing stood in the way, the data files are gone and the
  // user is told so: an OK, a data file in the one data folder, named whole,
  // no fault, memory to spare.
  if (causes.empty() && !AnyFaultFired(m) && !dataFiles.empty() && plainOnly) {
    if (!successShown) fail("4: nothing was in the way, and no success");
    for (const EntryState *e : dataFiles) {
      if (run.after.Has(e->path) && swapped.count(e->key) == 0) {
        fail("4: nothing was in the way, and " + Shown(e->path) + " is left");
      }
    }
  }

  // 6. In order; after a deletion that failed, or one Windows said was done
  // while the file stayed listed, no later data file is deleted.
  int last = -1, stoppedAt = -1;
  std::string stopper;
  for (const sim::Entry &e : log) {
    if (!deletions::IsDeletion(e)) continue;
    const int index = DataIndexOf(e.text);
    if (stoppedAt >= 0 && index > stoppedAt) {
      fail("6: " + Shown(e.text) + " deleted after " + stopper);
    }
    if (index < last) fail("6: out of order: " + Shown(e.text));
    last = index > last ? index : last;
    if (stoppedAt >= 0) continue;
    const std::optional<Parts> named = LongForm(Resolved(e.text, *Resolved(m.current, DriveC)), m);
    // Still there: a file of exactly the name deleted (another case is
    // another file in a folder that tells case apart).
    bool listed = false;
    const std::string deletedName = e.text.substr(e.text.find_last_of("\\/") + 1);
    const std::string namedKey = named ? Key(Joined(*named)) : std::string();
    for (const EntryState &entry : run.after) {
      const std::string &path = entry.path;
      if (named && entry.key == namedKey && shadowedAfter.count(path) == 0 &&
          swapped.count(entry.key) == 0 && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
          path.substr(path.find_last_of('\\') + 1) == deletedName) {
        listed = true;
      }
    }
    // A file gone since it was found is never opened, so never asked to
    // go: every deletion asked of Windows that fails is a failure, but for
    // Windows' own word that there is no such file or path, after which the
    // program looks again: that one stops the run only when the file is
    // still there afterwards, as does a deletion said done.
    const bool saidGone =
        e.lastError == ERROR_FILE_NOT_FOUND || e.lastError == ERROR_PATH_NOT_FOUND;
    if (e.result == 0 && !saidGone) {
      stoppedAt = index;
      stopper = "a failed deletion of " + Shown(e.text);
    } else if (listed && !(index >= 0 && lied[index])) {
      stoppedAt = index;
      stopper = Shown(e.text) + ", still listed after its deletion";
    }
  }
}

// ---- The report ---------------------------------------------------------------

std::string PartsShown(const std::optional<Parts> &p) { return p ? Shown(Joined(*p)) : "none"; }

void Report(const Run &run) {
  const MachinePlan &m = *run.plan;
  const Truth &t = m.truth;
  std::fprintf(stderr, "\n==== broken promise on this machine ====\n");
  std::fprintf(
      stderr, "user %s%s\n", Shown(m.user).c_str(),
      m.userFails ? (" (GetUserNameW fails " + std::to_string(m.userFails) + ")").c_str() : "");
  std::fprintf(stderr, "shell %s, roaming folder %s%s\n", ShellName(m.shell),
               Shown(m.roaming).c_str(), m.roamingMade ? ", made beforehand" : "");
  std::fprintf(stderr, "  names %s (%s, %s)\n", PartsShown(t.roaming).c_str(),
               t.answerIsPath ? "a path" : "no path",
               t.answerWhole ? "reaches the program whole" : "not whole");
  std::fprintf(stderr, "loader %s, system folder %s\n",
               m.loader == sim::Loader::Current ? "Current" : "NoSearchFlags",
               Shown(m.systemFolder).c_str());
  std::fprintf(stderr, "executable %s%s\n", Shown(m.module).c_str(),
               m.moduleFails
                   ? (" (GetModuleFileNameA fails " + std::to_string(m.moduleFails) + ")").c_str()
                   : "");
  std::fprintf(stderr, "  in %s (%s)\n", PartsShown(t.exe).c_str(),
               t.exeWhole ? "reaches the program whole" : "not whole");
  std::fprintf(stderr, "current folder %s\n", m.current.c_str());
  std::string answers;
  for (std::int32_t a : m.answers) answers += " " + std::to_string(a);
  std::fprintf(stderr, "answers%s%s, message 0x%X waiting\n", answers.c_str(),
               m.quit ? ", a WM_QUIT waiting" : "", m.message);
  std::fprintf(stderr, "deletion %s, code page %s%s\n",
               m.deletion == sim::Deletion::AtOnce ? "AtOnce" : "Pending",
               m.utf8 ? "UTF-8" : "Western (the exe's UTF-8 setting ignored)",
               m.wine ? ", Wine's texts" : "");
  std::fprintf(stderr, "links %s\n", m.links == sim::Links::Wine ? "Wine" : "Windows");
  if (m.share != sim::Share::None) {
    std::fprintf(stderr, "share \\\\server\\share %s\n",
                 m.share == sim::Share::Online
                     ? "online"
                     : ("offline, error " + std::to_string(m.shareError)).c_str());
  }
  for (const Fault &f : m.faults) {
    std::fprintf(stderr, "fault: %s call %d%s fails with %u\n", sim::CallName(f.call), f.nth,
                 f.onward ? " and on" : "", f.error);
  }
  for (const Swap &s : m.swaps) {
    std::fprintf(stderr, "after %s call %d: a link to %s renamed over %s\n", sim::CallName(s.call),
                 s.nth, Shown(s.target).c_str(), Shown(s.path).c_str());
  }
  std::fprintf(stderr, "-- volumes before\n");
  for (const EntryState &e : run.before) {
    std::fprintf(stderr, "  %s attributes 0x%X\n", Shown(e.path).c_str(), e.attributes);
  }
  for (const auto &[key, o] : Built) {
    std::fprintf(stderr, "  %s:%s%s%s%s%s%s%s\n", Shown(key).c_str(),
                 o.heldNoDelete ? " held without delete sharing" : "",
                 o.heldWithDelete ? " held with delete sharing" : "",
                 o.heldNoRead ? " (no read sharing)" : "", o.denied ? " denied" : "",
                 o.refused ? " refuses its unlink" : "", o.link ? " a link Wine follows" : "",
                 o.pending     ? " delete-pending"
                 : o.recreated ? " written again after its deletion"
                               : "");
  }
  for (const auto &[key, attributes] : ShortNamed) {
    std::fprintf(stderr, "  8.3 name %s (attributes 0x%X)\n", Shown(key).c_str(), attributes);
  }
  for (const Planted &p : m.planted) {
    if (!p.linkTo.empty()) {
      std::fprintf(stderr, "  link %s to %s (%s)\n", Shown(p.path).c_str(), Shown(p.linkTo).c_str(),
                   Shown(p.target).c_str());
    }
  }
  std::fprintf(stderr, "-- calls\n");
  for (const sim::Entry &e : *run.log) {
    if (e.call == sim::Call::SetErrorMode || e.call == sim::Call::SetLastError ||
        e.call == sim::Call::GetLastError || (e.call == sim::Call::HeapAlloc && e.result != 0) ||
        e.call == sim::Call::HeapFree) {
      continue;
    }
    std::fprintf(stderr, "  %s %s %u -> %lld, last error %u\n", sim::CallName(e.call),
                 Shown(e.text).c_str(), e.number, static_cast<long long>(e.result), e.lastError);
  }
  std::fprintf(stderr, "-- volumes after (changes)\n");
  for (const EntryState &e : run.before) {
    const EntryState *it = run.after.Find(e.path);
    if (it == nullptr) std::fprintf(stderr, "  gone    %s\n", Shown(e.path).c_str());
  }
  for (const EntryState &e : run.after) {
    if (!run.before.Has(e.path)) std::fprintf(stderr, "  created %s\n", Shown(e.path).c_str());
  }
  std::fprintf(stderr, "-- broken\n");
  for (const std::string &v : run.violations) std::fprintf(stderr, "  %s\n", v.c_str());
  std::fprintf(stderr, "========================================\n");
}

std::vector<std::string> RunJudged(const MachinePlan &plan, bool report) {
  // What a run before this one left behind: the search kept open and the
  // two locks the entry takes for good.
  SearchState = SearchStateRecord{};
  SearchLock.store(0);
  OsCallLock.store(0);
  Build(plan);

  Run run{&plan, Before, After, nullptr, {}};
  Snapshot(run.before);
  // Only in a folder that tells case apart can a name as spelled reach
  // another entry than the one the judge's keys find.
  AnswerThroughFile = ExeThroughFile = false;
  if (!plan.caseSensitive.empty()) {
    std::string answer = plan.roaming;
    while (!answer.empty() && IsSep(answer.back())) answer.pop_back();
    AnswerThroughFile = SpelledThroughFile(answer + "\\Orvane Software\\Ravelind");
    ExeThroughFile = SpelledThroughFile(ExeFolderText(plan.module));
  }
  Inject(plan);
  ProgramEntry(nullptr, nullptr, "", 1);
  run.log = &sim::Log();
  Snapshot(run.after);
  Check(run);
  if (report && !run.violations.empty()) Report(run);
  return run.violations;
}

void Release() {
  for (KeptParts *parts : KeptParts::All()) parts->clear();
  for (Parts &parts : Before.folders) parts.clear();
  for (Parts &parts : After.folders) parts.clear();
  Built.clear();
  WineLinks.clear();
  FolderAliases.clear();
  ShortNamed.clear();
  SwappedKeys.clear();
  sim::Reset();
  Released = true;
}

}  // namespace oracle
