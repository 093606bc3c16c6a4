// File operations on the simulated Windows: what only the simulation can
// show. The order of the Windows calls, the searches left open, the retained
// search from call to call, when the caller's record is cleared, injected
// faults, searches that cannot answer, and path lengths as Windows counts
// them under the UTF-8 code page.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"
#include "services/callos.h"
#include "services/fileops.h"
#include "tests/record_show.h"
#include "tests/unit/deletions.h"

namespace {

using Names = std::vector<std::string>;

// A record with a failure pending and a handler, as the reset procedure's
// can be when it calls a file operation.
constexpr ErrorRecord Seed = {242, Pending | Raised, 1};
constexpr ErrorRecord Cleared = {0, 0, 1};

Names Texts(sim::Call call) {
  Names texts;
  for (const sim::Entry &e : sim::LogOf(call)) texts.push_back(e.text);
  return texts;
}

// The first `count` names of `names`, then `more`.
Names Head(const Names &names, std::size_t count, const Names &more = {}) {
  Names out(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// `prefix` followed by `fill` up to `length` characters.
using deletions::Deletions;
using deletions::FailDeletion;
using deletions::IsDeletion;

// The searches and deletions of a run, without the calls that ask where an
// entry leads (CreateFileA, GetFinalPathNameByHandleA, CloseHandle) and
// those Trace leaves out.
Names SearchTrace() {
  const Names skipped = {"CreateFileA",     "GetFinalPathNameByHandleA",
                         "CloseHandle",     "SetErrorMode",
                         "SetLastError",    "GetLastError",
                         "HeapAlloc",       "HeapFree",
                         "IsDBCSLeadByteEx"};
  Names trace;
  for (const sim::Entry &e : sim::Log()) {
    const std::string name = sim::CallName(e.call);
    const bool shown = e.call == sim::Call::SetFileInformationByHandle
                           ? IsDeletion(e)
                           : std::find(skipped.begin(), skipped.end(), name) == skipped.end();
    if (shown) trace.push_back(name);
  }
  return trace;
}

std::string Padded(const std::string &prefix, std::size_t length, char fill = 'x') {
  return prefix + std::string(length - prefix.size(), fill);
}

// `count` times the UTF-8 text `unit`.
std::string Times(const std::string &unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}
const std::string Euro = "\xE2\x82\xAC";  // one UTF-16 unit in 3 bytes

class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SearchState = {};
    sim::Reset();
  }
  // A search a test left retained belongs to the machine Reset() discards.
  void TearDown() override { SearchState = {}; }
};

TEST_F(FileOpsTest, FindEntryKeepsOneSearchAndItsMaskFromCallToCall) {
  // Listing order: ".", "..", then as created.
  sim::AddFile("C:\\f\\a.txt", FILE_ATTRIBUTE_ARCHIVE);
  sim::AddFile("C:\\f\\h.txt", FILE_ATTRIBUTE_HIDDEN);
  sim::AddFolder("C:\\f\\d");
  sim::AddFile("C:\\f\\b.txt", FILE_ATTRIBUTE_ARCHIVE);
  sim::AddFile("C:\\f\\s.sys", FILE_ATTRIBUTE_SYSTEM);
  struct Step {
    const char *what;
    const char *path;
    std::uint32_t mask;
    const char *found;
    int open;  // searches open afterwards
    Names trace;
    bool cleared;        // the record cleared, or left as seeded
    std::uint32_t kept;  // the mask kept for the continuation
  };
  const Step steps[] = {
      {"contents: '.', '..' passed over",
       "C:\\f\\",
       0,
       "a.txt",
       1,
       {"FindFirstFileA", "FindNextFileA", "FindNextFileA"},
       true,
       0},
      {"continuation keeps mask 0, ignores 16",
       "",
       16,
       "b.txt",
       1,
       {"FindNextFileA", "FindNextFileA", "FindNextFileA"},
       true,
       0},
      {"continuation runs out",
       "",
       16,
       "",
       0,
       {"FindNextFileA", "FindNextFileA", "FindClose"},
       true,
       0},
      {"continuation with nothing retained", "", 0, "", 0, {}, false, 0},
      {"a file by name", "C:\\f\\a.txt", 0, "a.txt", 1, {"FindFirstFileA"}, true, 0},
      {"closed first, then nothing found",
       "C:\\f\\none",
       0,
       "",
       0,
       {"FindClose", "FindFirstFileA"},
       true,
       0},
      {"a folder with mask 16", "C:\\f\\d", 16, "d", 1, {"FindFirstFileA"}, true, 16},
      {"closed first, then found",
       "C:\\f\\",
       16,
       "a.txt",
       1,
       {"FindClose", "FindFirstFileA", "FindNextFileA", "FindNextFileA"},
       true,
       16},
      {"continuation with the new mask 16",
       "",
       0,
       "d",
       1,
       {"FindNextFileA", "FindNextFileA"},
       true,
       16},
      {"mask bits outside 22 are dropped",
       "C:\\f\\h.txt",
       0xFFFFFFE9,
       "",
       0,
       {"FindClose", "FindFirstFileA", "FindNextFileA", "FindClose"},
       true,
       0},
      {"bit 8 searches as without it",
       "C:\\f\\h.txt",
       0xA,
       "h.txt",
       1,
       {"FindFirstFileA"},
       true,
       FILE_ATTRIBUTE_HIDDEN},
      // Only hidden, system and folder are kept for the continuation.
      {"every bit",
       "C:\\f\\h.txt",
       0xFFFFFFFF,
       "h.txt",
       1,
       {"FindClose", "FindFirstFileA"},
       true,
       0x16},
  };
  Names patterns;  // what FindFirstFileA was given, over all steps
  for (const Step &step : steps) {
    ErrorRecord err = Seed;
    sim::ClearLog();
    const Text found = FindEntry(err, step.path, step.mask);
    for (const std::string &t : Texts(sim::Call::FindFirstFileA)) patterns.push_back(t);
    EXPECT_STREQ(found.c_str(), step.found) << step.what;
    EXPECT_EQ(sim::OpenSearches(), step.open) << step.what;
    EXPECT_EQ(sim::Trace(), step.trace) << step.what;
    EXPECT_EQ(Show(err), Show(step.cleared ? Cleared : Seed)) << step.what;
    EXPECT_EQ(SearchState.mask, step.kept) << step.what;
    EXPECT_EQ(SearchLock.load(), 0) << step.what;
    EXPECT_EQ(OsCallLock.load(), 0) << step.what;
  }
  EXPECT_EQ(patterns, (Names{"C:\\f\\*.*", "C:\\f\\a.txt", "C:\\f\\none", "C:\\f\\d", "C:\\f\\*.*",
                             "C:\\f\\h.txt", "C:\\f\\h.txt", "C:\\f\\h.txt"}));
}

TEST_F(FileOpsTest, FindEntryAppendsToAPathEndingInColonOrBackslashOnly) {
  sim::AddFile("C:\\f\\a.txt");
  sim::SetCurrentFolder("C:\\f");
  const char *const paths[] = {"C:", "C:\\f\\", "C:\\f/", "C:\\f\\a.txt"};
  for (const char *path : paths) {
    ErrorRecord err{};
    const Text found = FindEntry(err, path, 0);
  }
  EXPECT_EQ(Texts(sim::Call::FindFirstFileA),
            (Names{"C:*.*", "C:\\f\\*.*", "C:\\f/", "C:\\f\\a.txt"}));
}

// Wrappers around the simulation's search calls that raise 99 in the
// watched record after each call, and note at each FindNextFileA whether the
// record was clear when it started.
ErrorRecord *watched;
std::vector<std::string> atNext;

OsHandle FindFirstRaising(const char *pattern, OsFindData *data) {
  const OsHandle h = OsDefault.FindFirstFileA(pattern, data);
  RaiseError(*watched, 99);
  return h;
}

std::int32_t FindNextRaising(OsHandle search, OsFindData *data) {
  atNext.push_back(Show(*watched));
  const std::int32_t ok = OsDefault.FindNextFileA(search, data);
  RaiseError(*watched, 99);
  return ok;
}

TEST_F(FileOpsTest, FindEntryClearsTheRecordAfterEverySearchCall) {
  sim::AddFile("C:\\f\\h.txt", FILE_ATTRIBUTE_HIDDEN);
  sim::AddFile("C:\\f\\a.txt");
  Os.FindFirstFileA = FindFirstRaising;
  Os.FindNextFileA = FindNextRaising;
  struct Step {
    const char *what;
    const char *path;
    const char *found;
    Names atNext;  // the record as each FindNextFileA found it
  };
  const Step steps[] = {
      {"found after three FindNextFileA",
       "C:\\f\\",
       "a.txt",
       {Show(Cleared), Show(Cleared), Show(Cleared)}},
      {"continuation: the record as the caller left it", "", "", {Show(Seed)}},
      {"nothing found", "C:\\none\\", "", {}},
  };
  for (const Step &step : steps) {
    ErrorRecord err = Seed;
    watched = &err;
    atNext.clear();
    const Text found = FindEntry(err, step.path, 0);
    EXPECT_STREQ(found.c_str(), step.found) << step.what;
    EXPECT_EQ(atNext, step.atNext) << step.what;
    EXPECT_EQ(Show(err), Show(Cleared)) << step.what;
  }
}

// Test doubles that succeed but leave a last error behind.
OsHandle FindFirstLeavingError(const char *pattern, OsFindData *data) {
  const OsHandle h = OsDefault.FindFirstFileA(pattern, data);
  if (h != OsInvalidHandle) Os.SetLastError(ERROR_ACCESS_DENIED);
  return h;
}

std::int32_t FindNextLeavingError(OsHandle search, OsFindData *data) {
  const std::int32_t ok = OsDefault.FindNextFileA(search, data);
  if (ok != 0) Os.SetLastError(ERROR_ACCESS_DENIED);
  return ok;
}

std::int32_t DeleteLeavingError(OsHandle file, std::uint32_t infoClass, void *info,
                                std::uint32_t size) {
  const std::int32_t ok = OsDefault.SetFileInformationByHandle(file, infoClass, info, size);
  if (ok != 0) Os.SetLastError(ERROR_ACCESS_DENIED);
  return ok;
}

// The first call judged by its handle, the next ones by their result; the
// last error only says why a call failed. `failure` is what FindEntry
// reports to a caller that asks whether the search answered.
TEST_F(FileOpsTest, FindEntryJudgesEachSearchCallByWhatItReturns) {
  sim::AddFile("C:\\f\\a.txt");
  sim::AddFolder("C:\\f\\.git");
  struct Row {
    const char *what;
    void (*arrange)();
    const char *path;
    std::uint32_t mask;
    const char *found;
    int open;
    Names trace;
    ErrorCode failure;
  };
  const Row rows[] = {
      {"no fault", [] {}, "C:\\f\\a.txt", 0, "a.txt", 1, {"FindFirstFileA"}, 0},
      // Windows' word that nothing is there: an answer.
      {"no such file (2)", [] {}, "C:\\f\\b.txt", 0, "", 0, {"FindFirstFileA"}, 0},
      {"no such folder (3)", [] {}, "C:\\g\\a.txt", 0, "", 0, {"FindFirstFileA"}, 0},
      {"no more files (18)",
       [] { sim::FailCall(sim::Call::FindFirstFileA, 1, ERROR_NO_MORE_FILES); },
       "C:\\f\\a.txt",
       0,
       "",
       0,
       {"FindFirstFileA"},
       0},
      // Any other failure: the file may be there.
      {"access denied",
       [] { sim::FailCall(sim::Call::FindFirstFileA, 1, ERROR_ACCESS_DENIED); },
       "C:\\f\\a.txt",
       0,
       "",
       0,
       {"FindFirstFileA"},
       70},
      {"invalid handle, last error 0",
       [] { sim::FailCall(sim::Call::FindFirstFileA, 1, 0); },
       "C:\\f\\a.txt",
       0,
       "",
       0,
       {"FindFirstFileA"},
       75},
      {"valid handle, last error set: found",
       [] { Os.FindFirstFileA = FindFirstLeavingError; },
       "C:\\f\\a.txt",
       0,
       "a.txt",
       1,
       {"FindFirstFileA"},
       0},
      {"valid handle, last error set, passed over: closed at the end",
       [] { Os.FindFirstFileA = FindFirstLeavingError; },
       "C:\\f\\.git",
       0,
       "",
       0,
       {"FindFirstFileA", "FindNextFileA", "FindClose"},
       0},
      // ".", ".." passed over, then a.txt although each came with an error.
      {"next entry, last error set: an entry all the same",
       [] { Os.FindNextFileA = FindNextLeavingError; },
       "C:\\f\\",
       0,
       "a.txt",
       1,
       {"FindFirstFileA", "FindNextFileA", "FindNextFileA"},
       0},
      {"next fails with another error: the end",
       [] { sim::FailCall(sim::Call::FindNextFileA, 1, ERROR_ACCESS_DENIED); },
       "C:\\f\\",
       0,
       "",
       0,
       {"FindFirstFileA", "FindNextFileA", "FindClose"},
       70},
      // FALSE with no error number still ends the search: no entry is
      // taken twice.
      {"next FALSE, last error 0: the end",
       [] { sim::FailCall(sim::Call::FindNextFileA, 1, 0); },
       "C:\\f\\",
       0,
       "",
       0,
       {"FindFirstFileA", "FindNextFileA", "FindClose"},
       0},
      {"a folder named with a leading dot",
       [] {},
       "C:\\f\\.*",
       16,
       ".git",
       1,
       {"FindFirstFileA", "FindNextFileA", "FindNextFileA"},
       0},
      // The entry is there; its name only could not be had.
      {"no memory for the name",
       [] { sim::FailCall(sim::Call::HeapAlloc, 1, 0); },
       "C:\\f\\a.txt",
       0,
       "",
       1,
       {"FindFirstFileA"},
       7},
  };
  for (const Row &row : rows) {
    Os = OsDefault;
    if (SearchState.search != nullptr) Os.FindClose(SearchState.search);
    SearchState = {};
    row.arrange();
    sim::ClearLog();
    ErrorRecord err = Seed;
    ErrorCode failure = 242;
    const Text found = FindEntry(err, row.path, row.mask, &failure);
    EXPECT_STREQ(found.c_str(), row.found) << row.what;
    EXPECT_EQ(sim::OpenSearches(), row.open) << row.what;
    EXPECT_EQ(sim::Trace(), row.trace) << row.what;
    EXPECT_EQ(Show(err), Show(Cleared)) << row.what;
    EXPECT_EQ(unsigned{failure}, unsigned{row.failure}) << row.what;
  }
}

TEST_F(FileOpsTest, DeleteFilesStopsAtTheFirstFailureAndAlwaysClosesItsSearch) {
  struct Row {
    const char *what;
    void (*arrange)();
    const char *path;
    ErrorCode code;   // 0: the record left as seeded
    Names deletions;  // what was deleted through a handle, by its path
    Names left;       // what stays in C:\d
    Names trace;
  };
  const Names all = {"FindFirstFileA", "FindNextFileA",
                     "FindNextFileA",  "SetFileInformationByHandle",
                     "FindNextFileA",  "SetFileInformationByHandle",
                     "FindNextFileA",  "SetFileInformationByHandle",
                     "FindNextFileA",  "FindClose"};
  const Names three = {"C:\\d\\x1.dat", "C:\\d\\x2.dat", "C:\\d\\x3.dat"};
  const Row rows[] = {
      {"no fault", [] {}, "C:\\d\\", 0, three, {}, all},
      {"a pattern with no folder: bare names",
       [] {},
       "x*.dat",
       0,
       {"x1.dat", "x2.dat", "x3.dat"},
       {},
       Head({"FindFirstFileA"}, 1, Names(all.begin() + 3, all.end()))},
      {"a drive and no folder", [] {}, "C:", 0, {"C:x1.dat", "C:x2.dat", "C:x3.dat"}, {}, all},
      // Windows searches C:\d for it: the name goes after the last "/", not
      // after "C:" (the current folder of drive C:, which is C:\d here too).
      {"slashes for separators",
       [] { sim::SetCurrentFolder("C:\\"); },
       "C:/d/x1.dat",
       0,
       {"C:/d/x1.dat"},
       {"x2.dat", "x3.dat"},
       {"FindFirstFileA", "SetFileInformationByHandle", "FindNextFileA", "FindClose"}},
      {"a slash last, after a backslash",
       [] { sim::SetCurrentFolder("C:\\"); },
       "C:\\d/x2.dat",
       0,
       {"C:\\d/x2.dat"},
       {"x1.dat", "x3.dat"},
       {"FindFirstFileA", "SetFileInformationByHandle", "FindNextFileA", "FindClose"}},
      {"the 2nd deletion fails",
       [] { FailDeletion(2, ERROR_ACCESS_DENIED); },
       "C:\\d\\",
       70,
       {"C:\\d\\x1.dat", "C:\\d\\x2.dat"},
       {"x2.dat", "x3.dat"},
       Head(all, 6, {"FindClose"})},
      // "No more files" from a deletion is a failure.
      {"the 1st deletion fails with 18",
       [] { FailDeletion(1, ERROR_NO_MORE_FILES); },
       "C:\\d\\",
       53,
       {"C:\\d\\x1.dat"},
       {"x1.dat", "x2.dat", "x3.dat"},
       Head(all, 4, {"FindClose"})},
      // FALSE with no error number is a failure all the same: x1.dat is
      // still there.
      {"a deletion FALSE, last error 0",
       [] { FailDeletion(1, 0); },
       "C:\\d\\",
       75,
       {"C:\\d\\x1.dat"},
       {"x1.dat", "x2.dat", "x3.dat"},
       Head(all, 4, {"FindClose"})},
      {"a deletion succeeds, last error set",
       [] { Os.SetFileInformationByHandle = DeleteLeavingError; },
       "C:\\d\\",
       0,
       three,
       {},
       all},
      // Listed, then taken by someone else before it is opened for its
      // deletion (right after its folder's open): gone, as it was to be;
      // the others go too.
      {"the 2nd gone before its deletion",
       [] { sim::AfterCall(sim::Call::CreateFileA, 3, [] { sim::Remove("C:\\d\\x2.dat"); }); },
       "C:\\d\\",
       0,
       {"C:\\d\\x1.dat", "C:\\d\\x3.dat"},
       {},
       {"FindFirstFileA", "FindNextFileA", "FindNextFileA", "SetFileInformationByHandle",
        "FindNextFileA", "FindNextFileA", "SetFileInformationByHandle", "FindNextFileA",
        "FindClose"}},
      {"FindFirstFileA: a handle with a stale error",
       [] { Os.FindFirstFileA = FindFirstLeavingError; },
       "C:\\d\\",
       0,
       three,
       {},
       all},
      {"FindFirstFileA: no handle, last error 0",
       [] { sim::FailCall(sim::Call::FindFirstFileA, 1, 0); },
       "C:\\d\\",
       75,
       {},
       {"x1.dat", "x2.dat", "x3.dat"},
       {"FindFirstFileA"}},
      {"FindNextFileA succeeds, last error set",
       [] { Os.FindNextFileA = FindNextLeavingError; },
       "C:\\d\\",
       0,
       three,
       {},
       all},
      // FALSE with no error number ends the search: nothing is taken twice.
      {"FindNextFileA FALSE, last error 0, after the 1st",
       [] { sim::FailCallsFrom(sim::Call::FindNextFileA, 3, 0); },
       "C:\\d\\",
       0,
       {"C:\\d\\x1.dat"},
       {"x2.dat", "x3.dat"},
       Head(all, 5, {"FindClose"})},
      {"FindNextFileA fails with 5 after the 1st",
       [] { sim::FailCall(sim::Call::FindNextFileA, 3, ERROR_ACCESS_DENIED); },
       "C:\\d\\",
       70,
       {"C:\\d\\x1.dat"},
       {"x2.dat", "x3.dat"},
       Head(all, 5, {"FindClose"})},
      {"FindNextFileA fails with 8",
       [] { sim::FailCall(sim::Call::FindNextFileA, 3, ERROR_NOT_ENOUGH_MEMORY); },
       "C:\\d\\",
       7,
       {"C:\\d\\x1.dat"},
       {"x2.dat", "x3.dat"},
       Head(all, 5, {"FindClose"})},
      {"FindNextFileA fails with 2: a normal end",
       [] { sim::FailCall(sim::Call::FindNextFileA, 3, ERROR_FILE_NOT_FOUND); },
       "C:\\d\\",
       0,
       {"C:\\d\\x1.dat"},
       {"x2.dat", "x3.dat"},
       Head(all, 5, {"FindClose"})},
      {"FindFirstFileA fails",
       [] { sim::FailCall(sim::Call::FindFirstFileA, 1, ERROR_ACCESS_DENIED); },
       "C:\\d\\",
       70,
       {},
       {"x1.dat", "x2.dat", "x3.dat"},
       {"FindFirstFileA"}},
  };
  for (const Row &row : rows) {
    sim::Reset();
    sim::AddFile("C:\\d\\x1.dat");
    sim::AddFile("C:\\d\\x2.dat");
    sim::AddFile("C:\\d\\x3.dat");
    sim::SetCurrentFolder("C:\\d");
    row.arrange();
    sim::ClearLog();
    ErrorRecord err = Seed;
    DeleteFiles(err, row.path);
    ErrorRecord expected = Seed;
    if (row.code != 0) RaiseError(expected, row.code);
    EXPECT_EQ(Show(err), Show(expected)) << row.what;
    EXPECT_EQ(Deletions(), row.deletions) << row.what;
    EXPECT_EQ(sim::List("C:\\d"), row.left) << row.what;
    EXPECT_EQ(SearchTrace(), row.trace) << row.what;
    EXPECT_EQ(sim::OpenSearches(), 0) << row.what;
    EXPECT_EQ(sim::OpenFiles(), 0) << row.what;
  }
}

// The work areas take 777 bytes, the most that 259 UTF-16 units can be in
// UTF-8; within that Windows judges the length, in UTF-16 units (the
// simulation takes 260, and 248 for CreateDirectoryA). A longer path never
// reaches Windows, and no shorter name of it does either.
TEST_F(FileOpsTest, PathLengthsUpToTheWorkAreasAreForWindowsToJudge) {
  const std::string folder = Padded("C:\\", 130, 'f');
  const std::string ascii259 = Padded(folder + "\\", 259, 'g');
  const std::string ascii260 = Padded(folder + "\\", 260, 'h');
  const std::string ascii261 = Padded(folder + "\\", 261, 'i');
  const std::string folder258 = Padded(folder + "\\", 258, 'j');  // with "\": 259
  // 259, 260 and 261 units in 767, 768 and 769 bytes; the names fit a find
  // record's 260 bytes.
  const std::string units259 =
      "C:\\" + Times(Euro, 128) + "\\" + Times(Euro, 42) + "\\" + Times(Euro, 84);
  const std::string units260 = units259 + "a";
  const std::string units261 = units259 + "ab";
  // 778 bytes, in names Windows could take one by one.
  const std::string long778 =
      Padded(folder + "\\" + std::string(200, 'n') + "\\" + std::string(200, 'n') + "\\", 778, 'n');
  const std::string cyrillic779 = "C:\\" + Times("\xD1\x8F", 388);  // 391 units
  const std::string cut259 = long778.substr(0, 259);
  const std::string cut777 = long778.substr(0, 777);
  const std::string make248 = Padded(folder + "\\", 248, 'm');
  const std::string make249 = Padded(folder + "\\", 249, 'm');
  // 248 units in 492 bytes.
  const std::string cyrillicMake = "C:\\" + Times("\xD1\x8F", 120) + "\\" + Times("\xD1\x8F", 124);
  // Exactly the 777 bytes of the work areas, in 259 units: absolute, relative,
  // and with a closing "\\" that makes the pattern 780 bytes with "*.*".
  const std::string euro777 = "C:\\" + Times(Euro, 258);
  const std::string relative777 = Times(Euro, 259);
  const std::string closed777 = "C:\\" + Times(Euro, 257) + "ab\\";
  for (const std::string &file : {ascii259, ascii260, units259, units260, cut259, cut777}) {
    ASSERT_TRUE(sim::AddFile(file)) << file.size() << " bytes";
  }
  ASSERT_TRUE(sim::AddFolder(folder258));
  ASSERT_TRUE(sim::AddFolder("C:\\" + Times("\xD1\x8F", 120)));
  struct Row {
    const char *what;
    char op;  // F FindEntry, D DeleteFiles, M MakeDirectory
    std::string path;
    ErrorCode code;     // F: the failure reported; D, M: recorded (0: the record as seeded)
    Names reached;      // texts handed to Windows
    std::string found;  // F: the name found
  };
  const Row rows[] = {
      {"find, 778 bytes", 'F', long778, 75, {}, ""},
      // Windows takes the 259 units, but not a name of more than 255; the
      // relative one it takes and finds nothing by.
      {"find, 777 bytes", 'F', euro777, 75, {euro777}, ""},
      {"find, 777 bytes, relative", 'F', relative777, 0, {relative777}, ""},
      {"find, 777 bytes and '\\'", 'F', closed777, 75, {closed777 + "*.*"}, ""},
      {"delete, 777 bytes", 'D', euro777, 75, {euro777}, ""},
      {"delete, 777 bytes, relative", 'D', relative777, 53, {relative777}, ""},
      {"delete, 777 bytes and '\\'", 'D', closed777, 75, {closed777 + "*.*"}, ""},
      {"make, 777 bytes", 'M', euro777, 75, {euro777}, ""},
      {"make, 777 bytes, relative", 'M', relative777, 75, {relative777}, ""},
      {"find, 779 bytes of Cyrillic", 'F', cyrillic779, 75, {}, ""},
      {"find, 259", 'F', ascii259, 0, {ascii259}, ascii259.substr(131)},
      // Windows takes MAX_PATH with its zero: 259 (Wine takes 260).
      {"find, 260: too long for Windows", 'F', ascii260, 75, {ascii260}, ""},
      {"find, 261: too long for Windows", 'F', ascii261, 75, {ascii261}, ""},
      {"find, 259 units in 767 bytes", 'F', units259, 0, {units259}, Times(Euro, 84)},
      {"find, 260 units in 768 bytes: too long for Windows", 'F', units260, 75, {units260}, ""},
      {"find, 261 units: too long for Windows", 'F', units261, 75, {units261}, ""},
      // The work area takes the pattern with "*.*"; Windows refuses it.
      {"find, 259 and '\\'", 'F', folder258 + "\\", 75, {folder258 + "\\*.*"}, ""},
      {"delete, 778 bytes", 'D', long778, 75, {}, ""},
      {"delete, 261: too long for Windows", 'D', ascii261, 75, {ascii261}, ""},
      {"delete, 259 units in 767 bytes", 'D', units259, 0, {units259, units259}, ""},
      {"delete, 260 units: too long for Windows", 'D', units260, 75, {units260}, ""},
      {"make, 778 bytes", 'M', long778, 75, {}, ""},
      {"make, 249: too long for Windows", 'M', make249, 75, {make249}, ""},
      {"make, 248", 'M', make248, 0, {make248}, ""},
      {"make, 248 units in 492 bytes", 'M', cyrillicMake, 0, {cyrillicMake}, ""},
  };
  for (const Row &row : rows) {
    sim::ClearLog();
    ErrorRecord err = Seed;
    ErrorRecord expected = Seed;
    switch (row.op) {
      case 'F': {
        ErrorCode failure = 242;
        const Text found = FindEntry(err, row.path.c_str(), 0, &failure);
        EXPECT_EQ(Show(err), Show(Cleared)) << row.what;
        EXPECT_EQ(unsigned{failure}, unsigned{row.code}) << row.what;
        EXPECT_EQ(std::string(found.c_str()), row.found) << row.what;
        break;
      }
      case 'D':
        DeleteFiles(err, row.path.c_str());
        if (row.code != 0) RaiseError(expected, row.code);
        EXPECT_EQ(Show(err), Show(expected)) << row.what;
        break;
      case 'M':
        MakeDirectory(err, row.path.c_str());
        if (row.code != 0) RaiseError(expected, row.code);
        EXPECT_EQ(Show(err), Show(expected)) << row.what;
        break;
    }
    Names reached = Texts(sim::Call::FindFirstFileA);
    for (const std::string &t : Texts(sim::Call::CreateDirectoryA)) reached.push_back(t);
    for (const std::string &t : Deletions()) reached.push_back(t);
    EXPECT_EQ(reached, row.reached) << row.what;
    EXPECT_TRUE(sim::Exists(cut259)) << row.what;
    EXPECT_TRUE(sim::Exists(cut777)) << row.what;
  }
  EXPECT_FALSE(sim::Exists(units259));
  EXPECT_TRUE(sim::Exists(units260));
  EXPECT_TRUE(sim::Exists(make248));
  EXPECT_TRUE(sim::Exists(cyrillicMake));
  EXPECT_FALSE(sim::Exists(make249));
  // A retained search is still closed for a path too long to search.
  {
    ErrorRecord err = Seed;
    const Text kept = FindEntry(err, ascii259.c_str(), 0);
    ASSERT_FALSE(kept.empty());
    sim::ClearLog();
    const Text found = FindEntry(err, long778.c_str(), 0);
    EXPECT_STREQ(found.c_str(), "");
    EXPECT_EQ(sim::Trace(), Names{"FindClose"});
    EXPECT_EQ(sim::OpenSearches(), 0);
    EXPECT_EQ(Show(err), Show(Cleared));
  }
}

// A folder part and a found name that together pass the 777 bytes of the work
// area: 75 is recorded and nothing of the name is tried. One that fits goes
// to Windows, which judges it by its UTF-16 units; the long pattern has 259
// units in 765 bytes. A name longer than a find record's 260 bytes comes back
// cut, and is not tried either: the cut name may be another file's. (The
// first call a name to be deleted reaches is the look at where it leads.)
TEST_F(FileOpsTest, DeleteFilesNeverTriesAFoundNameCutToTheWorkArea) {
  const std::string deep = "C:\\" + Times(Euro, 128) + "\\" + Times(Euro, 125);
  struct Row {
    const char *what;
    std::string folder;
    std::string name;
    Names reached;  // the entries CreateFileA was given
  };
  // 301 bytes, cut at the last whole character to 259
  const std::string cyrillic150 = "a" + Times("\xD1\x8F", 150);
  const Row rows[] = {
      {"777 bytes: Windows says too long",
       deep,
       std::string(13, 'a'),
       {deep + "\\" + std::string(13, 'a')}},
      {"778 bytes: not tried", deep, std::string(14, 'b'), {}},
      {"a name cut to the find record: not tried", "C:\\c", cyrillic150, {}},
  };
  for (const Row &row : rows) {
    sim::Reset();
    const std::string folder = row.folder;
    const std::string file = folder + "\\" + row.name;
    ASSERT_TRUE(sim::AddFile(file)) << row.what;
    sim::ClearLog();
    ErrorRecord err = Seed;
    DeleteFiles(err, (folder + "\\*").c_str());
    ErrorRecord expected = Seed;
    RaiseError(expected, 75);
    EXPECT_EQ(Show(err), Show(expected)) << row.what;
    Names reached;
    for (const std::string &opened : Texts(sim::Call::CreateFileA)) {
      if (opened != folder + "\\.") reached.push_back(opened);
    }
    EXPECT_EQ(reached, row.reached) << row.what;
    EXPECT_EQ(Deletions(), Names{}) << row.what;
    EXPECT_TRUE(sim::Exists(file)) << row.what;
    EXPECT_EQ(sim::OpenSearches(), 0) << row.what;
    EXPECT_EQ(sim::OpenFiles(), 0) << row.what;
  }
}

// A find record holds 260 bytes; a name of 256 bytes or more may have been
// cut to fit it, at the last whole character of up to 4 bytes, and may then
// be the name of another entry. It is never opened for deletion: the
// deletion stops there with 75, and a file of the cut name stays.
TEST_F(FileOpsTest, ANameTheFindRecordMayHaveCutIsNeverDeleted) {
  const std::string ya = "\xD1\x8F";  // 2 bytes, 1 unit
  struct Row {
    const char *what;
    std::string name;
    bool tried;         // deleted through a handle, and gone
    std::string other;  // a file listed after it, which stays
  };
  const Row rows[] = {
      {"255 bytes", Times(ya, 127) + "a", true, ""},
      {"256 bytes", Times(ya, 128), false, ""},
      {"259 bytes", Times(ya, 129) + "a", false, ""},
      // Listed cut to 259 bytes: the name of the file after it.
      {"301 bytes, and a file of its cut name", "a" + Times(ya, 150), false, "a" + Times(ya, 129)},
  };
  for (const Row &row : rows) {
    sim::Reset();
    const std::string file = "C:\\c\\" + row.name;
    ASSERT_TRUE(sim::AddFile(file)) << row.what;
    if (!row.other.empty()) {
      ASSERT_TRUE(sim::AddFile("C:\\c\\" + row.other)) << row.what;
    }
    ErrorRecord err = Seed;
    DeleteFiles(err, "C:\\c\\*");
    ErrorRecord expected = Seed;
    if (!row.tried) RaiseError(expected, 75);
    EXPECT_EQ(Show(err), Show(expected)) << row.what;
    EXPECT_EQ(Deletions(), row.tried ? Names{file} : Names{}) << row.what;
    EXPECT_EQ(sim::Exists(file), !row.tried) << row.what;
    if (!row.other.empty()) {
      EXPECT_TRUE(sim::Exists("C:\\c\\" + row.other)) << row.what;
    }
    EXPECT_EQ(sim::OpenSearches(), 0) << row.what;
  }
}

// Which entries DeleteFiles deletes, and by what name it opens them: only
// plain files (hidden and system ones when the caller allows them), never a
// folder whatever the mask says, each by the name the search listed.
TEST_F(FileOpsTest, DeleteFilesHandsEachPlainFileToWindowsByItsOwnName) {
  const std::string file259 = Padded(Padded("C:\\", 130, 'f') + "\\", 259, 'g');
  const Names others = {"sub", "h.dat", "s.dat"};
  struct Row {
    const char *what;
    void (*arrange)();
    std::string path;
    std::uint32_t mask;
    Names deletions;  // what was deleted through a handle, by its path
    Names left;       // what stays in C:\d
  };
  const Row rows[] = {
      // The longest path the ANSI file calls take: 259 characters and the
      // zero. The file goes and nothing is recorded.
      {"a path of 259 characters", [] {}, file259, 0, {file259}, others},
      // The folder bit in the caller's mask lets no folder through: not the
      // subfolder, not "." or "..".
      {"mask with every bit set",
       [] {},
       "C:\\d\\",
       0xFFFFFFFF,
       {"C:\\d\\h.dat", "C:\\d\\s.dat"},
       {"sub"}},
      {"mask of the folder bit alone", [] {}, "C:\\d\\", FILE_ATTRIBUTE_DIRECTORY, {}, others},
      {"a folder by its name, folder bit set",
       [] {},
       "C:\\d\\sub",
       FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN,
       {},
       others},
      // A long name listed before a short one: the short one is handed over
      // alone, not with the tail of the long one after it.
      {"a long name, then a short one",
       [] {
         sim::AddFile("C:\\d\\a-rather-long-name.dat");
         sim::AddFile("C:\\d\\b.dat");
       },
       "C:\\d\\*.dat",
       0,
       {"C:\\d\\a-rather-long-name.dat", "C:\\d\\b.dat"},
       others},
  };
  for (const Row &row : rows) {
    sim::Reset();
    sim::AddFile("C:\\d\\sub\\in.dat");
    sim::AddFile("C:\\d\\h.dat", FILE_ATTRIBUTE_HIDDEN);
    sim::AddFile("C:\\d\\s.dat", FILE_ATTRIBUTE_SYSTEM);
    sim::AddFile(file259);
    row.arrange();
    sim::ClearLog();
    ErrorRecord err = Seed;
    DeleteFiles(err, row.path.c_str(), row.mask);
    EXPECT_EQ(Show(err), Show(Seed)) << row.what;
    EXPECT_EQ(Deletions(), row.deletions) << row.what;
    EXPECT_EQ(sim::List("C:\\d"), row.left) << row.what;
    EXPECT_TRUE(sim::Exists("C:\\d\\sub\\in.dat")) << row.what;
    EXPECT_EQ(sim::Exists(file259), row.deletions != Names{file259}) << row.what;
    EXPECT_EQ(sim::OpenSearches(), 0) << row.what;
  }
}

TEST_F(FileOpsTest, MakeDirectoryHandsThePathOverUnchangedUnlessItHasAWildcard) {
  sim::AddFolder("C:\\p");
  struct Row {
    const char *path;
    ErrorCode code;  // 0: the record left as seeded
    Names reached;
  };
  const Row rows[] = {
      {"C:\\p\\n", 0, {"C:\\p\\n"}},  {"C:\\p\\t\\", 0, {"C:\\p\\t\\"}},  // the trailing "\" stays
      {"C:\\p\\n", 75, {"C:\\p\\n"}},                                     // exists now
      {"C:\\p\\*", 76, {}},           {"C:\\p\\a?", 76, {}},
      {"C:\\q*\\n", 76, {}},
  };
  for (const Row &row : rows) {
    sim::ClearLog();
    ErrorRecord err = Seed;
    MakeDirectory(err, row.path);
    ErrorRecord expected = Seed;
    if (row.code != 0) RaiseError(expected, row.code);
    EXPECT_EQ(Show(err), Show(expected)) << row.path;
    EXPECT_EQ(Texts(sim::Call::CreateDirectoryA), row.reached) << row.path;
  }
  EXPECT_EQ(sim::List("C:\\p"), (Names{"n", "t"}));
}

// DeleteFiles deletes an entry only as itself and under its own name: a
// pattern with no wildcard that Windows matched to another entry's short
// name deletes nothing, and a link whose deletion would remove another file
// (Wine) stops the deletion with 75 before anything of it goes. The path
// Windows reports is compared with the folder's own, wherever the folder is
// named from: the root, the current folder, a drive's current folder.
TEST_F(FileOpsTest, DeleteFilesDeletesAnEntryOnlyAsItselfUnderItsOwnName) {
  struct Row {
    const char *what;
    void (*arrange)();
    std::string path;
    ErrorCode code;   // 0: the record left as seeded
    Names deletions;  // what was deleted through a handle, by its path
    Names gone;       // of C:\d\x.dat, C:\d\y.dat, C:\x.dat, C:\t\target.dat
  };
  const Row rows[] = {
      {"the short name of another file",
       [] {
         sim::AddFile("C:\\d\\Long name.dat");
         sim::SetShortName("C:\\d\\Long name.dat", "X~1.DAT");
       },
       "C:\\d\\x~1.dat",
       0,
       {},
       {}},
      // Windows drops a trailing dot and finds x.dat, which is not the name
      // asked for.
      {"a trailing dot", [] {}, "C:\\d\\x.dat.", 0, {}, {}},
      {"a file at the root", [] {}, "C:\\x.dat", 0, {"C:\\x.dat"}, {"C:\\x.dat"}},
      {"a bare name in the current folder", [] {}, "y.dat", 0, {"y.dat"}, {"C:\\d\\y.dat"}},
      {"the drive's current folder", [] {}, "C:x.dat", 0, {"C:x.dat"}, {"C:\\d\\x.dat"}},
      {"a link, Windows: the link goes",
       [] { sim::AddLink("C:\\d\\z.dat", "C:\\t\\target.dat"); },
       "C:\\d\\z.dat",
       0,
       {"C:\\d\\z.dat"},
       {}},
      {"a link, Wine: nothing goes",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::AddLink("C:\\d\\z.dat", "..\\t\\target.dat");
       },
       "C:\\d\\z.dat",
       75,
       {},
       {}},
      // The files before the link are deleted; the deletion stops there.
      {"a link among the files, Wine",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::AddLink("C:\\d\\xa.dat", "y.dat");
       },
       "C:\\d\\x*",
       75,
       {"C:\\d\\x.dat"},
       {"C:\\d\\x.dat"}},
  };
  const Names files = {"C:\\d\\x.dat", "C:\\d\\y.dat", "C:\\x.dat", "C:\\t\\target.dat"};
  for (const Row &row : rows) {
    sim::Reset();
    for (const std::string &file : files) sim::AddFile(file);
    sim::SetCurrentFolder("C:\\d");
    row.arrange();
    sim::ClearLog();
    ErrorRecord err = Seed;
    DeleteFiles(err, row.path.c_str());
    ErrorRecord expected = Seed;
    if (row.code != 0) RaiseError(expected, row.code);
    EXPECT_EQ(Show(err), Show(expected)) << row.what;
    EXPECT_EQ(Deletions(), row.deletions) << row.what;
    for (const std::string &file : files) {
      const bool gone = std::find(row.gone.begin(), row.gone.end(), file) != row.gone.end();
      EXPECT_EQ(sim::Exists(file), !gone) << row.what << ": " << file;
    }
    EXPECT_EQ(sim::OpenSearches(), 0) << row.what;
    EXPECT_EQ(sim::OpenFiles(), 0) << row.what;
  }
}

}  // namespace

