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

// A path split into its start and components, before "." and ".." are
// resolved. `text` uses "\" only.
struct Split {
  bool fromRoot = false;
  std::vector<std::string> parts;
  bool trailing = false;  // the text ended in a separator
};

// 0, or the error a path of this form gives: another drive or a network
// path is not there (3); a character no name may hold is 123.
std::uint32_t SplitPath(std::string text, Split &out);
// The components from the root down, "." and ".." resolved; `trimLast`
// trims the last name as Windows does.
std::vector<std::string> Resolve(const Split &split, bool trimLast);
// 0 or the error of finding where a path leads: 3 when a folder on the way
// is missing or a file.
std::uint32_t Locate(const std::string &text, Place &place);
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
// there is a share (`rest` is then what follows it).
bool IsVolumeName(const std::string &name);
bool IsShareRoot(const Node &node);
bool SharePath(const std::string &text, std::string &rest);

}  // namespace detail
}  // namespace sim
