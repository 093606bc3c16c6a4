// The reset procedure and the program's entry on the simulated Windows: the
// boxes the user sees, byte for byte, which data files go and in what order,
// what a failure leaves behind, errors pending at each check, and the start
// and end of the process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"
#include "reset/reset.h"
#include "services/callos.h"
#include "services/fileops.h"
#include "tests/boxtexts.h"
#include "tests/unit/deletions.h"

namespace {

using Names = std::vector<std::string>;
using deletions::Deletions;
using deletions::FailDeletion;

const std::string Maker = "C:\\Users\\ann\\AppData\\Roaming\\Orvane Software";
const std::string Product = Maker + "\\Ravelind";
const std::string Dat = Product + "\\ravelind.dat";
const std::string Ini = Product + "\\ravelind.ini";
const std::string Bak = Product + "\\ravelind.bak";
const std::string Name127(127, 'n');  // long, but short of the 256 an account name may have

// The boxes' texts under the names these tables use.
const auto Ask = boxtexts::Confirmation;
const std::string &Done = boxtexts::Success;
const auto FailedWith = boxtexts::Failure;

// A box as the user sees it; a null text is not compared.
struct Shown {
  std::uint32_t style;
  const char *text;
};

// The boxes shown, against those expected; every box has the caption and no
// owner.
void ExpectBoxes(const std::vector<Shown> &expected, const std::string &what) {
  const std::vector<sim::Box> &boxes = sim::Boxes();
  ASSERT_EQ(boxes.size(), expected.size()) << what;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].style, expected[i].style) << what << ", box " << i;
    if (expected[i].text != nullptr) {
      EXPECT_EQ(boxes[i].text, expected[i].text) << what << ", box " << i;
    }
    EXPECT_EQ(boxes[i].caption, "Ravelind Reset") << what << ", box " << i;
    EXPECT_EQ(boxes[i].owner, nullptr) << what << ", box " << i;
  }
}

Names Texts(sim::Call call) {
  Names texts;
  for (const sim::Entry &e : sim::LogOf(call)) texts.push_back(e.text);
  return texts;
}

// The data file paths searched for, each once however many searches it took.
Names Searched() {
  Names searched;
  for (const std::string &pattern : Texts(sim::Call::FindFirstFileA)) {
    if (pattern.rfind(Product + "\\", 0) != 0) continue;
    if (searched.empty() || searched.back() != pattern) searched.push_back(pattern);
  }
  return searched;
}

std::int32_t RunReset() {
  Os.SetLastError(ERROR_INVALID_HANDLE);  // nothing may rely on a clean last error
  sim::ClearLog();
  return ResetData(nullptr, nullptr, "", 1);
}

// A deletion through a handle that runs `afterDelete` once, right after the
// real call: a way to arm a fault for what comes after the deletions.
void (*afterDelete)() = nullptr;
std::int32_t DeleteThenArm(OsHandle file, std::uint32_t infoClass, void *info, std::uint32_t size) {
  const std::int32_t ok = OsDefault.SetFileInformationByHandle(file, infoClass, info, size);
  if (afterDelete != nullptr) {
    void (*arm)() = afterDelete;
    afterDelete = nullptr;
    arm();
  }
  return ok;
}

class ResetTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    Fresh();
    SearchLock.store(0);
    OsCallLock.store(0);
  }
  static void Fresh() {
    SearchState = {};
    afterDelete = nullptr;
    sim::Reset();
  }
};

// The calls of a run but those that convert the name.
Names TraceWithoutConversions() {
  Names trace;
  for (const std::string &call : sim::Trace()) {
    if (call != "GetACP" && call != "WideCharToMultiByte") trace.push_back(call);
  }
  return trace;
}

TEST_F(ResetTest, TheConfirmationNamesTheAccountWholeAndCancelTouchesNothing) {
  struct Row {
    const char *what;
    void (*arrange)();
    std::string shown;  // the name in the confirmation; "-": not compared
  };
  const std::string jorg = "J\xC3\xB6rg M\xC3\xBCller";
  const Row rows[] = {
      {"the usual account", [] {}, "ann"},
      {"127 characters", [] { sim::SetUserName(Name127); }, Name127},
      // The most an account name has (UNLEN), and its zero.
      {"256 characters", [] { sim::SetUserName(std::string(256, 'n')); }, std::string(256, 'n')},
      // Windows has no such name; none is shown, never a part of it.
      {"257 characters", [] { sim::SetUserName(std::string(257, 'n')); }, ""},
      {"GetUserNameW fails", [] { sim::SetUserNameFails(ERROR_ACCESS_DENIED); }, ""},
      {"letters beyond ASCII, UTF-8", [] { sim::SetUserName("J\xC3\xB6rg M\xC3\xBCller"); }, jorg},
      {"256 Cyrillic letters, UTF-8",
       [] {
         std::string name;
         for (int i = 0; i < 256; ++i) name += "\xD0\xAF";
         sim::SetUserName(name);
       },
       [] {
         std::string name;
         for (int i = 0; i < 256; ++i) name += "\xD0\xAF";
         return name;
       }()},
      {"a character beyond U+FFFF, UTF-8",
       [] {
         sim::SetUserName(
             "a\xF0\x9F\x98\x80"
             "b");
       },
       "a\xF0\x9F\x98\x80"
       "b"},
      // What the Western code page spells is spelled; what it cannot, one
      // "?" a UTF-16 unit, as Windows writes them.
      {"the Western code page",
       [] {
         sim::SetUtf8CodePage(false);
         sim::SetUserName("J\xC3\xB6rg \xD0\xAF\xF0\x9F\x98\x80");
       },
       "J\xF6rg ???"},
      // Best fit, which the Western code page plays, would name another
      // account, Lukasz.
      {"a look-alike from best fit",
       [] {
         sim::SetUtf8CodePage(false);
         sim::SetUserName("\xC5\x81ukasz");
       },
       "?ukasz"},
      // A lone surrogate (here its three bytes as CESU-8 gives them) has no
      // UTF-8: no name, rather than one with U+FFFD in its place.
      {"a lone surrogate, UTF-8", [] { sim::SetUserName("a\xED\xA0\x80"); }, ""},
      // Out of memory for the confirmation: dropped with the Cancel.
      {"no memory for the confirmation", [] { sim::FailCall(sim::Call::HeapAlloc, 1, 0); }, "-"},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::AddFile(Dat);
    row.arrange();
    sim::AnswerBoxes({IDCANCEL});
    const int blocks = sim::LiveBlocks();
    EXPECT_EQ(RunReset(), 0) << row.what;
    const std::string shown = Ask(row.shown);
    ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, row.shown == "-" ? nullptr : shown.c_str()}},
                row.what);
    // No folder resolved: no shell, no search, no folder made.
    EXPECT_EQ(TraceWithoutConversions(), (Names{"GetUserNameW", "MessageBoxA"})) << row.what;
    const std::vector<sim::Entry> asked = sim::LogOf(sim::Call::GetUserNameW);
    ASSERT_EQ(asked.size(), 1u) << row.what;
    EXPECT_EQ(asked[0].number, 257u) << row.what;
    EXPECT_TRUE(sim::Exists(Dat)) << row.what;
    EXPECT_EQ(sim::LiveBlocks(), blocks) << row.what;
  }
}

