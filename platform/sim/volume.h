// The helpers the files of the simulated volume share (volume.cpp,
// drives.cpp, links.cpp, searches.cpp, shortnames.cpp): path parsing and
// lookup, the tree's edits and the names of the other volumes. What
// handles.cpp needs as well is declared in machine.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

// A name within a text that outlives it (a path being looked up, a stored
// name): a path's components are taken and resolved as these, without a copy
// of each.
struct Name {
  const char *at;
  std::size_t size;
};
inline Name View(const std::string &s) { return Name{s.data(), s.size()}; }
inline bool IsSep(char c) { return c == '\\' || c == '/'; }

// The names of one path, the first 32 kept in place.
struct Names {
  static constexpr std::size_t InPlace = 32;
  Name local[InPlace];
  std::vector<Name> more;  // every name, once there have been more than InPlace
  std::size_t count = 0;

  std::size_t Size() const { return count; }
  bool Empty() const { return count == 0; }
  const Name &operator[](std::size_t i) const { return more.empty() ? local[i] : more[i]; }
  const Name &Back() const { return (*this)[count - 1]; }
  void Push(Name name) {
    if (more.empty() && count < InPlace) {
      local[count++] = name;
      return;
    }
    if (more.empty()) more.assign(local, local + count);
    more.push_back(name);
    ++count;
  }
  void Pop() {
    --count;
    if (!more.empty()) more.pop_back();
  }
};

// A path split into its start and components, before "." and ".." are
// resolved.
struct Split {
  bool fromRoot = false;
  std::vector<std::string> parts;
  bool trailing = false;  // the text ended in a separator
};

// 0, or the error a path of this form gives: another drive or a network
// path is not there (3); a character no name may hold is 123.
std::uint32_t SplitPath(const std::string &text, Split &out);
// The same, the components left in `text` ("/" as good as "\"): `parts` is
// valid while `text` is.
std::uint32_t SplitNames(const std::string &text, bool &fromRoot, bool &trailing, Names &parts);
// The components from the root down, "." and ".." resolved; `trimLast`
// trims the last name as Windows does.
std::vector<std::string> Resolve(const Split &split, bool trimLast);
// The same on names: `path` refers to `parts` and to the current folder.
void ResolveNames(bool fromRoot, bool trailing, const Names &parts, bool trimLast, Names &path);
// 0 or the error of finding where a path leads: 3 when a folder on the way
// is missing or a file.
std::uint32_t Locate(const std::string &text, Place &place);
// Child and FolderAt of machine.h on names.
Node *Child(const Node *folder, Name name);
// What Child compares before a name's bytes: its length and its first,
// middle and last bytes, folded as names compare. Names that are the same
// but for case have the same key; the empty name has 0.
std::uint64_t NameKey(Name name);
// AddChild of machine.h on a name.
Node *AddChild(Node *folder, Name name, std::uint32_t attributes);
Node *FolderAt(const Names &path, std::size_t count);
// The entry a path leads to, or null.
Node *Find(const std::string &text);
// A path's text from its components: C:\ unless the first is the share's or
// D:'s root.
std::string PathOf(const std::vector<std::string> &path);
bool IsInvalidChar(char c);
bool HasWildcard(const std::string &s);

// The entry of that name as a test lays it out.
Node *OwnChild(const Node *folder, const std::string &name);
// Takes an entry and all below it off the volume.
void RemoveChild(Node *node);
// The handles on `gone` or on anything below it reach nothing from now on.
void ForgetHandles(const Node *gone);
// What Windows stores for the attributes a caller sets.
std::uint32_t StoredAttributes(const Node &node, std::uint32_t attributes);

// drives.cpp: whether a name is the root of the share or of D:, whether an
// entry is such a root, and whether `text` starts at the share's root while
// there is a share ("/" as good as "\"; what follows it starts at
// `restAt`).
bool IsVolumeName(const std::string &name);
bool IsVolumeName(Name name);
bool IsShareRoot(const Node &node);
bool SharePath(const std::string &text, std::size_t &restAt);

}  // namespace detail
}  // namespace sim
