// The inside of the simulated Windows, shared by its parts: the machine's
// state, the lock that guards it, and the helpers each part needs from the
// others. Only the files of platform/sim include it; tests use sim.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"

namespace sim {
namespace detail {

inline constexpr std::uint32_t NoEntry = 0xFFFFFFFF;
// Lengths are in UTF-16 units, as Windows counts them once the ANSI text is
// converted (the UTF-8 code page the exe's manifest sets: up to 3 bytes a
// unit, a 4-byte sequence 2 units); see Utf16Units.
// The longest path text FindFirstFileA and DeleteFileA take: MAX_PATH with
// its zero, as Windows documents the limit ("D:\some 256-character path
// string<NUL>"); longer ones fail with ERROR_FILENAME_EXCED_RANGE, the error
// of a path that does not fit the MAX_PATH units the ANSI calls convert it
// into. (Wine 8 takes one unit more: 260 passes, 261 fails.)
inline constexpr std::size_t MaxPathChars = MAX_PATH - 1;
// The longest path CreateDirectoryA takes on Windows: MAX_PATH less room for
// an 8.3 name, 248, past which it fails with ERROR_FILENAME_EXCED_RANGE
// (Wine 8 takes 260 here too).
inline constexpr std::size_t MaxFolderPathChars = 248;
inline constexpr std::size_t MaxNameChars = 255;
inline constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t CSIDL_FLAG_CREATE = 0x8000;

// ---- The volume

struct Node {
  std::string name;           // empty for the root
  std::uint64_t nameKey = 0;  // NameKey of `name`, set with it (AddChild)
  std::uint32_t attributes = FILE_ATTRIBUTE_DIRECTORY;
  bool denied = false;
  std::vector<std::uint32_t> holds;  // share modes of the handles held open on it
  bool pending = false;              // deleted, and waiting for its holds to close
  bool refused = false;              // the file system keeps it whatever DeleteFileA says
  int recreations = 0;               // written again after its deletion: this often, -1 always
  std::string shortName;             // its 8.3 name, or empty for none
  std::uint64_t shortKey = 0;        // NameKey of `shortName`, set with it (SetShortName)
  std::string link;                  // for a link: the path it points to (a folder link
                                     // or junction has FILE_ATTRIBUTE_DIRECTORY)
  bool caseSensitive = false;        // a folder whose names tell case apart
  Node *parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;  // in creation order

  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

char Fold(char c);
bool SameName(const std::string &a, const std::string &b);
// The entry a call that names `name` in `folder` reaches: by its name or its
// short name; in a folder that tells case apart the entry of exactly that
// name first.
Node *Child(const Node *folder, const std::string &name);
// While it points somewhere, Child adds each entry it reaches by its short
// name, not its own, to that list: the parts a path was opened by.
extern std::vector<const Node *> *ReachedByShortName;
Node *AddChild(Node *folder, const std::string &name, std::uint32_t attributes);
// The folder that the first `count` components of `path` name, or null.
Node *FolderAt(const std::vector<std::string> &path, std::size_t count);
// Makes every missing folder of the first `count` components of `path`;
// null when a file is in the way or a name is too long.
Node *MakeFoldersAt(const std::vector<std::string> &path, std::size_t count);
// The components of a path of this volume that names no pattern; false for
// another drive, a network path or a name no entry may have.
bool ComponentsOf(const std::string &text, std::vector<std::string> &path, bool &trailing);

// ---- The machine

struct Fault {
  Call call;
  int at;  // the call number, counted since Reset, that fails first
  bool onward;
  std::uint32_t error;
};

// A handle CreateFileA opened: the entry it reaches (null once that is gone
// off the volume), the path and access it was opened with, and whether the entry is
// to be deleted when it closes (SetFileInformationByHandle), POSIX-style:
// whoever else holds it.
struct OpenFile {
  Node *node = nullptr;
  std::string path;                      // the text CreateFileA was given
  std::vector<const Node *> shortParts;  // the parts the path named by their 8.3 names
  std::uint32_t access = 0;
  bool deleting = false;
  bool posix = false;
};

// Another program's action, run once right after the call numbered `at`
// (counted since Reset) of `call` (AfterCall).
struct Hook {
  Call call;
  int at;
  std::function<void()> action;
};

struct Search {
  std::vector<OsFindData> entries;  // the folder as it was at FindFirstFileA
  std::size_t next = 0;
};

struct Machine {
  std::unique_ptr<Node> root;
  std::vector<std::string> current;  // the current folder, from the root down

