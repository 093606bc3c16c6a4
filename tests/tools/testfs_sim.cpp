// Arranging files on the simulated volume, with the same rules as the real
// layer's calls: a folder or file is made only inside an existing folder,
// a file only where there is nothing of its name yet, and a file is held
// open as CreateFileA with OPEN_EXISTING and read access would hold it. The
// volume deletes as Wine's does, which the real layer's tables run under: a
// file held with FILE_SHARE_DELETE stays delete-pending until released.

#include <cstdint>
#include <string>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"
#include "tests/tools/testfs.h"

namespace testfs {

namespace {

constexpr char ScratchFolder[] = "C:\\scratch";
constexpr std::uint32_t NoEntry = 0xFFFFFFFF;

bool IsFolder(std::uint32_t attributes) {
  return attributes != NoEntry && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder part of `path`, up to its last separator; "" when it has none.
std::string FolderOf(const std::string &path) {
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  if (cut == 0 || (cut == 2 && path[1] == ':')) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

bool CanMake(const std::string &path) {
  return !path.empty() && !sim::Exists(path) && IsFolder(sim::Attributes(FolderOf(path)));
}

}  // namespace

std::string Scratch() {
  Clean();
  sim::SetDeletion(sim::Deletion::Pending);
  sim::AddFolder(ScratchFolder);
  return ScratchFolder;
}

void Clean() {
  Release();
  sim::Remove(ScratchFolder);
}

std::size_t LongestPath() { return 259; }

bool MakeFolder(const std::string &path) { return CanMake(path) && sim::AddFolder(path); }

bool MakeFile(const std::string &path, std::uint32_t attributes) {
  if (!CanMake(path) || !sim::AddFile(path)) return false;
  return attributes == 0 || sim::SetAttributes(path, attributes);
}

bool SetAttributes(const std::string &path, std::uint32_t attributes) {
  return sim::SetAttributes(path, attributes);
}

bool Exists(const std::string &path) { return sim::Exists(path); }

std::uint32_t Attributes(const std::string &path) { return sim::Attributes(path); }

bool Hold(const std::string &path, std::uint32_t shareMode) {
  return sim::HoldOpen(path, shareMode);
}

void Release() { sim::ReleaseAll(); }

std::string CurrentFolder() { return sim::CurrentFolder(); }

bool SetCurrentFolder(const std::string &path) { return sim::SetCurrentFolder(path); }

}  // namespace testfs