TEST_F(ResetTest, OnlyAnOkThatNoQuitFollowsGoesOn) {
  constexpr std::uint32_t Question = MB_OKCANCEL | MB_ICONQUESTION;
  struct Row {
    const char *what;
    void (*arrange)();
    bool goesOn;  // the folder resolved, the files deleted, success shown
    bool shown;   // the confirmation reached the screen
    Names trace;  // the calls of the run up to the answer's test
  };
  const Names asked = {"GetUserNameW", "MessageBoxA"};
  const Names peeked = {"GetUserNameW", "MessageBoxA", "PeekMessageA"};
  const Row rows[] = {
      {"IDOK", [] { sim::AnswerBoxes({IDOK}); }, true, true, peeked},
      {"IDCANCEL", [] { sim::AnswerBoxes({IDCANCEL}); }, false, true, asked},
      // No interactive desktop, a job that forbids UI, no desktop heap.
      {"0: the box cannot be shown",
       [] { sim::FailCall(sim::Call::MessageBoxA, 1, ERROR_NOT_ENOUGH_MEMORY); }, false, false,
       asked},
      // What Wine answers with no display.
      {"-1", [] { sim::AnswerBoxes({-1}); }, false, true, asked},
      // Button IDs another program may post to the box.
      {"IDABORT", [] { sim::AnswerBoxes({IDABORT}); }, false, true, asked},
      {"IDRETRY", [] { sim::AnswerBoxes({IDRETRY}); }, false, true, asked},
      {"IDIGNORE", [] { sim::AnswerBoxes({IDIGNORE}); }, false, true, asked},
      {"IDYES", [] { sim::AnswerBoxes({IDYES}); }, false, true, asked},
      {"IDNO", [] { sim::AnswerBoxes({IDNO}); }, false, true, asked},
      {"an ID no box has", [] { sim::AnswerBoxes({0x7FFF}); }, false, true, asked},
      // A WM_QUIT posted while the box is up ends it with IDOK under Wine.
      {"IDOK with a quit waiting",
       [] {
         sim::AnswerBoxes({IDOK});
         sim::PostQuit();
       },
       false, true, peeked},
      // Only a quit is looked for: another message is no reason to stop.
      {"IDOK with another message waiting",
       [] {
         sim::AnswerBoxes({IDOK});
         sim::PostMessage(0x0400);  // WM_USER
       },
       true, true, peeked},
      {"IDOK with another message and a quit waiting",
       [] {
         sim::AnswerBoxes({IDOK});
         sim::PostMessage(0x0400);
         sim::PostQuit();
       },
       false, true, peeked},
      // The 7 left pending by the confirmation's text is dropped.
      {"no memory for the confirmation, then -1",
       [] {
         sim::FailCall(sim::Call::HeapAlloc, 1, 0);
         sim::AnswerBoxes({-1});
       },
       false, true, asked},
  };
  for (const Row &row : rows) {
    for (const bool fresh : {false, true}) {
      const std::string what = std::string(row.what) + (fresh ? ", fresh account" : ", with data");
      Fresh();
      if (!fresh) {
        sim::AddFile(Dat);
        sim::AddFile(Ini);
        sim::AddFile(Bak);
      }
      row.arrange();
      EXPECT_EQ(RunReset(), 0) << what;
      const Names trace = TraceWithoutConversions();
      const std::size_t upTo = row.goesOn ? row.trace.size() : trace.size();
      EXPECT_EQ(Names(trace.begin(), trace.begin() + std::min(upTo, trace.size())), row.trace)
          << what;
      if (row.goesOn) {
        ExpectBoxes({{Question, Ask("ann").c_str()}, {MB_ICONINFORMATION, Done.c_str()}}, what);
        EXPECT_EQ(sim::List(Product), Names{}) << what;
        EXPECT_EQ(sim::Attributes(Product), FILE_ATTRIBUTE_DIRECTORY) << what;
      } else {
        ExpectBoxes(row.shown ? std::vector<Shown>{{Question, nullptr}} : std::vector<Shown>{},
                    what);
        EXPECT_EQ(sim::List(Product),
                  fresh ? Names{} : (Names{"ravelind.dat", "ravelind.ini", "ravelind.bak"}))
            << what;
        EXPECT_EQ(sim::Exists(Product), !fresh) << what;
        EXPECT_EQ(sim::Exists(Maker), !fresh) << what;
      }
      // The quit is only looked at, never taken from the queue.
      for (const sim::Entry &e : sim::LogOf(sim::Call::PeekMessageA)) {
        EXPECT_EQ(e.number, PM_NOREMOVE) << what;
      }
    }
  }
}

TEST_F(ResetTest, OnOkTheDataFilesThatAreThereGoInTheirOrderAndNothingElse) {
  struct Row {
    const char *what;
    void (*arrange)();
    Names deleted;  // what was deleted through a handle, by its path, in order
    Names left;     // what stays in the data folder
  };
  const Row rows[] = {
      // A user who never ran Ravelind: the folders are made, nothing found.
      {"none of them", [] {}, {}, {}},
      // The folders cannot be made: DataFolder's failures stay in its own
      // record, so this procedure's check passes and nothing is found.
      {"the folders cannot be made",
       [] { sim::DenyAccess("C:\\Users\\ann\\AppData\\Roaming"); },
       {},
       {}},
      {"only the ini", [] { sim::AddFile(Ini); }, {Ini}, {}},
      {"all three, made in reverse order",
       [] {
         sim::AddFile(Bak);
         sim::AddFile(Ini);
         sim::AddFile(Dat);
       },
       {Dat, Ini, Bak},
       {}},
      // Names compare without case, and the file is opened by its stored name.
      {"upper-case data file",
       [] { sim::AddFile(Product + "\\RAVELIND.DAT"); },
       {Product + "\\RAVELIND.DAT"},
       {}},
      {"bystanders",
       [] {
         sim::AddFile(Product + "\\ravelind.dat.old");
         sim::AddFile(Dat);
         sim::AddFile(Product + "\\other.txt");
         sim::AddFile(Product + "\\sub\\ravelind.ini");
         sim::AddFile(Bak);
       },
       {Dat, Bak},
       {"ravelind.dat.old", "other.txt", "sub"}},
      // Hidden and system data files are Ravelind's too.
      {"hidden, system, both",
       [] {
         sim::AddFile(Dat, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
         sim::AddFile(Ini, FILE_ATTRIBUTE_SYSTEM);
         sim::AddFile(Bak, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
       },
       {Dat, Ini, Bak},
       {}},
      // A folder of a data file's name is neither found nor reported.
      {"a folder named ravelind.dat",
       [] {
         sim::AddFolder(Dat);
         sim::AddFile(Ini);
       },
       {Ini},
       {"ravelind.dat"}},
      {"held open, deletion shared",
       [] {
         sim::AddFile(Dat);
         sim::HoldOpen(Dat, 7);
       },
       {Dat},
       {}},
  };
  for (const Row &row : rows) {
    Fresh();
    row.arrange();
    const int blocks = sim::LiveBlocks();
    EXPECT_EQ(RunReset(), 0) << row.what;
    ExpectBoxes(
        {{MB_OKCANCEL | MB_ICONQUESTION, Ask("ann").c_str()}, {MB_ICONINFORMATION, Done.c_str()}},
        row.what);
    EXPECT_EQ(Deletions(), row.deleted) << row.what;
    EXPECT_EQ(sim::List(Product), row.left) << row.what;
    EXPECT_EQ(Searched(), (Names{Dat, Ini, Bak})) << row.what;
    EXPECT_EQ(sim::LiveBlocks(), blocks) << row.what;
  }
}

TEST_F(ResetTest, AFileThatCannotGoEndsTheRunAndLaterFilesAreNotLookedAt) {
  struct Row {
    const char *what;
    void (*arrange)();
    Names deleted;  // what was deleted through a handle, by its path: a file
                    // held without FILE_SHARE_DELETE is never opened for it
    Names left;
    Names searched;
  };
  const Names all = {Dat, Ini, Bak};
  const Row rows[] = {
      {"read-only dat",
       [] {
         sim::AddFile(Dat, FILE_ATTRIBUTE_READONLY);
         sim::AddFile(Ini);
         sim::AddFile(Bak);
       },
       {Dat},
       {"ravelind.dat", "ravelind.ini", "ravelind.bak"},
       {Dat}},
      {"dat held open, read and write shared",
       [] {
         sim::AddFile(Dat);
         sim::AddFile(Ini);
         sim::AddFile(Bak);
         sim::HoldOpen(Dat, 3);
       },
       {},
       {"ravelind.dat", "ravelind.ini", "ravelind.bak"},
       {Dat}},
      {"ini held open",
       [] {
         sim::AddFile(Dat);
         sim::AddFile(Ini);
         sim::AddFile(Bak);
         sim::HoldOpen(Ini);
       },
       {Dat},
       {"ravelind.ini", "ravelind.bak"},
       {Dat, Ini}},
      {"read-only bak",
       [] {
         sim::AddFile(Dat);
         sim::AddFile(Ini);
         sim::AddFile(Bak, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
       },
       all,
       {"ravelind.bak"},
       all},
      // The dat there, no ini, the bak still held by Ravelind.
      {"the typical run",
       [] {
         sim::AddFile(Dat);
         sim::AddFile(Bak);
         sim::HoldOpen(Bak);
       },
       {Dat},
       {"ravelind.bak"},
       all},
  };
  const std::string denied = FailedWith("Permission denied");
  for (const Row &row : rows) {
    Fresh();
    row.arrange();
    const int blocks = sim::LiveBlocks();
    EXPECT_EQ(RunReset(), 0) << row.what;
    ExpectBoxes(
        {{MB_OKCANCEL | MB_ICONQUESTION, Ask("ann").c_str()}, {MB_ICONERROR, denied.c_str()}},
        row.what);
    EXPECT_EQ(Deletions(), row.deleted) << row.what;
    EXPECT_EQ(sim::List(Product), row.left) << row.what;
    EXPECT_EQ(Searched(), row.searched) << row.what;
    sim::ReleaseAll();
    EXPECT_EQ(sim::LiveBlocks(), blocks) << row.what;
  }
}

// Windows may say a file is deleted while it is still there: marked for
// deletion while another program holds it with FILE_SHARE_DELETE (Windows
// before 10 version 1809, Wine), or never removed at all (Wine, a file the
// file system refuses to unlink). Such a file is not gone: the failure box
// with "Permission denied", and the data files after it are not touched.
TEST_F(ResetTest, ADataFileStillListedAfterItsDeletionIsNoSuccess) {
  struct Row {
    const char *what;
    void (*arrange)();
    const char *reason;  // the failure box's error text; null: the success box
    Names deleted;       // what was deleted through a handle, by its path
    Names left;          // what stays in the data folder
    Names searched;
  };
  const Names all = {Dat, Ini, Bak};
  const Row rows[] = {
      {"the dat marked for deletion",
       [] {
         sim::SetDeletion(sim::Deletion::Pending);
         sim::HoldOpen(Dat, 7);
       },
       "Permission denied",
       {Dat},
       {"ravelind.dat", "ravelind.ini", "ravelind.bak"},
       {Dat}},
      {"the ini marked for deletion",
       [] {
         sim::SetDeletion(sim::Deletion::Pending);
         sim::HoldOpen(Ini, 7);
       },
       "Permission denied",
       {Dat, Ini},
       {"ravelind.ini", "ravelind.bak"},
       {Dat, Ini}},
      // Deleted again and again, a bounded number of times.
      {"the bak never unlinked",
       [] { sim::RefuseUnlink(Bak); },
       "Permission denied",
       {Dat, Ini, Bak, Bak, Bak, Bak},
       {"ravelind.bak"},
       all},
      // Nobody holds them: they go at once in either mode.
      {"marked for deletion only when held",
       [] { sim::SetDeletion(sim::Deletion::Pending); },
       nullptr,
       all,
       {},
       all},
      // A deletion that fails for another reason says so; the file is still
      // there, and looking again does not make it "Permission denied".
      {"the dat's deletion: not ready",
       [] { FailDeletion(1, ERROR_NOT_READY); },
       "Disk not ready",
       {Dat},
       {"ravelind.dat", "ravelind.ini", "ravelind.bak"},
       {Dat}},
      {"the ini's deletion: a media error",
       [] { FailDeletion(2, ERROR_CRC); },
       "Disk media error",
       {Dat, Ini},
       {"ravelind.ini", "ravelind.bak"},
       {Dat, Ini}},
      // The second look cannot answer: the file may still be there.
      {"the dat's second look cannot answer",
       [] {
         Os.SetFileInformationByHandle = DeleteThenArm;
         afterDelete = [] { sim::FailCall(sim::Call::FindFirstFileA, 1, 21); };  // not ready
       },
       "Disk not ready",
       {Dat},
       {"ravelind.ini", "ravelind.bak"},
       {Dat}},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::AddFile(Dat);
    sim::AddFile(Ini);
    sim::AddFile(Bak);
    row.arrange();
    EXPECT_EQ(RunReset(), 0) << row.what;
    const std::string failed = row.reason != nullptr ? FailedWith(row.reason) : "";
    ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr},
                 row.reason != nullptr ? Shown{MB_ICONERROR, failed.c_str()}
                                       : Shown{MB_ICONINFORMATION, Done.c_str()}},
                row.what);
    EXPECT_EQ(Deletions(), row.deleted) << row.what;
    EXPECT_EQ(sim::List(Product), row.left) << row.what;
    EXPECT_EQ(Searched(), row.searched) << row.what;
    sim::ReleaseAll();
  }
}