  std::string user = "ann";
  std::uint32_t userFails = 0;
  Shell shell = Shell::Works;
  std::string appData = "C:\\Users\\ann\\AppData\\Roaming";
  Loader loader = Loader::Current;
  std::string systemFolder = "C:\\Windows\\system32";
  int shellLoads = 0;    // the system's shell library, loaded and not freed
  int plantedLoads = 0;  // a SHELL32.DLL beside the executable, likewise
  std::string module = "C:\\Tools\\RavelindReset.exe";
  std::uint32_t moduleFails = 0;

  std::vector<std::int32_t> answers;
  std::size_t nextAnswer = 0;
  std::vector<Box> boxes;
  std::vector<std::uint32_t> posted;  // messages other than WM_QUIT, in posting order
  bool quitWaiting = false;           // a WM_QUIT in the thread's queue
  Deletion deletion = Deletion::AtOnce;
  bool utf8 = true;               // the ANSI code page is UTF-8, else `codePage`
  std::uint32_t codePage = 1252;  // 1252, 932, 936, 949 or 950
  Share share = Share::None;      // \\server\share
  std::uint32_t shareError = 0;   // what its file calls give while it is offline
  bool wineTexts = false;         // Wine's way of handing over a text that does not fit

  std::uint32_t errorMode = 0;
  std::uint32_t lastError = 0;
  int comDepth = 0;
  bool exited = false;
  std::uint32_t exitCode = 0;
  std::uint32_t dllDirectories = 0;

  // The live blocks of HeapAlloc, in no order: a run holds a few at a time.
  std::vector<void *> blocks;
  std::unordered_set<void *> unfreed;  // live blocks whose HeapFree failed
  int badFrees = 0;

  std::map<std::uintptr_t, Search> searches;
  Links links = Links::Windows;
  std::map<std::uintptr_t, OpenFile> files;  // open file handles
  bool vista = false;                        // Windows Vista or Server 2008
  bool driveD = false;                       // a second drive, D:

