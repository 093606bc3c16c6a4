// What FindEntry, DeleteFiles and MakeDirectory do to a real folder tree.
// The cases arrange files with testfs only, so the same table runs against
// the simulated layer and, under Wine, against the real one; both must give
// the results written here.
//
// Paths in the table are written with "<S>" for the scratch folder and
// "<D>" for its drive ("C:"). Windows delivers a folder's entries in an
// order of its own, so no case depends on it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/simvalues.h"
#include "services/callos.h"
#include "services/error.h"
#include "services/fileops.h"
#include "tests/record_show.h"
#include "tests/tools/testfs.h"

namespace {

constexpr std::uint32_t Missing = 0xFFFFFFFF;
constexpr std::uint32_t Folder = FILE_ATTRIBUTE_DIRECTORY;

// One entry of a case's folder tree, made in the order listed.
struct Item {
  const char *path;
  std::uint32_t attributes;  // Folder (with more bits) for a folder, else a file's
};
using Tree = std::vector<Item>;

std::string Expand(const std::string &text, const std::string &scratch) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "<S>") == 0) {
      out += scratch;
      i += 3;
    } else if (text.compare(i, 3, "<D>") == 0) {
      out += scratch.substr(0, 2);
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// A record with a failure pending and a handler installed, as the reset
// procedure's can be when it calls a file operation.
ErrorRecord PendingRecord() {
  ErrorRecord err{};
  SetErrorHandler(err, 1);
  RaiseError(err, 242);
  return err;
}

bool SameRecord(const ErrorRecord &a, const ErrorRecord &b) {
  return a.code == b.code && a.flags == b.flags && a.handler == b.handler;
}

class FileSemantics : public ::testing::Test {
 protected:
  void SetUp() override {
    startFolder = testfs::CurrentFolder();
    scratch = testfs::Scratch();
    ASSERT_FALSE(scratch.empty()) << "no scratch folder";
  }
  void TearDown() override {
    // A search a case left retained is the case's own; close it so the
    // scratch folder can go.
    if (SearchState.search != nullptr) Os.FindClose(SearchState.search);
    SearchState = {};
    testfs::Release();
    testfs::SetCurrentFolder(startFolder);
    testfs::Clean();
  }

  std::string P(const std::string &text) const { return Expand(text, scratch); }

  void Make(const Tree &tree) {
    for (const Item &item : tree) {
      const std::string path = P(item.path);
      if ((item.attributes & Folder) != 0) {
        ASSERT_TRUE(testfs::MakeFolder(path)) << "cannot make folder " << path;
        if (item.attributes != Folder) {
          ASSERT_TRUE(testfs::SetAttributes(path, item.attributes))
              << "cannot set " << Hex(item.attributes) << " on " << path;
        }
      } else {
        ASSERT_TRUE(testfs::MakeFile(path, item.attributes))
            << "cannot make file " << path << " with " << Hex(item.attributes);
      }
    }
  }

  void EnterScratch() {
    ASSERT_TRUE(testfs::SetCurrentFolder(scratch)) << "cannot enter " << scratch;
  }

  std::string startFolder;
  std::string scratch;
};

// ---- FindEntry --------------------------------------------------------------

struct FindCase {
  const char *what;
  Tree tree;
  bool inScratch;  // the scratch folder is made the current folder first
  const char *path;
  std::uint32_t mask;
  const char *expected;  // the name found, "" for none
};

const FindCase FindCases[] = {
    // A plain file is found by its own name with mask 0.
    {"plain file", {{"<S>\\plain.txt", 0}}, false, "<S>\\plain.txt", 0, "plain.txt"},
    // Read-only and archive play no part: both are plain.
    {"read-only file",
     {{"<S>\\ro.txt", FILE_ATTRIBUTE_READONLY}},
     false,
     "<S>\\ro.txt",
     0,
     "ro.txt"},
    {"archive file",
     {{"<S>\\arc.txt", FILE_ATTRIBUTE_ARCHIVE}},
     false,
     "<S>\\arc.txt",
     0,
     "arc.txt"},
    // The name comes back as it is stored, not as it was asked for.
    {"stored case", {{"<S>\\MixedCase.TXT", 0}}, false, "<S>\\mixedcase.txt", 0, "MixedCase.TXT"},
    // Hidden, system and folders are invisible to mask 0...
    {"hidden file, mask 0",
     {{"<S>\\hid.txt", FILE_ATTRIBUTE_HIDDEN}},
     false,
     "<S>\\hid.txt",
     0,
     ""},
    {"system file, mask 0",
     {{"<S>\\sys.txt", FILE_ATTRIBUTE_SYSTEM}},
     false,
     "<S>\\sys.txt",
     0,
     ""},
    {"folder, mask 0", {{"<S>\\sub", Folder}}, false, "<S>\\sub", 0, ""},
    // ...and each shows once its own bit is in the mask.
    {"hidden file, mask 2",
     {{"<S>\\hid.txt", FILE_ATTRIBUTE_HIDDEN}},
     false,
     "<S>\\hid.txt",
     2,
     "hid.txt"},
    {"system file, mask 4",
     {{"<S>\\sys.txt", FILE_ATTRIBUTE_SYSTEM}},
     false,
     "<S>\\sys.txt",
     4,
     "sys.txt"},
    // Mask 16 on a folder's own path gives the folder's name.
    {"folder, mask 16", {{"<S>\\sub", Folder}}, false, "<S>\\sub", 16, "sub"},
    // A hidden folder needs the hidden bit as well.
    {"hidden folder, mask 16",
     {{"<S>\\hsub", Folder | FILE_ATTRIBUTE_HIDDEN}},
     false,
     "<S>\\hsub",
     16,
     ""},
    {"hidden folder, mask 18",
     {{"<S>\\hsub", Folder | FILE_ATTRIBUTE_HIDDEN}},
     false,
     "<S>\\hsub",
     18,
     "hsub"},
    // Mask 16 still finds a plain file of the name.
    {"plain file, mask 16", {{"<S>\\Ravelind", 0}}, false, "<S>\\Ravelind", 16, "Ravelind"},
    // Bits outside hidden, system and directory are dropped from the mask.
    {"other mask bits dropped", {{"<S>\\sub", Folder}}, false, "<S>\\sub", 0xFFFFFFE9u, ""},
    // A path ending in "\" lists the folder's contents; "." and ".." are
    // folders that mask 16 would let through, yet never come back.
    {"contents, one file",
     {{"<S>\\box", Folder}, {"<S>\\box\\only.txt", 0}},
     false,
     "<S>\\box\\",
     16,
     "only.txt"},
    {"contents, empty folder", {{"<S>\\box", Folder}}, false, "<S>\\box\\", 16, ""},
    // A path ending in ":" lists the drive's current folder.
    {"drive's current folder", {{"<S>\\here.txt", 0}}, true, "<D>", 0, "here.txt"},
    // A bare name is looked up in the current folder.
    {"bare name", {{"<S>\\here.txt", 0}}, true, "here.txt", 0, "here.txt"},
    // Wildcards match as Windows matches them.
    {"wildcard", {{"<S>\\a.dat", 0}, {"<S>\\b.txt", 0}}, false, "<S>\\*.dat", 0, "a.dat"},
    // Nothing there: no error of any kind, just nothing found.
    {"missing file", {}, false, "<S>\\absent.txt", 0, ""},
    {"missing folder", {}, false, "<S>\\nowhere\\absent.txt", 16, ""},
    {"missing folder's contents", {}, false, "<S>\\nowhere\\", 16, ""},
};

TEST_F(FileSemantics, FindEntryTable) {
  for (const FindCase &c : FindCases) {
    SCOPED_TRACE(c.what);
    scratch = testfs::Scratch();
    ASSERT_FALSE(scratch.empty());
    Make(c.tree);
    if (c.inScratch) EnterScratch();

    const std::string path = P(c.path);
    ErrorRecord err = PendingRecord();
    Text found = FindEntry(err, path.c_str(), c.mask);

    EXPECT_STREQ(found.c_str(), c.expected)
        << c.what << ": FindEntry(\"" << path << "\", " << Hex(c.mask) << ")";
    // Every call that reaches Windows clears the record; the handler stays.
    EXPECT_TRUE(SameRecord(err, ErrorRecord{0, 0, 1}))
        << c.what << ": record after FindEntry: " << Show(err);
    // A search is retained exactly when something was found.
    EXPECT_EQ(SearchState.search != nullptr, c.expected[0] != '\0')
        << c.what << ": retained search " << SearchState.search;

    if (SearchState.search != nullptr) Os.FindClose(SearchState.search);
    SearchState = {};
    testfs::SetCurrentFolder(startFolder);
  }
}

// The continuation keeps the mask of the call that started the search, and
// once the search has run out every further continuation finds nothing.
TEST_F(FileSemantics, ContinuationKeepsFirstMaskAndRunsOut) {
  Make({{"<S>\\box", Folder},
        {"<S>\\box\\one.txt", 0},
        {"<S>\\box\\sub", Folder},
        {"<S>\\box\\hid.txt", FILE_ATTRIBUTE_HIDDEN},
        {"<S>\\box\\two.txt", FILE_ATTRIBUTE_READONLY}});
  ErrorRecord err{};
  SetErrorHandler(err, 1);

  std::multiset<std::string> seen;
  const std::string first = FindEntry(err, P("<S>\\box\\").c_str(), 0).c_str();
  seen.insert(first);
  // Mask 16 here would let "sub" through if it were not ignored.
  const std::string second = FindEntry(err, "", 16).c_str();
  seen.insert(second);
  EXPECT_EQ(seen, (std::multiset<std::string>{"one.txt", "two.txt"}))
      << "first \"" << first << "\", continued \"" << second << "\"";

  const std::string third = FindEntry(err, "", 16 | 2).c_str();
  EXPECT_EQ(third, "") << "continuation past the last plain entry";
  EXPECT_EQ(SearchState.search, nullptr) << "search kept after it ran out";

  // With no search retained the record is not touched at all.
  RaiseError(err, 242);
  const ErrorRecord before = err;
  const std::string fourth = FindEntry(err, "", 0).c_str();
  EXPECT_EQ(fourth, "") << "continuation with no search retained";
  EXPECT_TRUE(SameRecord(err, before)) << "record after an idle continuation: " << Show(err);
}

// A call with a path closes the retained search before it searches, even
// when it then finds nothing: a continuation afterwards cannot resume the
// old listing.
TEST_F(FileSemantics, NextSearchClosesRetainedOne) {
  Make({{"<S>\\box", Folder}, {"<S>\\box\\one.txt", 0}, {"<S>\\box\\two.txt", 0}});
  ErrorRecord err{};

  const std::string first = FindEntry(err, P("<S>\\box\\").c_str(), 0).c_str();
  ASSERT_NE(first, "") << "nothing listed in " << P("<S>\\box\\");
  ASSERT_NE(SearchState.search, nullptr);

  const std::string missing = FindEntry(err, P("<S>\\box\\absent.txt").c_str(), 0).c_str();
  EXPECT_EQ(missing, "");
  EXPECT_EQ(SearchState.search, nullptr) << "a search retained after a miss";
  const std::string resumed = FindEntry(err, "", 0).c_str();
  EXPECT_EQ(resumed, "") << "the closed listing went on after \"" << first << "\"";
}

// Whether FindEntry's search answered: Windows saying there is no such entry
// is an answer; a search it refuses is not, and the caller learns its code.
struct AnswerCase {
  const char *what;
  Tree tree;
  const char *hold;  // a folder held open by another program, or null
  std::uint32_t holdShare;
  const char *path;
  std::uint32_t mask;
  const char *expected;  // the name found, "" for none
  ErrorCode failure;
};

const AnswerCase AnswerCases[] = {
    {"missing file", {}, nullptr, 0, "<S>\\absent.txt", 0, "", 0},
    {"missing folder", {}, nullptr, 0, "<S>\\nowhere\\absent.txt", 0, "", 0},
    {"missing folder's contents", {}, nullptr, 0, "<S>\\nowhere\\", 0, "", 0},
    {"a folder's contents: the end", {{"<S>\\box", Folder}}, nullptr, 0, "<S>\\box\\", 0, "", 0},
    // "Permission denied": the file may be there. Listing the folder opens
    // it, and a file opened with no sharing "cannot be opened again until
    // the handle ... is closed" (CreateFile): a sharing violation, on
    // Windows as under Wine.
    {"a file in a folder held without sharing",
     {{"<S>\\box", Folder}, {"<S>\\box\\ravelind.dat", 0}},
     "<S>\\box",
     0,
     "<S>\\box\\ravelind.dat",
     0,
     "",
     70},
    {"a file in a folder held with read sharing",
     {{"<S>\\box", Folder}, {"<S>\\box\\ravelind.dat", 0}},
     "<S>\\box",
     1,  // FILE_SHARE_READ
     "<S>\\box\\ravelind.dat",
     0,
     "ravelind.dat",
     0},
    {"the held folder from its parent",
     {{"<S>\\box", Folder}},
     "<S>\\box",
     0,
     "<S>\\box",
     Folder,
     "box",
     0},
};

TEST_F(FileSemantics, FindEntryTellsAbsentFromUnanswered) {
  for (const AnswerCase &c : AnswerCases) {
    SCOPED_TRACE(c.what);
    scratch = testfs::Scratch();
    ASSERT_FALSE(scratch.empty());
    Make(c.tree);
    if (c.hold != nullptr) {
      ASSERT_TRUE(testfs::Hold(P(c.hold), c.holdShare)) << "cannot hold " << P(c.hold);
    }
    const std::string path = P(c.path);
    ErrorRecord err = PendingRecord();
    ErrorCode failure = 242;
    Text found = FindEntry(err, path.c_str(), c.mask, &failure);
    EXPECT_STREQ(found.c_str(), c.expected)
        << c.what << ": FindEntry(\"" << path << "\", " << Hex(c.mask) << ")";
    EXPECT_EQ(unsigned{failure}, unsigned{c.failure}) << c.what << ": " << path;
    EXPECT_TRUE(SameRecord(err, ErrorRecord{0, 0, 1}))
        << c.what << ": record after FindEntry: " << Show(err);

    if (SearchState.search != nullptr) Os.FindClose(SearchState.search);
    SearchState = {};
    testfs::Release();
  }
}

// ---- DeleteFiles --------------------------------------------------------------

struct DeleteCase {
  const char *what;
  Tree tree;
  bool inScratch;
  const char *hold;  // a file held open with no sharing, or null
  const char *path;
  std::uint32_t attributes;  // DeleteFiles' own mask
  ErrorCode code;            // recorded, 0 for none
  std::vector<const char *> gone;
  std::vector<const char *> kept;
};

const DeleteCase DeleteCases[] = {
    // An empty path does nothing at all.
    {"empty path", {{"<S>\\keep.txt", 0}}, true, nullptr, "", 0, 0, {}, {"<S>\\keep.txt"}},
    // One plain file by its name.
    {"plain file",
     {{"<S>\\a.txt", 0}, {"<S>\\b.txt", 0}},
     false,
     nullptr,
     "<S>\\a.txt",
     0,
     0,
     {"<S>\\a.txt"},
     {"<S>\\b.txt"}},
    // Archive is plain too.
    {"archive file",
     {{"<S>\\a.txt", FILE_ATTRIBUTE_ARCHIVE}},
     false,
     nullptr,
     "<S>\\a.txt",
     0,
     0,
     {"<S>\\a.txt"},
     {}},
    // Nothing matches: "File not found".
    {"no match",
     {{"<S>\\other.txt", 0}},
     false,
     nullptr,
     "<S>\\a.txt",
     0,
     53,
     {},
     {"<S>\\other.txt"}},
    // The folder is missing: "Path not found".
    {"missing folder", {}, false, nullptr, "<S>\\nowhere\\a.txt", 0, 76, {}, {}},
    // Matches that are all folders, hidden or system: nothing done, no error.
    {"only folders, hidden, system",
     {{"<S>\\box", Folder},
      {"<S>\\box\\sub", Folder},
      {"<S>\\box\\hid.txt", FILE_ATTRIBUTE_HIDDEN},
      {"<S>\\box\\sys.txt", FILE_ATTRIBUTE_SYSTEM}},
     false,
     nullptr,
     "<S>\\box\\*",
     0,
     0,
     {},
     {"<S>\\box\\sub", "<S>\\box\\hid.txt", "<S>\\box\\sys.txt"}},
    // A read-only file is tried and refused: "Permission denied".
    {"read-only file",
     {{"<S>\\ro.txt", FILE_ATTRIBUTE_READONLY}},
     false,
     nullptr,
     "<S>\\ro.txt",
     0,
     70,
     {},
     {"<S>\\ro.txt"}},
    // A folder another program holds open without sharing cannot be
    // searched: "Permission denied", and the file stays.
    {"in a folder held open",
     {{"<S>\\box", Folder}, {"<S>\\box\\a.txt", 0}},
     false,
     "<S>\\box",
     "<S>\\box\\a.txt",
     0,
     70,
     {},
     {"<S>\\box\\a.txt"}},
    // A file another program holds open without sharing: "Permission denied".
    {"held open",
     {{"<S>\\held.txt", 0}},
     false,
     "<S>\\held.txt",
     "<S>\\held.txt",
     0,
     70,
     {},
     {"<S>\\held.txt"}},
    // A folder's contents: every plain file goes; subfolders with what is
    // in them, hidden and system files stay.
    {"folder contents",
     {{"<S>\\box", Folder},
      {"<S>\\box\\a.txt", 0},
      {"<S>\\box\\b.dat", FILE_ATTRIBUTE_ARCHIVE},
      {"<S>\\box\\sub", Folder},
      {"<S>\\box\\sub\\inner.txt", 0},
      {"<S>\\box\\hid.txt", FILE_ATTRIBUTE_HIDDEN},
      {"<S>\\box\\sys.txt", FILE_ATTRIBUTE_SYSTEM}},
     false,
     nullptr,
     "<S>\\box\\",
     0,
     0,
     {"<S>\\box\\a.txt", "<S>\\box\\b.dat"},
     {"<S>\\box\\sub", "<S>\\box\\sub\\inner.txt", "<S>\\box\\hid.txt", "<S>\\box\\sys.txt"}},
    // A wildcard deletes what it matches and nothing else.
    {"wildcard",
     {{"<S>\\a.dat", 0}, {"<S>\\b.dat", 0}, {"<S>\\c.txt", 0}},
     false,
     nullptr,
     "<S>\\*.dat",
     0,
     0,
     {"<S>\\a.dat", "<S>\\b.dat"},
     {"<S>\\c.txt"}},
    // A bare pattern works in the current folder.
    {"bare name in the current folder",
     {{"<S>\\victim.txt", 0}, {"<S>\\other.txt", 0}},
     true,
     nullptr,
     "victim.txt",
     0,
     0,
     {"<S>\\victim.txt"},
     {"<S>\\other.txt"}},
    {"drive's current folder",
     {{"<S>\\a.txt", 0}, {"<S>\\sub", Folder}, {"<S>\\sub\\inner.txt", 0}},
     true,
     nullptr,
     "<D>",
     0,
     0,
     {"<S>\\a.txt"},
     {"<S>\\sub", "<S>\\sub\\inner.txt"}},
    // Mask 6 lets hidden and system files go too; folders still stay.
    {"mask 6",
     {{"<S>\\box", Folder},
      {"<S>\\box\\a.txt", 0},
      {"<S>\\box\\hid.txt", FILE_ATTRIBUTE_HIDDEN},
      {"<S>\\box\\sys.txt", FILE_ATTRIBUTE_SYSTEM},
      {"<S>\\box\\both.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"<S>\\box\\sub", Folder}},
     false,
     nullptr,
     "<S>\\box\\",
     6,
     0,
     {"<S>\\box\\a.txt", "<S>\\box\\hid.txt", "<S>\\box\\sys.txt", "<S>\\box\\both.txt"},
     {"<S>\\box\\sub"}},
    // Mask 2 lets hidden files go, system files stay.
    {"mask 2",
     {{"<S>\\hid.dat", FILE_ATTRIBUTE_HIDDEN}, {"<S>\\sys.dat", FILE_ATTRIBUTE_SYSTEM}},
     false,
     nullptr,
     "<S>\\*.dat",
     2,
     0,
     {"<S>\\hid.dat"},
     {"<S>\\sys.dat"}},
    // With mask 6 a read-only hidden file is still refused.
    {"mask 6, read-only hidden",
     {{"<S>\\ro.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY}},
     false,
     nullptr,
     "<S>\\ro.dat",
     6,
     70,
     {},
     {"<S>\\ro.dat"}},
};

TEST_F(FileSemantics, DeleteFilesTable) {
  for (const DeleteCase &c : DeleteCases) {
    SCOPED_TRACE(c.what);
    scratch = testfs::Scratch();
    ASSERT_FALSE(scratch.empty());
    Make(c.tree);
    if (c.inScratch) EnterScratch();
    if (c.hold != nullptr) {
      ASSERT_TRUE(testfs::Hold(P(c.hold), 0)) << "cannot hold " << P(c.hold);
    }

    const std::string path = P(c.path);
    ErrorRecord err{};
    SetErrorHandler(err, 1);
    DeleteFiles(err, path.c_str(), c.attributes);

    if (c.code == 0) {
      EXPECT_TRUE(SameRecord(err, ErrorRecord{0, 0, 1}))
          << c.what << ": DeleteFiles(\"" << path << "\", " << c.attributes << ") left "
          << Show(err);
    } else {
      EXPECT_EQ(err.code, c.code) << c.what << ": DeleteFiles(\"" << path << "\", " << c.attributes
                                  << ") left " << Show(err);
      EXPECT_NE(err.flags & Pending, 0) << c.what << ": not pending: " << Show(err);
    }
    for (const char *p : c.gone) {
      EXPECT_FALSE(testfs::Exists(P(p))) << c.what << ": still there: " << P(p);
    }
    for (const char *p : c.kept) {
      EXPECT_NE(testfs::Attributes(P(p)), Missing) << c.what << ": deleted: " << P(p);
    }

    testfs::Release();
    testfs::SetCurrentFolder(startFolder);
  }
}

// Whether this Windows takes a file another program holds with
// FILE_SHARE_DELETE at once when it is deleted as the program deletes, through
// a handle, POSIX-style where the file system takes that (Windows 10 1809
// and later on NTFS, Wine from 10 on), or leaves it listed until the holder
// closes it (older Windows, FAT32, Wine 8). Asked of a file of its own.
bool HeldFileGoesAtOnce(const std::string &probe) {
  if (!testfs::Hold(probe, 7)) return false;
  const OsHandle file =
      Os.CreateFileA(probe.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file != OsInvalidHandle) {
    std::uint32_t flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
    std::uint8_t yes = 1;
    if (Os.SetFileInformationByHandle(file, FileDispositionInfoEx, &flags, sizeof flags) == 0) {
      Os.SetFileInformationByHandle(file, FileDispositionInfo, &yes, sizeof yes);
    }
    Os.CloseHandle(file);
  }
  const bool gone = !testfs::Exists(probe);
  testfs::Release();
  return gone;
}

// A file another program holds with FILE_SHARE_DELETE. Where Windows takes
// it at once, it is gone and the holder keeps a handle to nothing named.
// Where it is only delete-pending (Windows before 10 1809, Wine 8), it stays
// listed and keeps its name taken until the holder closes it; then it is
// gone. Either way the other file stays, and the first deletion is no
// failure.
TEST_F(FileSemantics, AFileHeldWithDeleteSharingStaysUntilItsHolderCloses) {
  Make({{"<S>\\held.dat", 0}, {"<S>\\other.dat", 0}, {"<S>\\probe.dat", 0}});
  const bool atOnce = HeldFileGoesAtOnce(P("<S>\\probe.dat"));
  const std::string held = P("<S>\\held.dat");
  ASSERT_TRUE(testfs::Hold(held, 7)) << "cannot hold " << held;

  ErrorRecord err{};
  SetErrorHandler(err, 1);
  DeleteFiles(err, held.c_str());
  EXPECT_TRUE(SameRecord(err, ErrorRecord{0, 0, 1})) << "first deletion left " << Show(err);
  if (atOnce) {
    EXPECT_FALSE(testfs::Exists(held)) << "still there, where this Windows deletes at once";
  } else {
    EXPECT_TRUE(testfs::Exists(held)) << "gone while held";
    ErrorRecord find{};
    EXPECT_STREQ(FindEntry(find, held.c_str(), 0).c_str(), "held.dat") << "no longer listed";
    if (SearchState.search != nullptr) Os.FindClose(SearchState.search);
    SearchState = {};

    // Windows refuses to delete it again (ERROR_ACCESS_DENIED, 70), Wine
    // says it did; either way it stays.
    ErrorRecord again{};
    DeleteFiles(again, held.c_str());
    EXPECT_TRUE(testfs::Exists(held)) << "gone after a second deletion, which left " << Show(again);
    // "Path/file access error": the name is still taken.
    ErrorRecord make{};
    MakeDirectory(make, held.c_str());
    EXPECT_EQ(unsigned{make.code}, 75u) << "a folder of its name: " << Show(make);
  }

  testfs::Release();
  EXPECT_FALSE(testfs::Exists(held)) << "still there after its holder closed it";
  EXPECT_TRUE(testfs::Exists(P("<S>\\other.dat"))) << "the other file went too";
}

// ---- MakeDirectory --------------------------------------------------------------

struct MakeCase {
  const char *what;
  Tree tree;
  const char *path;
  ErrorCode code;
  const char *made;    // a folder that must exist afterwards, or null
  const char *absent;  // an entry that must not exist afterwards, or null
};

const MakeCase MakeCases[] = {
    // A new folder in an existing one.
    {"new folder", {}, "<S>\\new", 0, "<S>\\new", nullptr},
    // A trailing "\" goes to Windows as it is, and Windows accepts it.
    {"trailing separator", {}, "<S>\\new\\", 0, "<S>\\new", nullptr},
    // Wildcards: "Path not found" and nothing made.
    {"star", {}, "<S>\\n*w", 76, nullptr, "<S>\\nw"},
    {"question mark", {}, "<S>\\ne?", 76, nullptr, "<S>\\new"},
    // An existing folder, or a file of that name: "Path/file access error".
    {"existing folder", {{"<S>\\old", Folder}}, "<S>\\old", 75, "<S>\\old", nullptr},
    {"existing file", {{"<S>\\old", 0}}, "<S>\\old", 75, nullptr, nullptr},
    // Only the last level is made: a missing parent is "Path not found".
    {"missing parent", {}, "<S>\\no\\new", 76, nullptr, "<S>\\no"},
};

TEST_F(FileSemantics, MakeDirectoryTable) {
  for (const MakeCase &c : MakeCases) {
    SCOPED_TRACE(c.what);
    scratch = testfs::Scratch();
    ASSERT_FALSE(scratch.empty());
    Make(c.tree);

    const std::string path = P(c.path);
    ErrorRecord err{};
    SetErrorHandler(err, 1);
    MakeDirectory(err, path.c_str());

    if (c.code == 0) {
      EXPECT_TRUE(SameRecord(err, ErrorRecord{0, 0, 1}))
          << c.what << ": MakeDirectory(\"" << path << "\") left " << Show(err);
    } else {
      EXPECT_EQ(err.code, c.code) << c.what << ": MakeDirectory(\"" << path << "\") left "
                                  << Show(err);
      EXPECT_NE(err.flags & Pending, 0) << c.what << ": not pending: " << Show(err);
    }
    if (c.made != nullptr) {
      const std::uint32_t a = testfs::Attributes(P(c.made));
      EXPECT_TRUE(a != Missing && (a & Folder) != 0)
          << c.what << ": " << P(c.made) << " has attributes " << Hex(a);
    }
    if (c.absent != nullptr) {
      EXPECT_FALSE(testfs::Exists(P(c.absent))) << c.what << ": made " << P(c.absent);
    }
    if (c.tree.size() == 1 && c.tree[0].attributes == 0) {
      // The file in the way is still a file.
      const std::uint32_t a = testfs::Attributes(P(c.tree[0].path));
      EXPECT_TRUE(a != Missing && (a & Folder) == 0)
          << c.what << ": " << P(c.tree[0].path) << " has attributes " << Hex(a);
    }
  }
}

// An empty path goes to CreateDirectoryA as it is; what is recorded is the
// code of that call's own failure.
TEST_F(FileSemantics, MakeDirectoryOfEmptyPathRecordsWindowsOwnFailure) {
  OsOutcome direct{};
  const std::int32_t result = CallOs(direct, [] { return Os.CreateDirectoryA("", nullptr); });
  ASSERT_EQ(result, 0) << "CreateDirectoryA(\"\") succeeded";
  ASSERT_TRUE(direct.failed) << "CreateDirectoryA(\"\") left last error 0";

  ErrorRecord err{};
  SetErrorHandler(err, 1);
  MakeDirectory(err, "");
  EXPECT_EQ(err.code, direct.code) << "CreateDirectoryA(\"\") failed with " << direct.number
                                   << "; MakeDirectory left " << Show(err);
  EXPECT_EQ(err.code, 76) << "last error " << direct.number << ", record " << Show(err);
}

// ---- Paths too long for the work areas ---------------------------------------

// A path of more than 259 characters is never handed to Windows cut short:
// files that exist under the path cut at 256 or 259 characters are neither
// found nor deleted, and nothing is made in their place.
TEST_F(FileSemantics, OverlongPathNeverReachesWindowsCutShort) {
  // A folder deep enough that the files below fit their names into the
  // last characters under the limit.
  std::string folder = scratch;
  while (folder.size() + 1 + 60 < 200) {
    folder += "\\" + std::string(40, 'd');
    ASSERT_TRUE(testfs::MakeFolder(folder)) << "cannot make " << folder;
  }
  const std::string stem = folder + "\\" + std::string(256 - folder.size() - 1, 'n');
  ASSERT_EQ(stem.size(), 256u);
  const std::string cut256 = stem;
  const std::string cut259 = stem + "nnn";
  const std::string overlong = cut259 + "nnnnnnnn.dat";
  ASSERT_TRUE(testfs::MakeFile(cut256)) << "cannot make " << cut256;
  ASSERT_TRUE(testfs::MakeFile(cut259)) << "cannot make " << cut259;
  ASSERT_GT(overlong.size(), 259u);

  ErrorRecord err = PendingRecord();
  const std::string found = FindEntry(err, overlong.c_str(), 0).c_str();
  EXPECT_EQ(found, "") << "found for a path of " << overlong.size() << " characters";
  EXPECT_EQ(SearchState.search, nullptr);
  EXPECT_TRUE(SameRecord(err, ErrorRecord{0, 0, 1})) << "record after FindEntry: " << Show(err);

  struct {
    const char *what;
    void (*operation)(ErrorRecord &, const char *);
  } const operations[] = {
      {"DeleteFiles", [](ErrorRecord &e, const char *p) { DeleteFiles(e, p); }},
      {"DeleteFiles, mask 6", [](ErrorRecord &e, const char *p) { DeleteFiles(e, p, 6); }},
      {"MakeDirectory", [](ErrorRecord &e, const char *p) { MakeDirectory(e, p); }},
  };
  for (const auto &o : operations) {
    ErrorRecord own{};
    o.operation(own, overlong.c_str());
    EXPECT_EQ(own.code, 75) << o.what << " of " << overlong.size() << " characters: " << Show(own);
    for (const std::string &p : {cut256, cut259}) {
      const std::uint32_t a = testfs::Attributes(p);
      EXPECT_TRUE(a != Missing && (a & Folder) == 0)
          << o.what << ": " << p.size() << "-character file has attributes " << Hex(a);
    }
    EXPECT_FALSE(testfs::Exists(overlong)) << o.what << " made the overlong path";
  }
}

// A path of the longest length the ANSI calls take (259 characters on
// Windows, 260 under Wine) is handed to Windows whole, which takes it: the
// file is found. It is deleted where Windows reports where the path leads;
// under Wine, which reports no path for one of 260 characters
// (ERROR_MORE_DATA), it is not (75) and the file stays. One character more
// is refused by Windows as too long (75), and the file cut to the longest
// length stays.
TEST_F(FileSemantics, PathsAtTheLimitAreWindowsToJudge) {
  const std::size_t longest = testfs::LongestPath();
  const bool reported = longest < 260;
  std::string folder = scratch;
  while (folder.size() + 1 + 60 < 200) {
    folder += "\\" + std::string(40, 'd');
    ASSERT_TRUE(testfs::MakeFolder(folder)) << "cannot make " << folder;
  }
  const std::string fileLongest = folder + "\\" + std::string(longest - folder.size() - 1, 'n');
  const std::string pathPast = fileLongest + "n";
  ASSERT_EQ(fileLongest.size(), longest);
  ASSERT_TRUE(testfs::MakeFile(fileLongest)) << "cannot make " << fileLongest;

  struct {
    const char *what;
    const std::string &path;
    const char *found;
    ErrorCode code;     // FindEntry's failure
    ErrorCode deleted;  // DeleteFiles' record
    bool stays;
  } const rows[] = {
      {"one past the longest", pathPast, "", 75, 75, true},
      {"the longest", fileLongest, "n", 0, static_cast<ErrorCode>(reported ? 0 : 75), !reported},
  };
  for (const auto &row : rows) {
    ErrorRecord err = PendingRecord();
    ErrorCode failure = 242;
    const std::string found = FindEntry(err, row.path.c_str(), 0, &failure).c_str();
    EXPECT_EQ(found.empty(), row.found[0] == '\0') << row.what << ": found '" << found << "'";
    EXPECT_EQ(unsigned{failure}, unsigned{row.code}) << row.what;
    if (SearchState.search != nullptr) Os.FindClose(SearchState.search);
    SearchState = {};

    ErrorRecord own{};
    DeleteFiles(own, row.path.c_str());
    EXPECT_EQ(unsigned{own.code}, unsigned{row.deleted}) << row.what << ": " << Show(own);
    EXPECT_EQ(testfs::Exists(fileLongest), row.stays) << row.what << " (" << longest << ")";
  }
}

// ---- The paths Windows reports ----------------------------------------------

// What DeleteFiles compares before a deletion: the paths reported for a
// folder (opened through its links, as "folder\.") and for an entry in it
// (opened as itself), with the volume and the names as opened
// (VOLUME_NAME_DOS | FILE_NAME_OPENED). Each starts with "\\?\" and the
// drive, its length without the zero is what the call returns (Windows 7 and
// later; Vista counts the zero), and the entry's is exactly the folder's, a
// "\" and its name. Judged by what the call returns: Wine leaves a last
// error of 8 after a success with the volume.
TEST_F(FileSemantics, TheFinalPathsOfAFolderAndItsEntryAgreeExactly) {
  const std::string folder = scratch + "\\Ravelind";
  ASSERT_TRUE(testfs::MakeFolder(folder));
  ASSERT_TRUE(testfs::MakeFile(folder + "\\ravelind.dat"));
  struct {
    std::string path;
    std::uint32_t flags;
    std::string reported;
  } rows[] = {
      {folder + "\\.", FILE_FLAG_BACKUP_SEMANTICS, {}},
      {folder + "\\ravelind.dat", FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, {}}};
  for (auto &row : rows) {
    const OsHandle file =
        Os.CreateFileA(row.path.c_str(), FILE_READ_ATTRIBUTES, 7, OPEN_EXISTING, row.flags);
    ASSERT_NE(file, OsInvalidHandle) << row.path << ": error " << Os.GetLastError();
    char text[1024] = {};
    const std::uint32_t length =
        Os.GetFinalPathNameByHandleA(file, text, sizeof text, VOLUME_NAME_DOS | FILE_NAME_OPENED);
    Os.CloseHandle(file);
    EXPECT_EQ(length, std::string(text).size()) << row.path << ": '" << text << "'";
    row.reported = text;
    EXPECT_EQ(row.reported.substr(0, 6), "\\\\?\\" + scratch.substr(0, 2)) << row.path;
  }
  EXPECT_EQ(rows[1].reported, rows[0].reported + "\\ravelind.dat");
}

}  // namespace
