// The data folder on the simulated Windows: which folders are made and in
// what order, how the shell's answer is trimmed, how a shell that cannot
// answer falls back to the executable's folder, and what comes back when
// folders cannot be made.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"
#include "reset/datafolder.h"
#include "services/error.h"
#include "services/fileops.h"

namespace {

using Names = std::vector<std::string>;

const std::string Roaming = "C:\\Users\\ann\\AppData\\Roaming";
const std::string Maker = Roaming + "\\Orvane Software";
const std::string Product = Maker + "\\Ravelind";
constexpr std::uint32_t None = 0xFFFFFFFF;  // no such entry

// `count` times the UTF-8 text `unit`.
std::string Times(const std::string &unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

Names Texts(sim::Call call) {
  Names texts;
  for (const sim::Entry &e : sim::LogOf(call)) texts.push_back(e.text);
  return texts;
}

// Everything a DataFolder call left behind that a caller or the machine
// could notice.
struct Seen {
  std::string result;
  Names finds;    // patterns handed to FindFirstFileA
  Names creates;  // paths handed to CreateDirectoryA
  int boxes;
  int libraries;  // loaded and not freed
};

Seen RunDataFolder() {
  Os.SetLastError(ERROR_INVALID_HANDLE);  // nothing may rely on a clean last error
  sim::ClearLog();
  const Text folder = DataFolder();
  return {folder.c_str(), Texts(sim::Call::FindFirstFileA), Texts(sim::Call::CreateDirectoryA),
          static_cast<int>(sim::Boxes().size()), sim::LoadedLibraries()};
}

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // DataFolder leaves its last existence test's search retained; it belongs
  // to the machine the next Reset() discards.
  void TearDown() override { SearchState = {}; }
  static void Fresh() {
    SearchState = {};
    sim::Reset();
  }
};

TEST_F(DataFolderTest, MakesTheMissingFoldersOneLevelAtATimeAndAlwaysGivesTheFullPath) {
  struct Row {
    const char *what;
    void (*arrange)();
    Names creates;
    std::uint32_t maker;    // attributes of the maker's entry afterwards
    std::uint32_t product;  // of the product's
  };
  const Row rows[] = {
      // Both there: only looked at.
      {"both present", [] { sim::AddFolder(Product); }, {}, 0x10, 0x10},
      // A user who never ran Ravelind: the maker's folder, then the product's.
      {"neither present", [] {}, {Maker, Product}, 0x10, 0x10},
      {"only the maker's", [] { sim::AddFolder(Maker); }, {Product}, 0x10, 0x10},
      // A file of the maker's name counts as present; the product's folder
      // cannot go below it, and nobody is told.
      {"a plain file named Orvane Software", [] { sim::AddFile(Maker); }, {Product}, 0x20, None},
      // Hidden and system folders are not seen; making them again fails
      // unnoticed and the existing ones are used.
      {"hidden maker's folder", [] { sim::AddFolder(Maker, 0x12); }, {Maker, Product}, 0x12, 0x10},
      {"system product's folder",
       [] {
         sim::AddFolder(Maker);
         sim::AddFolder(Product, 0x14);
       },
       {Product},
       0x10,
       0x14},
      // Nothing may be made in the roaming folder.
      {"creation denied", [] { sim::DenyAccess(Roaming); }, {Maker, Product}, None, None},
  };
  for (const Row &row : rows) {
    Fresh();
    row.arrange();
    const Seen seen = RunDataFolder();
    EXPECT_EQ(seen.result, Product) << row.what;
    EXPECT_EQ(seen.finds, (Names{Maker, Product})) << row.what;
    EXPECT_EQ(seen.creates, row.creates) << row.what;
    sim::DenyAccess(Roaming, false);
    EXPECT_EQ(sim::Attributes(Maker), row.maker) << row.what;
    EXPECT_EQ(sim::Attributes(Product), row.product) << row.what;
    EXPECT_EQ(seen.boxes, 0) << row.what;
    EXPECT_EQ(seen.libraries, 0) << row.what;
  }
}

// SpecialFolderPath trims the shell's answer, and DataFolder trims it again
// before it makes its folders.
TEST_F(DataFolderTest, TheShellsPathLosesItsTrailingSeparatorsAndIsMadeWhenMissing) {
  struct Row {
    const char *what;
    std::string appData;  // what the shell answers
    std::string special;  // what SpecialFolderPath gives
    std::string result;   // what DataFolder gives
  };
  const std::string bob = "C:\\Users\\bob\\AppData\\Roaming";
  const Row rows[] = {
      {"none", Roaming, Roaming, Product},
      {"one backslash", Roaming + "\\", Roaming, Product},
      {"one slash", Roaming + "/", Roaming, Product},
      {"a mix", Roaming + "\\/\\\\/", Roaming, Product},
      {"separators inside stay", "C:\\Users/ann\\AppData/Roaming\\",
       "C:\\Users/ann\\AppData/Roaming",
       "C:\\Users/ann\\AppData/Roaming\\Orvane Software\\Ravelind"},
      {"the root of a drive", "C:\\", "C:", "C:\\Orvane Software\\Ravelind"},
      // The shell is asked to make its folder when it is missing.
      {"a roaming folder not made yet", bob, bob, bob + "\\Orvane Software\\Ravelind"},
      // Nothing left: the executable's folder instead, and nothing made.
      {"only a backslash", "\\", "", "C:\\Tools"},
      {"only separators", "/\\//", "", "C:\\Tools"},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::SetAppDataPath(row.appData);
    // The record is only ever touched when memory runs out, and the flag
    // says only whether the answer could not be read.
    ErrorRecord err = {242, Pending | Raised, 1};
    bool unreadable = true;
    const Text path = SpecialFolderPath(err, nullptr, CSIDL_APPDATA, &unreadable);
    EXPECT_EQ(std::string(path.c_str()), row.special)
        << row.what << ": shell said '" << row.appData << "'";
    EXPECT_EQ(path.length, row.special.size()) << row.what;
    EXPECT_FALSE(unreadable) << row.what;
    EXPECT_EQ(err.code, 242) << row.what;
    EXPECT_EQ(err.flags, Pending | Raised) << row.what;
    EXPECT_EQ(sim::LoadedLibraries(), 0) << row.what;

    Fresh();
    sim::SetAppDataPath(row.appData);
    const Seen seen = RunDataFolder();
    EXPECT_EQ(seen.result, row.result) << row.what << ": shell said '" << row.appData << "'";
    const bool composed = row.result != "C:\\Tools";
    const std::string maker = row.result.substr(0, row.result.size() - 9);
    EXPECT_EQ(seen.finds, composed ? (Names{maker, row.result}) : Names{}) << row.what;
    EXPECT_EQ(seen.creates, composed ? (Names{maker, row.result}) : Names{}) << row.what;
    EXPECT_EQ(sim::LogOf(sim::Call::GetModuleFileNameA).size(), composed ? 0u : 1u) << row.what;
    EXPECT_EQ(sim::Attributes(row.result), 0x10u) << row.what;  // a folder, in every row
  }
}

TEST_F(DataFolderTest, AShellThatCannotAnswerLeadsToTheExecutablesFolderAndIsAlwaysFreed) {
  struct Row {
    const char *what;
    sim::Shell shell;
    int freed;  // FreeLibrary calls
    Names trace;
  };
  // The loader is asked first whether it takes the search flags.
  const Names ask = {"GetModuleHandleA", "GetProcAddress", "LoadLibraryExA"};
  const auto then = [&ask](Names rest) {
    Names all = ask;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // The executable's path, in both forms, the ANSI one converted back, and
  // the wide folder converted to find where the ANSI one ends.
  const Names exePath = {"GetModuleFileNameA", "GetModuleFileNameW", "MultiByteToWideChar",
                         "WideCharToMultiByte"};
  const auto plus = [](Names first, const Names &rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  const Row rows[] = {
      {"library will not load: nothing to free", sim::Shell::NoLibrary, 0, then(exePath)},
      {"no SHGetSpecialFolderPathA in it", sim::Shell::NoFunction, 1,
       then(plus({"GetProcAddress", "FreeLibrary"}, exePath))},
      {"the call answers 0", sim::Shell::CallFails, 1,
       then(plus({"GetProcAddress", "SHGetSpecialFolderPathA", "FreeLibrary"}, exePath))},
      // The wide answer is asked for to vouch for the ANSI one.
      {"the shell answers", sim::Shell::Works, 1,
       then({"GetProcAddress", "SHGetSpecialFolderPathA", "GetProcAddress",
             "SHGetSpecialFolderPathW", "MultiByteToWideChar", "FreeLibrary", "FindFirstFileA",
             "CreateDirectoryA", "FindFirstFileA", "CreateDirectoryA"})},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::SetShell(row.shell);
    const Seen seen = RunDataFolder();
    const bool works = row.shell == sim::Shell::Works;
    EXPECT_EQ(seen.result, works ? Product : "C:\\Tools") << row.what;
    EXPECT_EQ(sim::Trace(), row.trace) << row.what;
    EXPECT_EQ(sim::CallCount(sim::Call::FreeLibrary), row.freed) << row.what;
    EXPECT_EQ(seen.libraries, 0) << row.what;
    // Loaded by its name from the system folder only; a load that fails
    // for another reason than the flag is not tried again by full path.
    const std::vector<sim::Entry> loads = sim::LogOf(sim::Call::LoadLibraryExA);
    ASSERT_EQ(loads.size(), 1u) << row.what;
    EXPECT_EQ(loads[0].text, "SHELL32.DLL") << row.what;
    EXPECT_EQ(loads[0].number, LOAD_LIBRARY_SEARCH_SYSTEM32) << row.what;
    const std::vector<sim::Entry> lookups = sim::LogOf(sim::Call::GetProcAddress);
    ASSERT_GE(lookups.size(), 1u) << row.what;
    EXPECT_EQ(lookups[0].text, "AddDllDirectory") << row.what;
    for (std::size_t i = 1; i < lookups.size(); ++i) {
      EXPECT_EQ(lookups[i].text, i == 1 ? "SHGetSpecialFolderPathA" : "SHGetSpecialFolderPathW")
          << row.what;
    }
    for (const sim::Call call :
         {sim::Call::SHGetSpecialFolderPathA, sim::Call::SHGetSpecialFolderPathW}) {
      for (const sim::Entry &e : sim::LogOf(call)) {
        EXPECT_EQ(e.number, static_cast<std::uint32_t>(CSIDL_APPDATA)) << row.what;
      }
    }
  }
}

TEST_F(DataFolderTest, TheExecutablesFolderIsItsWholeDriveOrNetworkPathCutAtTheLastSeparator) {
  // 1024 bytes and more are cut to 1023 and the zero, and GetModuleFileNameA
  // returns the buffer's size. A shorter one is whole when it converts back
  // to GetModuleFileNameW's path, however close to the size it comes.
  const std::string fills = "C:\\" + std::string(1020, 'a') + "\\reset.exe";  // "\" at 1023
  struct Row {
    const char *what;
    std::string module;
    std::uint32_t fails;  // GetModuleFileNameA fails with it; 0: it works
    std::string result;   // empty: no folder
    bool legacy = false;  // Windows before 10 1903: the Western code page
  };
  const Row rows[] = {
      {"an ordinary path", "C:\\Tools\\reset.exe", 0, "C:\\Tools"},
      {"last separator a slash", "C:\\Tools/sub/reset.exe", 0, "C:\\Tools/sub"},
      {"slash before backslash", "C:/Tools\\reset.exe", 0, "C:/Tools"},
      {"at the root of a drive", "C:\\reset.exe", 0, "C:"},
      {"a network path", "\\\\server\\share\\app\\reset.exe", 0, "\\\\server\\share\\app"},
      // Not a drive or network path: a folder relative to wherever the
      // program was started, or the root of its drive.
      {"no separator", "reset.exe", 0, ""},
      {"only separator first", "\\reset.exe", 0, ""},
      {"only separator first, a slash", "/reset.exe", 0, ""},
      // What Wine answers for an exe started from \\server\share or
      // \\?\UNC\server\share.
      {"a network path without its leading separators", "UNC\\server\\share\\app\\reset.exe", 0,
       ""},
      // The long-path prefix turns off the parsing every other path here
      // gets; such a path is not taken.
      {"\\\\?\\ and a drive path", "\\\\?\\C:\\Tools\\reset.exe", 0, ""},
      {"\\\\?\\UNC\\ and a network path", "\\\\?\\UNC\\server\\share\\app\\reset.exe", 0, ""},
      // A character the code page cannot spell.
      {"a '?' for a lost character", "C:\\Caf?\\reset.exe", 0, ""},
      {"1019 bytes", "C:\\Tools\\" + std::string(1010, 'x'), 0, "C:\\Tools"},
      {"1020 bytes", "C:\\Tools\\" + std::string(1011, 'x'), 0, "C:\\Tools"},
      {"1023 bytes", "C:\\Tools\\" + std::string(1014, 'x'), 0, "C:\\Tools"},
      // Under the Western code page "Ł" comes back as "L": another folder.
      {"a look-alike letter", "C:\\\xC5\x81ukasz\\reset.exe", 0, "", true},
      {"a letter the code page spells", "C:\\Caf\xC3\xA9\\reset.exe", 0, "C:\\Caf\xE9", true},
      // Cut to the buffer: the byte the zero takes was the last separator,
      // and cutting there would give the root of the drive.
      {"fills the buffer, separator in its last byte", fills, 0, ""},
      {"fills the buffer, no separator", std::string(1100, 'x'), 0, ""},
      // The cut one would be an ancestor of the executable's folder.
      {"cut in its last folder's name",
       "C:\\Tools\\" + std::string(1100, 'x') + "\\RavelindReset.exe", 0, ""},
      {"fails", "C:\\Tools\\reset.exe", ERROR_INSUFFICIENT_BUFFER, ""},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::SetShell(sim::Shell::NoLibrary);
    sim::SetModulePath(row.module);
    if (row.fails != 0) sim::SetModulePathFails(row.fails);
    sim::SetUtf8CodePage(!row.legacy);
    const Seen seen = RunDataFolder();
    EXPECT_EQ(seen.result, row.result) << row.what << ": got " << seen.result.size() << " bytes";
    const std::vector<sim::Entry> asked = sim::LogOf(sim::Call::GetModuleFileNameA);
    ASSERT_EQ(asked.size(), 1u) << row.what;
    EXPECT_EQ(asked[0].number, 1024u) << row.what;
    // Nothing is made or looked for beside the executable.
    EXPECT_EQ(seen.finds, Names{}) << row.what;
    EXPECT_EQ(seen.creates, Names{}) << row.what;
  }
}

// The executable's folder under a double-byte code page, where the second
// byte of "表" (95 5C) or "十" (8F 5C) is "\": cut at the last separator
// that is a character of its own. And a folder whose name ends in a blank
// or a dot: below it Windows keeps them, but as the folder's own path it
// drops them ("C:\x." names C:\x), so such a folder is no data folder.
TEST_F(DataFolderTest, TheExecutablesFolderIsCutByCharactersAndEndsInNoBlankOrDot) {
  const std::string hyo = "\xE8\xA1\xA8";  // "表", 95 5C in 932
  const std::string ju = "\xE5\x8D\x81";   // "十", 8F 5C in 932
  const std::string jo = "\xE4\xB9\x97";   // "乗", 81 5C in 936
  const std::string yao = "\xE4\xB9\x88";  // "么", A4 5C in 950
  const std::string reset = "\xE3\x83\xAA\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88";  // "リセット"
  struct Row {
    std::uint32_t codePage;
    std::string module;
    std::string result;  // in the code page; empty: no folder
  };
  const Row rows[] = {
      {932, "C:\\Tools\\" + reset + hyo + ".exe", "C:\\Tools"},
      {932, "C:\\Tools\\" + ju + ".exe", "C:\\Tools"},
      {932, "C:\\" + hyo + "\\reset.exe", "C:\\\x95\x5C"},
      {932, "C:\\" + hyo + "\\" + ju + ".exe", "C:\\\x95\x5C"},
      {932, "C:\\" + hyo + "." + "\\reset.exe", ""},
      {936, "C:\\" + jo + "\\" + jo + ".exe", "C:\\\x81\x5C"},
      {950, "C:\\" + yao + "\\" + yao + ".exe", "C:\\\xA4\x5C"},
      {65001, "C:\\x.\\reset.exe", ""},
      {65001, "C:\\x..\\reset.exe", ""},
      {65001, "C:\\x \\reset.exe", ""},
      {65001, "C:\\x.y\\reset.exe", "C:\\x.y"},
      {65001, "\\\\server\\share\\x \\reset.exe", ""},
      // "." and ".." are parts Windows resolves, not folder names.
      {65001, "C:\\x\\.\\reset.exe", "C:\\x\\."},
      {65001, "C:\\x//.\\reset.exe", "C:\\x//."},
      {65001, "C:\\x\\..\\reset.exe", "C:\\x\\.."},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::SetCodePage(row.codePage);
    sim::SetShell(sim::Shell::NoLibrary);
    sim::SetModulePath(row.module);
    ErrorCode missing = NoError;
    const Text folder = DataFolder(&missing);
    EXPECT_EQ(std::string(folder.c_str()), row.result) << row.codePage << " " << row.module;
    EXPECT_EQ(unsigned{missing}, unsigned{row.result.empty() ? PathNotFound : NoError})
        << row.module;
  }
}

// A GetProcAddress that leaves ERROR_INVALID_PARAMETER behind it, found or
// not.
OsProc LookupLeaving87(OsHandle module, const char *name) {
  const OsProc found = OsDefault.GetProcAddress(module, name);
  Os.SetLastError(ERROR_INVALID_PARAMETER);
  return found;
}
// A load with the search flag that fails and sets no last error of its own.
OsHandle FlaggedLoadFailingSilently(const char *name, OsHandle file, std::uint32_t flags) {
  if (flags != LOAD_LIBRARY_SEARCH_SYSTEM32) return OsDefault.LoadLibraryExA(name, file, flags);
  const std::uint32_t before = sim::LastError();
  sim::FailCall(sim::Call::LoadLibraryExA, 1, 0);
  const OsHandle module = OsDefault.LoadLibraryExA(name, file, flags);
  Os.SetLastError(before);
  return module;
}
// A load with the search flag that succeeds and leaves
// ERROR_INVALID_PARAMETER behind it.
OsHandle FlaggedLoadLeaving87(const char *name, OsHandle file, std::uint32_t flags) {
  const OsHandle module = OsDefault.LoadLibraryExA(name, file, flags);
  if (flags == LOAD_LIBRARY_SEARCH_SYSTEM32) Os.SetLastError(ERROR_INVALID_PARAMETER);
  return module;
}

TEST_F(DataFolderTest, WhereTheLoaderLacksTheSearchFlagsTheShellComesByItsFullPath) {
  const std::string systemShell = "C:\\Windows\\system32\\SHELL32.DLL";
  const std::string tools = "C:\\Tools";
  const std::string long255 = "C:\\" + std::string(252, 'w');  // the longest taken
  struct Load {
    std::string name;
    std::uint32_t flags;
    bool wide = false;  // LoadLibraryExW, else LoadLibraryExA
  };
  struct Row {
    const char *what;
    void (*arrange)();
    std::vector<Load> loads;  // what LoadLibraryExA and LoadLibraryExW were given, in order
    std::string result;
    int freed;      // FreeLibrary calls, each for the library loaded
    Names lookups;  // what GetProcAddress was asked for, in order
  };
  const Names flagAndShell = {"AddDllDirectory", "SHGetSpecialFolderPathA",
                              "SHGetSpecialFolderPathW"};
  const Names flagOnly = {"AddDllDirectory"};
  const Row rows[] = {
      {"current Windows: by name with the search flag",
       [] {},
       {{"SHELL32.DLL", LOAD_LIBRARY_SEARCH_SYSTEM32}},
       Product,
       1,
       flagAndShell},
      // Vista or 7 without the update: AddDllDirectory is missing, so the
      // flag is not even tried.
      {"old Windows",
       [] { sim::SetLoader(sim::Loader::NoSearchFlags); },
       {{systemShell, LOAD_WITH_ALTERED_SEARCH_PATH, true}},
       Product,
       1,
       flagAndShell},
      {"the export there, the flag rejected with 87",
       [] { sim::FailCall(sim::Call::LoadLibraryExA, 1, ERROR_INVALID_PARAMETER); },
       {{"SHELL32.DLL", LOAD_LIBRARY_SEARCH_SYSTEM32},
        {systemShell, LOAD_WITH_ALTERED_SEARCH_PATH, true}},
       Product,
       1,
       flagAndShell},
      // Nothing is looked up in a module that is not there.
      {"KERNEL32 not found by GetModuleHandleA: no flags assumed",
       [] { sim::FailCall(sim::Call::GetModuleHandleA, 1, ERROR_MOD_NOT_FOUND); },
       {{systemShell, LOAD_WITH_ALTERED_SEARCH_PATH, true}},
       Product,
       1,
       {"SHGetSpecialFolderPathA", "SHGetSpecialFolderPathW"}},
      // Only the flagged load's own ERROR_INVALID_PARAMETER leads to the
      // full path: one left from before it is not its answer.
      {"a stale 87, the flagged load failing with no error of its own",
       [] {
         Os.GetProcAddress = LookupLeaving87;
         Os.LoadLibraryExA = FlaggedLoadFailingSilently;
       },
       {{"SHELL32.DLL", LOAD_LIBRARY_SEARCH_SYSTEM32}},
       tools,
       0,
       flagOnly},
      // A module is a module whatever the last error says: one load, one
      // free.
      {"the flagged load succeeding with 87 left behind",
       [] { Os.LoadLibraryExA = FlaggedLoadLeaving87; },
       {{"SHELL32.DLL", LOAD_LIBRARY_SEARCH_SYSTEM32}},
       Product,
       1,
       flagAndShell},
      // A bare-name load would find the planted one first, which has no
      // SHGetSpecialFolderPathA, and the executable's folder would be used.
      {"old Windows, a SHELL32.DLL planted beside the executable",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::AddFile("C:\\Tools\\SHELL32.DLL");
       },
       {{systemShell, LOAD_WITH_ALTERED_SEARCH_PATH, true}},
       Product,
       1,
       flagAndShell},
      {"old Windows, the full-path load fails",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::SetShell(sim::Shell::NoLibrary);
       },
       {{systemShell, LOAD_WITH_ALTERED_SEARCH_PATH, true}},
       tools,
       0,
       flagOnly},
      {"old Windows, GetSystemDirectoryW fails",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::FailCall(sim::Call::GetSystemDirectoryW, 1, ERROR_NOT_ENOUGH_MEMORY);
       },
       {},
       tools,
       0,
       flagOnly},
      {"old Windows, a system folder of 255 characters",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::SetSystemFolder("C:\\" + std::string(252, 'w'));
       },
       {{long255 + "\\SHELL32.DLL", LOAD_WITH_ALTERED_SEARCH_PATH, true}},
       Product,
       1,
       flagAndShell},
      // GetSystemDirectoryW writes a folder only when it fits whole, with
      // no code page to lengthen it: 259 units are whole.
      {"old Windows, a system folder of 259 characters",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::SetSystemFolder("C:\\" + std::string(256, 'w'));
       },
       {{"C:\\" + std::string(256, 'w') + "\\SHELL32.DLL", LOAD_WITH_ALTERED_SEARCH_PATH, true}},
       Product,
       1,
       flagAndShell},
      // Under the Western code page its ANSI name would be
      // "C:\Windows\s?stem32": the wide one loads the system's shell.
      {"old Windows, Western code page, a system folder it cannot spell",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::SetUtf8CodePage(false);
         sim::SetSystemFolder("C:\\Windows\\s\xD1\x83stem32");
       },
       {{"C:\\Windows\\s\xD1\x83stem32\\SHELL32.DLL", LOAD_WITH_ALTERED_SEARCH_PATH, true}},
       Product,
       1,
       flagAndShell},
      // GetSystemDirectoryW gives the size it needs and writes nothing.
      {"old Windows, a system folder of 260 characters",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::SetSystemFolder("C:\\" + std::string(257, 'w'));
       },
       {},
       tools,
       0,
       flagOnly},
      {"old Windows, a system folder that is not absolute",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::SetSystemFolder("Windows\\system32");
       },
       {},
       tools,
       0,
       flagOnly},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::AddFile("C:\\Tools\\ravelind.dat");
    row.arrange();
    const Seen seen = RunDataFolder();
    EXPECT_EQ(seen.result, row.result) << row.what;
    std::vector<sim::Entry> loads;
    for (const sim::Entry &e : sim::Log()) {
      if (e.call == sim::Call::LoadLibraryExA || e.call == sim::Call::LoadLibraryExW) {
        loads.push_back(e);
      }
    }
    ASSERT_EQ(loads.size(), row.loads.size()) << row.what;
    for (std::size_t i = 0; i < loads.size(); ++i) {
      EXPECT_EQ(loads[i].text, row.loads[i].name) << row.what << ", load " << i;
      EXPECT_EQ(loads[i].number, row.loads[i].flags) << row.what << ", load " << i;
      EXPECT_EQ(loads[i].call == sim::Call::LoadLibraryExW, row.loads[i].wide)
          << row.what << ", load " << i;
    }
    const std::vector<sim::Entry> frees = sim::LogOf(sim::Call::FreeLibrary);
    EXPECT_EQ(static_cast<int>(frees.size()), row.freed) << row.what;
    for (const sim::Entry &e : frees) EXPECT_EQ(e.result, 1) << row.what << ": a bad FreeLibrary";
    EXPECT_EQ(seen.libraries, 0) << row.what;
    EXPECT_EQ(Texts(sim::Call::GetProcAddress), row.lookups) << row.what;
    // The fallback makes nothing; a shell that answered made both folders.
    EXPECT_EQ(seen.creates, row.result == tools ? Names{} : (Names{Maker, Product})) << row.what;
    EXPECT_TRUE(sim::Exists("C:\\Tools\\ravelind.dat")) << row.what;
  }
}

