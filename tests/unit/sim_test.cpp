// The simulated Windows on its own: what its file calls give for each form
// of path, how its patterns match, what a search lists while the folder
// changes, what happens to a deleted file that others hold, what the message
// queue gives, how texts too long for their buffer and characters outside
// the code page come back, and how injected faults count. The results are
// those Wine 8 gives for the same calls, except where a row or a test says
// Windows.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/sim/sim.h"
#include "platform/simvalues.h"

namespace {

using Names = std::vector<std::string>;

constexpr std::uint32_t Seeded = 0xDEAD;  // the last error before each call
constexpr std::uint32_t NoEntry = 0xFFFFFFFF;

constexpr std::uint32_t NoHold = 0xFFFFFFFF;  // no other program holds the file

// A fresh machine whose file is deleted in the given mode, held by another
// program with the given share mode (or not at all), and whose unlink the
// file system refuses when asked.
::testing::AssertionResult HeldFile(const std::string &file, std::uint32_t attributes,
                                    sim::Deletion mode, std::uint32_t hold, bool refused) {
  sim::Reset();
  if (!sim::AddFile(file, attributes)) return ::testing::AssertionFailure() << "not made";
  sim::SetDeletion(mode);
  if (hold != NoHold && !sim::HoldOpen(file, hold)) {
    return ::testing::AssertionFailure() << "not held";
  }
  if (refused) sim::RefuseUnlink(file);
  return ::testing::AssertionSuccess();
}

// Every name a search lists, ending with the error FindNextFileA gives at
// the end; the search is closed.
Names ListAll(OsHandle search, OsFindData &data, std::uint32_t &endError) {
  Names names;
  do {
    names.push_back(data.cFileName);
  } while (Os.FindNextFileA(search, &data) != 0);
  endError = Os.GetLastError();
  Os.FindClose(search);
  return names;
}

// C:\w holds a.txt, a read-only file, a folder, a file held without
// sharing, one held with every sharing, a folder that denies access and one
// held without sharing; C:\w is the current folder.
void Arrange() {
  sim::Reset();
  sim::AddFile("C:\\w\\a.txt");
  sim::AddFile("C:\\w\\ro.txt", FILE_ATTRIBUTE_READONLY);
  sim::AddFolder("C:\\w\\sub");
  sim::AddFile("C:\\w\\held.txt");
  sim::HoldOpen("C:\\w\\held.txt", 0);
  sim::AddFile("C:\\w\\shared.txt");
  sim::HoldOpen("C:\\w\\shared.txt", 7);
  sim::AddFile("C:\\w\\locked\\in.txt");
  sim::DenyAccess("C:\\w\\locked");
  sim::AddFile("C:\\w\\busy\\in.txt");
  sim::HoldOpen("C:\\w\\busy", 0);
  sim::SetCurrentFolder("C:\\w");
}

TEST(SimFileCallsTest, EachPathFormGivesTheResultAndLastErrorOfWindows) {
  enum Op { Find, Delete, Make };
  struct Row {
    const char *what;
    Op op;
    std::string path;
    std::uint32_t error;  // the last error after the call; Seeded when it succeeds
    Names found;          // Find: every name listed
  };
  const std::string w259 = "C:\\w\\" + std::string(254, 'n');  // 259 characters
  const std::string w260 = w259 + "n";
  // Under the UTF-8 code page lengths are UTF-16 units: a Cyrillic letter is
  // 2 bytes and 1 unit, U+1F600 4 bytes and 2 units.
  const std::string ya = "\xD1\x8F";
  const std::string smile = "\xF0\x9F\x98\x80";
  std::string cyrillic255;  // one name of 255 units in 510 bytes
  for (int i = 0; i < 255; ++i) cyrillic255 += ya;
  const std::string u260 = "C:\\w\\" + cyrillic255;  // 260 units, 515 bytes
  const std::string u259 = u260.substr(0, u260.size() - 2);
  std::string smiles128;  // 256 units in 512 bytes
  for (int i = 0; i < 128; ++i) smiles128 += smile;
  const std::string make248 = "C:\\w\\" + std::string(243, 'm');
  // Paths of many names: 40 of ".", or 35 folders down, none of them there,
  // and 35 up again ("." and ".." are resolved on the text, before any
  // folder is looked up).
  std::string dots, downAndUp;
  for (int i = 0; i < 40; ++i) dots += ".\\";
  for (int i = 0; i < 35; ++i) downAndUp += "q\\";
  for (int i = 0; i < 35; ++i) downAndUp += "..\\";
  const Row rows[] = {
      // Forms of one path: "/" for "\", any case, "." and "..", relative to
      // the current folder, to the drive's current folder, to the root.
      {"absolute", Find, "C:\\w\\a.txt", Seeded, {"a.txt"}},
      {"slashes and case", Find, "c:/W/A.TXT", Seeded, {"a.txt"}},
      {"dots resolved", Find, "C:\\w\\sub\\..\\.\\a.txt", Seeded, {"a.txt"}},
      {"doubled separator", Find, "C:\\w\\\\a.txt", Seeded, {"a.txt"}},
      {"relative", Find, "a.txt", Seeded, {"a.txt"}},
      {"drive-relative", Find, "C:a.txt", Seeded, {"a.txt"}},
      {"root-relative", Find, "\\w\\a.txt", Seeded, {"a.txt"}},
      {"trailing dot of a name", Find, "C:\\w\\a.txt.", Seeded, {"a.txt"}},
      {"40 names of '.'", Find, "C:\\w\\" + dots + "a.txt", Seeded, {"a.txt"}},
      {"35 names down and up", Find, "C:\\w\\" + downAndUp + "a.txt", Seeded, {"a.txt"}},
      {"35 names down and up, then up", Find, "C:\\w\\" + downAndUp + "..\\w", Seeded, {"w"}},
      // A folder is found in its parent, also as "."; the root has no name.
      {"a folder by name", Find, "C:\\w\\sub", Seeded, {"sub"}},
      {"a folder as '.'", Find, "C:\\w\\.", Seeded, {"w"}},
      {"the root", Find, "C:\\", ERROR_FILE_NOT_FOUND, {}},
      {"a name ending in '\\'", Find, "C:\\w\\sub\\", ERROR_FILE_NOT_FOUND, {}},
      {"a drive alone", Find, "C:", ERROR_FILE_NOT_FOUND, {}},
      {"empty", Find, "", ERROR_PATH_NOT_FOUND, {}},
      {"another drive", Find, "D:\\a.txt", ERROR_PATH_NOT_FOUND, {}},
      {"a network path", Find, "\\\\server\\share\\a.txt", ERROR_PATH_NOT_FOUND, {}},
      {"folder missing", Find, "C:\\w\\none\\*", ERROR_PATH_NOT_FOUND, {}},
      {"a file as the folder", Find, "C:\\w\\a.txt\\*", ERROR_INVALID_NAME, {}},
      {"a file further up", Find, "C:\\w\\a.txt\\x\\*", ERROR_PATH_NOT_FOUND, {}},
      {"wildcard in the folder part", Find, "C:\\w*\\a.txt", ERROR_INVALID_NAME, {}},
      {"'|' in the folder part", Find, "C:\\w|\\*", ERROR_INVALID_NAME, {}},
      {"'|' in the name: no match", Find, "C:\\w\\a|b", ERROR_FILE_NOT_FOUND, {}},
      // A folder that denies access cannot be listed (Windows), yet is
      // found in its parent.
      {"a denied folder's contents", Find, "C:\\w\\locked\\*", ERROR_ACCESS_DENIED, {}},
      {"a denied folder from its parent", Find, "C:\\w\\locked", Seeded, {"locked"}},
      {"no match", Find, "C:\\w\\nothing.*", ERROR_FILE_NOT_FOUND, {}},
      // A folder held open without sharing cannot be listed (Windows and
      // Wine), yet is found in its parent, and what is in it can go.
      {"in a folder held without sharing",
       Find,
       "C:\\w\\busy\\in.txt",
       ERROR_SHARING_VIOLATION,
       {}},
      {"a held folder from its parent", Find, "C:\\w\\busy", Seeded, {"busy"}},
      {"delete in a folder held without sharing", Delete, "C:\\w\\busy\\in.txt", Seeded, {}},
      // The ANSI calls take MAX_PATH characters with the zero, 259, and no
      // more (Wine takes 260).
      {"259 characters", Find, w259, ERROR_FILE_NOT_FOUND, {}},
      {"260 characters", Find, w260, ERROR_FILENAME_EXCED_RANGE, {}},
      {"260 characters, delete", Delete, w260, ERROR_FILENAME_EXCED_RANGE, {}},
      {"260 characters, make", Make, w260, ERROR_FILENAME_EXCED_RANGE, {}},
      {"259 units in 513 bytes", Find, u259, ERROR_FILE_NOT_FOUND, {}},
      {"260 units", Find, u260, ERROR_FILENAME_EXCED_RANGE, {}},
      {"260 units, delete", Delete, u260, ERROR_FILENAME_EXCED_RANGE, {}},
      {"a 4-byte character is 2 units: 261",
       Find,
       "C:\\" + smiles128 + "\\x",
       ERROR_FILENAME_EXCED_RANGE,
       {}},
      {"a 4-byte character is 2 units: 260",
       Find,
       "C:\\" + smiles128 + "\\",
       ERROR_FILENAME_EXCED_RANGE,
       {}},
      {"a 4-byte character is 2 units: 259", Find, "C:\\" + smiles128, ERROR_FILE_NOT_FOUND, {}},
      // CreateDirectoryA takes 248 (Windows; Wine takes 260).
      {"make, 248", Make, make248, Seeded, {}},
      {"make, 249", Make, make248 + "m", ERROR_FILENAME_EXCED_RANGE, {}},
      {"make, 243 units in 483 bytes", Make, "C:\\" + cyrillic255.substr(0, 480), Seeded, {}},

      {"delete a file", Delete, "C:\\w\\a.txt", Seeded, {}},
      {"delete relative, trailing dot", Delete, "a.txt.", Seeded, {}},
      {"delete by 35 names down and up", Delete, "C:\\w\\" + downAndUp + "a.txt", Seeded, {}},
      {"make by 40 names of '.'", Make, "C:\\w\\" + dots + "new", Seeded, {}},
      {"delete a file held with sharing", Delete, "C:\\w\\shared.txt", Seeded, {}},
      {"delete empty", Delete, "", ERROR_PATH_NOT_FOUND, {}},
      {"delete a missing file", Delete, "C:\\w\\none", ERROR_FILE_NOT_FOUND, {}},
      {"delete in a missing folder", Delete, "C:\\w\\no\\x", ERROR_PATH_NOT_FOUND, {}},
      {"delete a folder", Delete, "C:\\w\\sub", ERROR_ACCESS_DENIED, {}},
      {"delete the root", Delete, "C:\\", ERROR_ACCESS_DENIED, {}},
      {"delete read-only", Delete, "C:\\w\\ro.txt", ERROR_ACCESS_DENIED, {}},
      {"delete held without sharing", Delete, "C:\\w\\held.txt", ERROR_SHARING_VIOLATION, {}},
      // Windows, as are the other denied rows.
      {"delete in a denied folder", Delete, "C:\\w\\locked\\in.txt", ERROR_ACCESS_DENIED, {}},
      {"delete a file named as a folder", Delete, "C:\\w\\a.txt\\", ERROR_INVALID_NAME, {}},
      {"delete a wildcard", Delete, "C:\\w\\a*", ERROR_INVALID_NAME, {}},

      {"make a folder", Make, "C:\\w\\new", Seeded, {}},
      {"make with a trailing '\\'", Make, "C:\\w\\new\\", Seeded, {}},
      {"make relative", Make, "new", Seeded, {}},
      {"make empty", Make, "", ERROR_PATH_NOT_FOUND, {}},
      {"make an existing folder", Make, "C:\\w\\sub", ERROR_ALREADY_EXISTS, {}},
      {"make over a file", Make, "C:\\w\\a.txt", ERROR_ALREADY_EXISTS, {}},
      {"make the root", Make, "C:\\", ERROR_ALREADY_EXISTS, {}},
      {"make, parent missing", Make, "C:\\w\\no\\new", ERROR_PATH_NOT_FOUND, {}},
      {"make, parent a file", Make, "C:\\w\\a.txt\\new", ERROR_PATH_NOT_FOUND, {}},
      {"make a wildcard", Make, "C:\\w\\n?w", ERROR_INVALID_NAME, {}},
      {"make in a denied folder", Make, "C:\\w\\locked\\new", ERROR_ACCESS_DENIED, {}},
  };
  for (const Row &row : rows) {
    Arrange();
    const std::uint32_t before = sim::Attributes(row.path);
    Os.SetLastError(Seeded);
    std::int64_t result = 0;
    Names found;
    std::uint32_t endError = 0;
    switch (row.op) {
      case Find: {
        OsFindData data{};
        const OsHandle search = Os.FindFirstFileA(row.path.c_str(), &data);
        result = search == OsInvalidHandle ? 0 : 1;
        if (search != OsInvalidHandle) found = ListAll(search, data, endError);
        break;
      }
      case Delete:
        result = Os.DeleteFileA(row.path.c_str());
        break;
      case Make:
        result = Os.CreateDirectoryA(row.path.c_str(), nullptr);
        break;
    }
    const std::uint32_t error = sim::LogOf(row.op == Find     ? sim::Call::FindFirstFileA
                                           : row.op == Delete ? sim::Call::DeleteFileA
                                                              : sim::Call::CreateDirectoryA)
                                    .back()
                                    .lastError;
    const bool ok = row.error == Seeded;
    const std::string call = row.what + std::string(": \"") + row.path + "\"";
    EXPECT_EQ(result != 0, ok) << call << " returned " << result;
    EXPECT_EQ(error, row.error) << call;
    EXPECT_EQ(found, row.found) << call;
    if (row.op == Find && ok) {
      EXPECT_EQ(endError, ERROR_NO_MORE_FILES) << call;
    }
    EXPECT_EQ(sim::OpenSearches(), 0) << call;
    // What changed on the volume: a deleted file is gone, a made folder is
    // there, and a failed call changed nothing.
    const std::uint32_t after = sim::Attributes(row.path);
    if (row.op == Delete && ok) {
      EXPECT_EQ(after, NoEntry) << call << ": was " << before;
    } else if (row.op == Make && ok) {
      EXPECT_EQ(after, FILE_ATTRIBUTE_DIRECTORY) << call << ": was " << before;
    } else {
      EXPECT_EQ(after, before) << call;
    }
  }
}

TEST(SimFileCallsTest, PatternsMatchAsWindowsMatchesThem) {
  sim::Reset();
  for (const char *name : {"a", "ab", "abc", "a.txt", "a.b.c", "b.txt.bak", "X.TXT"}) {
    sim::AddFile(std::string("C:\\m\\") + name);
  }
  struct Row {
    const char *pattern;
    Names found;
  };
  const Names all = {".", "..", "a", "ab", "abc", "a.txt", "a.b.c", "b.txt.bak", "X.TXT"};
  const Row rows[] = {
      {"*", all},
      {"*.*", all},
      {"*.txt", {"a.txt", "X.TXT"}},
      {"A.TXT", {"a.txt"}},
      {"a*", {"a", "ab", "abc", "a.txt", "a.b.c"}},
      // ".*" at the end also takes names with no "." at all.
      {"a*.*", {"a", "ab", "abc", "a.txt", "a.b.c"}},
      {"a.*", {"a", "a.txt", "a.b.c"}},
      {".*", {".", ".."}},
      {"*.b*", {"a.b.c", "b.txt.bak"}},
      {"?.txt", {"a.txt", "X.TXT"}},
      // "?" takes one character, or nothing at a "." or the end of a name
      // (Windows; Wine 8 takes exactly one).
      {"a??", {"a", "ab", "abc"}},
      {"a?.txt", {"a.txt"}},
      // "*." takes "." and "..", and the names without a "." (Windows;
      // Wine 8 takes all).
      {"*.", {".", "..", "a", "ab", "abc"}},
      {"*.t", {}},
  };
  for (const Row &row : rows) {
    const std::string pattern = std::string("C:\\m\\") + row.pattern;
    OsFindData data{};
    Os.SetLastError(Seeded);
    const OsHandle search = Os.FindFirstFileA(pattern.c_str(), &data);
    std::uint32_t endError = 0;
    Names found;
    if (search != OsInvalidHandle) found = ListAll(search, data, endError);
    EXPECT_EQ(found, row.found) << pattern;
    EXPECT_EQ(sim::LastError(), found.empty() ? ERROR_FILE_NOT_FOUND : ERROR_NO_MORE_FILES)
        << pattern;
  }
}

// A name is the same in any case of its letters a to z, and in no other
// change of its bytes. The names that differ have the same length and the
// same first, middle and last bytes, so that their bytes are compared.
TEST(SimFileCallsTest, ANameIsFoundInAnyCaseOfItsLettersAndNoOtherChange) {
  struct Row {
    std::string stored;
    std::string asked;
    bool found;
  };
  const Row rows[] = {
      {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
      {"Roaming1", "rOAMING1", true},
      {"AppData.Folder.9x", "appdata.folder.9X", true},
      {"xayyz", "xAyyz", true},
      {"xzyyz", "xZyyz", true},
      // Bytes 0x20 apart that are no letters.
      {"x@yyz", "x`yyz", false},
      {"x[yyz", "x{yyz", false},
      {"x]yyz", "x}yyz", false},
      {"x^yyz", "x~yyz", false},
      // The lead byte of a 3-byte character (katakana A) is no "\xC3".
      {"x\xE3\x82\xA2z", "x\xC3\x82\xA2z", false},
      // A difference in the first or last four bytes of a name shorter than
      // eight, in the last byte of a word of eight, the first of the next,
      // within the second (of a name of two or of more than three), within
      // the last part word.
      {"xXyz", "xYyz", false},
      {"aXcdefg", "aYcdefg", false},
      {"abcdeXg", "abcdeYg", false},
      {"abcdefgXij", "abcdefgYij", false},
      {"abcdefghXjkl", "abcdefghYjkl", false},
      {"abcdefghiXklmnopq", "abcdefghiYklmnopq", false},
      {"abcdefghiXklmnopqrstuvwxyz", "abcdefghiYklmnopqrstuvwxyz", false},
      {"abcdefghijklmnopqXst", "abcdefghijklmnopqYst", false},
  };
  for (const Row &row : rows) {
    sim::Reset();
    sim::AddFile("C:\\n\\" + row.stored);
    EXPECT_EQ(sim::Exists("C:\\n\\" + row.asked), row.found) << row.stored << " " << row.asked;
  }
}

TEST(SimFileCallsTest, ASearchListsTheFolderAsItWasWhenItStarted) {
  sim::Reset();
  sim::AddFile("C:\\s\\f1");
  sim::AddFile("C:\\s\\f2");
  sim::AddFile("C:\\s\\f3");
  OsFindData data{};
  const OsHandle search = Os.FindFirstFileA("C:\\s\\*", &data);
  ASSERT_NE(search, OsInvalidHandle) << sim::LastError();
  // The entries go and come while the search is open.
  EXPECT_NE(Os.DeleteFileA("C:\\s\\f1"), 0) << sim::LastError();
  EXPECT_NE(Os.DeleteFileA("C:\\s\\f2"), 0) << sim::LastError();
  sim::AddFile("C:\\s\\f4");
  struct Step {
    const char *what;
    std::int32_t (*call)(OsHandle, OsFindData &);
    std::int32_t result;
    std::uint32_t error;  // Seeded: left as it was
    const char *name;     // the entry delivered, or "" for none
  };
  const Step steps[] = {
      {"next", [](OsHandle h, OsFindData &d) { return Os.FindNextFileA(h, &d); }, 1, Seeded, ".."},
      {"deleted, still listed", [](OsHandle h, OsFindData &d) { return Os.FindNextFileA(h, &d); },
       1, Seeded, "f1"},
      {"deleted, still listed", [](OsHandle h, OsFindData &d) { return Os.FindNextFileA(h, &d); },
       1, Seeded, "f2"},
      {"last", [](OsHandle h, OsFindData &d) { return Os.FindNextFileA(h, &d); }, 1, Seeded, "f3"},
      {"end", [](OsHandle h, OsFindData &d) { return Os.FindNextFileA(h, &d); }, 0,
       ERROR_NO_MORE_FILES, ""},
      {"still the end", [](OsHandle h, OsFindData &d) { return Os.FindNextFileA(h, &d); }, 0,
       ERROR_NO_MORE_FILES, ""},
      {"close", [](OsHandle h, OsFindData &) { return Os.FindClose(h); }, 1, Seeded, ""},
      {"close again", [](OsHandle h, OsFindData &) { return Os.FindClose(h); }, 0,
       ERROR_INVALID_HANDLE, ""},
      {"next when closed", [](OsHandle h, OsFindData &d) { return Os.FindNextFileA(h, &d); }, 0,
       ERROR_INVALID_HANDLE, ""},
  };
  EXPECT_STREQ(data.cFileName, ".");
  for (const Step &step : steps) {
    OsFindData next{};
    Os.SetLastError(Seeded);
    EXPECT_EQ(step.call(search, next), step.result) << step.what;
    EXPECT_EQ(sim::LastError(), step.error) << step.what;
    EXPECT_STREQ(next.cFileName, step.name) << step.what;
  }
  EXPECT_EQ(sim::List("C:\\s"), (Names{"f3", "f4"}));
}

TEST(SimMachineTest, InjectedFaultsCountFromNowAndFailAsWindowsFails) {
  sim::Reset();
  sim::AddFile("C:\\f\\x");
  sim::AddFile("C:\\f\\y");
  Os.CreateDirectoryA("C:\\made0", nullptr);  // a call before the faults
  sim::FailCall(sim::Call::DeleteFileA, 2, ERROR_SHARING_VIOLATION);
  sim::FailCallsFrom(sim::Call::CreateDirectoryA, 2, ERROR_DISK_FULL);
  sim::FailCall(sim::Call::FindFirstFileA, 1, ERROR_ACCESS_DENIED);
  sim::FailCall(sim::Call::HeapAlloc, 1, 0);
  struct Step {
    const char *what;
    std::int64_t (*call)();
    std::int64_t result;  // as the log shows it
    std::uint32_t error;  // the last error afterwards; Seeded when untouched
    const char *exists;   // an entry there afterwards, or null
    const char *missing;  // an entry not there afterwards, or null
  };
  const Step steps[] = {
      {"1st delete since the fault: works", [] { return std::int64_t{Os.DeleteFileA("C:\\f\\x")}; },
       1, Seeded, nullptr, "C:\\f\\x"},
      {"2nd delete fails, deletes nothing", [] { return std::int64_t{Os.DeleteFileA("C:\\f\\y")}; },
       0, ERROR_SHARING_VIOLATION, "C:\\f\\y", nullptr},
      {"3rd delete works", [] { return std::int64_t{Os.DeleteFileA("C:\\f\\y")}; }, 1, Seeded,
       nullptr, "C:\\f\\y"},
      {"1st make since the fault: works",
       [] { return std::int64_t{Os.CreateDirectoryA("C:\\made1", nullptr)}; }, 1, Seeded,
       "C:\\made1", nullptr},
      {"2nd make fails", [] { return std::int64_t{Os.CreateDirectoryA("C:\\made2", nullptr)}; }, 0,
       ERROR_DISK_FULL, nullptr, "C:\\made2"},
      {"3rd make fails too", [] { return std::int64_t{Os.CreateDirectoryA("C:\\made3", nullptr)}; },
       0, ERROR_DISK_FULL, nullptr, "C:\\made3"},
      {"search fails with the invalid handle",
       [] {
         OsFindData data{};
         return std::int64_t{Os.FindFirstFileA("C:\\f\\*", &data) == OsInvalidHandle ? -1 : 1};
       },
       -1, ERROR_ACCESS_DENIED, nullptr, nullptr},
      {"no block, last error untouched",
       [] { return std::int64_t{Os.HeapAlloc(16) == nullptr ? 0 : 1}; }, 0, Seeded, nullptr,
       nullptr},
  };
  for (const Step &step : steps) {
    Os.SetLastError(Seeded);
    EXPECT_EQ(step.call(), step.result) << step.what;
    EXPECT_EQ(sim::LastError(), step.error) << step.what;
    // The log shows the call as it went, with the last error it left.
    const sim::Entry &logged = sim::Log().back();
    EXPECT_EQ(logged.result, step.result) << step.what << ": logged " << sim::CallName(logged.call);
    EXPECT_EQ(logged.lastError, step.error) << step.what;
    if (step.exists != nullptr) {
      EXPECT_TRUE(sim::Exists(step.exists)) << step.what;
    }
    if (step.missing != nullptr) {
      EXPECT_FALSE(sim::Exists(step.missing)) << step.what;
    }
  }
  EXPECT_EQ(sim::CallCount(sim::Call::DeleteFileA), 3);
  EXPECT_EQ(sim::CallCount(sim::Call::CreateDirectoryA), 4);
  EXPECT_EQ(sim::OpenSearches(), 0);
  EXPECT_EQ(sim::LiveBlocks(), 0);

  // A fresh machine has no faults and counts from 0 again.
  sim::Reset();
  EXPECT_EQ(sim::CallCount(sim::Call::CreateDirectoryA), 0);
  EXPECT_NE(Os.CreateDirectoryA("C:\\made2", nullptr), 0) << sim::LastError();
}

TEST(SimLoaderTest, EachLoaderFindsTheShellWhereWindowsWouldAndNowhereElse) {
  const std::string system = "C:\\Windows\\system32\\SHELL32.DLL";
  const std::string planted = "C:\\Tools\\SHELL32.DLL";
  struct Row {
    const char *what;
    sim::Loader loader;
    bool plant;        // a SHELL32.DLL beside the executable
    bool directories;  // SetDefaultDllDirectories(SYSTEM32) called first
    std::string name;
    std::uint32_t flags;
    const char *from;     // GetModuleFileNameA of what loaded; null: nothing loaded
    std::uint32_t error;  // the last error after a failed load
  };
  const Row rows[] = {
      {"current, flag", sim::Loader::Current, true, false, "SHELL32.DLL", 0x800, system.c_str(), 0},
      {"current, full path", sim::Loader::Current, true, false, system, 0x8, system.c_str(), 0},
      {"current, full path in slashes and lower case", sim::Loader::Current, false, false,
       "c:/windows/SYSTEM32/shell32", 0, system.c_str(), 0},
      // The executable's folder comes first in the standard search.
      {"current, bare name, no flag", sim::Loader::Current, true, false, "shell32.dll", 0,
       planted.c_str(), 0},
      {"current, bare name after SetDefaultDllDirectories", sim::Loader::Current, true, true,
       "SHELL32.DLL", 0, system.c_str(), 0},
      {"current, bare name, nothing planted", sim::Loader::Current, false, false, "SHELL32.DLL", 0,
       system.c_str(), 0},
      {"current, flag with LOAD_WITH_ALTERED_SEARCH_PATH", sim::Loader::Current, false, false,
       "SHELL32.DLL", 0x808, nullptr, ERROR_INVALID_PARAMETER},
      {"current, another folder", sim::Loader::Current, false, false, "C:\\Tools\\SHELL32.DLL", 0x8,
       nullptr, ERROR_MOD_NOT_FOUND},
      {"current, another library", sim::Loader::Current, false, false, "USER32.DLL", 0x800, nullptr,
       ERROR_MOD_NOT_FOUND},
      {"old, flag", sim::Loader::NoSearchFlags, false, false, "SHELL32.DLL", 0x800, nullptr,
       ERROR_INVALID_PARAMETER},
      {"old, full path", sim::Loader::NoSearchFlags, true, false, system, 0x8, system.c_str(), 0},
      {"old, the planted one by its full path", sim::Loader::NoSearchFlags, true, false, planted,
       0x8, planted.c_str(), 0},
      // SetDefaultDllDirectories is missing, so nothing keeps the search
      // out of the executable's folder.
      {"old, bare name after SetDefaultDllDirectories", sim::Loader::NoSearchFlags, true, true,
       "SHELL32.DLL", 0x8, planted.c_str(), 0},
  };
  for (const Row &row : rows) {
    sim::Reset();
    sim::SetLoader(row.loader);
    if (row.plant) sim::AddFile(planted);
    if (row.directories) {
      // Called where KERNEL32 has it, as the program does.
      const bool current = row.loader == sim::Loader::Current;
      const OsProc set =
          Os.GetProcAddress(Os.GetModuleHandleA("KERNEL32.DLL"), "SetDefaultDllDirectories");
      EXPECT_EQ(set != nullptr, current) << row.what;
      Os.SetLastError(Seeded);
      if (set != nullptr) {
        EXPECT_EQ(Os.SetDefaultDllDirectories(set, LOAD_LIBRARY_SEARCH_SYSTEM32), 1) << row.what;
      }
      EXPECT_EQ(sim::LastError(), Seeded) << row.what;
      EXPECT_EQ(sim::DllDirectories(), current ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0u) << row.what;
    }
    Os.SetLastError(Seeded);
    OsHandle module = Os.LoadLibraryExA(row.name.c_str(), nullptr, row.flags);
    if (row.from == nullptr) {
      EXPECT_EQ(module, nullptr) << row.what;
      EXPECT_EQ(sim::LastError(), row.error) << row.what;
      EXPECT_EQ(sim::LoadedLibraries(), 0) << row.what;
      continue;
    }
    ASSERT_NE(module, nullptr) << row.what << ": error " << sim::LastError();
    char path[64] = {};
    EXPECT_NE(Os.GetModuleFileNameA(module, path, sizeof path), 0u) << row.what;
    EXPECT_STREQ(path, row.from) << row.what;
    // Only the system's shell has the function.
    const bool real = std::string(row.from) == system;
    EXPECT_EQ(Os.GetProcAddress(module, "SHGetSpecialFolderPathA") != nullptr, real) << row.what;
    EXPECT_EQ(sim::LoadedLibraries(), 1) << row.what;
    EXPECT_EQ(Os.FreeLibrary(module), 1) << row.what;
    EXPECT_EQ(sim::LoadedLibraries(), 0) << row.what;
    EXPECT_EQ(Os.FreeLibrary(module), 0) << row.what << ": freed twice";
  }
}

TEST(SimLoaderTest, KernelExportsSystemFolderAndQuitMessage) {
  sim::Reset();
  struct Step {
    const char *what;
    void (*arrange)();
    std::int64_t (*call)();
    std::int64_t result;
    std::uint32_t error;  // the last error afterwards; Seeded when untouched
  };
  static char16_t folder[32];
  static OsMessage message;
  const Step steps[] = {
      {"KERNEL32 is there", [] {},
       [] { return std::int64_t{Os.GetModuleHandleA("kernel32.dll") != nullptr}; }, 1, Seeded},
      {"no other module by name", [] {},
       [] { return std::int64_t{Os.GetModuleHandleA("SHELL32.DLL") != nullptr}; }, 0,
       ERROR_MOD_NOT_FOUND},
      {"AddDllDirectory, current loader", [] {},
       [] {
         return std::int64_t{
             Os.GetProcAddress(Os.GetModuleHandleA("KERNEL32.DLL"), "AddDllDirectory") != nullptr};
       },
       1, Seeded},
      {"AddDllDirectory, old loader", [] { sim::SetLoader(sim::Loader::NoSearchFlags); },
       [] {
         return std::int64_t{
             Os.GetProcAddress(Os.GetModuleHandleA("KERNEL32.DLL"), "AddDllDirectory") != nullptr};
       },
       0, ERROR_PROC_NOT_FOUND},
      {"SetDefaultDllDirectories, old loader", [] {},
       [] {
         return std::int64_t{Os.GetProcAddress(Os.GetModuleHandleA("KERNEL32.DLL"),
                                               "SetDefaultDllDirectories") != nullptr};
       },
       0, ERROR_PROC_NOT_FOUND},
      // 19 characters and the zero fit 20 bytes, not 19: then nothing is
      // written and the size needed comes back.
      {"system folder, one unit short", [] {},
       [] {
         const std::uint32_t needed = Os.GetSystemDirectoryW(folder, 19);
         return std::int64_t{folder[0] == 0 ? needed : 0};
       },
       20, Seeded},
      {"system folder, fits", [] {},
       [] { return std::int64_t{Os.GetSystemDirectoryW(folder, 20)}; }, 19, Seeded},
      {"no quit waiting", [] {},
       [] { return std::int64_t{Os.PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)}; }, 0, Seeded},
      // WM_QUIT comes whatever the filter, and stays without PM_REMOVE.
      {"quit, looked at", [] { sim::PostQuit(); },
       [] {
         const std::int32_t got = Os.PeekMessageA(&message, nullptr, 0x100, 0x200, PM_NOREMOVE);
         return std::int64_t{got != 0 && message.message == WM_QUIT && sim::QuitWaiting()};
       },
       1, Seeded},
      {"quit, taken", [] {},
       [] {
         const std::int32_t got = Os.PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
         return std::int64_t{got != 0 && message.message == WM_QUIT && !sim::QuitWaiting()};
       },
       1, Seeded},
      {"quit gone", [] {},
       [] { return std::int64_t{Os.PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)}; },
       0, Seeded},
  };
  for (const Step &step : steps) {
    step.arrange();
    Os.SetLastError(Seeded);
    EXPECT_EQ(step.call(), step.result) << step.what;
    EXPECT_EQ(sim::LastError(), step.error) << step.what;
  }
  EXPECT_EQ(std::u16string(folder), u"C:\\Windows\\system32");
}