// Memory that runs out, from when `MemoryRunsOut` is called, for every text,
// and comes back once the `backAfter`th box of style `backAt` has been shown
// (never, with 0).
bool memoryOut = false;
std::uint32_t backAt = 0;
int backAfter = 0;
void *HeapAllocUnlessOut(std::size_t bytes) {
  return memoryOut ? nullptr : OsDefault.HeapAlloc(bytes);
}
std::int32_t BoxGivingMemoryBack(OsHandle owner, const char *text, const char *caption,
                                 std::uint32_t style) {
  const std::int32_t answer = OsDefault.MessageBoxA(owner, text, caption, style);
  if (memoryOut && style == backAt && --backAfter == 0) memoryOut = false;
  return answer;
}
void MemoryRunsOut() { memoryOut = true; }

TEST_F(ResetTest, AnErrorPendingAtACheckLeadsToTheOneFailureBoxWhichNeedsNoMemory) {
  const std::string memory = FailedWith("Out of memory");
  const std::string denied = FailedWith("Permission denied");
  const std::string noPath = FailedWith("Path not found");
  constexpr std::uint32_t Question = MB_OKCANCEL | MB_ICONQUESTION;
  struct Row {
    const char *what;
    void (*arrange)();
    std::uint32_t backAt;  // memory comes back with the `backAfter`th box of this style
    int backAfter;
    std::vector<Shown> boxes;
    Names searched;
    Names deleted;
    bool folderMade;  // DataFolder ran
  };
  const Row rows[] = {
      // The confirmation shows what could be built of it: nothing. The
      // failure is told at the first check, after DataFolder has run.
      {"memory runs out while the confirmation is built",
       [] { MemoryRunsOut(); },
       Question,
       1,
       {{Question, ""}, {MB_ICONERROR, memory.c_str()}},
       {},
       {},
       true},
      // The success text is shown as it is kept: no memory needed, and the
      // files are gone.
      {"memory runs out while the success text is built",
       [] {
         sim::AddFile(Bak);
         afterDelete = MemoryRunsOut;
       },
       MB_ICONINFORMATION,
       1,
       {{Question, nullptr}, {MB_ICONINFORMATION, Done.c_str()}},
       {Dat, Ini, Bak},
       {Bak},
       true},
      // The failure text is built in place: the box names what ended the
      // run, once, whatever the heap has left.
      {"memory runs out while the failure text is built",
       [] {
         sim::AddFile(Dat, FILE_ATTRIBUTE_READONLY);
         afterDelete = MemoryRunsOut;
       },
       MB_ICONERROR,
       1,
       {{Question, nullptr}, {MB_ICONERROR, denied.c_str()}},
       {Dat},
       {Dat},
       true},
      {"memory runs out while the failure text is built, and again for Out of memory",
       [] {
         sim::AddFile(Dat, FILE_ATTRIBUTE_READONLY);
         afterDelete = MemoryRunsOut;
       },
       MB_ICONERROR,
       2,
       {{Question, nullptr}, {MB_ICONERROR, denied.c_str()}},
       {Dat},
       {Dat},
       true},
      {"memory never comes back for the failure text",
       [] {
         sim::AddFile(Dat, FILE_ATTRIBUTE_READONLY);
         afterDelete = MemoryRunsOut;
       },
       MB_ICONERROR,
       0,
       {{Question, nullptr}, {MB_ICONERROR, denied.c_str()}},
       {Dat},
       {Dat},
       true},
      // Neither the shell nor the executable's path: no folder, and the data
      // file names are not tried at the root of the drive.
      {"no data folder",
       [] {
         sim::SetShell(sim::Shell::NoLibrary);
         sim::SetModulePathFails(ERROR_INSUFFICIENT_BUFFER);
       },
       0,
       0,
       {{Question, nullptr}, {MB_ICONERROR, noPath.c_str()}},
       {},
       {},
       false},
  };
  for (const Row &row : rows) {
    Fresh();
    memoryOut = false;
    backAt = row.backAt;
    backAfter = row.backAfter;
    Os.SetFileInformationByHandle = DeleteThenArm;
    Os.HeapAlloc = HeapAllocUnlessOut;
    Os.MessageBoxA = BoxGivingMemoryBack;
    sim::AddFile("C:\\ravelind.dat");
    sim::AddFile("C:\\ravelind.ini");
    row.arrange();
    const int blocks = sim::LiveBlocks();
    EXPECT_EQ(RunReset(), 0) << row.what;
    ExpectBoxes(row.boxes, row.what);
    EXPECT_EQ(Deletions(), row.deleted) << row.what;
    EXPECT_EQ(Searched(), row.searched) << row.what;
    EXPECT_EQ(sim::Exists(Product), row.folderMade) << row.what;
    // Nothing at the root of the current drive is looked at or touched.
    EXPECT_TRUE(sim::Exists("C:\\ravelind.dat")) << row.what;
    EXPECT_TRUE(sim::Exists("C:\\ravelind.ini")) << row.what;
    for (const std::string &pattern : Texts(sim::Call::FindFirstFileA)) {
      EXPECT_NE(pattern.rfind("\\ravelind", 0), 0u) << row.what << ": searched " << pattern;
    }
    EXPECT_EQ(sim::LiveBlocks(), blocks) << row.what;
  }
  memoryOut = false;
}

