// Links on the simulated volume: what a file link, folder link or junction
// leads to, whether the file system follows it (Windows only where the
// caller did not ask for the link itself, Wine always), and the controls
// that make links and choose between the two behaviours.

#include <string>

#include "platform/sim/volume.h"

namespace sim {
namespace detail {

// What a link leads to, following links up to 8 times; null when it leads
// nowhere (or around in a circle).
Node *Target(Node *node) {
  // Links met on the way to a link's target are followed too; past this
  // depth (a link that leads through itself) it leads nowhere.
  static int depth = 0;
  if (depth > 8) return nullptr;
  ++depth;
  for (int i = 0; i < 8 && node != nullptr && !node->link.empty(); ++i) {
    std::string text = node->link;
    for (char &c : text) {
      if (c == '/') c = '\\';
    }
    const bool absolute =
        text.size() >= 2 && (text[1] == ':' || (text[0] == '\\' && text[1] == '\\'));
    if (!absolute) {
      text = text[0] == '\\' ? "C:" + text : PathOf(ComponentsOfNode(node->parent)) + "\\" + text;
    }
    Place place;
    node = Locate(text, place) == 0 ? place.node : nullptr;
  }
  --depth;
  return node != nullptr && node->link.empty() ? node : nullptr;
}

// Whether the entry is a link that the file system follows: every link under
// Wine; under Windows only where the caller did not ask for the link itself.
bool Follows(const Node *node, bool linkItself) {
  return !node->link.empty() && (M().links == Links::Wine || !linkItself);
}

}  // namespace detail

using namespace detail;

void SetLinks(Links links) { Store(&Machine::links, links); }

namespace {
bool MakeLink(const std::string &path, const std::string &target, std::uint32_t attributes) {
  Guard g(Lock());
  std::vector<std::string> parts;
  bool trailing;
  if (!ComponentsOf(path, parts, trailing) || parts.empty() || trailing || target.empty()) {
    return false;
  }
  Node *folder = MakeFoldersAt(parts, parts.size() - 1);
  if (folder == nullptr || OwnChild(folder, parts.back()) != nullptr) return false;
  AddChild(folder, parts.back(), attributes)->link = target;
  return true;
}
}  // namespace

bool AddLink(const std::string &path, const std::string &target) {
  return MakeLink(path, target, FILE_ATTRIBUTE_ARCHIVE);
}

bool AddFolderLink(const std::string &path, const std::string &target, bool junction) {
  const bool absolute = target.size() >= 3 && target[1] == ':' && target[2] == '\\';
  return (!junction || absolute) && MakeLink(path, target, FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace sim
