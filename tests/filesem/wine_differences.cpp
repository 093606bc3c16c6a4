// Rows where Wine is known to answer otherwise than Windows, each holding
// its mark (tests/tools/winediff.h): the row asserts what Windows documents,
// the mark what Wine does instead. Under Wine the row holds Wine to its own
// answer and fails the day Wine answers as Windows does; on Windows the marks
// do nothing. Rows that need what a layer lacks (a privilege, a Windows
// feature, a call the simulated Windows does not have) are skipped with the
// reason.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/os.h"
#include "platform/simvalues.h"
#include "reset/datafolder.h"
#include "tests/tools/testfs.h"
#include "tests/tools/winediff.h"
#include "tests/tools/winprobe.h"

namespace {

constexpr std::uint32_t Missing = 0xFFFFFFFF;
constexpr std::uint32_t ReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

// What a call answered: its result said success, and the last error.
using Answer = std::pair<bool, std::uint32_t>;

class WineDifferences : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = testfs::Scratch();
    ASSERT_FALSE(scratch.empty()) << "no scratch folder";
  }
  void TearDown() override {
    testfs::Release();
    winprobe::RestoreRoaming();
    for (const std::string &path : longFiles) winprobe::RemoveFileAnyLength(path);
    testfs::Clean();
  }

  // A path of exactly `length` characters below the scratch folder, in
  // folders of 40 characters that are made here; its last part is left to
  // the caller.
  std::string PathOfLength(std::size_t length) {
    std::string folder = scratch;
    while (folder.size() + 1 + 40 + 1 + 20 <= length && folder.size() + 41 < 220) {
      folder += "\\" + std::string(40, 'd');
      if (!testfs::Exists(folder)) {
        EXPECT_TRUE(testfs::MakeFolder(folder)) << folder;
      }
    }
    return folder + "\\" + std::string(length - folder.size() - 1, 'n');
  }

  // A file of any length, removed again by TearDown.
  bool MakeLongFile(const std::string &path) {
    if (!winprobe::MakeFileAnyLength(path)) return false;
    longFiles.push_back(path);
    return true;
  }

  std::string scratch;
  std::vector<std::string> longFiles;
};

// A file another program holds with FILE_SHARE_DELETE, after a DeleteFileA
// that said TRUE. Where Windows deletes such a file at once (Windows 10 1809
// and later, on NTFS) it is gone and there is nothing to delete again; where
// it only marks it (older Windows, FAT, and Wine) the name stays until the
// holder closes it. DeleteFile's documentation: the file is marked for
// deletion on close, and until then CreateFile of it fails with
// ERROR_ACCESS_DENIED. Deleting it again opens it once more, so it is refused
// the same way (that consequence is not written down as such).
TEST_F(WineDifferences, ADeletePendingFileDeletedAgain) {
  const WineDiffers mark("delete-pending",
                         "deleting a file that is only marked for deletion says TRUE again");
  const std::string held = scratch + "\\held.dat";
  ASSERT_TRUE(testfs::MakeFile(held));
  ASSERT_TRUE(testfs::Hold(held, 7)) << "cannot hold " << held;

  Os.SetLastError(0);
  ASSERT_NE(Os.DeleteFileA(held.c_str()), 0) << "error " << Os.GetLastError();
  if (!testfs::Exists(held)) {
    if (mark.ExpectsWine()) {
      ADD_FAILURE() << mark.Name() << ": the file went at once; Wine no longer marks it only";
      return;
    }
    GTEST_SKIP() << "this Windows deletes a file held with delete sharing at once: no file is "
                    "left marked for deletion";
  }
  Os.SetLastError(0);
  const bool again = Os.DeleteFileA(held.c_str()) != 0;
  const Answer answer{again, Os.GetLastError()};
  EXPECT_WINDOWS_OR_WINE(Answer(false, 5), Answer(true, 0), answer);  // ERROR_ACCESS_DENIED
  EXPECT_TRUE(testfs::Exists(held)) << "gone while still held";
  testfs::Release();
  EXPECT_FALSE(testfs::Exists(held)) << "still there once its holder let go";
}

