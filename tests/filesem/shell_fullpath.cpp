// The shell library loaded by its full path on the layer in force, as the
// data folder loads it where the loader has no search flags: a module from
// the system folder whose SHGetSpecialFolderPathA answers as the usual
// lookup does.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/os.h"
#include "platform/simvalues.h"
#include "reset/datafolder.h"
#include "services/error.h"

namespace {

// Upper case, "/" as "\": paths as Windows compares them.
std::string Folded(std::string path) {
  for (char &c : path) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return path;
}

TEST(ShellOnLayer, LoadedByItsFullPathItComesFromTheSystemFolderAndAnswers) {
  // The system folder as the exe asks for it, in UTF-16; the paths here are
  // ASCII.
  char16_t units[261] = {};
  const std::uint32_t length = Os.GetSystemDirectoryW(units, 260);
  ASSERT_GT(length, 0u) << "no system folder, error " << Os.GetLastError();
  ASSERT_LT(length, 260u);
  const std::string system(units, units + length);

  OsHandle shell = LoadShellFromSystemFolder();
  ASSERT_NE(shell, nullptr) << "not loaded from " << system << ", error " << Os.GetLastError();

  char file[1024] = {};
  Os.GetModuleFileNameA(shell, file, sizeof file);
  EXPECT_EQ(Folded(file), Folded(system + "\\SHELL32.DLL")) << "loaded from " << file;

  OsProc lookup = Os.GetProcAddress(shell, "SHGetSpecialFolderPathA");
  ASSERT_NE(lookup, nullptr) << "no SHGetSpecialFolderPathA in " << file;
  char path[261] = {};
  EXPECT_NE(Os.SHGetSpecialFolderPathA(lookup, nullptr, path, CSIDL_APPDATA, 0), 0);
  std::string answer = path;
  while (!answer.empty() && (answer.back() == '\\' || answer.back() == '/')) answer.pop_back();
  EXPECT_FALSE(answer.empty());

  // The usual lookup, with its own load and release, gives the same folder.
  ErrorRecord err{};
  EXPECT_EQ(std::string(SpecialFolderPath(err, nullptr, CSIDL_APPDATA).c_str()), answer);
  EXPECT_EQ(err.code, 0);

  EXPECT_NE(Os.FreeLibrary(shell), 0);
}

}  // namespace