TEST_F(DataFolderTest, OnlyADriveOrNetworkPathCountsAsTheShellsAnswer) {
  const std::string tools = "C:\\Tools";
  struct Row {
    const char *what;
    std::string appData;  // what the shell answers
    std::string result;   // C:\Tools: the shell had no answer; empty: no folder
    Names made;           // folders this call made, as CreateDirectoryA was given them
  };
  const std::string net = "\\\\server\\share\\x";
  const std::string ya = "\xD1\x8F";  // 2 bytes
  const Row rows[] = {
      {"no colon", "ab\\x", tools, {}},
      {"one leading separator", "\\ab\\cd", tools, {}},
      {"no server name", "\\\\\\share\\x", tools, {}},
      // Not a drive for the simulated file calls either; the composed path
      // comes back all the same.
      {"the last drive letter",
       "Z:\\Roaming",
       "Z:\\Roaming\\Orvane Software\\Ravelind",
       {"Z:\\Roaming\\Orvane Software", "Z:\\Roaming\\Orvane Software\\Ravelind"}},
      {"the first drive letter in lower case",
       "a:\\x",
       "a:\\x\\Orvane Software\\Ravelind",
       {"a:\\x\\Orvane Software", "a:\\x\\Orvane Software\\Ravelind"}},
      // An answer that does not spell the folder is no folder at all.
      {"a '?' for a lost character", "C:\\Users\\J?rg", "", {}},
      {"a relative answer with a '?'", "J?rg", "", {}},
      // Whole: its wide answer has 130 units.
      {"256 bytes",
       "C:\\" + Times(ya, 126) + "\\x",
       "C:\\" + Times(ya, 126) + "\\x\\Orvane Software\\Ravelind",
       {"C:\\" + Times(ya, 126) + "\\x\\Orvane Software",
        "C:\\" + Times(ya, 126) + "\\x\\Orvane Software\\Ravelind"}},
      {"the current folder", ".", tools, {}},
      {"a bare name", "Roaming", tools, {}},
      {"the root of the current drive", "\\x", tools, {}},
      {"relative to the drive's current folder", "C:rel", tools, {}},
      {"a drive with nothing after it", "C:", tools, {}},
      {"empty", "", tools, {}},
      {"a server without a share", "\\\\server", tools, {}},
      {"a server and an empty share", "\\\\server\\\\x", tools, {}},
      {"a drive path",
       "C:\\x",
       "C:\\x\\Orvane Software\\Ravelind",
       {"C:\\x\\Orvane Software", "C:\\x\\Orvane Software\\Ravelind"}},
      {"a drive path in lower case with a slash",
       "c:/x",
       "c:/x\\Orvane Software\\Ravelind",
       {"c:/x\\Orvane Software", "c:/x\\Orvane Software\\Ravelind"}},
      // Not there for the simulated file calls: the folders cannot be made,
      // and the composed path comes back all the same.
      {"another drive",
       "D:\\x",
       "D:\\x\\Orvane Software\\Ravelind",
       {"D:\\x\\Orvane Software", "D:\\x\\Orvane Software\\Ravelind"}},
      {"a network path",
       net,
       net + "\\Orvane Software\\Ravelind",
       {net + "\\Orvane Software", net + "\\Orvane Software\\Ravelind"}},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::AddFolder("C:\\Work");
    sim::SetCurrentFolder("C:\\Work");
    sim::SetAppDataPath(row.appData);
    const Seen seen = RunDataFolder();
    EXPECT_EQ(seen.result, row.result) << row.what << ": shell said '" << row.appData << "'";
    EXPECT_EQ(seen.creates, row.made) << row.what;
    if (row.result == tools || row.result.empty()) {
      EXPECT_EQ(seen.finds, Names{}) << row.what;
    }
    EXPECT_EQ(sim::LogOf(sim::Call::GetModuleFileNameA).size(), row.result == tools ? 1u : 0u)
        << row.what;
    EXPECT_EQ(seen.libraries, 0) << row.what;
    EXPECT_FALSE(sim::Exists("C:\\Work\\Orvane Software")) << row.what;
    EXPECT_FALSE(sim::Exists("C:\\Orvane Software")) << row.what;
  }
}