// The ANSI file calls take a path of MAX_PATH characters with its zero: 259
// characters ("D:\some 256-character path string<NUL>", Maximum Path Length
// Limitation). Past that the path is refused; which error Windows gives is not
// documented, so the rows judge whether the call went through.
TEST_F(WineDifferences, PathLimitOfTheAnsiFileCalls) {
  const WineDiffers mark("path-260",
                         "FindFirstFileA and DeleteFileA take a path of 260 characters");
  for (const std::size_t length : {std::size_t{259}, std::size_t{260}, std::size_t{261}}) {
    SCOPED_TRACE(std::to_string(length) + " characters");
    const std::string path = PathOfLength(length);
    ASSERT_EQ(path.size(), length);
    ASSERT_TRUE(MakeLongFile(path)) << "cannot make " << path;

    OsFindData data{};
    Os.SetLastError(0);
    const OsHandle search = Os.FindFirstFileA(path.c_str(), &data);
    const std::uint32_t findError = Os.GetLastError();
    const bool found = search != OsInvalidHandle;
    if (found) Os.FindClose(search);
    Os.SetLastError(0);
    const bool deleted = Os.DeleteFileA(path.c_str()) != 0;
    const std::uint32_t deleteError = Os.GetLastError();

    if (length == 260) {
      EXPECT_WINDOWS_OR_WINE(false, true, found) << "error " << findError;
      EXPECT_WINDOWS_OR_WINE(false, true, deleted) << "error " << deleteError;
    } else {
      EXPECT_EQ(found, length == 259) << "error " << findError;
      EXPECT_EQ(deleted, length == 259) << "error " << deleteError;
    }
    // A refusal says why and leaves the file; a deletion that said TRUE
    // took it.
    if (!deleted) {
      EXPECT_NE(deleteError, 0u) << "deletion refused with no error";
    }
    if (!found) {
      EXPECT_NE(findError, 0u) << "search refused with no error";
    }
    EXPECT_EQ(winprobe::RemoveFileAnyLength(path), !deleted) << "deletion said " << deleted;
  }
}

// CreateDirectory's own limit is shorter: "the specified path cannot be so
// long that you cannot append an 8.3 file name (that is, the directory name
// cannot exceed MAX_PATH minus 12)", 248 characters. The error past it is not
// documented.
TEST_F(WineDifferences, CreateDirectoryLimit) {
  const WineDiffers mark("mkdir-248", "CreateDirectoryA makes folders of 249 to 260 characters");
  for (const std::size_t length : {std::size_t{247}, std::size_t{255}}) {
    SCOPED_TRACE(std::to_string(length) + " characters");
    const std::string path = PathOfLength(length);
    ASSERT_EQ(path.size(), length);
    Os.SetLastError(0);
    const bool made = Os.CreateDirectoryA(path.c_str(), nullptr) != 0;
    const std::uint32_t error = Os.GetLastError();
    if (length == 247) {
      EXPECT_TRUE(made) << "error " << error;
    } else {
      EXPECT_WINDOWS_OR_WINE(false, true, made) << "error " << error;
    }
    const std::uint32_t a = testfs::Attributes(path);
    EXPECT_EQ(a != Missing && (a & FILE_ATTRIBUTE_DIRECTORY) != 0, made)
        << path << " has attributes " << a;
  }
}

// The 8.3 name Windows gives the first long name of its kind in a folder:
// the first six letters, "~1" and the first three of the extension, in
// capitals (the FAT and NTFS short-name scheme, "Naming Files, Paths, and
// Namespaces" and fsutil 8dot3name). A search by the short name finds the
// file under its long name, as FindFirstFile's documentation says it
// searches both.
TEST_F(WineDifferences, ShortNames) {
  const WineDiffers mark("short-names",
                         "8.3 names are Wine's own, LONG~LMQ.TXT for longfilename.txt");
  const std::string file = scratch + "\\longfilename.txt";
  ASSERT_TRUE(testfs::MakeFile(file));
  const winprobe::ShortPath shortPath = winprobe::ShortPathOf(file);
  if (shortPath.unavailable != nullptr) GTEST_SKIP() << shortPath.unavailable;
  ASSERT_FALSE(shortPath.path.empty()) << "GetShortPathNameA failed, error " << shortPath.error;
  const std::string shortName = shortPath.path.substr(shortPath.path.find_last_of('\\') + 1);
  if (shortName == "longfilename.txt" && !mark.ExpectsWine()) {
    GTEST_SKIP() << "this volume makes no 8.3 names";
  }
  EXPECT_WINDOWS_OR_WINE(std::string("LONGFI~1.TXT"), std::string("LONG~LMQ.TXT"), shortName);

  OsFindData data{};
  const OsHandle search = Os.FindFirstFileA((scratch + "\\" + shortName).c_str(), &data);
  ASSERT_NE(search, OsInvalidHandle)
      << "not found by " << shortName << ", error " << Os.GetLastError();
  EXPECT_STREQ(data.cFileName, "longfilename.txt") << "found by " << shortName;
  Os.FindClose(search);
}

