// The two volumes the machine can have besides C:, the network share
// \\server\share (which can be offline) and the second drive D:. Their
// folders hang below a node of the root named after the volume, a name no
// path of C: can reach (it holds "\" or ":"), which listings and searches of
// C:\ leave out.

#include <string>

#include "platform/sim/volume.h"

namespace sim {
namespace detail {

const std::string ShareRoot = "\\\\server\\share";
const std::string DriveD = "D:";

bool IsVolumeName(const std::string &name) { return name == ShareRoot || name == DriveD; }
bool IsVolumeName(Name name) {
  const std::string *const roots[] = {&ShareRoot, &DriveD};
  for (const std::string *root : roots) {
    if (name.size == root->size() && root->compare(0, name.size, name.at, name.size) == 0) {
      return true;
    }
  }
  return false;
}
bool IsShareRoot(const Node &node) { return node.parent != nullptr && IsVolumeName(node.name); }

// Whether `text` starts with the share's root while there is a share, "/"
// as good as "\"; what follows it starts at `restAt`.
bool SharePath(const std::string &text, std::size_t &restAt) {
  const std::size_t n = ShareRoot.size();
  if (M().share == Share::None || text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (ShareRoot[i] == '\\' ? !IsSep(text[i]) : Fold(text[i]) != Fold(ShareRoot[i])) return false;
  }
  if (text.size() > n && !IsSep(text[n])) return false;
  restAt = n;
  return true;
}

// The error a file call on the share gives while it is offline, else 0.
std::uint32_t ShareOffline(const std::string &text) {
  std::size_t rest;
  return M().share == Share::Offline && SharePath(text, rest) ? M().shareError : 0;
}

}  // namespace detail

using namespace detail;

void SetShare(Share state, std::uint32_t offlineError) {
  Guard g(Lock());
  Machine &m = M();
  m.share = state;
  m.shareError = offlineError;
  const bool there = Child(m.root.get(), ShareRoot) != nullptr;
  if (state != Share::None && !there) AddChild(m.root.get(), ShareRoot, FILE_ATTRIBUTE_DIRECTORY);
}

void SetSecondDrive(bool on) {
  Guard g(Lock());
  Machine &m = M();
  m.driveD = on;
  if (on && Child(m.root.get(), DriveD) == nullptr) {
    AddChild(m.root.get(), DriveD, FILE_ATTRIBUTE_DIRECTORY);
  }
}

}  // namespace sim
