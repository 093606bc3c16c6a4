// File operations on the simulated Windows: what only the simulation can
// show. The order of the Windows calls, the searches left open, the retained
// search from call to call, when the caller's record is cleared, injected
// faults, and paths too long for the work areas.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/winvalues.h"
#include "services/callos.h"
#include "services/fileops.h"

namespace {

using Names = std::vector<std::string>;

std::string Show(const ErrorRecord &r) {
  char text[64];
  std::snprintf(text, sizeof text, "code %u flags 0x%02X handler %u", unsigned{r.code},
                unsigned{r.flags}, unsigned{r.handler});
  return text;
}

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
std::string Padded(const std::string &prefix, std::size_t length, char fill = 'x') {
  return prefix + std::string(length - prefix.size(), fill);
}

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
    bool cleared;  // the record cleared, or left as seeded
  };
  const Step steps[] = {
      {"contents: '.', '..' passed over",
       "C:\\f\\",
       0,
       "a.txt",
       1,
       {"FindFirstFileA", "FindNextFileA", "FindNextFileA"},
       true},
      {"continuation keeps mask 0, ignores 16",
       "",
       16,
       "b.txt",
       1,
       {"FindNextFileA", "FindNextFileA", "FindNextFileA"},
       true},
      {"continuation runs out",
       "",
       16,
       "",
       0,
       {"FindNextFileA", "FindNextFileA", "FindClose"},
       true},
      {"continuation with nothing retained", "", 0, "", 0, {}, false},
      {"a file by name", "C:\\f\\a.txt", 0, "a.txt", 1, {"FindFirstFileA"}, true},
      {"closed first, then nothing found",
       "C:\\f\\none",
       0,
       "",
       0,
       {"FindClose", "FindFirstFileA"},
       true},
      {"a folder with mask 16", "C:\\f\\d", 16, "d", 1, {"FindFirstFileA"}, true},
      {"closed first, then found",
       "C:\\f\\",
       16,
       "a.txt",
       1,
       {"FindClose", "FindFirstFileA", "FindNextFileA", "FindNextFileA"},
       true},
      {"continuation with the new mask 16",
       "",
       0,
       "d",
       1,
       {"FindNextFileA", "FindNextFileA"},
       true},
      {"mask bits outside 22 are dropped",
       "C:\\f\\h.txt",
       0xFFFFFFE9,
       "",
       0,
       {"FindClose", "FindFirstFileA", "FindNextFileA", "FindClose"},
       true},
      {"bit 8 searches as without it", "C:\\f\\h.txt", 0xA, "h.txt", 1, {"FindFirstFileA"}, true},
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
    EXPECT_EQ(SearchLock.load(), 0) << step.what;
    EXPECT_EQ(OsCallLock.load(), 0) << step.what;
  }
  EXPECT_EQ(patterns, (Names{"C:\\f\\*.*", "C:\\f\\a.txt", "C:\\f\\none", "C:\\f\\d", "C:\\f\\*.*",
                             "C:\\f\\h.txt", "C:\\f\\h.txt"}));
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
  Os.SetLastError(ERROR_ACCESS_DENIED);
  return h;
}

std::int32_t FindNextLeavingError(OsHandle search, OsFindData *data) {
  const std::int32_t ok = OsDefault.FindNextFileA(search, data);
  Os.SetLastError(ERROR_ACCESS_DENIED);
  return ok;
}