// A symbolic link to a file, named like a data file. Windows makes it as an
// entry of its own with FILE_ATTRIBUTE_REPARSE_POINT (GetFileAttributes
// reports the link's own attributes), and DeleteFile of it removes the link,
// not the file it points to (DeleteFile's documentation).
TEST_F(WineDifferences, SymbolicLinkToAFile) {
  const WineDiffers mark("link-not-made", "CreateSymbolicLinkW says TRUE and makes no link");
  const std::string target = scratch + "\\thesis.docx";
  const std::string link = scratch + "\\ravelind.dat";
  ASSERT_TRUE(testfs::MakeFile(target));
  const winprobe::Link made = winprobe::MakeFileLink(link, target);
  if (made.unavailable != nullptr) GTEST_SKIP() << made.unavailable;
  ASSERT_TRUE(made.created) << "CreateSymbolicLinkW failed, error " << made.error;

  const std::uint32_t a = testfs::Attributes(link);
  const bool isLink = a != Missing && (a & ReparsePoint) != 0;
  EXPECT_WINDOWS_OR_WINE(true, false, isLink) << "attributes " << a;
  if (!isLink) return;

  Os.SetLastError(0);
  EXPECT_NE(Os.DeleteFileA(link.c_str()), 0) << "error " << Os.GetLastError();
  EXPECT_FALSE(testfs::Exists(link)) << "the link stayed";
  const std::uint32_t t = testfs::Attributes(target);
  EXPECT_TRUE(t != Missing && (t & FILE_ATTRIBUTE_DIRECTORY) == 0) << "the target went: " << t;
}

// A folder made case-sensitive (NtSetInformationFile with
// FileCaseSensitiveInformation, as fsutil file setCaseSensitiveInfo does;
// Windows 10 1803 and later with the Linux subsystem, on NTFS) holds two
// names that differ only by case, each its own file.
TEST_F(WineDifferences, CaseSensitiveFolder) {
  const WineDiffers mark("case-sensitive-folder",
                         "no folder is made case-sensitive (STATUS_NOT_IMPLEMENTED), and a "
                         "name differing only by case names the file already there");
  const std::string folder = scratch + "\\cs";
  ASSERT_TRUE(testfs::MakeFolder(folder));
  const winprobe::CaseSensitive set = winprobe::MakeCaseSensitive(folder);
  if (set.unavailable != nullptr) GTEST_SKIP() << set.unavailable;
  if (set.status != 0 && !mark.ExpectsWine()) {
    GTEST_SKIP() << "this Windows makes no folder case-sensitive (status 0x" << std::hex
                 << set.status << "): it needs Windows 10 1803 or later with the Linux "
                 << "subsystem, on NTFS";
  }
  const std::string lower = folder + "\\ravelind.dat", upper = folder + "\\RAVELIND.DAT";
  ASSERT_EQ(winprobe::CreateNew(lower), 0u);
  const std::pair<std::uint32_t, std::uint32_t> outcome{set.status, winprobe::CreateNew(upper)};
  // Wine: STATUS_NOT_IMPLEMENTED, then ERROR_FILE_EXISTS.
  EXPECT_WINDOWS_OR_WINE(std::make_pair(0u, 0u), std::make_pair(0xC0000002u, 80u), outcome);
  if (outcome.second != 0) return;

  for (const std::string &path : {lower, upper}) {
    OsFindData data{};
    const OsHandle search = Os.FindFirstFileA(path.c_str(), &data);
    ASSERT_NE(search, OsInvalidHandle) << path << ", error " << Os.GetLastError();
    EXPECT_EQ(scratch + "\\cs\\" + data.cFileName, path);
    Os.FindClose(search);
  }
  EXPECT_NE(Os.DeleteFileA(upper.c_str()), 0) << "error " << Os.GetLastError();
  EXPECT_FALSE(testfs::Exists(upper));
  EXPECT_TRUE(testfs::Exists(lower)) << "the other name went too";
}