// What DeleteFileA does in each deletion mode to a file that others hold,
// and to one whose unlink the file system refuses; then what the file is
// until the holds close, and after.
TEST(SimFileCallsTest, EachDeletionModeTreatsAHeldFileAsItsWindowsDoes) {
  const std::string file = "C:\\d\\f.dat";
  struct Row {
    const char *what;
    sim::Deletion mode;
    std::uint32_t hold;  // the share mode another program holds it with
    bool refused;        // RefuseUnlink
    std::uint32_t attributes;
    std::int32_t result;  // of DeleteFileA
    std::uint32_t error;  // the last error after it; Seeded when untouched
    bool listed;          // FindFirstFileA still lists it, with its attributes
    bool pending;
    std::uint32_t again;  // the last error after a second DeleteFileA
    bool kept;            // there after ReleaseAll
  };
  const Row rows[] = {
      {"at once, nobody holds it", sim::Deletion::AtOnce, NoHold, false, FILE_ATTRIBUTE_ARCHIVE, 1,
       Seeded, false, false, ERROR_FILE_NOT_FOUND, false},
      {"at once, held with FILE_SHARE_DELETE", sim::Deletion::AtOnce, 7, false,
       FILE_ATTRIBUTE_ARCHIVE, 1, Seeded, false, false, ERROR_FILE_NOT_FOUND, false},
      {"at once, held without it", sim::Deletion::AtOnce, 3, false, FILE_ATTRIBUTE_ARCHIVE, 0,
       ERROR_SHARING_VIOLATION, true, false, ERROR_SHARING_VIOLATION, true},
      {"pending, nobody holds it", sim::Deletion::Pending, NoHold, false, FILE_ATTRIBUTE_ARCHIVE, 1,
       Seeded, false, false, ERROR_FILE_NOT_FOUND, false},
      // Listed, hidden attribute and all, until the holder closes it.
      {"pending, held with FILE_SHARE_DELETE", sim::Deletion::Pending, 7, false,
       FILE_ATTRIBUTE_HIDDEN, 1, Seeded, true, true, ERROR_ACCESS_DENIED, false},
      {"pending, held without it", sim::Deletion::Pending, 3, false, FILE_ATTRIBUTE_ARCHIVE, 0,
       ERROR_SHARING_VIOLATION, true, false, ERROR_SHARING_VIOLATION, true},
      // TRUE, the last error left alone, and the file there for good.
      {"refused", sim::Deletion::AtOnce, NoHold, true, FILE_ATTRIBUTE_ARCHIVE, 1, Seeded, true,
       false, Seeded, true},
      {"refused, pending mode, held with FILE_SHARE_DELETE", sim::Deletion::Pending, 7, true,
       FILE_ATTRIBUTE_ARCHIVE, 1, Seeded, true, false, Seeded, true},
      {"refused, read-only", sim::Deletion::AtOnce, NoHold, true, FILE_ATTRIBUTE_READONLY, 0,
       ERROR_ACCESS_DENIED, true, false, ERROR_ACCESS_DENIED, true},
      {"refused, held without FILE_SHARE_DELETE", sim::Deletion::AtOnce, 1, true,
       FILE_ATTRIBUTE_ARCHIVE, 0, ERROR_SHARING_VIOLATION, true, false, ERROR_SHARING_VIOLATION,
       true},
  };
  for (const Row &row : rows) {
    ASSERT_TRUE(HeldFile(file, row.attributes, row.mode, row.hold, row.refused)) << row.what;

    Os.SetLastError(Seeded);
    EXPECT_EQ(Os.DeleteFileA(file.c_str()), row.result) << row.what;
    EXPECT_EQ(sim::LastError(), row.error) << row.what;
    OsFindData data{};
    const OsHandle search = Os.FindFirstFileA(file.c_str(), &data);
    EXPECT_EQ(search != OsInvalidHandle, row.listed) << row.what;
    if (search != OsInvalidHandle) {
      EXPECT_STREQ(data.cFileName, "f.dat") << row.what;
      EXPECT_EQ(data.dwFileAttributes, row.attributes) << row.what;
      Os.FindClose(search);
    }
    EXPECT_EQ(sim::DeletePending(file), row.pending) << row.what;
    if (row.pending) {
      // No one may open it any more, and its name is still taken.
      EXPECT_FALSE(sim::HoldOpen(file, 7)) << row.what;
      Os.SetLastError(Seeded);
      EXPECT_EQ(Os.CreateDirectoryA(file.c_str(), nullptr), 0) << row.what;
      EXPECT_EQ(sim::LastError(), ERROR_ALREADY_EXISTS) << row.what;
    }
    Os.SetLastError(Seeded);
    Os.DeleteFileA(file.c_str());
    EXPECT_EQ(sim::LastError(), row.again) << row.what << ": deleted again";

    sim::ReleaseAll();
    EXPECT_EQ(sim::Exists(file), row.kept) << row.what << ": after the holds closed";
    EXPECT_FALSE(sim::DeletePending(file)) << row.what << ": after the holds closed";
  }
}

