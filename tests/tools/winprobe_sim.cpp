// The calls of winprobe.h on the simulated Windows: it plays Windows, and
// has no conversion call, no 8.3 names, no links and no case-sensitive
// folders of its own, so those say why they cannot run.

#include <string>

#include "platform/sim/sim.h"
#include "tests/tools/testfs.h"
#include "tests/tools/winprobe.h"

namespace winprobe {

bool UnderWine() { return false; }
std::string WineVersion() { return std::string(); }
bool Simulated() { return true; }

Converted ToCodePage(std::uint32_t, std::uint32_t, const std::u16string &) {
  return {"the simulated Windows has no WideCharToMultiByte", false, std::string(), false, 0};
}

ShortPath ShortPathOf(const std::string &) {
  return {"the simulated Windows makes no 8.3 short names", std::string(), 0};
}

Link MakeFileLink(const std::string &, const std::string &) {
  return {"the simulated Windows has no symbolic links", false, 0};
}

CaseSensitive MakeCaseSensitive(const std::string &) {
  return {"the simulated Windows has no case-sensitive folders", 0};
}

std::uint32_t CreateNew(const std::string &path) {
  if (sim::Exists(path)) return 80;       // ERROR_FILE_EXISTS
  return testfs::MakeFile(path) ? 0 : 3;  // ERROR_PATH_NOT_FOUND
}

bool MakeFileAnyLength(const std::string &path) { return sim::AddFile(path); }
bool RemoveFileAnyLength(const std::string &path) { return sim::Remove(path); }

bool AnsiIsUtf8() { return true; }

Unavailable OverrideRoaming(const std::string &path) {
  sim::SetAppDataPath(path);
  return nullptr;
}

void RestoreRoaming() { sim::SetAppDataPath("C:\\Users\\ann\\AppData\\Roaming"); }

Account AccountName(const std::string &simulated) {
  sim::SetUserName(simulated);
  // Count the UTF-16 units of the UTF-8 name: one per character, two for
  // one beyond U+FFFF (a 4-byte sequence).
  std::size_t units = 0;
  for (const unsigned char c : simulated) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return {nullptr, simulated, units};
}

AnsiName UserNameA() {
  return {"the simulated Windows has no GetUserNameA: the exe asks GetUserNameW", std::string()};
}

}  // namespace winprobe