TEST_F(FileOpsTest, FindEntryJudgesTheFirstCallByItsHandleAndTheNextByTheLastError) {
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
  };
  const Row rows[] = {
      {"no fault", [] {}, "C:\\f\\a.txt", 0, "a.txt", 1, {"FindFirstFileA"}},
      {"invalid handle, last error 0: nothing found",
       [] { sim::FailCall(sim::Call::FindFirstFileA, 1, 0); },
       "C:\\f\\a.txt",
       0,
       "",
       0,
       {"FindFirstFileA"}},
      {"valid handle, last error set: found",
       [] { Os.FindFirstFileA = FindFirstLeavingError; },
       "C:\\f\\a.txt",
       0,
       "a.txt",
       1,
       {"FindFirstFileA"}},
      {"next entry, last error set: the end",
       [] { Os.FindNextFileA = FindNextLeavingError; },
       "C:\\f\\",
       0,
       "",
       0,
       {"FindFirstFileA", "FindNextFileA", "FindClose"}},
      {"next fails with another error: the end",
       [] { sim::FailCall(sim::Call::FindNextFileA, 1, ERROR_ACCESS_DENIED); },
       "C:\\f\\",
       0,
       "",
       0,
       {"FindFirstFileA", "FindNextFileA", "FindClose"}},
      {"a folder named with a leading dot",
       [] {},
       "C:\\f\\.*",
       16,
       ".git",
       1,
       {"FindFirstFileA", "FindNextFileA", "FindNextFileA"}},
      {"no memory for the name",
       [] { sim::FailCall(sim::Call::HeapAlloc, 1, 0); },
       "C:\\f\\a.txt",
       0,
       "",
       1,
       {"FindFirstFileA"}},
  };
  for (const Row &row : rows) {
    Os = OsDefault;
    if (SearchState.search != nullptr) Os.FindClose(SearchState.search);
    SearchState = {};
    row.arrange();
    sim::ClearLog();
    ErrorRecord err = Seed;
    const Text found = FindEntry(err, row.path, row.mask);
    EXPECT_STREQ(found.c_str(), row.found) << row.what;
    EXPECT_EQ(sim::OpenSearches(), row.open) << row.what;
    EXPECT_EQ(sim::Trace(), row.trace) << row.what;
    EXPECT_EQ(Show(err), Show(Cleared)) << row.what;
  }
}

TEST_F(FileOpsTest, DeleteFilesStopsAtTheFirstFailureAndAlwaysClosesItsSearch) {
  struct Row {
    const char *what;
    void (*arrange)();
    const char *path;
    ErrorCode code;   // 0: the record left as seeded
    Names deletions;  // what DeleteFileA was given
    Names left;       // what stays in C:\d
    Names trace;
  };
  const Names all = {"FindFirstFileA", "FindNextFileA", "FindNextFileA", "DeleteFileA",
                     "FindNextFileA",  "DeleteFileA",   "FindNextFileA", "DeleteFileA",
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
      {"DeleteFileA fails on the 2nd",
       [] { sim::FailCall(sim::Call::DeleteFileA, 2, ERROR_ACCESS_DENIED); },
       "C:\\d\\",
       70,
       {"C:\\d\\x1.dat", "C:\\d\\x2.dat"},
       {"x2.dat", "x3.dat"},
       Head(all, 6, {"FindClose"})},
      {"DeleteFileA fails, last error 0: judged a success",
       [] { sim::FailCall(sim::Call::DeleteFileA, 1, 0); },
       "C:\\d\\",
       0,
       three,
       {"x1.dat"},
       all},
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
    EXPECT_EQ(Texts(sim::Call::DeleteFileA), row.deletions) << row.what;
    EXPECT_EQ(sim::List("C:\\d"), row.left) << row.what;
    EXPECT_EQ(sim::Trace(), row.trace) << row.what;
    EXPECT_EQ(sim::OpenSearches(), 0) << row.what;
  }
}