// A deletion through a handle (SetFileInformationByHandle) in each deletion
// mode: the POSIX-style class only where DeleteFileA deletes so, the plain
// one everywhere, the file going when the handle closes or, while others
// hold it, once they are released.
TEST(SimFileCallsTest, EachDeletionThroughAHandleIsTakenAsItsWindowsTakesIt) {
  constexpr std::uint32_t Posix =
      FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  const std::string file = "C:\\d\\f.dat";
  struct Row {
    const char *what;
    sim::Deletion mode;
    std::uint32_t hold;  // the share mode another program holds it with
    bool refused;        // RefuseUnlink
    std::uint32_t attributes;
    std::uint32_t access;
    std::uint32_t infoClass;
    std::uint32_t flags;  // the record: FILE_DISPOSITION_INFO's byte is the first
    std::int32_t result;
    std::uint32_t error;  // the last error after it; Seeded when untouched
    bool closed;          // there once the handle is closed
    bool pending;         // and delete-pending then
    bool released;        // there after ReleaseAll
  };
  const Row rows[] = {
      {"POSIX-style, at once", sim::Deletion::AtOnce, NoHold, false, FILE_ATTRIBUTE_ARCHIVE, DELETE,
       FileDispositionInfoEx, Posix, 1, Seeded, false, false, false},
      {"POSIX-style, held with FILE_SHARE_DELETE", sim::Deletion::AtOnce, 7, false,
       FILE_ATTRIBUTE_ARCHIVE, DELETE, FileDispositionInfoEx, Posix, 1, Seeded, false, false,
       false},
      {"extended, not POSIX-style, held", sim::Deletion::AtOnce, 7, false, FILE_ATTRIBUTE_ARCHIVE,
       DELETE, FileDispositionInfoEx, FILE_DISPOSITION_FLAG_DELETE, 1, Seeded, true, true, false},
      {"plain, held with FILE_SHARE_DELETE", sim::Deletion::AtOnce, 7, false,
       FILE_ATTRIBUTE_ARCHIVE, DELETE, FileDispositionInfo, 1, 1, Seeded, true, true, false},
      {"plain, DeleteFile FALSE", sim::Deletion::AtOnce, NoHold, false, FILE_ATTRIBUTE_ARCHIVE,
       DELETE, FileDispositionInfo, 0, 1, Seeded, true, false, true},
      {"POSIX-style where it is unknown", sim::Deletion::Pending, NoHold, false,
       FILE_ATTRIBUTE_ARCHIVE, DELETE, FileDispositionInfoEx, Posix, 0, ERROR_INVALID_PARAMETER,
       true, false, true},
      {"plain, nobody holds it", sim::Deletion::Pending, NoHold, false, FILE_ATTRIBUTE_ARCHIVE,
       DELETE, FileDispositionInfo, 1, 1, Seeded, false, false, false},
      {"plain, pending mode, held", sim::Deletion::Pending, 7, false, FILE_ATTRIBUTE_HIDDEN, DELETE,
       FileDispositionInfo, 1, 1, Seeded, true, true, false},
      {"read-only", sim::Deletion::AtOnce, NoHold, false, FILE_ATTRIBUTE_READONLY, DELETE,
       FileDispositionInfo, 1, 0, ERROR_ACCESS_DENIED, true, false, true},
      {"opened without DELETE", sim::Deletion::AtOnce, NoHold, false, FILE_ATTRIBUTE_ARCHIVE,
       FILE_READ_ATTRIBUTES, FileDispositionInfo, 1, 0, ERROR_ACCESS_DENIED, true, false, true},
      {"refused its unlink", sim::Deletion::AtOnce, NoHold, true, FILE_ATTRIBUTE_ARCHIVE, DELETE,
       FileDispositionInfoEx, Posix, 1, Seeded, true, false, true},
      {"another class", sim::Deletion::AtOnce, NoHold, false, FILE_ATTRIBUTE_ARCHIVE, DELETE, 0,
       Posix, 0, ERROR_INVALID_PARAMETER, true, false, true},
  };
  for (const Row &row : rows) {
    ASSERT_TRUE(HeldFile(file, row.attributes, row.mode, row.hold, row.refused)) << row.what;
    const OsHandle h = Os.CreateFileA(file.c_str(), row.access, 7, OPEN_EXISTING, 0);
    ASSERT_NE(h, OsInvalidHandle) << row.what;
    std::uint32_t flags = row.flags;
    Os.SetLastError(Seeded);
    EXPECT_EQ(Os.SetFileInformationByHandle(h, row.infoClass, &flags, sizeof flags), row.result)
        << row.what;
    EXPECT_EQ(sim::LastError(), row.error) << row.what;
    EXPECT_TRUE(sim::Exists(file)) << row.what << ": while the handle is open";
    EXPECT_NE(Os.CloseHandle(h), 0) << row.what;
    EXPECT_EQ(sim::Exists(file), row.closed) << row.what << ": once closed";
    EXPECT_EQ(sim::DeletePending(file), row.pending) << row.what << ": once closed";
    sim::ReleaseAll();
    EXPECT_EQ(sim::Exists(file), row.released) << row.what << ": after the holds closed";
  }
}