namespace {

const std::string Roaming = "C:\\Users\\ann\\AppData\\Roaming";
const std::string Data = Roaming + "\\Orvane Software\\Ravelind";

// A data folder and its place as the machine lays it out: the file to
// delete, whether it must go, and the files elsewhere that must stay.
struct LinkRow {
  const char *what;
  void (*arrange)();
  std::string file;        // handed to DeleteFiles
  ErrorCode code;          // 0: the record left as seeded
  bool gone;               // the file is no longer there
  Names kept;              // files that must stay
  std::string entry = {};  // the file as the machine names it, when not `file`
};

void RunLinkRows(const std::vector<LinkRow> &rows) {
  for (const LinkRow &row : rows) {
    sim::Reset();
    row.arrange();
    ErrorRecord err = Seed;
    DeleteFiles(err, row.file.c_str());
    ErrorRecord expected = Seed;
    if (row.code != 0) RaiseError(expected, row.code);
    EXPECT_EQ(Show(err), Show(expected)) << row.what;
    EXPECT_EQ(sim::Exists(row.entry.empty() ? row.file : row.entry), !row.gone) << row.what;
    for (const std::string &file : row.kept)
      EXPECT_TRUE(sim::Exists(file)) << row.what << ": " << file;
    EXPECT_EQ(sim::OpenSearches(), 0) << row.what;
    EXPECT_EQ(sim::OpenFiles(), 0) << row.what;
  }
}

}  // namespace