TEST_F(ResetTest, OnWindowsWithoutTheSearchFlagsTheDataInTheRoamingFolderGoes) {
  // Same-named files beside the executable: they go only when the shell
  // truly has no answer.
  const Names besideExe = {"C:\\Tools\\ravelind.dat", "C:\\Tools\\ravelind.ini",
                           "C:\\Tools\\ravelind.bak"};
  struct Row {
    const char *what;
    void (*arrange)();
    Names deleted;
    Names roaming;  // what stays in the product's folder
    Names tools;    // what stays beside the executable
  };
  const Names data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  const Names exeAndData = {"RavelindReset.exe", "ravelind.dat", "ravelind.ini", "ravelind.bak"};
  const Row rows[] = {
      {"current Windows", [] {}, {Dat, Ini, Bak}, {}, exeAndData},
      {"old Windows",
       [] { sim::SetLoader(sim::Loader::NoSearchFlags); },
       {Dat, Ini, Bak},
       {},
       exeAndData},
      {"old Windows, a SHELL32.DLL planted beside the executable",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::AddFile("C:\\Tools\\SHELL32.DLL");
       },
       {Dat, Ini, Bak},
       {},
       {"RavelindReset.exe", "ravelind.dat", "ravelind.ini", "ravelind.bak", "SHELL32.DLL"}},
      // The shell cannot be had at all: the executable's folder, as for any
      // shell without an answer.
      {"old Windows, the shell does not load from the system folder",
       [] {
         sim::SetLoader(sim::Loader::NoSearchFlags);
         sim::SetShell(sim::Shell::NoLibrary);
       },
       besideExe,
       data,
       {"RavelindReset.exe"}},
  };
  for (const Row &row : rows) {
    Fresh();
    SearchLock.store(0);
    OsCallLock.store(0);
    sim::AddFile("C:\\Tools\\RavelindReset.exe");
    for (const std::string &path : besideExe) sim::AddFile(path);
    sim::AddFile(Dat);
    sim::AddFile(Ini);
    sim::AddFile(Bak);
    row.arrange();
    Os.SetLastError(ERROR_INVALID_HANDLE);
    sim::ClearLog();
    ProgramEntry(nullptr, nullptr, "", 1);
    ExpectBoxes(
        {{MB_OKCANCEL | MB_ICONQUESTION, Ask("ann").c_str()}, {MB_ICONINFORMATION, Done.c_str()}},
        row.what);
    EXPECT_EQ(Deletions(), row.deleted) << row.what;
    EXPECT_EQ(sim::List(Product), row.roaming) << row.what;
    EXPECT_EQ(sim::List("C:\\Tools"), row.tools) << row.what;
    EXPECT_EQ(sim::LoadedLibraries(), 0) << row.what;
    EXPECT_EQ(sim::ExitCode(), 0u) << row.what;
  }
}

TEST_F(ResetTest, AShellAnswerThatIsNotAnAbsolutePathLeadsToTheExecutablesFolder) {
  struct Row {
    const char *what;
    std::string appData;  // what the shell answers
    std::string victim;   // where a relative answer would have led, from C:\Work
    bool answer;          // it counts as the shell's answer
  };
  const Row rows[] = {
      {"the current folder", ".", "C:\\Work", false},
      {"a bare name", "Roaming", "C:\\Work\\Roaming", false},
      {"the root of the current drive", "\\x", "C:\\x", false},
      {"relative to the drive's current folder", "C:rel", "C:\\Work\\rel", false},
      {"a drive path", "C:\\x", "C:\\x", true},
      // Not there for the simulated file calls: nothing is found, nothing
      // deleted anywhere, and the run ends in success.
      {"a network path", "\\\\server\\share\\x", "", true},
  };
  const Names data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  for (const Row &row : rows) {
    Fresh();
    sim::AddFolder("C:\\Work");
    sim::SetCurrentFolder("C:\\Work");
    const std::string folder = row.victim + "\\Orvane Software\\Ravelind";
    if (!row.victim.empty()) {
      for (const char *name : {"\\ravelind.dat", "\\ravelind.ini", "\\ravelind.bak"}) {
        sim::AddFile(folder + name);
      }
    }
    for (const std::string &name : data) sim::AddFile("C:\\Tools\\" + name);
    sim::SetAppDataPath(row.appData);
    EXPECT_EQ(RunReset(), 0) << row.what;
    ExpectBoxes(
        {{MB_OKCANCEL | MB_ICONQUESTION, Ask("ann").c_str()}, {MB_ICONINFORMATION, Done.c_str()}},
        row.what);
    // The answer's copy goes, or the one beside the executable; never both.
    const bool victimGoes = row.answer && !row.victim.empty();
    if (!row.victim.empty()) {
      EXPECT_EQ(sim::List(folder), victimGoes ? Names{} : data) << row.what;
    }
    EXPECT_EQ(sim::List("C:\\Tools"), row.answer ? data : Names{}) << row.what;
    for (const std::string &made : Texts(sim::Call::CreateDirectoryA)) {
      EXPECT_TRUE(row.answer) << row.what << ": made " << made;
    }
  }
}

TEST_F(ResetTest, TheEntryBracketsOneRunAndEndsWithBothLocksTakenAndExitCodeZero) {
  const Names restricted = {"GetModuleHandleA", "GetProcAddress", "SetDefaultDllDirectories",
                            "CoInitialize",     "GetUserNameW",   "MessageBoxA"};
  struct Row {
    const char *what;
    void (*arrange)();
    std::size_t boxes;
    Names start;                // the run's first calls
    bool uninitialized;         // CoUninitialize matched CoInitialize
    std::uint32_t directories;  // what SetDefaultDllDirectories was given
  };
  const Row rows[] = {
      {"Cancel", [] { sim::AnswerBoxes({IDCANCEL}); }, 1, restricted, true,
       LOAD_LIBRARY_SEARCH_SYSTEM32},
      {"OK with a quit waiting", [] { sim::PostQuit(); }, 1, restricted, true,
       LOAD_LIBRARY_SEARCH_SYSTEM32},
      {"success", [] { sim::AddFile(Dat); }, 2, restricted, true, LOAD_LIBRARY_SEARCH_SYSTEM32},
      {"failure", [] { sim::AddFile(Dat, FILE_ATTRIBUTE_READONLY); }, 2, restricted, true,
       LOAD_LIBRARY_SEARCH_SYSTEM32},
      // S_FALSE: COM was started on the thread before; still one start to
      // match.
      {"COM already started",
       [] {
         Os.CoInitialize(nullptr);
         Os.CoUninitialize();
         Os.CoInitialize(nullptr);
       },
       2, restricted, true, LOAD_LIBRARY_SEARCH_SYSTEM32},
      // A start that failed is not to be matched.
      {"CoInitialize fails",
       [] { sim::FailCall(sim::Call::CoInitialize, 1, ERROR_NOT_ENOUGH_MEMORY); }, 2, restricted,
       false, LOAD_LIBRARY_SEARCH_SYSTEM32},
      // Vista or 7 without KB2533623: nothing to call, not even through a
      // null address.
      {"a loader without the search flags",
       [] { sim::SetLoader(sim::Loader::NoSearchFlags); },
       2,
       {"GetModuleHandleA", "GetProcAddress", "CoInitialize", "GetUserNameW", "MessageBoxA"},
       true,
       0},
  };
  for (const Row &row : rows) {
    Fresh();
    SearchLock.store(0);
    OsCallLock.store(0);
    row.arrange();
    const int started = sim::ComInitialized();
    const int ended = sim::ComUninitialized();
    Os.SetLastError(ERROR_INVALID_HANDLE);
    sim::ClearLog();
    ProgramEntry(nullptr, nullptr, "", 1);
    const Names trace = TraceWithoutConversions();
    ASSERT_GE(trace.size(), 8u) << row.what;
    // Library loads restricted to the system folder before anything else.
    EXPECT_EQ(Names(trace.begin(), trace.begin() + row.start.size()), row.start) << row.what;
    EXPECT_EQ(trace.back(), "ExitProcess") << row.what;
    EXPECT_EQ(trace[trace.size() - 2] == "CoUninitialize", row.uninitialized) << row.what;
    EXPECT_EQ(sim::CallCount(sim::Call::SetDefaultDllDirectories), row.directories != 0)
        << row.what;
    EXPECT_EQ(sim::DllDirectories(), row.directories) << row.what;
    EXPECT_EQ(sim::Boxes().size(), row.boxes) << row.what;
    EXPECT_EQ(sim::ComInitialized() - started, 1) << row.what;
    EXPECT_EQ(sim::ComUninitialized() - ended, row.uninitialized ? 1 : 0) << row.what;
    EXPECT_TRUE(sim::Exited()) << row.what;
    EXPECT_EQ(sim::ExitCode(), 0u) << row.what;
    EXPECT_EQ(SearchLock.load(), -1) << row.what;
    EXPECT_EQ(OsCallLock.load(), -1) << row.what;
  }
}

// ---- Existence tests that cannot answer, path lengths, files that go ------

// The ini's existence test fails with `iniSearchError`.
std::uint32_t iniSearchError = 0;
OsHandle FindFailingForIni(const char *pattern, OsFindData *data) {
  if (std::string(pattern) == Ini) sim::FailCall(sim::Call::FindFirstFileA, 1, iniSearchError);
  return OsDefault.FindFirstFileA(pattern, data);
}