// The handle reaches the entry it opened: another program renaming a new
// entry over its name (AfterCall, right after the call named) changes what
// the name reaches, not what the handle deletes, which is off the volume
// already (only Wine lets a program do that to a file held open).
TEST(SimFileCallsTest, AnEntryRenamedOverIsNotWhatAnOpenHandleDeletes) {
  const std::string file = "C:\\d\\f.dat", target = "C:\\saved\\thesis.docx";
  for (const sim::Links links : {sim::Links::Windows, sim::Links::Wine}) {
    sim::Reset();
    sim::SetLinks(links);
    ASSERT_TRUE(sim::AddFile(file));
    ASSERT_TRUE(sim::AddFile(target));
    int ran = 0;
    sim::AfterCall(sim::Call::CreateFileA, 2, [&] {
      ++ran;
      EXPECT_EQ(sim::CallCount(sim::Call::CreateFileA), 2);
      EXPECT_EQ(sim::Log().back().call, sim::Call::CreateFileA);
      sim::Remove(file);
      sim::AddLink(file, target);
    });
    const OsHandle first = Os.CreateFileA(file.c_str(), DELETE, 7, OPEN_EXISTING, 0);
    EXPECT_EQ(ran, 0);
    const OsHandle second = Os.CreateFileA(file.c_str(), DELETE, 7, OPEN_EXISTING, 0);
    EXPECT_EQ(ran, 1);
    Os.CloseHandle(second);
    std::uint32_t flags = FILE_DISPOSITION_FLAG_DELETE;
    EXPECT_NE(Os.SetFileInformationByHandle(first, FileDispositionInfo, &flags, sizeof flags), 0);
    Os.CloseHandle(first);
    Os.CreateFileA(file.c_str(), DELETE, 7, OPEN_EXISTING, 0);
    EXPECT_EQ(ran, 1) << "runs once";
    EXPECT_TRUE(sim::Exists(target));
    EXPECT_TRUE(sim::Exists(file)) << "the link renamed over it";
  }
}

// PeekMessageA takes the first posted message its filter takes, in posting
// order, and a waiting WM_QUIT only when there is none, whatever the filter.
TEST(SimQueueTest, PeekMessageTakesWhatItsFilterTakesAndAQuitLast) {
  using Messages = std::vector<std::uint32_t>;
  struct Row {
    const char *what;
    Messages posted;
    bool quit;
    std::uint32_t filterMin, filterMax, remove;
    std::uint32_t got;  // the message returned, 0 for none
    Messages left;      // what waits afterwards, in order; a quit last
  };
  const Row rows[] = {
      {"empty", {}, false, 0, 0, PM_REMOVE, 0, {}},
      {"another message, no filter", {0x400}, false, 0, 0, PM_REMOVE, 0x400, {}},
      {"another message, looked at", {0x400}, false, 0, 0, PM_NOREMOVE, 0x400, {0x400}},
      {"another message, WM_QUIT's filter",
       {0x400},
       false,
       WM_QUIT,
       WM_QUIT,
       PM_REMOVE,
       0,
       {0x400}},
      {"the second matches", {0x400, 0x401}, false, 0x401, 0x401, PM_REMOVE, 0x401, {0x400}},
      {"the first of a range",
       {0x300, 0x450, 0x420},
       false,
       0x400,
       0x4FF,
       PM_REMOVE,
       0x450,
       {0x300, 0x420}},
      {"posted first, then the quit", {0x400}, true, 0, 0, PM_REMOVE, 0x400, {WM_QUIT}},
      {"the quit whatever the filter", {0x400}, true, 0x100, 0x200, PM_REMOVE, WM_QUIT, {0x400}},
      {"the quit looked at", {}, true, WM_QUIT, WM_QUIT, PM_NOREMOVE, WM_QUIT, {WM_QUIT}},
  };
  for (const Row &row : rows) {
    sim::Reset();
    for (std::uint32_t m : row.posted) sim::PostMessage(m);
    if (row.quit) sim::PostQuit();
    OsMessage message{};
    const std::int32_t result =
        Os.PeekMessageA(&message, nullptr, row.filterMin, row.filterMax, row.remove);
    EXPECT_EQ(result != 0 ? message.message : 0u, row.got) << row.what << ": returned " << result;
    Messages left;
    while (Os.PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0)
      left.push_back(message.message);
    EXPECT_EQ(left, row.left) << row.what;
  }
}