// Paths longer than 259 characters never reach Windows, and no shorter
// name of them does either. C:\ and a 253-character name make a file whose
// path has 256 characters.
TEST_F(FileOpsTest, PathsTooLongForTheWorkAreasNeverReachWindows) {
  const std::string file256 = Padded("C:\\", 256, 'n');
  const std::string long300 = Padded(file256, 300);
  const std::string folder = Padded("C:\\", 130, 'f');
  const std::string file259 = Padded(folder + "\\", 259, 'g');
  // A folder of 258 characters with a file in it.
  const std::string folder258 = Padded(folder + "\\", 258, 'g');
  sim::AddFile(file256);
  sim::AddFile(file259);
  sim::AddFile(folder258 + "\\in.txt");
  sim::AddFile("C:\\keep.txt");
  struct Row {
    const char *what;
    char op;  // F FindEntry, D DeleteFiles, M MakeDirectory
    std::string path;
    ErrorCode code;     // D, M: 0 is the record left as seeded
    Names reached;      // texts handed to Windows
    std::string found;  // F: the name found
  };
  const Row rows[] = {
      {"find, 300", 'F', long300, 0, {}, ""},
      {"find, 260", 'F', Padded(file259, 260), 0, {}, ""},
      {"find, 259", 'F', file259, 0, {file259}, file259.substr(131)},
      // The work area takes the 262-character pattern; the ANSI call itself
      // refuses more than 260 characters.
      {"find, 259 and '\\': '*.*' fits", 'F', folder258 + "\\", 0, {folder258 + "\\*.*"}, ""},
      {"delete, 300", 'D', long300, 75, {}, ""},
      {"delete, 260", 'D', Padded(file259, 260), 75, {}, ""},
      {"make, 300", 'M', long300, 75, {}, ""},
      {"make, 260", 'M', Padded(folder + "\\", 260, 'm'), 75, {}, ""},
      {"make, 259", 'M', Padded(folder + "\\", 259, 'm'), 0, {Padded(folder + "\\", 259, 'm')}, ""},
  };
  for (const Row &row : rows) {
    sim::ClearLog();
    ErrorRecord err = Seed;
    switch (row.op) {
      case 'F': {
        const Text found = FindEntry(err, row.path.c_str(), 0);
        EXPECT_EQ(Show(err), Show(Cleared)) << row.what;
        EXPECT_EQ(std::string(found.c_str()), row.found) << row.what;
        break;
      }
      case 'D':
        DeleteFiles(err, row.path.c_str());
        break;
      case 'M':
        MakeDirectory(err, row.path.c_str());
        break;
    }
    if (row.op != 'F') {
      ErrorRecord expected = Seed;
      if (row.code != 0) RaiseError(expected, row.code);
      EXPECT_EQ(Show(err), Show(expected)) << row.what;
    }
    Names reached = Texts(sim::Call::FindFirstFileA);
    for (const std::string &t : Texts(sim::Call::CreateDirectoryA)) reached.push_back(t);
    for (const std::string &t : Texts(sim::Call::DeleteFileA)) reached.push_back(t);
    EXPECT_EQ(reached, row.reached) << row.what;
    EXPECT_TRUE(sim::Exists(file256)) << row.what;
    EXPECT_TRUE(sim::Exists(file259)) << row.what;
  }
  // A retained search is still closed for a path too long to search.
  {
    ErrorRecord err = Seed;
    const Text kept = FindEntry(err, "C:\\keep.txt", 0);
    ASSERT_STREQ(kept.c_str(), "keep.txt");
    sim::ClearLog();
    const Text found = FindEntry(err, long300.c_str(), 0);
    EXPECT_STREQ(found.c_str(), "");
    EXPECT_EQ(sim::Trace(), Names{"FindClose"});
    EXPECT_EQ(sim::OpenSearches(), 0);
    EXPECT_EQ(Show(err), Show(Cleared));
  }
}

// A folder part and a found name that together pass 259 characters: the
// search ends and 75 is recorded; a name that fits exactly is deleted.
TEST_F(FileOpsTest, DeleteFilesRefusesAFoundNameThatWouldMakeThePathTooLong) {
  const std::string folder = Padded("C:\\", 253, 'f');              // with "\": 254
  const std::string fits = folder + "\\" + std::string(5, 'a');     // 259
  const std::string tooLong = folder + "\\" + std::string(6, 'b');  // 260
  sim::AddFile(fits);
  sim::AddFile(tooLong);
  sim::AddFile(folder + "\\c");
  sim::ClearLog();
  ErrorRecord err = Seed;
  DeleteFiles(err, (folder + "\\*").c_str());
  ErrorRecord expected = Seed;
  RaiseError(expected, 75);
  EXPECT_EQ(Show(err), Show(expected));
  EXPECT_EQ(Texts(sim::Call::DeleteFileA), Names{fits});
  EXPECT_EQ(sim::List(folder), (Names{std::string(6, 'b'), "c"}));
  EXPECT_EQ(sim::Trace(), (Names{"FindFirstFileA", "FindNextFileA", "FindNextFileA", "DeleteFileA",
                                 "FindNextFileA", "FindClose"}));
  EXPECT_EQ(sim::OpenSearches(), 0);
}

// Which entries DeleteFiles hands to DeleteFileA, and under what name: only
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
    Names deletions;  // what DeleteFileA was given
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
    EXPECT_EQ(Texts(sim::Call::DeleteFileA), row.deletions) << row.what;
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

}  // namespace