TEST_F(ResetTest, OnlyWindowsWordThatADataFileIsNotThereCountsAsAbsent) {
  struct Row {
    std::uint32_t error;  // of the ini's search
    const char *reason;   // the failure box's error text; null: the success box
    Names left;           // what stays in the data folder
    Names searched;
  };
  const Names all = {Dat, Ini, Bak};
  const Row rows[] = {
      // The file may be there: the run ends, the bak is not looked at.
      {ERROR_ACCESS_DENIED, "Permission denied", {"ravelind.ini", "ravelind.bak"}, {Dat, Ini}},
      {21, "Disk not ready", {"ravelind.ini", "ravelind.bak"}, {Dat, Ini}},          // not ready
      {53, "Path/file access error", {"ravelind.ini", "ravelind.bak"}, {Dat, Ini}},  // bad net path
      {67, "Path/file access error", {"ravelind.ini", "ravelind.bak"}, {Dat, Ini}},  // bad net name
      {ERROR_INVALID_NAME, "Path/file access error", {"ravelind.ini", "ravelind.bak"}, {Dat, Ini}},
      {1231,
       "Path/file access error",
       {"ravelind.ini", "ravelind.bak"},
       {Dat, Ini}},                                                                 // unreachable
      {0, "Path/file access error", {"ravelind.ini", "ravelind.bak"}, {Dat, Ini}},  // no number
      // Windows says there is no such file: passed over (here it is there
      // all the same, so it stays).
      {ERROR_FILE_NOT_FOUND, nullptr, {"ravelind.ini"}, all},
      {ERROR_PATH_NOT_FOUND, nullptr, {"ravelind.ini"}, all},
      {ERROR_NO_MORE_FILES, nullptr, {"ravelind.ini"}, all},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::AddFile(Dat);
    sim::AddFile(Ini);
    sim::AddFile(Bak);
    iniSearchError = row.error;
    Os.FindFirstFileA = FindFailingForIni;
    const std::string what = "ini's search fails with " + std::to_string(row.error);
    EXPECT_EQ(RunReset(), 0) << what;
    const std::string failed = row.reason != nullptr ? FailedWith(row.reason) : "";
    if (row.reason != nullptr) {
      ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr}, {MB_ICONERROR, failed.c_str()}}, what);
    } else {
      ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr}, {MB_ICONINFORMATION, Done.c_str()}},
                  what);
    }
    EXPECT_EQ(sim::List(Product), row.left) << what;
    EXPECT_EQ(Searched(), row.searched) << what;
  }
}

// `count` times the UTF-8 text `unit`.
std::string Times(const std::string &unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Windows counts a path's length in UTF-16 units under the UTF-8 code page:
// data paths of more than 259 bytes are found and deleted; one that passes
// what the ANSI calls take (259 units and the zero; Wine takes 260), or whose
// path Windows does not report, ends with the failure box, and the files stay.
// Each data path is the roaming folder and 38 bytes.
TEST_F(ResetTest, DataPathsAreAsLongAsWindowsTakesThemInUtf16Units) {
  const std::string ya = "\xD1\x8F";  // Cyrillic, 2 bytes and 1 unit
  struct Row {
    const char *what;
    std::string roaming;
    bool success;
  };
  const Row rows[] = {
      {"259 bytes, 159 units", "C:\\" + Times(ya, 100) + "\\" + std::string(17, 'r'), true},
      {"260 bytes, 160 units", "C:\\" + Times(ya, 100) + "\\" + std::string(18, 'r'), true},
      {"266 bytes, 156 units", "C:\\" + Times(ya, 110) + "\\" + std::string(4, 'r'), true},
      {"259 units", "C:\\" + std::string(218, 'r'), true},
      {"260 units", "C:\\" + std::string(219, 'r'), false},
      {"261 units", "C:\\" + std::string(220, 'r'), false},
  };
  const std::string failed = FailedWith("Path/file access error");
  for (const Row &row : rows) {
    Fresh();
    const std::string product = row.roaming + "\\Orvane Software\\Ravelind";
    for (const char *name : {"\\ravelind.dat", "\\ravelind.ini", "\\ravelind.bak"}) {
      ASSERT_TRUE(sim::AddFile(product + name)) << row.what;
    }
    ASSERT_EQ(product.size() + 13, row.roaming.size() + 38) << row.what;
    sim::SetAppDataPath(row.roaming);
    EXPECT_EQ(RunReset(), 0) << row.what;
    ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr},
                 row.success ? Shown{MB_ICONINFORMATION, Done.c_str()}
                             : Shown{MB_ICONERROR, failed.c_str()}},
                row.what);
    const Names left =
        row.success ? Names{} : Names{"ravelind.dat", "ravelind.ini", "ravelind.bak"};
    EXPECT_EQ(sim::List(product), left)
        << row.what << ": data path of " << product.size() + 13 << " bytes";
  }
}

// A shell whose answer memory runs out for, from the moment it is given
// until the shell library is freed.
std::int32_t AnswerThenRunOutOfMemory(OsProc function, OsHandle owner, char *path,
                                      std::int32_t folder, std::int32_t create) {
  const std::int32_t found =
      OsDefault.SHGetSpecialFolderPathA(function, owner, path, folder, create);
  memoryOut = true;
  return found;
}
std::int32_t FreeThenGiveMemoryBack(OsHandle module) {
  memoryOut = false;
  return OsDefault.FreeLibrary(module);
}

// The shell hands the roaming folder over in MAX_PATH bytes of the ANSI code
// page: a folder whose name takes more bytes than that (non-ASCII characters
// under the UTF-8 code page) comes back cut; under the Western code page of
// Windows before 10 1903 a character it cannot spell comes back as a
// look-alike ("Ł" as "L", a full-width "＼" as "\") or "?"; under UTF-8 a
// lone surrogate comes back as U+FFFD. None of these answers is Ravelind's
// folder nor a reason to fall back to the executable's: the run says it
// could not find the folder, and nothing is made or deleted anywhere, not in
// the folder the answer happens to name either. A whole answer is taken,
// however many bytes it has.
TEST_F(ResetTest, ARoamingFolderTheShellCannotSpellEndsInFailure) {
  const std::string ya = "\xD1\x8F";             // Cyrillic, 2 bytes and 1 unit
  const std::string ri = "\xE6\x97\xA5";         // CJK, 3 bytes and 1 unit
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes and 2 units
  const std::string stroke = "\xC5\x81";         // U+0141, "L" by best fit
  const std::string wideSlash = "\xEF\xBC\xBC";  // U+FF3C, "\" by best fit
  const std::string lone = "\xED\xA0\x80";       // a lone surrogate, U+D800
  const std::string fffd = "\xEF\xBF\xBD";       // U+FFFD
  const char *const notFound = "Path not found";
  struct Row {
    const char *what;
    std::string roaming;    // the true folder
    std::string named;      // the folder the answer names instead; empty: none
    const char *reason;     // the failure box's error text; null: success
    bool legacy = false;    // Windows before 10 1903: the Western code page
    bool noMemory = false;  // memory runs out while the shell's answer is taken
  };
  const Row rows[] = {
      {"no memory for the answer", "C:\\Users\\ann\\AppData\\Roaming", "", "Out of memory", false,
       true},
      {"255 bytes", "C:\\" + Times(ya, 120) + "\\" + std::string(11, 'r'), "", nullptr},
      // Whole, and the wide answer says so.
      {"256 bytes", "C:\\" + Times(ya, 120) + "\\" + std::string(12, 'r'), "", nullptr},
      {"257 bytes", "C:\\" + Times(ya, 120) + "\\" + std::string(13, 'r'), "", nullptr},
      {"259 bytes", "C:\\" + Times(ya, 126) + "\\rrr", "", nullptr},
      {"265 bytes, cut to 259", "C:\\" + Times(ya, 130) + "\\r", "C:\\" + Times(ya, 128), notFound},
      {"266 bytes, cut to 258 at the last whole character", "C:\\x" + Times(ya, 130) + "\\r",
       "C:\\x" + Times(ya, 127), notFound},
      {"311 bytes, cut mid-name", "C:\\" + Times(ya, 150) + "\\Roaming", "C:\\" + Times(ya, 128),
       notFound},
      // One byte a character: both answers are cut to 259, and the wide one
      // cannot say it is whole.
      {"265 ASCII bytes, both forms cut to 259", "C:\\" + std::string(255, 'r') + "\\abcdef", "",
       notFound},
      // A 4-byte character that does not fit leaves the cut answer at 256
      // bytes, a whole name of another folder.
      {"260 bytes, cut to 256 before a 4-byte character", "C:\\a" + Times(ri, 84) + smile,
       "C:\\a" + Times(ri, 84), notFound},
      // "C:\\Users\\??????\\Roaming" and "C:\\Users\\J?rg\\AppData\\Roaming".
      {"a name the code page cannot spell", "C:\\Users\\" + Times(ya, 6) + "\\Roaming", "",
       notFound, true},
      {"one lost character", "C:\\Users\\J" + ri + "rg\\AppData\\Roaming", "", notFound, true},
      // Best fit: another account's folder, and the default roaming folder.
      {"a look-alike letter", "C:\\Users\\" + stroke + "ukasz\\AppData\\Roaming",
       "C:\\Users\\Lukasz\\AppData\\Roaming", notFound, true},
      {"a look-alike separator", "C:\\Users\\ann\\AppData" + wideSlash + "Roaming",
       "C:\\Users\\ann\\AppData\\Roaming", notFound, true},
      {"a lone surrogate", "C:\\Users\\ann\\AppData\\Ro" + lone + "ming",
       "C:\\Users\\ann\\AppData\\Ro" + fffd + "ming", notFound},
      {"a lone surrogate, Western code page", "C:\\Users\\ann\\AppData\\Ro" + lone + "ming", "",
       notFound, true},
      // Windows drops trailing blanks and dots from a path's last part only.
      {"a trailing blank", "C:\\advx ", "C:\\advx", notFound},
      {"two trailing dots", "C:\\advx..", "C:\\advx", notFound},
      {"a blank and a dot", "C:\\advx .", "C:\\advx", notFound},
      // A single one goes from every part, so "C:\advx." and what lies
      // below it are in C:\advx.
      {"a single trailing dot", "C:\\advx.", "", nullptr},
  };
  const Names data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  for (const Row &row : rows) {
    Fresh();
    const std::string product = row.roaming + "\\Orvane Software\\Ravelind";
    const std::string namedProduct = row.named + "\\Orvane Software\\Ravelind";
    for (const std::string &name : data) {
      ASSERT_TRUE(sim::AddFile(product + "\\" + name)) << row.what;
      ASSERT_TRUE(sim::AddFile("C:\\Tools\\" + name)) << row.what;
      if (!row.named.empty()) {
        ASSERT_TRUE(sim::AddFile(namedProduct + "\\" + name)) << row.what;
      }
    }
    sim::SetAppDataPath(row.roaming);
    sim::SetUtf8CodePage(!row.legacy);
    if (row.noMemory) {
      Os.SHGetSpecialFolderPathA = AnswerThenRunOutOfMemory;
      Os.FreeLibrary = FreeThenGiveMemoryBack;
      Os.HeapAlloc = HeapAllocUnlessOut;
    }
    EXPECT_EQ(RunReset(), 0) << row.what;
    memoryOut = false;
    const std::string failed = row.reason != nullptr ? FailedWith(row.reason) : "";
    ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr},
                 row.reason == nullptr ? Shown{MB_ICONINFORMATION, Done.c_str()}
                                       : Shown{MB_ICONERROR, failed.c_str()}},
                row.what);
    // A blank or a dot at the end names the folder without it.
    if (row.named != "C:\\advx") {
      EXPECT_EQ(sim::List(product), row.reason == nullptr ? Names{} : data)
          << row.what << ": roaming folder of " << row.roaming.size() << " bytes";
    }
    EXPECT_EQ(sim::List("C:\\Tools"), data) << row.what;
    if (!row.named.empty()) {
      EXPECT_EQ(sim::List(namedProduct), data) << row.what << ": the named folder";
    }
    if (row.reason != nullptr) {
      EXPECT_EQ(Texts(sim::Call::CreateDirectoryA), Names{}) << row.what;
      EXPECT_EQ(Deletions(), Names{}) << row.what;
    }
  }
}