// Where an ANSI call hands a text of the machine over.
enum Place { Shell, FindRecord, Module, UserName };

// What a call hands over: its result, the bytes up to the zero, and whether
// there was a zero in the `size` bytes and any byte written past them.
struct Handed {
  std::int64_t result;
  bool zero;
  std::string text;
  bool past;
};

// Puts `text` where `place` finds it (the roaming folder, a file in C:\n, the
// executable's path, the user's name) and calls for it with `size` bytes.
Handed HandedOver(Place place, const std::string &text, std::uint32_t size) {
  char buffer[1100];
  std::memset(buffer, 0x7F, sizeof buffer);
  Handed handed{};
  switch (place) {
    case Shell: {
      sim::SetAppDataPath(text);
      const OsHandle shell = Os.LoadLibraryExA("SHELL32.DLL", nullptr, 0x800);
      const OsProc proc = Os.GetProcAddress(shell, "SHGetSpecialFolderPathA");
      handed.result = Os.SHGetSpecialFolderPathA(proc, nullptr, buffer, CSIDL_APPDATA, 1);
      Os.FreeLibrary(shell);
      break;
    }
    case FindRecord: {
      sim::AddFile("C:\\n\\" + text);
      OsFindData data;
      std::memset(&data, 0x7F, sizeof data);
      const OsHandle search = Os.FindFirstFileA("C:\\n\\*", &data);
      while (search != OsInvalidHandle && data.cFileName[0] == '.') {
        Os.FindNextFileA(search, &data);
      }
      handed.result = search != OsInvalidHandle;
      if (search != OsInvalidHandle) Os.FindClose(search);
      std::memcpy(buffer, data.cFileName, sizeof data.cFileName);
      break;
    }
    case Module:
      sim::SetModulePath(text);
      handed.result = Os.GetModuleFileNameA(nullptr, buffer, size);
      break;
    case UserName: {
      sim::SetUserName(text);
      char16_t wide[300];
      std::uint32_t units = 300;
      handed.result =
          Os.GetUserNameW(wide, &units) != 0 &&
          Os.WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, static_cast<std::int32_t>(size)) != 0;
      break;
    }
  }
  const void *zero = std::memchr(buffer, '\0', size);
  handed.zero = zero != nullptr;
  handed.text.assign(buffer, zero != nullptr ? static_cast<const char *>(zero) - buffer : size);
  handed.past = buffer[size] != '\x7F';
  return handed;
}

std::string Times(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// What the code reads back when a text does not fit its buffer: cut at the
// last whole character that fits with its zero, never past the buffer, as
// Windows cuts (sim.h says where Wine's last bytes differ).
TEST(SimMachineTest, TextsTooLongForTheirBufferComeBackCutAtAWholeCharacter) {
  const std::string ya = "\xD1\x8F";             // 2 bytes
  const std::string ri = "\xE6\x97\xA5";         // 3 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
  const std::string x128 = std::string(128, 'x');
  struct Row {
    const char *what;
    Place place;
    std::string text;  // the true text: the folder, the name or the path
    std::uint32_t size;
    std::size_t kept;  // the bytes of it read back
  };
  const Row rows[] = {
      {"shell, 259 bytes: whole", Shell, "C:\\" + x128 + "\\" + std::string(127, 'x'), 260, 259},
      {"shell, 260 bytes", Shell, "C:\\" + x128 + "\\" + x128, 260, 259},
      // A 4-byte character from byte 256 on does not fit the 3 left.
      {"shell, a 4-byte character at 256", Shell, "C:\\a" + Times(ri, 84) + smile, 260, 256},
      {"shell, a 2-byte character at 258", Shell, "C:\\" + x128 + "\\" + std::string(126, 'x') + ya,
       260, 258},
      {"name of 300 bytes", FindRecord, Times(ya, 150), 260, 258},
      {"name of 301 bytes", FindRecord, "a" + Times(ya, 150), 260, 259},
      {"name of 260 bytes", FindRecord, Times(smile, 65), 260, 256},
      {"name of 259 bytes: whole", FindRecord, "a" + Times(ya, 129), 260, 259},
      {"module, 1023 bytes: whole", Module, "C:\\" + std::string(1020, 'm'), 1024, 1023},
      {"module, 1024 bytes", Module, "C:\\" + std::string(1021, 'm'), 1024, 1023},
      {"module, 15 bytes in 16: whole", Module, "C:\\" + Times(ri, 4), 16, 15},
      {"module, 18 bytes in 16", Module, "C:\\" + Times(ri, 5), 16, 15},
      {"module, a 4-byte character at 12 in 16", Module, "C:\\abcdefgh\\" + smile, 16, 12},
  };
  for (const Row &row : rows) {
    sim::Reset();
    Os.SetLastError(Seeded);
    const Handed handed = HandedOver(row.place, row.text, row.size);
    const bool cut = row.kept != row.text.size();
    // GetModuleFileNameA gives the length, or the size when it cut; the
    // others succeed all the same.
    const std::int64_t result = row.place != Module ? 1 : cut ? row.size : row.kept;
    EXPECT_EQ(handed.result, result) << row.what;
    EXPECT_TRUE(handed.zero) << row.what << ": no zero in " << row.size << " bytes";
    EXPECT_EQ(handed.text.size(), row.kept) << row.what;
    EXPECT_EQ(handed.text, row.text.substr(0, row.kept)) << row.what;
    EXPECT_FALSE(handed.past) << row.what << ": written past " << row.size << " bytes";
    // Only the module path says it was cut.
    EXPECT_EQ(sim::LastError(), row.place == Module && cut ? ERROR_INSUFFICIENT_BUFFER : Seeded)
        << row.what;
    if (row.place == Shell) {
      EXPECT_TRUE(sim::Exists(row.text)) << row.what << ": the folder is there";
    }
  }
}

// Under the Western code page (Windows before 10 1903) each character that
// Windows-1252 spells comes back as its byte, one with a best fit as its
// look-alike, every other as "?"; a name read back so reaches its file again
// only when each of its characters came back as itself.
TEST(SimMachineTest, TheWesternCodePageSpellsWhatItCanAndBestFitsOrQuestionMarksTheRest) {
  const std::string e = "\xC3\xA9";  // U+00E9, 0xE9 in Windows-1252
  struct Row {
    const char *what;
    Place place;
    std::string text;
    std::uint32_t size;
    std::string handed;  // the bytes read back
    bool reaches;        // a name: DeleteFileA of what was read back deletes it
  };
  const Row rows[] = {
      {"shell, Cyrillic", Shell, "C:\\Users\\\xD0\x9F\xD1\x91\xD1\x82\xD1\x80\\Roaming", 260,
       "C:\\Users\\????\\Roaming", false},
      {"shell, Latin", Shell, "C:\\Users\\Jos" + e + "\\Roaming", 260,
       "C:\\Users\\Jos\xE9\\Roaming", false},
      // One byte a character: 260 characters in 516 bytes are cut to 259.
      {"shell, 260 characters", Shell, "C:\\" + Times(e, 128) + "\\" + Times(e, 128), 260,
       "C:\\" + std::string(128, '\xE9') + "\\" + std::string(127, '\xE9'), false},
      {"name, the euro sign at 0x80", FindRecord, "\xE2\x82\xACuro.txt", 260, "\x80uro.txt", true},
      // "?" is a wildcard to DeleteFileA: no name.
      {"name, CJK", FindRecord, "\xE6\x97\xA5\xE6\x9C\xAC.dat", 260, "??.dat", false},
      // Two UTF-16 units, two question marks.
      {"name, beyond U+FFFF", FindRecord, "\xF0\x9F\x98\x80.dat", 260, "??.dat", false},
      {"name, Latin", FindRecord, "caf" + e + ".txt", 260, "caf\xE9.txt", true},
      // One byte a character: a long name fits whole, and its path of 259
      // characters, the longest DeleteFileA takes, reaches it again.
      {"name of 254 characters", FindRecord, Times(e, 254), 260, std::string(254, '\xE9'), true},
      {"module, Cyrillic", Module, "C:\\\xD0\xAF\\RavelindReset.exe", 1024,
       "C:\\?\\RavelindReset.exe", false},
      {"user, Cyrillic", UserName, "\xD0\xAF" + std::string("na"), 128, "?na", false},
      // Best fit: Latin Extended-A to its base letters, full-width forms to
      // ASCII, separators among them, "∞" to "8"; a letter with no base
      // letter and a lone surrogate are "?".
      {"shell, a look-alike letter", Shell, "C:\\Users\\\xC5\x81ukasz\\Roaming", 260,
       "C:\\Users\\Lukasz\\Roaming", false},
      {"shell, a full-width reverse solidus", Shell,
       "C:\\Users\\a\xEF\xBC\xBC"
       "b",
       260, "C:\\Users\\a\\b", false},
      {"name, a full-width solidus", FindRecord,
       "a\xEF\xBC\x8F"
       "b.dat",
       260, "a/b.dat", false},
      {"name, full-width letters", FindRecord, "\xEF\xBC\xA1\xEF\xBD\x9A.dat", 260, "Az.dat",
       false},
      {"name, infinity", FindRecord, "\xE2\x88\x9E.dat", 260, "8.dat", false},
      {"name, U+0132 has no look-alike", FindRecord, "\xC4\xB2.dat", 260, "?.dat", false},
      {"name, a lone surrogate", FindRecord, "a\xED\xA0\x80.dat", 260, "a?.dat", false},
      {"name, Latin Extended-A that Windows-1252 spells", FindRecord, "\xC5\x92.dat", 260,
       "\x8C.dat", true},
      {"module, a look-alike", Module, "C:\\\xC4\x8A\\RavelindReset.exe", 1024,
       "C:\\C\\RavelindReset.exe", false},
      {"user, a look-alike", UserName, "\xC5\x81ukasz", 128, "Lukasz", false},
  };
  for (const Row &row : rows) {
    sim::Reset();
    sim::SetUtf8CodePage(false);
    const Handed handed = HandedOver(row.place, row.text, row.size);
    EXPECT_NE(handed.result, 0) << row.what;
    EXPECT_TRUE(handed.zero) << row.what;
    EXPECT_EQ(handed.text, row.handed) << row.what;
    EXPECT_FALSE(handed.past) << row.what;
    if (row.place == FindRecord) {
      // Given back to DeleteFileA, the ANSI name is read in the same code
      // page: it names the file unless it was cut or holds a "?".
      Os.SetLastError(Seeded);
      const std::int32_t deleted = Os.DeleteFileA(("C:\\n\\" + handed.text).c_str());
      EXPECT_EQ(deleted != 0, row.reaches) << row.what << ": last error " << sim::LastError();
      EXPECT_EQ(sim::Exists("C:\\n\\" + row.text), !row.reaches) << row.what;
    }
  }
}

// Under the UTF-8 code page a lone surrogate has no UTF-8 form: an ANSI call
// hands U+FFFD over in its place, a name that reaches no file.
TEST(SimMachineTest, UnderUtf8ALoneSurrogateComesBackAsTheReplacementCharacter) {
  const std::string lone = "\xED\xB0\x81";  // U+DC01
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    const char *what;
    Place place;
    std::string text;
    std::uint32_t size;
    std::string handed;
  };
  const Row rows[] = {
      {"shell", Shell, "C:\\Users\\a" + lone + "b", 260, "C:\\Users\\a" + fffd + "b"},
      {"name", FindRecord, lone + ".dat", 260, fffd + ".dat"},
      {"module", Module, "C:\\" + lone + "\\r.exe", 1024, "C:\\" + fffd + "\\r.exe"},
      {"user", UserName, "j" + lone, 128, "j" + fffd},
  };
  for (const Row &row : rows) {
    sim::Reset();
    const Handed handed = HandedOver(row.place, row.text, row.size);
    EXPECT_NE(handed.result, 0) << row.what;
    EXPECT_EQ(handed.text, row.handed) << row.what;
    if (row.place == FindRecord) {
      EXPECT_EQ(Os.DeleteFileA(("C:\\n\\" + handed.text).c_str()), 0) << row.what;
      EXPECT_TRUE(sim::Exists("C:\\n\\" + row.text)) << row.what;
    }
  }
}