// In a double-byte code page a character's second byte may be that of an
// ASCII letter or of "\\": only one-byte characters fold, and only a "\\"
// of its own ends a folder. "サ" is 83 54 and "フ" 83 74 in 932; "ソ" is
// 83 5C.
TEST_F(FileOpsTest, SameNamesFoldsOnlyOneByteCharacters) {
  struct Row {
    std::uint32_t codePage;
    const char *a, *b;
    bool same;
  };
  const Row rows[] = {
      {932, "\x83\x54", "\x83\x74", false},
      {932, "\x83\x54.dat", "\x83\x54.DAT", true},
      {932, "a\x83\x54", "A\x83\x54", true},
      {950,
       "\xA5\x5C"
       "a",
       "\xA5\x5C"
       "A",
       true},
      {950, "\xA4\x41", "\xA4\x61", false},
      // One byte a character: 83 is "ƒ" in 1252, and "T" folds.
      {1252, "\x83\x54", "\x83\x74", true},
      {932, "ravelind.dat", "RAVELIND.DAT", true},
  };
  for (const Row &row : rows) {
    sim::Reset();
    ASSERT_TRUE(sim::SetCodePage(row.codePage));
    EXPECT_EQ(SameNames(row.a, row.b, std::strlen(row.a)), row.same)
        << row.codePage << " " << row.a << " " << row.b;
  }
}