// Under the Western code page of Windows before 10 1903 a profile whose name
// it cannot spell is reached by its 8.3 path where that is plain ASCII: the
// same folder, the same bytes in every code page. The check before each
// deletion opens the folder and the data file by that path, and Windows
// reports the name as opened, 8.3 parts and all, so the two agree. Where a
// part has no 8.3 name (a volume that makes none), or its 8.3 name is not
// ASCII, or the answer has the long-path prefix, the run fails as before:
// "Path not found", nothing made or deleted, the look-alike's folder left.
TEST_F(ResetTest, AProfileTheCodePageCannotSpellIsReachedByItsShortPath) {
  const std::string stroke = "\xC5\x81";  // U+0141, "L" by best fit
  const std::string ya = "\xD1\x8F";      // Cyrillic, "?" in Windows-1252
  const std::string lukasz = "C:\\Users\\" + stroke + "ukasz";
  const std::string cyrillic = "C:\\Users\\" + ya + ya + ya;
  struct Row {
    const char *what;
    std::string roaming;
    std::vector<std::pair<std::string, std::string>> shortNames;  // path, 8.3 name
    std::string deletedIn;  // the folder the deletions name; empty: the failure box
  };
  const Row rows[] = {
      {"a look-alike letter",
       lukasz + "\\AppData\\Roaming",
       {{lukasz, "LUKASZ~1"}},
       "C:\\Users\\LUKASZ~1\\AppData\\Roaming\\Orvane Software\\Ravelind"},
      {"a name the code page cannot spell",
       cyrillic + "\\AppData\\Roaming",
       {{cyrillic, "8F3A~1"}},
       "C:\\Users\\8F3A~1\\AppData\\Roaming\\Orvane Software\\Ravelind"},
      {"two parts by their 8.3 names",
       cyrillic + "\\" + ya + "\\Roaming",
       {{cyrillic, "8F3A~1"}, {cyrillic + "\\" + ya, "B1~1"}},
       "C:\\Users\\8F3A~1\\B1~1\\Roaming\\Orvane Software\\Ravelind"},
      {"no 8.3 names on the volume", lukasz + "\\AppData\\Roaming", {}, ""},
      {"a part without an 8.3 name",
       cyrillic + "\\" + ya + "\\Roaming",
       {{cyrillic, "8F3A~1"}},
       ""},
      {"an 8.3 name that is not ASCII",
       lukasz + "\\AppData\\Roaming",
       {{lukasz, stroke + "UKASZ~1"}},
       ""},
      {"the long-path prefix",
       "\\\\?\\" + lukasz + "\\AppData\\Roaming",
       {{lukasz, "LUKASZ~1"}},
       ""},
  };
  const std::string failed = FailedWith("Path not found");
  const std::string alike = "C:\\Users\\Lukasz\\AppData\\Roaming\\Orvane Software\\Ravelind";
  const Names data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  for (const Row &row : rows) {
    Fresh();
    const std::string stored =
        row.roaming.compare(0, 4, "\\\\?\\") == 0 ? row.roaming.substr(4) : row.roaming;
    const std::string product = stored + "\\Orvane Software\\Ravelind";
    for (const std::string &name : data) {
      ASSERT_TRUE(sim::AddFile(product + "\\" + name)) << row.what;
      ASSERT_TRUE(sim::AddFile(alike + "\\" + name)) << row.what;
    }
    for (const auto &[path, shortName] : row.shortNames) {
      ASSERT_TRUE(sim::SetShortName(path, shortName)) << row.what << ": " << path;
    }
    sim::SetAppDataPath(row.roaming);
    sim::SetUtf8CodePage(false);
    EXPECT_EQ(RunReset(), 0) << row.what;
    Names deleted;
    if (row.deletedIn.empty()) {
      ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr}, {MB_ICONERROR, failed.c_str()}},
                  row.what);
      EXPECT_EQ(sim::List(product), data) << row.what;
      EXPECT_EQ(Texts(sim::Call::CreateDirectoryA), Names{}) << row.what;
    } else {
      ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr}, {MB_ICONINFORMATION, Done.c_str()}},
                  row.what);
      EXPECT_EQ(sim::List(product), Names{}) << row.what;
      for (const std::string &name : data) deleted.push_back(row.deletedIn + "\\" + name);
    }
    EXPECT_EQ(deletions::Deletions(), deleted) << row.what;
    EXPECT_EQ(sim::List(alike), data) << row.what << ": the look-alike's folder";
  }
}

// An answer without its drive is no answer, however its short form reads:
// the data files are looked for beside the executable, and nothing is made
// or deleted in the folder the short form names.
TEST_F(ResetTest, AnAnswerWithoutItsDriveIsNotTakenInItsShortForm) {
  const std::string lukasz = "C:\\Users\\\xC5\x81ukasz";
  const std::string product = lukasz + "\\AppData\\Roaming\\Orvane Software\\Ravelind";
  const Names data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  for (const std::string &name : data) ASSERT_TRUE(sim::AddFile(product + "\\" + name));
  ASSERT_TRUE(sim::SetShortName(lukasz, "LUKASZ~1"));
  sim::SetAppDataPath(lukasz.substr(2) + "\\AppData\\Roaming");
  sim::SetUtf8CodePage(false);
  EXPECT_EQ(RunReset(), 0);
  EXPECT_EQ(sim::List(product), data);
  EXPECT_EQ(Texts(sim::Call::CreateDirectoryA), Names{});
  EXPECT_EQ(Deletions(), Names{});
}