// The wide calls hand the machine's texts over in UTF-16: a lone surrogate
// as itself, an overlong form as no character, and a text too long for the
// buffer cut at a whole character (the shell) or to size - 1 units (the
// executable's path); whatever the ANSI code page.
TEST(SimMachineTest, TheWideCallsHandOverUtf16Units) {
  enum Wide { WideShell, WideModule, WideSystem };
  struct Row {
    const char *what;
    Wide place;
    std::string text;
    std::uint32_t size;     // units
    std::u16string handed;  // up to the zero
    std::uint32_t result;   // GetModuleFileNameW and GetSystemDirectoryW
  };
  const std::string smile = "\xF0\x9F\x98\x80";
  std::string smiles;  // 254 units
  for (int i = 0; i < 127; ++i) smiles += smile;
  std::u16string smileUnits;
  for (int i = 0; i < 126; ++i) smileUnits += u"\U0001F600";
  const Row rows[] = {
      {"shell, a lone surrogate", WideShell, "C:\\a\xED\xA0\x80", 260, u"C:\\a\xD800", 1},
      {"shell, Cyrillic and a pair", WideShell, "C:\\\xD0\xAF" + smile, 260,
       u"C:\\\x042F\U0001F600", 1},
      {"shell, an overlong U+00AC", WideShell, "C:\\\xE0\x82\xAC", 260, u"C:\\\xFFFD\xFFFD\xFFFD",
       1},
      // 260 units: the last pair does not fit with the zero.
      {"shell, cut before a pair", WideShell, "C:\\ab\\" + smiles, 260, u"C:\\ab\\" + smileUnits,
       1},
      {"module, whole", WideModule, "C:\\\xD0\xAF\\r.exe", 20, u"C:\\\x042F\\r.exe", 10},
      {"module, cut", WideModule, "C:\\Tools\\RavelindReset.exe", 10, u"C:\\Tools\\", 10},
      {"system folder, whole", WideSystem, "C:\\W\xC5\x81", 20, u"C:\\W\x0141", 5},
  };
  for (const bool utf8 : {true, false}) {
    for (const Row &row : rows) {
      sim::Reset();
      sim::SetUtf8CodePage(utf8);
      char16_t buffer[300];
      for (char16_t &c : buffer) c = 0x7F7F;
      std::uint32_t result = 0;
      switch (row.place) {
        case WideShell: {
          sim::SetAppDataPath(row.text);
          const OsHandle shell = Os.LoadLibraryExA("SHELL32.DLL", nullptr, 0x800);
          const OsProc proc = Os.GetProcAddress(shell, "SHGetSpecialFolderPathW");
          result = Os.SHGetSpecialFolderPathW(proc, nullptr, buffer, CSIDL_APPDATA, 1);
          Os.FreeLibrary(shell);
          break;
        }
        case WideModule:
          sim::SetModulePath(row.text);
          result = Os.GetModuleFileNameW(nullptr, buffer, row.size);
          break;
        case WideSystem:
          sim::SetSystemFolder(row.text);
          result = Os.GetSystemDirectoryW(buffer, row.size);
          break;
      }
      const std::string what = std::string(row.what) + (utf8 ? "" : ", Western code page");
      EXPECT_EQ(result, row.result) << what;
      EXPECT_EQ(std::u16string(buffer), row.handed) << what;
      EXPECT_EQ(buffer[row.size], 0x7F7F) << what << ": written past the buffer";
    }
  }
  // The system's shell loads by its wide full path, whatever the code page
  // could spell of it.
  sim::Reset();
  sim::SetUtf8CodePage(false);
  sim::SetSystemFolder("C:\\Windows\\s\xD1\x83stem32");
  const OsHandle shell = Os.LoadLibraryExW(u"C:\\Windows\\s\x0443stem32\\SHELL32.DLL", nullptr, 8);
  EXPECT_NE(shell, nullptr) << sim::LastError();
  EXPECT_NE(Os.GetProcAddress(shell, "SHGetSpecialFolderPathW"), nullptr);
  EXPECT_EQ(Os.FreeLibrary(shell), 1);
  EXPECT_EQ(Os.LoadLibraryExW(u"C:\\Windows\\s?stem32\\SHELL32.DLL", nullptr, 8), nullptr);
  EXPECT_EQ(sim::LastError(), ERROR_MOD_NOT_FOUND);
}

// MultiByteToWideChar as documented, in both code pages.
TEST(SimMachineTest, MultiByteToWideCharConvertsAsDocumented) {
  struct Row {
    const char *what;
    bool utf8;  // the machine's ANSI code page
    std::uint32_t codePage;
    std::uint32_t flags;
    std::string text;
    std::int32_t length;  // -1: up to the zero, and the zero
    std::int32_t size;
    std::int32_t result;
    std::u16string units;  // written, when it succeeds with a buffer
    std::uint32_t error;   // the last error when it fails
  };
  const std::string e = "\xC3\xA9";
  const Row rows[] = {
      {"UTF-8, the zero counted", true, CP_ACP, 0, "C:\\" + e, -1, 10, 5, u"C:\\\x00E9", 0},
      {"UTF-8 by name", false, CP_UTF8, 0, e + "x", 3, 10, 2, u"\x00E9x", 0},
      {"Western", false, CP_ACP, 0, "\xE9\x80", 2, 10, 2, u"\x00E9\x20AC", 0},
      {"1252 by number", true, 1252, 0, "\xE9", 1, 10, 1, u"\x00E9", 0},
      {"the size needed", true, CP_ACP, 0, e + e, -1, 0, 3, u"", 0},
      {"a buffer too small", true, CP_ACP, 0, e + e, -1, 2, 0, u"", ERROR_INSUFFICIENT_BUFFER},
      {"a lone surrogate's form is no character", true, CP_ACP, 0, "a\xED\xA0\x80", 4, 10, 2,
       u"a\xFFFD", 0},
      {"an overlong form is no character", true, CP_ACP, 0, "\xE0\x82\xAC", 3, 10, 3,
       u"\xFFFD\xFFFD\xFFFD", 0},
      {"U+FFFD itself", true, CP_ACP, MB_ERR_INVALID_CHARS, "\xEF\xBF\xBD", 3, 10, 1, u"\xFFFD", 0},
      {"invalid, and asked to fail", true, CP_ACP, MB_ERR_INVALID_CHARS, "a\xC3", 2, 10, 0, u"",
       ERROR_NO_UNICODE_TRANSLATION},
      {"an unknown flag", true, CP_ACP, 0x100, "a", 1, 10, 0, u"", ERROR_INVALID_FLAGS},
      {"no such code page", true, 5, 0, "a", 1, 10, 0, u"", ERROR_INVALID_PARAMETER},
      {"no text", true, CP_ACP, 0, "", 0, 10, 0, u"", ERROR_INVALID_PARAMETER},
  };
  for (const Row &row : rows) {
    sim::Reset();
    sim::SetUtf8CodePage(row.utf8);
    Os.SetLastError(Seeded);
    char16_t buffer[16];
    for (char16_t &c : buffer) c = 0x7F7F;
    const std::int32_t result = Os.MultiByteToWideChar(row.codePage, row.flags, row.text.c_str(),
                                                       row.length, buffer, row.size);
    EXPECT_EQ(result, row.result) << row.what;
    if (result != 0 && row.size != 0) {
      EXPECT_EQ(std::u16string(buffer, buffer + result - (row.length == -1 ? 1 : 0)), row.units)
          << row.what;
    }
    if (row.size != 0) {
      EXPECT_EQ(buffer[row.size], 0x7F7F) << row.what << ": past the size";
    }
    EXPECT_EQ(sim::LastError(), result != 0 ? Seeded : row.error) << row.what;
  }
}

// A fresh machine deletes at once, refuses no unlink and has an empty queue.
TEST(SimMachineTest, ResetGivesBackTheDefaultDeletionAndAnEmptyQueue) {
  sim::SetDeletion(sim::Deletion::Pending);
  sim::PostMessage(0x400);
  sim::PostQuit();
  sim::Reset();
  ASSERT_TRUE(sim::AddFile("C:\\d\\f.dat"));
  ASSERT_TRUE(sim::HoldOpen("C:\\d\\f.dat", 7));
  EXPECT_EQ(Os.DeleteFileA("C:\\d\\f.dat"), 1) << sim::LastError();
  EXPECT_FALSE(sim::Exists("C:\\d\\f.dat")) << "kept after its deletion";
  OsMessage message{};
  EXPECT_EQ(Os.PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE), 0) << message.message;
}

// ---- Links, short names, folders that tell case apart, open files ----------

// What a search for `pattern` lists: "name attributes" for each entry, or
// "error N".
std::string Listed(const std::string &pattern) {
  OsFindData data{};
  Os.SetLastError(Seeded);
  const OsHandle search = Os.FindFirstFileA(pattern.c_str(), &data);
  if (search == OsInvalidHandle) return "error " + std::to_string(Os.GetLastError());
  std::string out;
  do {
    if (data.cFileName[0] == '.') continue;
    char attributes[16];
    std::snprintf(attributes, sizeof attributes, "0x%X", data.dwFileAttributes);
    out += std::string(out.empty() ? "" : ", ") + data.cFileName + " " + attributes;
  } while (Os.FindNextFileA(search, &data) != 0);
  Os.FindClose(search);
  return out;
}

// What DeleteFileA of `path` says: "deleted" or "error N".
std::string Deleted(const std::string &path) {
  Os.SetLastError(Seeded);
  if (Os.DeleteFileA(path.c_str()) != 0) return "deleted";
  return "error " + std::to_string(Os.GetLastError());
}

// The path Windows reports for `path` opened with `flags` (and `access`), or
// "error N" from the call that failed.
std::string Reported(const std::string &path, std::uint32_t flags,
                     std::uint32_t access = FILE_READ_ATTRIBUTES,
                     std::uint32_t volume = VOLUME_NAME_NONE, std::uint32_t size = 1024) {
  Os.SetLastError(Seeded);
  const OsHandle file = Os.CreateFileA(path.c_str(), access, 7, OPEN_EXISTING, flags);
  if (file == OsInvalidHandle) return "error " + std::to_string(Os.GetLastError());
  char buffer[1024] = {};
  const std::uint32_t length = Os.GetFinalPathNameByHandleA(file, buffer, size, volume);
  const std::uint32_t error = Os.GetLastError();
  Os.CloseHandle(file);
  if (length == 0) return "error " + std::to_string(error);
  if (length >= size) return "needs " + std::to_string(length);
  return buffer;
}

constexpr std::uint32_t Itself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// C:\d holds x.dat, a link to C:\t\target.dat named by each kind of path, and
// a file with a short name; C:\c tells case apart and holds two names that
// differ only by case.
void LinkVolume() {
  sim::AddFile("C:\\d\\x.dat");
  sim::AddFile("C:\\t\\target.dat");
  sim::AddLink("C:\\d\\abs.lnk", "C:\\t\\target.dat");
  sim::AddLink("C:\\d\\rel.lnk", "../t/target.dat");
  sim::AddLink("C:\\d\\chain.lnk", "abs.lnk");
  sim::AddLink("C:\\d\\none.lnk", "missing.dat");
  sim::AddFile("C:\\d\\Long name.txt");
  sim::SetShortName("C:\\d\\Long name.txt", "LONGNA~1.TXT");
  sim::AddFolder("C:\\c");
  sim::SetCaseSensitive("C:\\c");
  sim::AddFile("C:\\c\\f.dat");
  sim::AddFile("C:\\c\\F.DAT");
  sim::AddFolderLink("C:\\fl", "..\\t");
  sim::AddFolderLink("C:\\jn", "C:\\t", true);
}

