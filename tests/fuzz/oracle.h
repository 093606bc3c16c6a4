// The judge shared by the fuzzer over generated machines and the sweep of
// every injected fault: a machine's plan (what to put on a fresh simulated
// Windows, and the truth that follows from it), and one run of the program
// on it judged as the user would judge it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace oracle {

// A folder: its volume ("C:", "\\SERVER\SHARE", another drive such as "Z:")
// and its names from the root down, all folded to upper case.
using Parts = std::vector<std::string>;

// The share's volume as Parts name it.
extern const std::string ShareVolume;
// Drive C:'s root: the folder a plan's own paths are resolved from, where
// the machine's current folder has no say.
extern const Parts DriveC;

std::string Upper(const std::string &s);
bool IsSep(char c);
std::string Joined(const Parts &parts);
Parts Below(Parts folder, const std::string &name);
// The folder `path` names as Windows resolves it, from `current`; nothing
// for a text that names no folder of any volume.
std::optional<Parts> Resolved(const std::string &path, const Parts &current);
// UTF-16 units of a UTF-8 text, as Windows counts a path's length.
std::size_t Units(const std::string &text);
// The text as a report shows it: printable ASCII, other bytes as \xNN.
std::string Shown(const std::string &s);

// ---- The machine ------------------------------------------------------------

struct Planted {
  std::string path;
  bool folder;
  std::uint32_t attributes;
  int hold;  // a share mode, or -1 for no hold
  bool denied;
  bool refused;           // the file system will not unlink it, though DeleteFileA says it did
  bool pending;           // another program deleted it before the run and still holds it
  int recreations;        // written again after its deletion: this often, -1 always, 0 never
  std::string linkTo;     // a symbolic link to this path (absolute or from its folder)
  std::string target;     // that path, absolute, planted as a plain file
  std::string shortName;  // an 8.3 name of its own (a folder's is given before all else)
};

// A folder link (mklink /D) or, with `junction`, a junction (mklink /J) at
// `path`, leading to the folder `target`, made with its parents.
struct FolderLink {
  std::string path;
  std::string target;
  bool junction;
};

struct Fault {
  sim::Call call;
  int nth;
  bool onward;
  std::uint32_t error;
};

// Another program acting while the program runs: right after the nth call
// of `call` it renames a link to `target` over `path` (the entry there, if
// any, goes; a link takes its name). `target`, absolute, is planted as a
// plain file with the machine, and must never be deleted.
struct Swap {
  sim::Call call;
  int nth;
  std::string path;
  std::string target;
};

// What the generator knows of the machine it built, which the program must
// find out for itself.
struct Truth {
  // The shell's answer is a drive or a network path (else, like a missing
  // library, function or call, it is no answer at all).
  bool answerIsPath = false;
  // The folder the answer names (trailing blanks and dots of its last name
  // dropped, as Windows drops them), when it names one.
  std::optional<Parts> roaming;
  // The answer reaches the program as Windows spells the folder: whole in
  // MAX_PATH bytes with its zero, every character in the code page, and no
  // name ending in a blank or dot that Windows would drop.
  bool answerWhole = false;
  // The executable's folder, and whether its path reaches the program whole
  // (with its zero in 1024 bytes, every character in the code page, a drive
  // or network path).
  std::optional<Parts> exe;
  bool exeWhole = false;
  // The shell library can be loaded (the loader and the system folder).
  bool shellLoads = true;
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
  bool utf8 = true;   // false: the Western code page of Windows before 10 1903
  bool wine = false;  // Wine's way of handing over texts that do not fit
  sim::Share share = sim::Share::None;
  std::uint32_t shareError = 0;
  sim::Links links = sim::Links::Windows;  // whose deletion a link meets
  std::vector<std::string> caseSensitive;  // folders whose names tell case apart
  bool vista = false;                      // the final path's length counts the zero
  std::uint32_t codePage = 0;  // with utf8 false: a code page other than 1252 (949), or 0
  bool secondDrive = false;    // a drive D: of its own
  // Made before the planted entries, so that those go through them.
  std::vector<FolderLink> folderLinks;
  std::vector<Planted> planted;
  std::vector<Fault> faults;
  std::vector<Swap> swaps;
  // The shell's answer and the executable's path are a drive or network
  // path (else some other text); DeriveTruth works out the rest.
  bool roamingIsPath = true;
  bool moduleIsPath = true;
  Truth truth;
};

// Whether every character of `text` is ASCII or one of the few the judge
// spells in the double-byte code page.
bool InDoubleByte(const std::string &text, std::uint32_t codePage);

// The folder `parts` names with every part that is a planned folder's 8.3
// name replaced by that folder's own name.
Parts LongForm(Parts parts, const MachinePlan &m);

// Fills m.truth from the plan's texts (roaming, module, current, code page,
// loader, system folder).
void DeriveTruth(MachinePlan &m);

// Puts the machine on a fresh simulation, runs the program on it with the
// plan's faults and judges the run. The broken promises, none when it kept
// them; with `report`, a broken promise also prints the machine, the calls
// and what changed.
std::vector<std::string> RunJudged(const MachinePlan &plan, bool report);
// Lets go of what the last run left (the machine, the judge's notes), so
// that a run takes no more memory than it gives back. The fresh machine it
// leaves is the next run's: nothing may change the simulation in between.
void Release();

}  // namespace oracle