// Windows before 10 1903 in an East Asian locale: a double-byte code page,
// where the second byte of many a character is 5C, "\". The roaming folder's
// trailing separators are trimmed and the executable's folder is cut by
// characters, so neither loses half a character: a byte-wise trim would make
// "…\ソ" + "\Orvane Software" into the sibling "…\ソOrvane Software", and a
// byte-wise cut of "C:\Tools\十.exe" would look for the data files as
// "C:\Tools\十ravelind.dat". 949 has no such byte.
TEST_F(ResetTest, UnderADoubleByteCodePageTheDataFolderIsCutAndTrimmedByCharacters) {
  const std::string so = "\xE3\x82\xBD";    // "ソ", 83 5C in 932
  const std::string hyo = "\xE8\xA1\xA8";   // "表", 95 5C in 932
  const std::string ju = "\xE5\x8D\x81";    // "十", 8F 5C in 932
  const std::string jo = "\xE4\xB9\x97";    // "乗", 81 5C in 936
  const std::string yao = "\xE4\xB9\x88";   // "么", A4 5C in 950
  const std::string gong = "\xE5\x8A\x9F";  // "功", A5 5C in 950
  const std::string han = "\xED\x95\x9C";   // "한", C7 D1 in 949
  const std::string reset = "\xE3\x83\xAA\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88";  // "リセット"
  const std::string appData = "C:\\Users\\ann\\AppData\\";
  struct Row {
    std::uint32_t codePage;
    std::string roaming;  // the shell's answer; empty: no shell
    std::string module;   // the executable's path
    std::string data;     // the folder whose data files go
    std::string sibling;  // a folder whose data files stay; empty: none
  };
  const std::string tail = "\\Orvane Software\\Ravelind";
  const Row rows[] = {
      {932, appData + so, "", appData + so + tail, appData + so + "Orvane Software\\Ravelind"},
      {932, appData + hyo, "", appData + hyo + tail, appData + hyo + "Orvane Software\\Ravelind"},
      {932, appData + so + "\\\\", "", appData + so + tail,
       appData + so + "Orvane Software\\Ravelind"},
      {932, "C:\\Users\\" + so + "x" + so + "\\AppData\\Roaming", "",
       "C:\\Users\\" + so + "x" + so + "\\AppData\\Roaming" + tail, ""},
      {936, appData + jo, "", appData + jo + tail, appData + jo + "Orvane Software\\Ravelind"},
      {950, appData + yao, "", appData + yao + tail, appData + yao + "Orvane Software\\Ravelind"},
      {949, appData + han, "", appData + han + tail, ""},
      {932, "", "C:\\Tools\\" + reset + hyo + ".exe", "C:\\Tools", ""},
      {932, "", "C:\\Tools\\" + ju + ".exe", "C:\\Tools", ""},
      {936, "", "C:\\Tools\\" + jo + ".exe", "C:\\Tools", ""},
      {950, "", "C:\\Tools\\" + yao + ".exe", "C:\\Tools", ""},
      // The exe's folder is the data folder, and the path Windows reports for
      // it ends in the byte 5C, which is not a "\\" there.
      {932, "", "C:\\" + hyo + "\\RavelindReset.exe", "C:\\" + hyo, ""},
      {936, "", "C:\\" + jo + "\\RavelindReset.exe", "C:\\" + jo, ""},
      {950, "", "C:\\" + gong + "\\RavelindReset.exe", "C:\\" + gong, ""},
  };
  const Names data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  for (const Row &row : rows) {
    Fresh();
    const std::string what = std::to_string(row.codePage) + " " + row.roaming + row.module;
    ASSERT_TRUE(sim::SetCodePage(row.codePage));
    for (const std::string &name : data) {
      ASSERT_TRUE(sim::AddFile(row.data + "\\" + name)) << what;
      if (!row.sibling.empty()) {
        ASSERT_TRUE(sim::AddFile(row.sibling + "\\" + name)) << what;
      }
    }
    if (row.roaming.empty()) {
      sim::SetShell(sim::Shell::NoLibrary);
    } else {
      sim::SetAppDataPath(row.roaming);
    }
    if (!row.module.empty()) sim::SetModulePath(row.module);
    EXPECT_EQ(RunReset(), 0) << what;
    ExpectBoxes(
        {{MB_OKCANCEL | MB_ICONQUESTION, Ask("ann").c_str()}, {MB_ICONINFORMATION, Done.c_str()}},
        what);
    EXPECT_EQ(sim::List(row.data), Names{}) << what;
    if (!row.sibling.empty()) {
      EXPECT_EQ(sim::List(row.sibling), data) << what;
    }
  }
}

// The wide answer is what vouches for the ANSI one: where it cannot be had
// the shell's answer is not taken, and neither is the executable's folder,
// since the shell did answer.
std::int32_t WideAnswerFails(OsProc, OsHandle, char16_t *, std::int32_t, std::int32_t) { return 0; }
OsProc NoWideLookup(OsHandle module, const char *name) {
  if (std::strcmp(name, "SHGetSpecialFolderPathW") == 0) return nullptr;
  return OsDefault.GetProcAddress(module, name);
}
std::int32_t NoConversion(std::uint32_t, std::uint32_t, const char *, std::int32_t, char16_t *,
                          std::int32_t) {
  return 0;
}

TEST_F(ResetTest, AShellAnswerTheWideAnswerCannotVouchForEndsInFailure) {
  struct Row {
    const char *what;
    void (*arrange)();
  };
  const Row rows[] = {
      {"no SHGetSpecialFolderPathW", [] { Os.GetProcAddress = NoWideLookup; }},
      {"SHGetSpecialFolderPathW fails", [] { Os.SHGetSpecialFolderPathW = WideAnswerFails; }},
      {"the ANSI answer does not convert", [] { Os.MultiByteToWideChar = NoConversion; }},
  };
  const std::string failed = FailedWith("Path not found");
  const Names data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  for (const Row &row : rows) {
    Fresh();
    for (const std::string &name : data) {
      sim::AddFile(Product + "\\" + name);
      sim::AddFile("C:\\Tools\\" + name);
    }
    row.arrange();
    EXPECT_EQ(RunReset(), 0) << row.what;
    ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr}, {MB_ICONERROR, failed.c_str()}},
                row.what);
    EXPECT_EQ(sim::List(Product), data) << row.what;
    EXPECT_EQ(sim::List("C:\\Tools"), data) << row.what;
    EXPECT_EQ(Texts(sim::Call::FindFirstFileA), Names{}) << row.what;
    EXPECT_EQ(sim::LoadedLibraries(), 0) << row.what;
  }
}

// An answer whose first or last character the Western code page cannot
// spell: a relative one would lead below the current folder or to the
// executable's, a "?" at its end would be a wildcard matching any folder of
// one letter. Neither: the failure box, and no search or folder with a "?".
TEST_F(ResetTest, AnAnswerWhoseFirstOrLastCharacterCannotBeSpelledIsNoFolder) {
  const std::string ya = "\xD0\xAF";  // Cyrillic, "?" in Windows-1252
  struct Row {
    const char *what;
    std::string roaming;
    std::string victim;  // a data folder the answer could be taken for
  };
  const Row rows[] = {
      {"first", ya + "\\Roaming", "C:\\Tools"},
      {"last", "C:\\Users\\ann\\AppData\\" + ya,
       "C:\\Users\\ann\\AppData\\x\\Orvane Software\\Ravelind"},
  };
  const std::string failed = FailedWith("Path not found");
  const Names data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  for (const Row &row : rows) {
    Fresh();
    for (const std::string &name : data) {
      sim::AddFile(row.victim + "\\" + name);
      sim::AddFile("C:\\Tools\\" + name);
    }
    sim::SetAppDataPath(row.roaming);
    sim::SetUtf8CodePage(false);
    EXPECT_EQ(RunReset(), 0) << row.what;
    ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr}, {MB_ICONERROR, failed.c_str()}},
                row.what);
    EXPECT_EQ(sim::List(row.victim), data) << row.what;
    EXPECT_EQ(sim::List("C:\\Tools"), data) << row.what;
    Names touched = Texts(sim::Call::FindFirstFileA);
    for (const std::string &t : Texts(sim::Call::CreateDirectoryA)) touched.push_back(t);
    for (const std::string &t : touched) {
      EXPECT_EQ(t.find('?'), std::string::npos) << row.what << ": " << t;
    }
    EXPECT_EQ(Deletions(), Names{}) << row.what;
  }
}

