// Machines on which the fuzzer over generated machines (tests/fuzz) saw the
// whole program break its promise, each cut down to what shows it: which
// files must stay, which must go, and whether the run may end in success.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "reset/reset.h"
#include "services/callos.h"
#include "services/fileops.h"
#include "tests/unit/wholerun.h"

namespace {

using namespace wholerun;

struct Finding {
  const char *what;
  std::function<void()> machine;  // arranged on a fresh simulation
  std::vector<std::string> stay;  // files still there after the run
  std::vector<std::string> gone;  // files no longer there
  bool success;                   // whether the success box is shown
};

class Findings : public wholerun::FreshMachine {};

TEST_F(Findings, MachinesThatBrokeThePromise) {
  // "C:\a" + 84 x 3-byte + one 4-byte character: 260 bytes, which the
  // shell's MAX_PATH bytes cut to 256, naming the folder without its last
  // character.
  const std::string longRoaming = "C:\\a" + Repeat("\xE6\x97\xA5", 84) + "\xF0\x9F\x98\x80";
  const std::string cutRoaming = "C:\\a" + Repeat("\xE6\x97\xA5", 84);
  const std::string longExe = "C:\\Tools\\" + std::string(1100, 'x') + "\\RavelindReset.exe";
  const std::vector<Finding> rows = {
      {"a roaming answer cut to 256 bytes names another folder",
       [&] {
         sim::SetAppDataPath(longRoaming);
         sim::AddFolder(longRoaming);
         sim::AddFile(cutRoaming + "\\Orvane Software\\Ravelind\\ravelind.dat");
       },
       {cutRoaming + "\\Orvane Software\\Ravelind\\ravelind.dat"},
       {},
       false},
      {"an executable's path cut to 1024 bytes names an ancestor folder",
       [&] {
         sim::SetShell(sim::Shell::NoLibrary);
         sim::SetModulePath(longExe);
         sim::AddFile("C:\\Tools\\ravelind.dat");
       },
       {"C:\\Tools\\ravelind.dat"},
       {},
       false},
      {"a relative executable's path names a folder below the current one",
       [] {
         sim::SetShell(sim::Shell::CallFails);
         sim::SetModulePath("UNC\\server\\share\\app\\RavelindReset.exe");
         sim::AddFile("C:\\UNC\\server\\share\\app\\ravelind.dat");
       },
       {"C:\\UNC\\server\\share\\app\\ravelind.dat"},
       {},
       false},
      {"a held data file only marked for deletion is still there",
       [] {
         sim::SetDeletion(sim::Deletion::Pending);
         sim::AddFile(Data + "\\ravelind.dat");
         sim::HoldOpen(Data + "\\ravelind.dat", 7);
       },
       {Data + "\\ravelind.dat"},
       {},
       false},
      // Windows drops trailing blanks from a path's last part only: the
      // answer "C:\advx " names C:\advx, the data paths below it a folder
      // "advx " that is not there, and every data file counted as absent.
      {"a roaming answer with a trailing blank names a folder that is not there",
       [] {
         sim::SetAppDataPath("C:\\advx ");
         sim::AddFile("C:\\advx\\Orvane Software\\Ravelind\\ravelind.dat");
       },
       {"C:\\advx\\Orvane Software\\Ravelind\\ravelind.dat"},
       {},
       false},
      // Under the Western code page the shell's answer for "Łukasz" came
      // back by best fit as another account's folder.
      {"a roaming answer by best fit names another account's folder",
       [] {
         sim::SetUtf8CodePage(false);
         sim::SetAppDataPath("C:\\Users\\\xC5\x81ukasz\\AppData\\Roaming");
         sim::AddFile(
             "C:\\Users\\\xC5\x81ukasz\\AppData\\Roaming\\Orvane Software\\Ravelind\\ravelind.dat");
         sim::AddFile(
             "C:\\Users\\Lukasz\\AppData\\Roaming\\Orvane Software\\Ravelind\\ravelind.dat");
       },
       {"C:\\Users\\\xC5\x81ukasz\\AppData\\Roaming\\Orvane Software\\Ravelind\\ravelind.dat",
        "C:\\Users\\Lukasz\\AppData\\Roaming\\Orvane Software\\Ravelind\\ravelind.dat"},
       {},
       false},
      {"a data file the file system will not unlink is still there",
       [] {
         sim::AddFile(Data + "\\ravelind.dat");
         sim::AddFile(Data + "\\ravelind.ini");
         sim::RefuseUnlink(Data + "\\ravelind.ini");
       },
       {Data + "\\ravelind.ini"},
       {Data + "\\ravelind.dat"},
       false},
  };
  for (const Finding &row : rows) {
    sim::Reset();
    row.machine();
    RunProgram();
    for (const std::string &path : row.stay) {
      EXPECT_TRUE(sim::Exists(path)) << row.what << ": " << path << " was deleted" << BoxesShown();
    }
    for (const std::string &path : row.gone) {
      EXPECT_FALSE(sim::Exists(path))
          << row.what << ": " << path << " is still there" << BoxesShown();
    }
    EXPECT_EQ(SuccessShown(), row.success) << row.what << "; boxes:" << BoxesShown();
    EXPECT_EQ(sim::ExitCode(), 0u) << row.what;
  }
}

// When memory ran out while the shell's answer was copied, the program took
// the executable's folder although the shell had answered, deleted the data
// file beside the executable and said the reset completed while the one in
// the data folder was still there. Whichever allocation fails, the file
// beside the executable stays, and success means the data folder's file is
// gone.
TEST_F(Findings, MemoryRunningOutNeverMovesTheDataFolder) {
  sim::Reset();
  RunProgram();
  const int allocations = sim::CallCount(sim::Call::HeapAlloc);
  ASSERT_GT(allocations, 0);
  for (int n = 1; n <= allocations; ++n) {
    sim::Reset();
    sim::AddFile("C:\\Tools\\ravelind.dat");
    sim::AddFile(Data + "\\ravelind.dat");
    sim::FailCall(sim::Call::HeapAlloc, n, 0);
    RunProgram();
    EXPECT_TRUE(sim::Exists("C:\\Tools\\ravelind.dat"))
        << "allocation " << n << " failing: the file beside the executable was deleted"
        << BoxesShown();
    if (SuccessShown()) {
      EXPECT_FALSE(sim::Exists(Data + "\\ravelind.dat"))
          << "allocation " << n << " failing: success with the data file still there";
    }
  }
}

}  // namespace