// What GetFinalPathNameByHandleA returns for `path` (opened with backup
// semantics), and the text, as "N text"; or "error N".
std::string RawReported(const std::string &path, std::uint32_t flags) {
  const OsHandle file = Os.CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, 7, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS);
  if (file == OsInvalidHandle) return "error " + std::to_string(Os.GetLastError());
  char buffer[1024] = {};
  const std::uint32_t length = Os.GetFinalPathNameByHandleA(file, buffer, sizeof buffer, flags);
  const std::uint32_t error = Os.GetLastError();
  Os.CloseHandle(file);
  if (length == 0) return "error " + std::to_string(error);
  return std::to_string(length) + " " + buffer;
}

// GetShortPathNameW of the ASCII path `path` into a buffer of `size` units
// that holds the path to begin with, as "N text"; "needs N" when it does not
// fit; or "error N".
std::string ShortPath(const std::string &path, std::uint32_t size = 64) {
  char16_t buffer[64] = {};
  for (std::size_t i = 0; i < path.size(); ++i) buffer[i] = static_cast<char16_t>(path[i]);
  Os.SetLastError(Seeded);
  const std::uint32_t length = Os.GetShortPathNameW(buffer, buffer, size);
  if (length == 0) return "error " + std::to_string(Os.GetLastError());
  if (length >= size) return "needs " + std::to_string(length);
  std::string text;
  for (std::size_t i = 0; buffer[i] != 0; ++i) text += static_cast<char>(buffer[i]);
  return std::to_string(length) + " " + text;
}

// As Windows documents symbolic links and short names, and as Wine 8 was
// seen to treat a Unix symbolic link and a Linux folder (sim.h).
TEST(SimMachineTest, LinksShortNamesAndCaseAreTakenAsEachFileSystemTakesThem) {
  struct Row {
    const char *what;
    sim::Links links;
    std::string (*run)();
    std::string expected;
  };
  const Row rows[] = {
      {"Windows lists a link as a reparse point", sim::Links::Windows,
       [] { return Listed("C:\\d\\*.lnk"); },
       "abs.lnk 0x420, rel.lnk 0x420, chain.lnk 0x420, none.lnk 0x420"},
      {"Wine lists what a link leads to, and no link to nothing", sim::Links::Wine,
       [] { return Listed("C:\\d\\*.lnk"); }, "abs.lnk 0x20, rel.lnk 0x20, chain.lnk 0x20"},
      {"Windows deletes the link", sim::Links::Windows,
       [] {
         std::string out = Deleted("C:\\d\\rel.lnk");
         if (sim::Exists("C:\\d\\rel.lnk")) out += " link";
         if (sim::Exists("C:\\t\\target.dat")) out += " target";
         return out;
       },
       "deleted target"},
      {"Wine deletes the target and leaves the link", sim::Links::Wine,
       [] {
         std::string out = Deleted("C:\\d\\rel.lnk");
         if (sim::Exists("C:\\d\\rel.lnk")) out += " link";
         if (sim::Exists("C:\\t\\target.dat")) out += " target";
         return out;
       },
       "deleted link"},
      {"Wine: a link to nothing", sim::Links::Wine, [] { return Deleted("C:\\d\\none.lnk"); },
       "error 2"},
      {"Windows opens the link itself when asked", sim::Links::Windows,
       [] { return Reported("C:\\d\\chain.lnk", Itself); }, "\\d\\chain.lnk"},
      {"Windows follows a link otherwise, along a chain", sim::Links::Windows,
       [] { return Reported("C:\\d\\chain.lnk", 0); }, "\\t\\target.dat"},
      {"Wine follows a link even when asked not to", sim::Links::Wine,
       [] { return Reported("C:\\d\\rel.lnk", Itself); }, "\\t\\target.dat"},
      {"a plain file, named in another case", sim::Links::Windows,
       [] { return Reported("c:\\D\\X.DAT", Itself); }, "\\d\\x.dat"},
      {"the DOS form", sim::Links::Windows,
       [] { return Reported("C:\\d\\x.dat", 0, FILE_READ_ATTRIBUTES, VOLUME_NAME_DOS); },
       "\\\\?\\C:\\d\\x.dat"},
      // The size needed, with the zero, when the path and its zero do not fit.
      {"a buffer one byte short", sim::Links::Windows,
       [] { return Reported("C:\\d\\x.dat", 0, FILE_READ_ATTRIBUTES, VOLUME_NAME_NONE, 8); },
       "needs 9"},
      {"a folder needs backup semantics", sim::Links::Windows,
       [] {
         std::string out = Reported("C:\\d", 0);
         return out + "; " + Reported("C:\\d\\.", Itself);
       },
       "error 5; \\d"},
      {"the root", sim::Links::Windows, [] { return Reported("C:\\", Itself); }, "\\"},
      // Attributes alone meet no hold; reading needs the holder's sharing.
      {"a file held without sharing", sim::Links::Windows,
       [] {
         sim::HoldOpen("C:\\d\\x.dat", 0);
         std::string out = Reported("C:\\d\\x.dat", 0);
         return out + "; " + Reported("C:\\d\\x.dat", 0, 0x80000000u /* GENERIC_READ */);
       },
       "\\d\\x.dat; error 32"},
      {"a short name matches and reaches", sim::Links::Windows,
       [] {
         std::string out = Listed("C:\\d\\longna~1.txt");
         out += "; " + Deleted("C:\\d\\LONGNA~1.TXT");
         if (sim::Exists("C:\\d\\Long name.txt")) out += " kept";
         return out;
       },
       "Long name.txt 0x20; deleted"},
      {"case told apart: the exact name first", sim::Links::Windows,
       [] {
         std::string out = Listed("C:\\c\\F.DAT");
         return out + "; " + Listed("C:\\c\\f.dat");
       },
       "F.DAT 0x20; f.dat 0x20"},
      {"case told apart: else the first in another case", sim::Links::Windows,
       [] { return Listed("C:\\c\\f.DAT"); }, "f.dat 0x20"},
      {"case told apart: a wildcard lists both", sim::Links::Windows,
       [] { return Listed("C:\\c\\*.dat"); }, "f.dat 0x20, F.DAT 0x20"},
      {"Windows lists a folder link and a junction as folders and reparse points",
       sim::Links::Windows, [] { return Listed("C:\\fl") + "; " + Listed("C:\\jn"); },
       "fl 0x410; jn 0x410"},
      {"Wine lists a folder link as its folder, a reparse point", sim::Links::Wine,
       [] { return Listed("C:\\fl"); }, "fl 0x410"},
      {"a path goes on in a folder link's target", sim::Links::Windows,
       [] { return Reported("C:\\fl\\target.dat", Itself) + "; " + Listed("C:\\jn\\*"); },
       "\\t\\target.dat; target.dat 0x20"},
      {"Windows opens a junction itself when asked, else its target", sim::Links::Windows,
       [] {
         return Reported("C:\\jn\\.", Itself) + "; " +
                Reported("C:\\jn", FILE_FLAG_BACKUP_SEMANTICS);
       },
       "\\jn; \\t"},
      {"Wine opens a folder link's target", sim::Links::Wine,
       [] { return Reported("C:\\fl", Itself); }, "\\t"},
      {"a junction's target is an absolute drive path", sim::Links::Windows,
       [] { return std::string(sim::AddFolderLink("C:\\j2", "t", true) ? "made" : "refused"); },
       "refused"},
      // The ANSI form counts the zero there.
      {"Vista", sim::Links::Windows,
       [] {
         sim::SetVista();
         return RawReported("C:\\d\\x.dat", VOLUME_NAME_NONE);
       },
       "9 \\d\\x.dat"},
      {"the name as opened", sim::Links::Windows,
       [] { return RawReported("C:\\d\\x.dat", VOLUME_NAME_DOS | FILE_NAME_OPENED); },
       "14 \\\\?\\C:\\d\\x.dat"},
      // The name as opened keeps each part as the path named it, an 8.3 name
      // too; the normalized name has each part's long name.
      {"8.3 names, as opened and normalized", sim::Links::Windows,
       [] {
         sim::AddFile("C:\\Long folder\\x.dat");
         sim::SetShortName("C:\\Long folder", "LONGFO~1");
         const std::string path = "C:\\LONGFO~1\\LONGNA~1.TXT";
         sim::AddFile("C:\\Long folder\\Long name.txt");
         sim::SetShortName("C:\\Long folder\\Long name.txt", "LONGNA~1.TXT");
         return RawReported(path, VOLUME_NAME_DOS | FILE_NAME_OPENED) + "; " +
                RawReported(path, VOLUME_NAME_DOS) + "; " +
                RawReported("C:\\Long folder\\LONGNA~1.TXT", VOLUME_NAME_NONE | FILE_NAME_OPENED);
       },
       "28 \\\\?\\C:\\LONGFO~1\\LONGNA~1.TXT; 32 \\\\?\\C:\\Long folder\\Long name.txt; "
       "25 \\Long folder\\LONGNA~1.TXT"},
      // Each part by its 8.3 name where it has one, in the buffer that held
      // the path; the size needed when it does not fit.
      {"GetShortPathNameW", sim::Links::Windows,
       [] {
         sim::AddFile("C:\\Long folder\\x.dat");
         sim::SetShortName("C:\\Long folder", "LONGFO~1");
         return ShortPath("C:\\Long folder\\x.dat") + "; " + ShortPath("C:\\d\\Long name.txt") +
                "; " + ShortPath("C:\\d\\x.dat") + "; " + ShortPath("C:\\Long folder\\", 12) +
                "; " + ShortPath("\\\\?\\C:\\Long folder") + "; " +
                ShortPath("C:\\Long folder\\y.dat") + "; " + ShortPath("C:\\none\\x.dat");
       },
       "17 C:\\LONGFO~1\\x.dat; 17 C:\\d\\LONGNA~1.TXT; 10 C:\\d\\x.dat; needs 13; "
       "15 \\\\?\\C:\\LONGFO~1; error 2; error 3"},
      {"drive D:, there and not", sim::Links::Windows,
       [] {
         std::string out = RawReported("D:\\d\\x.dat", VOLUME_NAME_DOS);
         sim::SetSecondDrive();
         sim::AddFile("D:\\d\\x.dat");
         return out + "; " + RawReported("D:\\d\\x.dat", VOLUME_NAME_DOS) + "; " +
                RawReported("D:\\d\\x.dat", VOLUME_NAME_NONE) + "; " + Listed("D:\\*");
       },
       "error 3; 14 \\\\?\\D:\\d\\x.dat; 8 \\d\\x.dat; d 0x10"},
      // SMB answers no normalized name: Windows asks each folder on the way.
      {"the share, a folder on the way denied", sim::Links::Windows,
       [] {
         sim::SetShare(sim::Share::Online);
         sim::AddFile("\\\\server\\share\\u\\a\\x.dat");
         sim::DenyAccess("\\\\server\\share\\u");
         const std::string path = "\\\\server\\share\\u\\a\\x.dat";
         return RawReported(path, VOLUME_NAME_DOS) + "; " +
                RawReported(path, VOLUME_NAME_DOS | FILE_NAME_OPENED) + "; " +
                RawReported(path, VOLUME_NAME_NONE | FILE_NAME_OPENED);
       },
       "error 5; 30 \\\\?\\UNC\\server\\share\\u\\a\\x.dat; 23 \\server\\share\\u\\a\\x.dat"},
      {"a handle whose entry went off the volume", sim::Links::Windows,
       [] {
         const OsHandle file =
             Os.CreateFileA("C:\\d\\x.dat", FILE_READ_ATTRIBUTES, 7, OPEN_EXISTING, 0);
         sim::Remove("C:\\d");
         char buffer[64] = {};
         const std::uint32_t length = Os.GetFinalPathNameByHandleA(file, buffer, 64, 0);
         const std::string out =
             std::to_string(length) + " error " + std::to_string(Os.GetLastError());
         Os.CloseHandle(file);
         return out;
       },
       "0 error 5"},
      {"case told apart: each deleted by its own name", sim::Links::Windows,
       [] {
         std::string out = Deleted("C:\\c\\F.DAT");
         return out + "; " + Listed("C:\\c\\*");
       },
       "deleted; f.dat 0x20"},
  };
  for (const Row &row : rows) {
    sim::Reset();
    sim::SetLinks(row.links);
    LinkVolume();
    EXPECT_EQ(row.run(), row.expected) << row.what;
    EXPECT_EQ(sim::OpenFiles(), 0) << row.what;
  }
}