// With the shell unable to answer, the executable's path must name its
// folder whole and as a drive or network path; otherwise the run ends with
// the failure box, and neither an ancestor of that folder nor a folder below
// the current one is touched.
TEST_F(ResetTest, AnExecutablePathThatDoesNotNameItsFolderEndsInFailure) {
  struct Row {
    const char *what;
    std::string module;
    std::string victim;   // where the data files would have been taken from
    bool legacy = false;  // Windows before 10 1903: the Western code page, "?" for the rest
  };
  const std::string exe = "\\RavelindReset.exe";
  const std::string cafe = "C:\\Tools\\\xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5";  // Cyrillic
  const Row rows[] = {
      // Cut to the buffer: "C:\Tools" is an ancestor of the exe's folder.
      {"cut to the buffer", "C:\\Tools\\" + std::string(1100, 'x') + exe, "C:\\Tools"},
      // Wine's answer for a network path: relative to the current folder.
      {"a network path without its leading separators", "UNC\\server\\share\\app" + exe,
       "C:\\Work\\UNC\\server\\share\\app"},
      {"a bare name", "RavelindReset.exe", "C:\\Work"},
      // "C:\\Tools\\????\\RavelindReset.exe": the exe's own folder, unnamed.
      {"characters the code page cannot spell", cafe + exe, cafe, true},
      {"the long-path prefix", "\\\\?\\C:\\Tools" + exe, "C:\\Tools"},
  };
  const std::string failed = FailedWith("Path not found");
  const Names data = {"ravelind.dat", "ravelind.ini", "ravelind.bak"};
  for (const Row &row : rows) {
    Fresh();
    sim::AddFolder("C:\\Work");
    sim::SetCurrentFolder("C:\\Work");
    for (const std::string &name : data) {
      ASSERT_TRUE(sim::AddFile(row.victim + "\\" + name)) << row.what;
    }
    sim::SetShell(sim::Shell::NoLibrary);
    sim::SetModulePath(row.module);
    sim::SetUtf8CodePage(!row.legacy);
    EXPECT_EQ(RunReset(), 0) << row.what;
    ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr}, {MB_ICONERROR, failed.c_str()}},
                row.what);
    EXPECT_EQ(sim::List(row.victim), data) << row.what;
    EXPECT_EQ(Texts(sim::Call::FindFirstFileA), Names{}) << row.what;
    EXPECT_EQ(Deletions(), Names{}) << row.what;
    EXPECT_EQ(Texts(sim::Call::CreateDirectoryA), Names{}) << row.what;
  }
}

// A call for `vanishPath` that, at its `vanishAt`th time, first takes
// `vanishWhat` off the volume: another instance, or Ravelind, at work
// between the existence test and the deletion.
std::string vanishPath;
std::string vanishWhat;
int vanishAt = 0;
int vanishSeen = 0;
void VanishAtItsTime(const char *path) {
  if (vanishPath == path && ++vanishSeen == vanishAt) sim::Remove(vanishWhat);
}
OsHandle FindAfterVanish(const char *pattern, OsFindData *data) {
  VanishAtItsTime(pattern);
  return OsDefault.FindFirstFileA(pattern, data);
}
OsHandle OpenAfterVanish(const char *path, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t flags) {
  VanishAtItsTime(path);
  return OsDefault.CreateFileA(path, access, share, disposition, flags);
}

TEST_F(ResetTest, ADataFileThatWentBetweenItsTestAndItsDeletionCountsAsDeleted) {
  struct Row {
    const char *what;
    void (*arrange)();
    Names deleted;  // what was deleted through a handle, by its path
  };
  const Row rows[] = {
      // The deletion's own search finds nothing (2).
      {"dat gone before the deletion's search",
       [] {
         vanishWhat = Dat;
         vanishAt = 2;
         Os.FindFirstFileA = FindAfterVanish;
       },
       {Ini, Bak}},
      // Opening the entry just listed for its deletion finds nothing (2).
      {"dat gone before it is opened for deletion",
       [] {
         vanishWhat = Dat;
         vanishAt = 1;
         Os.CreateFileA = OpenAfterVanish;
       },
       {Ini, Bak}},
      // The whole folder (3); the ini and bak are then absent.
      {"the data folder gone before the deletion's search",
       [] {
         vanishWhat = Product;
         vanishAt = 2;
         Os.FindFirstFileA = FindAfterVanish;
       },
       {}},
  };
  for (const Row &row : rows) {
    Fresh();
    sim::AddFile(Dat);
    sim::AddFile(Ini);
    sim::AddFile(Bak);
    vanishPath = Dat;
    vanishSeen = 0;
    row.arrange();
    EXPECT_EQ(RunReset(), 0) << row.what;
    ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr}, {MB_ICONINFORMATION, Done.c_str()}},
                row.what);
    EXPECT_EQ(Deletions(), row.deleted) << row.what;
    EXPECT_GE(vanishSeen, vanishAt) << row.what << ": the file never went";
    EXPECT_FALSE(sim::Exists(Dat) || sim::Exists(Ini) || sim::Exists(Bak)) << row.what;
  }
}

// ---- Only the data files themselves ----------------------------------------

const std::string Saved = "C:\\Users\\ann\\Saved Games";
const std::string Thesis = Saved + "\\thesis.docx";
const std::string Settings = Saved + "\\settings.ini";
const std::string Keep = Product + "\\keep.txt";

// The three data files as links: to a file in another folder, to one by a
// relative path, and to another file of the data folder.
void LinkedData() {
  sim::AddFile(Thesis);
  sim::AddFile(Settings);
  sim::AddFile(Keep);
  sim::AddLink(Dat, Thesis);
  sim::AddLink(Ini, "../../../../Saved Games/settings.ini");
  sim::AddLink(Bak, "keep.txt");
}

std::uint32_t FinalPathFails(OsHandle, char *, std::uint32_t, std::uint32_t) { return 0; }

// What would be deleted is asked of Windows first: a link is never followed
// to another file, a file found under another name is not the data file,
// and every file that answers to a data file's name in a folder that tells
// case apart is one. Where it cannot be told what a deletion would remove,
// nothing is deleted and the run ends in the failure box.
TEST_F(ResetTest, OnlyTheDataFilesThemselvesAreDeleted) {
  struct Row {
    const char *what;
    void (*arrange)();
    const char *reason;  // the failure box's error text; null: the success box
    Names left;          // what stays in the data folder
    Names kept;          // files elsewhere that must stay
  };
  const Names links = {"keep.txt", "ravelind.dat", "ravelind.ini", "ravelind.bak"};
  const Row rows[] = {
      // Windows deletes the link itself.
      {"links, Windows", LinkedData, nullptr, {"keep.txt"}, {Thesis, Settings, Keep}},
      // Wine would delete the targets: nothing goes, and the run says so.
      {"links, Wine",
       [] {
         sim::SetLinks(sim::Links::Wine);
         LinkedData();
       },
       "Path/file access error",
       links,
       {Thesis, Settings, Keep}},
      // A link to a file of the same name elsewhere is still not the data
      // file.
      {"a link to another folder's ravelind.dat, Wine",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::AddFile("C:\\Tools\\ravelind.dat");
         sim::AddLink(Dat, "C:\\Tools\\ravelind.dat");
       },
       "Path/file access error",
       {"ravelind.dat"},
       {"C:\\Tools\\ravelind.dat"}},
      // Plain files go under Wine as anywhere.
      {"plain files, Wine",
       [] {
         sim::SetLinks(sim::Links::Wine);
         sim::AddFile(Dat);
         sim::AddFile(Ini);
         sim::AddFile(Bak);
       },
       nullptr,
       {},
       {}},
      // The search for ravelind.dat matches the short name of another file.
      {"another file's short name",
       [] {
         sim::AddFile(Product + "\\Ravelind data.dat");
         sim::SetShortName(Product + "\\Ravelind data.dat", "RAVELIND.DAT");
         sim::AddFile(Ini);
       },
       nullptr,
       {"Ravelind data.dat"},
       {}},
      {"names that differ only by case",
       [] {
         sim::AddFolder(Product);
         sim::SetCaseSensitive(Product);
         sim::AddFile(Dat);
         sim::AddFile(Product + "\\RAVELIND.DAT");
         sim::AddFile(Product + "\\Ravelind.Dat");
         sim::AddFile(Product + "\\ravelind.dat.old");
         sim::AddFile(Bak);
       },
       nullptr,
       {"ravelind.dat.old"},
       {}},
      // The look at where the dat leads cannot be made.
      {"the dat cannot be opened",
       [] {
         sim::AddFile(Dat);
         sim::AddFile(Ini);
         sim::FailCall(sim::Call::CreateFileA, 2, ERROR_NOT_READY);
       },
       "Disk not ready",
       {"ravelind.dat", "ravelind.ini"},
       {}},
      {"the data folder cannot be opened",
       [] {
         sim::AddFile(Dat);
         sim::FailCall(sim::Call::CreateFileA, 1, ERROR_ACCESS_DENIED);
       },
       "Permission denied",
       {"ravelind.dat"},
       {}},
      {"no path for the dat",
       [] {
         sim::AddFile(Dat);
         Os.GetFinalPathNameByHandleA = FinalPathFails;
       },
       "Path/file access error",
       {"ravelind.dat"},
       {}},
  };
  for (const Row &row : rows) {
    Fresh();
    row.arrange();
    EXPECT_EQ(RunReset(), 0) << row.what;
    const std::string failed = row.reason != nullptr ? FailedWith(row.reason) : "";
    ExpectBoxes({{MB_OKCANCEL | MB_ICONQUESTION, nullptr},
                 row.reason != nullptr ? Shown{MB_ICONERROR, failed.c_str()}
                                       : Shown{MB_ICONINFORMATION, Done.c_str()}},
                row.what);
    EXPECT_EQ(sim::List(Product), row.left) << row.what;
    for (const std::string &kept : row.kept)
      EXPECT_TRUE(sim::Exists(kept)) << row.what << ": " << kept;
    EXPECT_EQ(sim::OpenFiles(), 0) << row.what;
  }
}

}  // namespace