// A heap that refuses blocks of one size: the copy of one text.
std::size_t refusedBlock = 0;
void *HeapAllocRefusing(std::size_t bytes) {
  return bytes == refusedBlock ? nullptr : OsDefault.HeapAlloc(bytes);
}
OsProc NoWideLookup(OsHandle module, const char *name) {
  if (std::string(name) == "SHGetSpecialFolderPathW") return nullptr;
  return OsDefault.GetProcAddress(module, name);
}

// What SpecialFolderPath refuses it says it refused, and memory that ran out
// shows in the record; DataFolder tells its caller which of the two left it
// without a folder.
TEST_F(DataFolderTest, AnAnswerRefusedOrNotCopiedIsToldApart) {
  struct Row {
    const char *what;
    std::string appData;
    void (*arrange)();
    std::size_t refused;  // the block size the heap refuses; 0: none
    std::string special;  // what SpecialFolderPath gives
    bool unreadable;      // what it says through the flag
    ErrorCode recorded;   // what it leaves in the record
    std::string result;   // what DataFolder gives
    ErrorCode missing;    // what DataFolder says of it
  };
  const std::string advx = "C:\\advx";
  const Row rows[] = {
      {"an answer", Roaming, [] {}, 0, Roaming, false, 0, Product, NoError},
      {"a trailing blank", advx + " ", [] {}, 0, "", true, 0, "", PathNotFound},
      // A single dot goes from every part Windows resolves, last or not:
      // C:\advx either way.
      {"a single trailing dot", advx + ".", [] {}, 0, advx + ".", false, 0,
       advx + ".\\Orvane Software\\Ravelind", NoError},
      // The last part loses both, "advx.." and "advx ." below it keep them.
      {"two trailing dots", advx + "..", [] {}, 0, "", true, 0, "", PathNotFound},
      {"a blank and a dot", advx + " .", [] {}, 0, "", true, 0, "", PathNotFound},
      // A blank before a separator is part of a folder's name.
      {"a blank before a trailing separator", advx + " \\", [] {}, 0, advx + " ", false, 0,
       advx + " \\Orvane Software\\Ravelind", NoError},
      {"no wide answer to vouch for it", Roaming, [] { Os.GetProcAddress = NoWideLookup; }, 0, "",
       true, 0, "", PathNotFound},
      {"no memory for the answer", Roaming, [] {}, Roaming.size() + 1, "", true, OutOfMemory, "",
       OutOfMemory},
      {"no memory for the result", Roaming, [] {}, Product.size() + 1, Roaming, false, 0, "",
       OutOfMemory},
      {"the executable's folder", Roaming, [] { sim::SetShell(sim::Shell::CallFails); }, 0, "",
       false, 0, "C:\\Tools", NoError},
      {"no executable's folder either", Roaming,
       [] {
         sim::SetShell(sim::Shell::CallFails);
         sim::SetModulePathFails(ERROR_INSUFFICIENT_BUFFER);
       },
       0, "", false, 0, "", PathNotFound},
  };
  for (const Row &row : rows) {
    for (const bool flagGiven : {true, false}) {
      Fresh();
      sim::SetAppDataPath(row.appData);
      row.arrange();
      refusedBlock = row.refused;
      Os.HeapAlloc = HeapAllocRefusing;
      ErrorRecord err{};
      bool unreadable = !row.unreadable;
      const Text special =
          SpecialFolderPath(err, nullptr, CSIDL_APPDATA, flagGiven ? &unreadable : nullptr);
      EXPECT_EQ(std::string(special.c_str()), row.special) << row.what;
      if (flagGiven) {
        EXPECT_EQ(unreadable, row.unreadable) << row.what;
      }
      EXPECT_EQ(unsigned{err.code}, unsigned{row.recorded}) << row.what;
    }
    Fresh();
    sim::SetAppDataPath(row.appData);
    row.arrange();
    refusedBlock = row.refused;
    Os.HeapAlloc = HeapAllocRefusing;
    ErrorCode missing = 242;
    const Text folder = DataFolder(&missing);
    EXPECT_EQ(std::string(folder.c_str()), row.result) << row.what;
    EXPECT_EQ(unsigned{missing}, unsigned{row.missing}) << row.what;
    EXPECT_EQ(sim::LoadedLibraries(), 0) << row.what;
  }
  refusedBlock = 0;
}

}  // namespace