// The shell's answer for a roaming folder whose UTF-8 name is longer than the
// MAX_PATH bytes SHGetSpecialFolderPathA writes, while its UTF-16 name is not.
// SHGetSpecialFolderPath documents its buffer as at least MAX_PATH characters
// that receive a null-terminated path: Windows gives either no answer or a
// text that ends in its zero within those 260 bytes. The folder's name is
// made so that whole characters fill all 260 bytes exactly.
TEST_F(WineDifferences, ShellAnswerLongerThanItsBuffer) {
  const WineDiffers mark("shell-answer-no-zero",
                         "the shell writes whole characters into all 260 bytes of its answer, "
                         "with no zero when they fill it");
  if (!winprobe::AnsiIsUtf8()) GTEST_SKIP() << "the ANSI code page is not UTF-8";
  // ASCII up to a last part of 2-byte letters ("\xC3\xA9", U+00E9), with an
  // even number of bytes left of the 260.
  std::string roaming = scratch + "\\r";
  if ((260 - roaming.size() - 1) % 2 != 0) roaming += "r";
  ASSERT_TRUE(testfs::MakeFolder(roaming));
  roaming += "\\";
  const std::size_t letters = (260 - roaming.size()) / 2 + 4;
  for (std::size_t i = 0; i < letters; ++i) roaming += "\xC3\xA9";
  ASSERT_GT(roaming.size(), 260u);
  ASSERT_LT(roaming.size() - letters, 248u) << "in UTF-16 units";
  ASSERT_TRUE(testfs::MakeFolder(roaming)) << "cannot make " << roaming;
  const winprobe::Unavailable unavailable = winprobe::OverrideRoaming(roaming);
  if (unavailable != nullptr) GTEST_SKIP() << unavailable;

  const OsHandle shell = LoadShellFromSystemFolder();
  ASSERT_NE(shell, nullptr) << "no shell library, error " << Os.GetLastError();
  const OsProc lookup = Os.GetProcAddress(shell, "SHGetSpecialFolderPathA");
  ASSERT_NE(lookup, nullptr);
  char area[300];
  std::memset(area, 0x7F, sizeof area);
  const bool answered = Os.SHGetSpecialFolderPathA(lookup, nullptr, area, CSIDL_APPDATA, 0) != 0;
  winprobe::RestoreRoaming();
  Os.FreeLibrary(shell);

  const bool zero = std::memchr(area, 0, 260) != nullptr;
  if (answered && zero && std::string(area).compare(0, scratch.size(), scratch) != 0) {
    if (mark.ExpectsWine()) {
      ADD_FAILURE() << mark.Name() << ": the shell answered " << area << ", not the setting";
      return;
    }
    GTEST_SKIP() << "this shell does not read the setting from the overridden key (it answered "
                 << area << ")";
  }
  // What the 260 bytes hold where no zero is among them.
  const std::string unended = answered && !zero ? std::string(area, 260) : std::string();
  EXPECT_WINDOWS_OR_WINE(std::string(), roaming.substr(0, 260), unended);
  EXPECT_EQ(area[260], 0x7F) << "written past the 260 bytes";
}

// GetUserNameA gives the account's whole name in the ANSI code page, as
// GetUserNameW's converted. The row needs a name that takes more bytes than
// UTF-16 units (under the UTF-8 code page, one with a letter beyond ASCII);
// the simulation's account is given such a name.
TEST(WineDifferencesAccount, GetUserNameAGivesTheWholeName) {
  const WineDiffers mark("account-name-cut",
                         "GetUserNameA cuts the name after as many bytes as it has UTF-16 units");
  const winprobe::Account account = winprobe::AccountName("J\xC3\xB6rg M\xC3\xBCller");
  if (account.unavailable != nullptr) GTEST_SKIP() << account.unavailable;
  if (account.ansi.size() <= account.units) {
    GTEST_SKIP() << "the account's name '" << account.ansi << "' takes no more bytes than "
                 << account.units << " UTF-16 units in this code page: nothing to cut";
  }
  const winprobe::AnsiName name = winprobe::UserNameA();
  if (name.unavailable != nullptr) GTEST_SKIP() << name.unavailable;
  EXPECT_WINDOWS_OR_WINE(account.ansi, account.ansi.substr(0, account.units), name.name);
}

}  // namespace