// A file named by a character whose second byte is 5C is that file, not the
// contents of a folder, and the name asked for is all of it: a file whose
// name starts with it stays.
TEST_F(FileOpsTest, DeleteFilesTakesANameEndingInATrailByte5CAsItsOwn) {
  struct Row {
    std::uint32_t codePage;
    std::string name;  // on the volume (UTF-8)
    std::string ansi;  // in the code page
  };
  const Row rows[] = {
      {932, "\xE3\x82\xBD", "\x83\x5C"},  // "ソ"
      {936, "\xE4\xB9\x97", "\x81\x5C"},  // "乗"
      {950, "\xE5\x8A\x9F", "\xA5\x5C"},  // "功"
  };
  for (const Row &row : rows) {
    sim::Reset();
    ASSERT_TRUE(sim::SetCodePage(row.codePage));
    ASSERT_TRUE(sim::AddFile("C:\\x\\" + row.name));
    ASSERT_TRUE(sim::AddFile("C:\\x\\" + row.name + "a.dat"));
    sim::ClearLog();
    ErrorRecord err = Seed;
    DeleteFiles(err, ("C:\\x\\" + row.ansi).c_str());
    EXPECT_EQ(Show(err), Show(Seed)) << row.codePage;
    EXPECT_EQ(sim::List("C:\\x"), Names{row.name + "a.dat"}) << row.codePage;
    EXPECT_EQ(Texts(sim::Call::FindFirstFileA), Names{"C:\\x\\" + row.ansi}) << row.codePage;
    EXPECT_EQ(sim::OpenFiles(), 0) << row.codePage;
  }
}