// GetUserNameW and WideCharToMultiByte as documented (sim.h).
TEST(SimMachineTest, TheUserNameInUtf16AndItsConversion) {
  struct Row {
    const char *what;
    std::string (*run)();
    std::string expected;
  };
  const auto convert = [](std::uint32_t flags, const char16_t *wide, std::int32_t size) {
    char bytes[64] = {};
    Os.SetLastError(Seeded);
    const std::int32_t n = Os.WideCharToMultiByte(CP_ACP, flags, wide, -1, bytes, size);
    if (n == 0) return "error " + std::to_string(Os.GetLastError());
    return std::to_string(n) + " " + (size == 0 ? std::string() : std::string(bytes));
  };
  static std::string (*const Convert)(std::uint32_t, const char16_t *, std::int32_t) = convert;
  const Row rows[] = {
      {"the name and its zero",
       [] {
         sim::SetUserName("J\xC3\xB6rg");
         char16_t wide[8] = {};
         std::uint32_t units = 8;
         const std::int32_t ok = Os.GetUserNameW(wide, &units);
         return std::to_string(ok) + " " + std::to_string(units) + " " + std::to_string(wide[1]);
       },
       "1 5 246"},
      {"a buffer too small",
       [] {
         sim::SetUserName("J\xC3\xB6rg");
         char16_t wide[8] = {};
         std::uint32_t units = 4;
         Os.SetLastError(Seeded);
         const std::int32_t ok = Os.GetUserNameW(wide, &units);
         return std::to_string(ok) + " " + std::to_string(units) + " " +
                std::to_string(Os.GetLastError()) + " " + std::to_string(wide[0]);
       },
       "0 5 122 0"},
      {"UTF-8",
       [] {
         static const char16_t w[] = {'J', 0xF6, 0x141, 0xD83D, 0xDE00, 0};
         return Convert(0, w, 64);
       },
       "10 J\xC3\xB6\xC5\x81\xF0\x9F\x98\x80"},
      {"UTF-8, the size needed",
       [] {
         static const char16_t w[] = {'J', 0xF6, 0};
         return Convert(0, w, 0);
       },
       "4 "},
      {"UTF-8, too small",
       [] {
         static const char16_t w[] = {'J', 0xF6, 0};
         return Convert(0, w, 3);
       },
       "error 122"},
      // WC_ERR_INVALID_CHARS is documented for CP_UTF8 alone, not for
      // CP_ACP that is UTF-8.
      {"UTF-8, a lone surrogate",
       [] {
         static const char16_t w[] = {'a', 0xD800, 0};
         std::string out = Convert(0, w, 64);
         char bytes[8] = {};
         const std::int32_t strict =
             Os.WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, bytes, sizeof bytes);
         out += "; " + std::to_string(strict) + " " + std::to_string(Os.GetLastError());
         return out + "; " + Convert(WC_ERR_INVALID_CHARS, w, 64);
       },
       "5 a\xEF\xBF\xBD; 0 1113; error 1004"},
      {"UTF-8 takes no best-fit flag",
       [] {
         static const char16_t w[] = {'a', 0};
         return Convert(WC_NO_BEST_FIT_CHARS, w, 64);
       },
       "error 1004"},
      {"Western: '?' a unit",
       [] {
         sim::SetUtf8CodePage(false);
         static const char16_t w[] = {'J', 0xF6, 0x141, 0xD83D, 0xDE00, 0};
         std::string out = Convert(WC_NO_BEST_FIT_CHARS, w, 64);
         return out + "; " + std::to_string(Os.GetACP());
       },
       "6 J\xF6???; 1252"},
      {"Western takes no UTF-8 flag",
       [] {
         sim::SetUtf8CodePage(false);
         static const char16_t w[] = {'a', 0};
         return Convert(WC_ERR_INVALID_CHARS, w, 64);
       },
       "error 1004"},
  };
  for (const Row &row : rows) {
    sim::Reset();
    EXPECT_EQ(row.run(), row.expected) << row.what;
  }
}

// Wine's way with a text that does not fit: whole characters into all the
// bytes, no zero where they fill them, and no error from GetModuleFileNameA,
// which gives the bytes written.
TEST(SimMachineTest, WineHandsOverTextsThatDoNotFitItsOwnWay) {
  const std::string ri = "\xE6\x97\xA5";  // 3 bytes
  const std::string x128 = std::string(128, 'x');
  struct Row {
    const char *what;
    Place place;
    std::string text;
    std::uint32_t size;
    std::int64_t result;
    std::size_t kept;
    bool zero;
  };
  const Row rows[] = {
      {"shell, 259 bytes: whole", Shell, "C:\\" + x128 + "\\" + std::string(127, 'x'), 260, 1, 259,
       true},
      {"shell, 260 bytes fill the buffer", Shell, "C:\\" + x128 + "\\" + x128, 260, 1, 260, false},
      {"shell, a 3-byte character at 258", Shell, "C:\\" + x128 + "\\" + std::string(126, 'x') + ri,
       260, 1, 258, true},
      {"module, 16 bytes fill 16", Module, "C:\\" + std::string(13, 'm'), 16, 16, 16, false},
      {"module, the next character does not fit", Module, "C:\\" + Times(ri, 5), 16, 15, 15, true},
      {"module, 15 bytes in 16: whole", Module, "C:\\" + Times(ri, 4), 16, 15, 15, true},
  };
  for (const Row &row : rows) {
    sim::Reset();
    sim::SetWineTexts(true);
    Os.SetLastError(Seeded);
    const Handed handed = HandedOver(row.place, row.text, row.size);
    EXPECT_EQ(handed.result, row.result) << row.what;
    EXPECT_EQ(handed.zero, row.zero) << row.what;
    const std::size_t read = handed.zero ? handed.text.size() : row.size;
    EXPECT_EQ(read, row.kept) << row.what;
    EXPECT_FALSE(handed.past) << row.what << ": written past " << row.size << " bytes";
    EXPECT_EQ(sim::LastError(), Seeded) << row.what << ": no error";
  }
}

// \\server\share online is a volume of its own; offline each file call on it
// fails with the error it was given, while the controls still see it and
// the shell still names a roaming folder there, making nothing.
TEST(SimFileCallsTest, TheNetworkShareOnlineAndOffline) {
  const std::string file = "\\\\server\\share\\app\\ravelind.dat";
  for (std::uint32_t offline : {0u, 53u, 67u, 64u, 1231u}) {
    sim::Reset();
    sim::SetShare(offline == 0 ? sim::Share::Online : sim::Share::Offline, offline);
    ASSERT_TRUE(sim::AddFile(file));
    EXPECT_EQ(sim::List("C:\\"), (Names{"Users", "Tools"})) << offline << ": C:\\ as it was";
    EXPECT_EQ(sim::List("\\\\SERVER\\Share\\"), Names{"app"}) << offline;
    OsFindData data{};
    Os.SetLastError(Seeded);
    const OsHandle search = Os.FindFirstFileA("\\\\server\\share\\app\\..\\..\\app\\*.dat", &data);
    EXPECT_EQ(search != OsInvalidHandle, offline == 0) << offline;
    EXPECT_EQ(Os.GetLastError(), offline == 0 ? Seeded : offline) << offline;
    if (search != OsInvalidHandle) {
      EXPECT_STREQ(data.cFileName, "ravelind.dat") << "\"..\" stays at the share's root";
      Os.FindClose(search);
    }
    // "/" is as good as "\", in the share's root too.
    Os.SetLastError(Seeded);
    const OsHandle slashed = Os.FindFirstFileA("//SERVER/share\\app/*.dat", &data);
    EXPECT_EQ(slashed != OsInvalidHandle, offline == 0) << offline;
    EXPECT_EQ(Os.GetLastError(), offline == 0 ? Seeded : offline) << offline;
    if (slashed != OsInvalidHandle) Os.FindClose(slashed);
    EXPECT_EQ(Os.CreateDirectoryA("\\\\server\\share\\new", nullptr) != 0, offline == 0);
    EXPECT_EQ(Os.GetLastError(), offline == 0 ? Seeded : offline) << offline;
    EXPECT_EQ(Os.DeleteFileA(file.c_str()) != 0, offline == 0) << offline;
    EXPECT_EQ(Os.GetLastError(), offline == 0 ? Seeded : offline) << offline;
    EXPECT_EQ(sim::Exists(file), offline != 0) << offline;
    // A roaming folder redirected to the share.
    sim::SetAppDataPath("\\\\server\\share\\Users\\ann");
    char buffer[MAX_PATH + 1] = {};
    const OsHandle shell = Os.LoadLibraryExA("SHELL32.DLL", nullptr, 0x800);
    const OsProc proc = Os.GetProcAddress(shell, "SHGetSpecialFolderPathA");
    EXPECT_EQ(Os.SHGetSpecialFolderPathA(proc, nullptr, buffer, CSIDL_APPDATA, 1), 1) << offline;
    Os.FreeLibrary(shell);
    EXPECT_STREQ(buffer, "\\\\server\\share\\Users\\ann") << offline;
    EXPECT_EQ(sim::Exists("\\\\server\\share\\Users\\ann"), offline == 0) << offline;
  }
  // With no share a network path is not there, as before.
  sim::Reset();
  Os.SetLastError(Seeded);
  EXPECT_EQ(Os.DeleteFileA(file.c_str()), 0);
  EXPECT_EQ(Os.GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A file another program deleted before the run stays listed and cannot be
// deleted until that program lets it go; a file another program writes again
// after each deletion is back at once, as often as it was told.
TEST(SimFileCallsTest, FilesPendingBeforeTheRunAndWrittenAgain) {
  sim::Reset();
  const std::string pending = "C:\\w\\pending.dat", again = "C:\\w\\again.dat",
                    once = "C:\\w\\once.dat";
  ASSERT_TRUE(sim::AddFile(pending, FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(sim::MarkDeletePending(pending));
  EXPECT_FALSE(sim::MarkDeletePending(pending)) << "pending already";
  EXPECT_TRUE(sim::DeletePending(pending));
  EXPECT_FALSE(sim::HoldOpen(pending, 7));
  OsFindData data{};
  const OsHandle search = Os.FindFirstFileA(pending.c_str(), &data);
  ASSERT_NE(search, OsInvalidHandle) << "still listed";
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
  Os.FindClose(search);
  EXPECT_EQ(Os.DeleteFileA(pending.c_str()), 0);
  EXPECT_EQ(Os.GetLastError(), ERROR_ACCESS_DENIED);
  sim::ReleaseAll();
  EXPECT_FALSE(sim::Exists(pending)) << "gone once let go";

  ASSERT_TRUE(sim::AddFile(again, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  sim::SetAttributes(again, FILE_ATTRIBUTE_HIDDEN);
  sim::RecreateAfterDeletion(again);
  ASSERT_TRUE(sim::AddFile(once));
  sim::RecreateAfterDeletion(once, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(Os.DeleteFileA(again.c_str()), 0) << i;
    EXPECT_EQ(sim::Attributes(again), FILE_ATTRIBUTE_ARCHIVE) << i << ": written again";
  }
  EXPECT_NE(Os.DeleteFileA(once.c_str()), 0);
  EXPECT_TRUE(sim::Exists(once)) << "written again once";
  EXPECT_NE(Os.DeleteFileA(once.c_str()), 0);
  EXPECT_FALSE(sim::Exists(once)) << "and then no more";
  EXPECT_FALSE(sim::MarkDeletePending("C:\\w")) << "a folder";
}

}  // namespace