  std::vector<Fault> faults;
  std::vector<Hook> hooks;
  int counts[static_cast<int>(Call::Count)] = {};
  std::vector<Entry> log;
};

std::recursive_mutex &Lock();
using Guard = std::lock_guard<std::recursive_mutex>;
Machine &M();
// The whole work of most controls: one field of the machine set or read,
// under its lock.
template <typename Field, typename Value>
void Store(Field Machine::*field, const Value &value) {
  Guard g(Lock());
  M().*field = value;
}
template <typename Field>
Field Read(Field Machine::*field) {
  Guard g(Lock());
  return M().*field;
}
// Takes a block off `blocks`; false when it is not there.
bool TakeBlock(Machine &m, void *block);
bool IsBlock(const Machine &m, const void *block);
// True, once, for a heap block handed out before the last Reset.
bool ForgetRetired(void *block);
// The fresh machine's volume: C:\Users\ann\AppData\Roaming and C:\Tools.
void FreshVolume(Machine &m);

// ---- One simulated call

int Index(Call call);
// Counts the call; true when an injected fault makes it fail with `error`.
bool Faulted(Call call, std::uint32_t &error);
// A handle as the log shows it: 0 null, -1 invalid, 1 any other.
std::int64_t HandleValue(const void *h);
inline std::int64_t Logged(const void *h) { return HandleValue(h); }
inline std::int64_t Logged(std::int32_t value) { return value; }
inline std::int64_t Logged(std::uint32_t value) { return value; }
void Note(Call call, const char *text, std::uint32_t number, std::int64_t result);
// Runs the hooks due after the call of `call` just made.
void RunHooks(Call call);

// What every simulated call does around its own work, under the machine's
// lock: it counts the call, and when an injected fault makes this one fail it
// returns `failed` (or `failed(error)`) with the fault's error as the last
// error (HeapAlloc, which sets none, only returns null); otherwise it returns
// what `work(machine)` does. Either way the call is logged with its text,
// number and result.
template <typename Failed, typename Work>
auto Simulated(Call call, const char *text, std::uint32_t number, Failed failed, Work work) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error = 0;
  decltype(work(m)) result;
  if (Faulted(call, error)) {
    if (call != Call::HeapAlloc) m.lastError = error;
    if constexpr (std::is_invocable_v<Failed, std::uint32_t>) {
      result = failed(error);
    } else {
      result = failed;
    }
  } else {
    result = work(m);
  }
  Note(call, text, number, Logged(result));
  RunHooks(call);
  return result;
}
// The same for a call with no result; it logs 0.
template <typename Work>
void SimulatedVoid(Call call, std::uint32_t number, Work work) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error = 0;
  if (Faulted(call, error)) {
    m.lastError = error;
  } else {
    work(m);
  }
  Note(call, nullptr, number, 0);
  RunHooks(call);
}
// A call's BOOL: TRUE for no error, else FALSE with `error` as the last error.
inline std::int32_t Succeeds(Machine &m, std::uint32_t error) {
  if (error == 0) return 1;
  m.lastError = error;
  return 0;
}

// The UTF-16 units of a UTF-8 text: one for every byte that starts a
// character (a stray continuation byte counts as one, as the U+FFFD it turns
// into), two for a 4-byte sequence.
std::size_t Utf16Units(const std::string &text);
// How many bytes of `text` a buffer of `room` bytes takes when the text is cut
// at the last whole UTF-8 character that fits: all of it when it fits.
std::size_t WholeCharacters(const std::string &text, std::size_t room);
// ansi.cpp: what an ANSI call hands over of a text of the machine (UTF-8):
// its form in the machine's ANSI code page, cut at the last whole character
// that fits `room` bytes (in the Western code page with best fit, unless
// `bestFit` is false). And what a call makes of an ANSI text it is given.
std::string AnsiCut(const std::string &text, std::size_t room, bool bestFit = true);
std::string FromAnsi(const char *text);
// A text of the machine as the conversion to UTF-8 writes it: a lone
// surrogate as U+FFFD.
std::string Utf8Text(const std::string &text);
// The machine's ANSI code page, as GetACP says it.
std::uint32_t AnsiCodePage(const Machine &m);
// What a wide call hands over of a text of the machine: its UTF-16 units (a
// lone surrogate as itself); and what a call makes of a wide text it is
// given. WholeUnits: how many units of `text` a buffer of `room` units takes
// when a surrogate pair is never split.
std::u16string Wide(const std::string &text);
std::string FromWide(const char16_t *text);
std::size_t WholeUnits(const std::u16string &text, std::size_t room);
std::string Str(const char *s);
// drives.cpp: the error a file call on \\server\share gives while it is
// offline, else 0.
std::uint32_t ShareOffline(const std::string &text);

// The volume's files, for the handles of handles.cpp: where a call that names one
// entry leads, or the error of a path it cannot take; whether the file system
// follows a link there; what a link leads to (null for nowhere); the entry's
// components from the root down (a volume's root first: the share's or D:'s,
// none for C:); a new handle's value; and the unlinking of a file.
struct Place {
  Node *parent = nullptr;
  Node *node = nullptr;
  std::string name;
  bool trailing = false;
};
std::uint32_t LocateEntry(const char *path, std::size_t limit, Place &place);
bool Follows(const Node *node, bool linkItself);
Node *Target(Node *node);
std::vector<std::string> ComponentsOfNode(const Node *node);
std::uintptr_t NewHandle();
// Takes a deleted file off the volume, as the file system does (unless it
// refuses to: RefuseUnlink).
void Unlink(Node *node);
extern const std::string ShareRoot;
extern const std::string DriveD;

// ---- The table's entries: Sim<name> for each row of platform/oscalls.h, in
// process.cpp (COM, the exit, the user, the screen, error state and memory),
// shell.cpp (the loader, the shell and the executable's path), handles.cpp
// (file handles), volume.cpp (deleting files and making folders),
// searches.cpp (searches) and shortnames.cpp (short paths).
#define OS_CALL(name, result, parameters) result Sim##name parameters;
#include "platform/oscalls.h"
#undef OS_CALL

}  // namespace detail
}  // namespace sim
