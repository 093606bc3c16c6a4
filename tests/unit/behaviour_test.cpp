// Behaviours of the whole program and of its file operations at the edges
// where a one-line change once went unnoticed: Wine's cut paths of the
// executable, links that lead to a file of another name or another folder,
// a final path that names nothing, the boundary of the shell's wide answer,
// a shell without its wide function, network answers written with "/", an
// account name converted in part, the longest account name, and what
// DeleteFiles promises for an entry gone since it was listed and for "?".

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"
#include "platform/winvalues.h"
#include "reset/reset.h"
#include "services/callos.h"
#include "services/error.h"
#include "services/fileops.h"
#include "tests/unit/wholerun.h"

namespace {

using namespace wholerun;

class Behaviour : public wholerun::FreshMachine {};

// A whole run on a machine: which files stay, which go, whether success is
// shown.
struct Machine {
  const char *what;
  std::function<void()> arrange;
  std::vector<std::string> stay;
  std::vector<std::string> gone;
  bool success;
};

void RunMachines(const std::vector<Machine> &rows) {
  for (const Machine &row : rows) {
    SCOPED_TRACE(row.what);
    sim::Reset();
    row.arrange();
    RunProgram();
    for (const std::string &path : row.stay) EXPECT_TRUE(sim::Exists(path)) << path;
    for (const std::string &path : row.gone) EXPECT_FALSE(sim::Exists(path)) << path;
    EXPECT_EQ(SuccessShown(), row.success) << BoxesShown();
  }
}

// A path of the executable longer than the 1024 bytes the program reads it
// into: 1023 ASCII bytes, the first folder's name running to the end of
// them, then a 2-byte letter, which Wine's GetModuleFileNameA leaves out
// (1023 bytes and a zero) and its GetModuleFileNameW cuts after 1023 units.
const std::string LongExe = "C:\\" + std::string(1020, 'x') + "\xD0\xAF\\RavelindReset.exe";

TEST_F(Behaviour, ExecutableAndShellPathsAtTheirBounds) {
  // Folders of 257 and 258 ASCII units, the data folder below each.
  const std::string at257 = "C:\\" + std::string(254, 'r');
  const std::string at258 = "C:\\" + std::string(255, 'r');
  const std::vector<Machine> rows = {
      {"Wine cuts the exe's path: A 1023 bytes and a zero, W 1023 units returning 1024",
       [&] {
         sim::SetShell(sim::Shell::NoLibrary);
         sim::SetWineTexts(true);
         sim::SetModulePath(LongExe);
         sim::AddFile("C:\\ravelind.dat");
       },
       {"C:\\ravelind.dat"},
       {},
       false},
      {"Wine fills all 1024 bytes with no zero, the path having fewer than 1024 units",
       [&] {
         sim::SetShell(sim::Shell::NoLibrary);
         sim::SetWineTexts(true);
         // "C:\x" and 2-byte letters: 1024 bytes end at a letter's end, 514 units.
         sim::SetModulePath("C:\\x" + Repeat("\xD0\xAF", 700) + "\\RavelindReset.exe");
         sim::AddFile("C:\\ravelind.dat");
       },
       {"C:\\ravelind.dat"},
       {},
       false},
  };
  RunMachines(rows);

  // The wide answer of 257 units is taken, the one of 258 refused: the
  // program looks for the maker's folder below the first only.
  struct Bound {
    const std::string &roaming;
    bool taken;
  };
  for (const Bound &b : {Bound{at257, true}, Bound{at258, false}}) {
    SCOPED_TRACE(b.roaming.size());
    sim::Reset();
    sim::AddFolder(b.roaming);
    sim::SetAppDataPath(b.roaming);
    RunProgram();
    bool looked = false;
    for (const sim::Entry &e : sim::LogOf(sim::Call::FindFirstFileA)) {
      looked = looked || e.text == b.roaming + "\\Orvane Software";
    }
    EXPECT_EQ(looked, b.taken);
    EXPECT_FALSE(SuccessShown()) << BoxesShown();
  }
}

TEST_F(Behaviour, LinksThatLeadElsewhereUnderWine) {
  // A folder beside the data folder whose path has the data folder's length.
  const std::string twin = Roaming + "\\Orvane Software\\Ravelinx";
  ASSERT_EQ(twin.size(), Data.size());
  const std::vector<Machine> rows = {
      {"ravelind.dat a link to ravelind.dat.old beside it",
       [&] {
         sim::SetLinks(sim::Links::Wine);
         sim::AddFile(Data + "\\ravelind.dat.old");
         sim::AddLink(Data + "\\ravelind.dat", "ravelind.dat.old");
         sim::AddFile(Data + "\\ravelind.ini");
       },
       {Data + "\\ravelind.dat.old", Data + "\\ravelind.ini"},
       {},
       false},
      {"ravelind.dat a link to a same-named file in a folder of the same length",
       [&] {
         sim::SetLinks(sim::Links::Wine);
         sim::AddFile(twin + "\\ravelind.dat");
         sim::AddLink(Data + "\\ravelind.dat", twin + "\\ravelind.dat");
       },
       {twin + "\\ravelind.dat"},
       {},
       false},
  };
  RunMachines(rows);
}

// The simulation's GetFinalPathNameByHandleA, with every "Orvane" it reports
// written "?rvane": a code page that lacks a letter of the maker's folder.
std::uint32_t UnspellableFinalPath(OsHandle file, char *path, std::uint32_t size,
                                   std::uint32_t flags) {
  const std::uint32_t length = OsDefault.GetFinalPathNameByHandleA(file, path, size, flags);
  if (length != 0 && length < size) {
    for (char *p = path; *p != '\0'; ++p) {
      if (std::string(p).compare(0, 6, "Orvane") == 0) *p = '?';
    }
  }
  return length;
}

TEST_F(Behaviour, FinalPathHoldingAQuestionMarkIsRefused) {
  sim::AddFile(Data + "\\ravelind.dat");
  Os.GetFinalPathNameByHandleA = UnspellableFinalPath;
  ErrorRecord err{};
  DeleteFiles(err, (Data + "\\ravelind.dat").c_str());
  EXPECT_TRUE(sim::Exists(Data + "\\ravelind.dat"));
  EXPECT_EQ(err.code, PathFileAccessError);
}

TEST_F(Behaviour, ShellAnswers) {
  const std::vector<Machine> rows = {
      {"a shell without SHGetSpecialFolderPathW: no data folder, no call through null",
       [&] {
         sim::SetShell(sim::Shell::NoWideFunction);
         sim::AddFile(Data + "\\ravelind.dat");
         sim::AddFile("C:\\Tools\\ravelind.dat");
       },
       {Data + "\\ravelind.dat", "C:\\Tools\\ravelind.dat"},
       {},
       false},
      {"\\\\server/share\\x is a network path",
       [&] {
         sim::SetShare(sim::Share::Online);
         sim::SetAppDataPath("\\\\server/share\\x");
         sim::AddFile("\\\\server\\share\\x\\Orvane Software\\Ravelind\\ravelind.dat");
       },
       {},
       {"\\\\server\\share\\x\\Orvane Software\\Ravelind\\ravelind.dat"},
       true},
      {"//server/share is a network path",
       [&] {
         sim::SetShare(sim::Share::Online);
         sim::SetAppDataPath("//server/share");
         sim::AddFile("\\\\server\\share\\Orvane Software\\Ravelind\\ravelind.dat");
       },
       {},
       {"\\\\server\\share\\Orvane Software\\Ravelind\\ravelind.dat"},
       true},
  };
  RunMachines(rows);
}

TEST_F(Behaviour, AccountNameInTheConfirmation) {
  const std::string start =
      "Are you absolutely sure that you want to clear the Ravelind memory for '";
  struct Row {
    const char *what;
    std::string user;
    bool conversionFails;
    std::string shown;
  };
  const std::string cjk = Repeat("\xE6\x97\xA5", 256);
  const std::vector<Row> rows = {
      {"256 three-byte characters under UTF-8, whole", cjk, false, cjk},
      {"a conversion that writes part and fails names no account", "ann", true, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    sim::Reset();
    sim::SetUserName(row.user);
    if (row.conversionFails) sim::FailCall(sim::Call::WideCharToMultiByte, 1, ERROR_INVALID_FLAGS);
    sim::AnswerBoxes({IDCANCEL});
    RunProgram();
    ASSERT_FALSE(sim::Boxes().empty());
    const std::string &text = sim::Boxes()[0].text;
    EXPECT_EQ(text.substr(0, start.size() + row.shown.size() + 1), start + row.shown + "'");
  }
}

// The simulation's CreateFileA, after taking away the file it is first asked
// to open by the name "a.tmp" or "b.tmp" (the one in `gone`), as another
// program would between the listing and the deletion; and its DeleteFileA
// likewise.
std::string Gone;
OsHandle CreateAfterRemoval(const char *path, std::uint32_t access, std::uint32_t share,
                            std::uint32_t disposition, std::uint32_t flags) {
  if (!Gone.empty() && std::string(path).size() >= Gone.size() &&
      std::string(path).compare(std::string(path).size() - Gone.size(), Gone.size(), Gone) == 0) {
    sim::Remove(path);
    Gone.clear();
  }
  return OsDefault.CreateFileA(path, access, share, disposition, flags);
}
std::int32_t DeleteAfterRemoval(const char *path) {
  if (!Gone.empty() && std::string(path).size() >= Gone.size() &&
      std::string(path).compare(std::string(path).size() - Gone.size(), Gone.size(), Gone) == 0) {
    sim::Remove(path);
    Gone.clear();
  }
  return OsDefault.DeleteFileA(path);
}

TEST_F(Behaviour, DeleteFilesContract) {
  struct Row {
    const char *what;
    std::string pattern;
    std::vector<std::string> files;
    std::string gone;  // taken away between listing and deletion
    bool atOpen;       // when it is opened, else when it is deleted
    std::vector<std::string> stay;
  };
  const std::vector<Row> rows = {
      {"an entry gone before it is opened counts as deleted",
       "C:\\d\\*.tmp",
       {"a.tmp", "b.tmp", "c.tmp"},
       "\\a.tmp",
       true,
       {}},
      {"an entry gone before its deletion counts as deleted",
       "C:\\d\\*.tmp",
       {"a.tmp", "b.tmp", "c.tmp"},
       "\\b.tmp",
       false,
       {}},
      // As Windows matches it: one character, or none before a "." or the
      // end of a name.
      {"\"?\" is a wildcard",
       "C:\\d\\a?.tmp",
       {"ab.tmp", "abc.tmp", "a.tmp"},
       "",
       true,
       {"abc.tmp"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    sim::Reset();
    for (const std::string &f : row.files) sim::AddFile("C:\\d\\" + f);
    Gone = row.gone;
    if (row.atOpen) {
      Os.CreateFileA = CreateAfterRemoval;
    } else {
      Os.DeleteFileA = DeleteAfterRemoval;
    }
    ErrorRecord err{};
    DeleteFiles(err, row.pattern.c_str());
    Os = OsDefault;
    EXPECT_EQ(err.code, NoError);
    EXPECT_EQ(sim::List("C:\\d"), row.stay);
  }
}

}  // namespace