// The data folder reached through a junction or a folder link at any level
// of its path (the roaming folder, the maker's, the product's), on Windows
// and under Wine, on Vista, on a share whose parent folder denies access:
// the data file itself goes.
TEST_F(FileOpsTest, TheDataFileGoesWhereverItsFolderIsReachedFrom) {
  static const std::string Moved = "C:\\Elsewhere";
  const std::vector<LinkRow> rows = {
      {"Vista counts the zero",
       [] {
         sim::SetVista();
         sim::AddFile(Data + "\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       0,
       true,
       {}},
      {"product folder a junction, Windows",
       [] {
         sim::AddFolderLink(Data, Moved + "\\Ravelind", true);
         sim::AddFile(Moved + "\\Ravelind\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       0,
       true,
       {}},
      {"product folder a relative folder link, Windows",
       [] {
         sim::AddFolderLink(Data, "..\\..\\..\\..\\..\\Elsewhere\\Ravelind");
         sim::AddFile(Moved + "\\Ravelind\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       0,
       true,
       {}},
      {"product folder a folder link, Wine",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::AddFolderLink(Data, Moved + "\\Ravelind");
         sim::AddFile(Moved + "\\Ravelind\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       0,
       true,
       {}},
      {"maker folder a junction, Windows",
       [] {
         sim::AddFolderLink(Roaming + "\\Orvane Software", Moved + "\\Orvane", true);
         sim::AddFile(Moved + "\\Orvane\\Ravelind\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       0,
       true,
       {}},
      {"maker folder a folder link, Wine",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::AddFolderLink(Roaming + "\\Orvane Software", "..\\..\\..\\..\\Elsewhere\\Orvane");
         sim::AddFile(Moved + "\\Orvane\\Ravelind\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       0,
       true,
       {}},
      {"roaming folder a junction, Windows",
       [] {
         sim::Remove(Roaming);
         sim::AddFolderLink(Roaming, Moved + "\\Roaming", true);
         sim::AddFile(Moved + "\\Roaming\\Orvane Software\\Ravelind\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       0,
       true,
       {}},
      {"roaming folder a folder link, Wine",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::Remove(Roaming);
         sim::AddFolderLink(Roaming, Moved + "\\Roaming");
         sim::AddFile(Moved + "\\Roaming\\Orvane Software\\Ravelind\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       0,
       true,
       {}},
      // A normalized name over SMB is asked folder by folder, and "users"
      // lets no one list it.
      {"a share whose parent folder denies access",
       [] {
         sim::SetShare(sim::Share::Online);
         sim::AddFile("\\\\server\\share\\users\\ann\\Orvane Software\\Ravelind\\ravelind.dat");
         sim::DenyAccess("\\\\server\\share\\users");
       },
       "\\\\server\\share\\users\\ann\\Orvane Software\\Ravelind\\ravelind.dat",
       0,
       true,
       {}},
  };
  RunLinkRows(rows);
}

// Under Wine a data file may be a link that leads elsewhere, and only the
// paths Windows reports tell it: they are compared exactly, volume and all.
// A folder that differs only in case, the same path on another drive: each
// target stays, and the run stops there.
TEST_F(FileOpsTest, ALinkToAnotherFolderIsToldByItsExactPath) {
  const std::vector<LinkRow> rows = {
      {"a folder differing in case",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::SetCaseSensitive(Roaming);
         sim::AddFile(Roaming + "\\ORVANE SOFTWARE\\Ravelind\\ravelind.dat");
         sim::AddLink(Data + "\\ravelind.dat",
                      Roaming + "\\ORVANE SOFTWARE\\Ravelind\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       75,
       false,
       {Roaming + "\\ORVANE SOFTWARE\\Ravelind\\ravelind.dat"}},
      // Another program renames a link over the data file between the
      // look at where it leads and its deletion: what was looked at goes
      // (it is off the volume already), not what the link leads to.
      {"a link renamed over it after the look, Wine",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::AddFile(Data + "\\ravelind.dat");
         sim::AddFile("C:\\saved\\thesis.docx");
         sim::AfterCall(sim::Call::GetFinalPathNameByHandleA, 2, [] {
           sim::Remove(Data + "\\ravelind.dat");
           sim::AddLink(Data + "\\ravelind.dat", "C:\\saved\\thesis.docx");
         });
       },
       Data + "\\ravelind.dat",
       0,
       false,
       {"C:\\saved\\thesis.docx"}},
      // The folders' names differ in the second byte of a character, which
      // folding would make the same.
      {"a folder differing in a trail byte, Wine, 932",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::SetCodePage(932);
         sim::AddFile("C:\\Users\\ann\\AppData\\\xE3\x83\x95\\ravelind.dat");  // "フ"
         sim::AddLink("C:\\Users\\ann\\AppData\\\xE3\x82\xB5\\ravelind.dat",   // "サ"
                      "C:\\Users\\ann\\AppData\\\xE3\x83\x95\\ravelind.dat");
       },
       "C:\\Users\\ann\\AppData\\\x83\x54\\ravelind.dat",
       75,
       false,
       {"C:\\Users\\ann\\AppData\\\xE3\x83\x95\\ravelind.dat"},
       "C:\\Users\\ann\\AppData\\\xE3\x82\xB5\\ravelind.dat"},
      {"the same path on drive D:",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::SetSecondDrive();
         sim::AddFile("D:\\Users\\ann\\AppData\\Roaming\\Orvane Software\\Ravelind\\ravelind.dat");
         sim::AddLink(Data + "\\ravelind.dat",
                      "D:\\Users\\ann\\AppData\\Roaming\\Orvane Software\\Ravelind\\ravelind.dat");
       },
       Data + "\\ravelind.dat",
       75,
       false,
       {"D:\\Users\\ann\\AppData\\Roaming\\Orvane Software\\Ravelind\\ravelind.dat"}},
  };
  RunLinkRows(rows);
}
