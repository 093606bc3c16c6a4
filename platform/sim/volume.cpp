// The simulated volume C: as a tree of entries, each with its attributes,
// share holds and deletion state, and the paths that reach them: a path is
// split, trimmed and resolved as Windows does before it is looked up. It
// also holds the calls that change the tree (DeleteFileA, CreateDirectoryA)
// and the controls with which a test lays out and inspects the volume.

#include <cstring>
#include <utility>

#include "platform/sim/volume.h"

namespace sim {
namespace detail {

std::size_t Utf16Units(Name text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text.at[i]);
    const bool continues =
        (c & 0xC0) == 0x80 && i > 0 && (static_cast<unsigned char>(text.at[i - 1]) & 0x80) != 0;
    if (!continues) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::size_t Utf16Units(const std::string &text) { return Utf16Units(View(text)); }

namespace {

// Each byte folded as names compare: a to z as A to Z, every other byte as
// itself.
struct FoldedBytes {
  char folded[256] = {};
  constexpr FoldedBytes() {
    for (int c = 0; c < 256; ++c) {
      folded[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
};
constexpr FoldedBytes Folded;

}  // namespace

char Fold(char c) { return Folded.folded[static_cast<unsigned char>(c)]; }

namespace {

// Eight bytes of names in one word, each folded as Fold folds it: a byte of
// a to z less 0x20. The high bit of `from` and of `past` is that of a byte
// whose low seven bits are at least 'a', or past 'z'; a byte with its own
// high bit set is no letter.
std::uint64_t FoldedWord(std::uint64_t word) {
  constexpr std::uint64_t Ones = 0x0101010101010101;
  constexpr std::uint64_t High = 0x8080808080808080;
  const std::uint64_t low = word & ~High;
  const std::uint64_t from = low + (0x80 - 'a') * Ones;
  const std::uint64_t past = low + (0x80 - 'z' - 1) * Ones;
  const std::uint64_t letters = from & ~past & ~word & High;
  return word - (letters >> 2);
}

// The bytes of a name that a word of SameName holds, starting at `at`: the
// eight from there, or, for a name shorter than eight, its first and last
// four (overlapping where it is shorter), or its first, middle and last
// byte. Of two names of the same length, the words are the same exactly
// when those bytes are.
std::uint64_t Word(const char *at, std::size_t size) {
  std::uint64_t word = 0;
  if (size >= 8) {
    std::memcpy(&word, at, 8);
  } else if (size >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, at, 4);
    std::memcpy(&last, at + size - 4, 4);
    word = std::uint64_t{last} << 32 | first;
  } else if (size != 0) {
    const auto byte = [&](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(at[i])};
    };
    word = byte(size - 1) << 16 | byte(size / 2) << 8 | byte(0);
  }
  return word;
}

// A word at a time: a lookup compares whole names that match far more
// often than names that do not. The last word of a name of eight bytes or
// more is its last eight, over bytes already compared.
bool SameName(const std::string &a, Name b) {
  if (a.size() != b.size) return false;
  const std::size_t n = b.size;
  if (n < 8) return FoldedWord(Word(a.data(), n)) == FoldedWord(Word(b.at, n));
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (FoldedWord(Word(a.data() + i, 8)) != FoldedWord(Word(b.at + i, 8))) return false;
  }
  return FoldedWord(Word(a.data() + n - 8, 8)) == FoldedWord(Word(b.at + n - 8, 8));
}

bool SameBytes(const std::string &a, Name b) {
  return a.size() == b.size && a.compare(0, b.size, b.at, b.size) == 0;
}

bool Is(Name name, const char *text) {
  return name.size == std::strlen(text) && std::memcmp(name.at, text, name.size) == 0;
}

std::vector<std::string> Strings(const Names &names) {
  std::vector<std::string> out;
  out.reserve(names.Size());
  for (std::size_t i = 0; i < names.Size(); ++i) out.emplace_back(names[i].at, names[i].size);
  return out;
}

}  // namespace

std::uint64_t NameKey(Name name) {
  if (name.size == 0) return 0;
  const auto folded = [&](std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(Fold(name.at[i]))};
  };
  return std::uint64_t{name.size} << 24 | folded(0) << 16 | folded(name.size / 2) << 8 |
         folded(name.size - 1);
}

// One pass over the folder: in a folder that tells case apart an entry of
// exactly that name wins over one reached before it by folded name or short
// name.
Node *Child(const Node *folder, Name name) {
  const std::uint64_t key = NameKey(name);
  Node *found = nullptr;
  bool byShortName = false;
  for (const auto &child : folder->children) {
    if (child->nameKey == key && SameName(child->name, name)) {
      if (!folder->caseSensitive || SameBytes(child->name, name)) return child.get();
      if (found == nullptr) found = child.get();
    } else if (found == nullptr && child->shortKey == key && !child->shortName.empty() &&
               SameName(child->shortName, name)) {
      found = child.get();
      byShortName = true;
      if (!folder->caseSensitive) break;
    }
  }
  if (byShortName && ReachedByShortName != nullptr) ReachedByShortName->push_back(found);
  return found;
}

bool SameName(const std::string &a, const std::string &b) { return SameName(a, View(b)); }

Node *Child(const Node *folder, const std::string &name) { return Child(folder, View(name)); }

std::vector<const Node *> *ReachedByShortName = nullptr;

// The entry of that name as a test lays it out: in a folder that tells case
// apart only exactly that name is the same.
Node *OwnChild(const Node *folder, Name name) {
  if (!folder->caseSensitive) return Child(folder, name);
  const std::uint64_t key = NameKey(name);
  for (const auto &child : folder->children) {
    if (child->nameKey == key && SameBytes(child->name, name)) return child.get();
  }
  return nullptr;
}

Node *OwnChild(const Node *folder, const std::string &name) { return OwnChild(folder, View(name)); }

Node *AddChild(Node *folder, Name name, std::uint32_t attributes) {
  auto node = std::make_unique<Node>();
  node->name.assign(name.at, name.size);
  node->nameKey = NameKey(name);
  node->attributes = attributes;
  node->parent = folder;
  folder->children.push_back(std::move(node));
  return folder->children.back().get();
}

Node *AddChild(Node *folder, const std::string &name, std::uint32_t attributes) {
  return AddChild(folder, View(name), attributes);
}

// The handles on `gone` or on anything below it reach nothing from now on.
void ForgetHandles(const Node *gone) {
  for (auto &file : M().files) {
    for (const Node *n = file.second.node; n != nullptr; n = n->parent) {
      if (n == gone) {
        file.second.node = nullptr;
        break;
      }
    }
  }
}

void RemoveChild(Node *node) {
  ForgetHandles(node);
  auto &siblings = node->parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == node) {
      siblings.erase(it);
      return;
    }
  }
}

// What Windows stores for the attributes a caller sets: a folder stays a
// folder and a file a file; a file with no attribute left is "normal".
std::uint32_t StoredAttributes(const Node &node, std::uint32_t attributes) {
  if (node.IsFolder()) {
    return (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_DIRECTORY;
  }
  attributes &= ~FILE_ATTRIBUTE_DIRECTORY;
  if ((attributes & ~FILE_ATTRIBUTE_NORMAL) != 0) attributes &= ~FILE_ATTRIBUTE_NORMAL;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

namespace {

// Search and file handles are never reused, not even across Reset, so a
// handle kept from an earlier machine is simply unknown.
std::uintptr_t NextSearch = 0;

}  // namespace

std::uintptr_t NewHandle() { return 0x1000 + 4 * ++NextSearch; }

void FreshVolume(Machine &m) {
  m.root = std::make_unique<Node>();
  m.root->attributes = FILE_ATTRIBUTE_DIRECTORY;
  Node *users = AddChild(m.root.get(), "Users", FILE_ATTRIBUTE_DIRECTORY);
  Node *ann = AddChild(users, "ann", FILE_ATTRIBUTE_DIRECTORY);
  Node *appData = AddChild(ann, "AppData", FILE_ATTRIBUTE_DIRECTORY);
  AddChild(appData, "Roaming", FILE_ATTRIBUTE_DIRECTORY);
  AddChild(m.root.get(), "Tools", FILE_ATTRIBUTE_DIRECTORY);
}

// ---- Paths ------------------------------------------------------------------------

namespace {

// The bytes no name may hold: < > | " : and the controls (the zero, which
// ends the list, as well).
constexpr char InvalidBytes[] =
    "<>|\":\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13"
    "\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F";

}  // namespace

bool IsInvalidChar(char c) { return c == '\0' || std::strchr(InvalidBytes, c) != nullptr; }

bool HasWildcard(const std::string &s) {
  return std::memchr(s.data(), '*', s.size()) != nullptr ||
         std::memchr(s.data(), '?', s.size()) != nullptr;
}

// 0, or the error a path of this form gives: another drive or a network
// path is not there (3); a character no name may hold is 123. "/" is as
// good as "\".
std::uint32_t SplitNames(const std::string &text, bool &fromRoot, bool &trailing, Names &parts) {
  fromRoot = false;
  trailing = false;
  if (text.empty()) return ERROR_PATH_NOT_FOUND;
  std::size_t at = 0;  // where what follows the drive or the share starts
  if (text.size() >= 2 && text[1] == ':' && Fold(text[0]) == 'D' && M().driveD) {
    // D: has no current folder of its own here: its root.
    at = 2;
    fromRoot = true;
    parts.Push(View(DriveD));
  } else if (text.size() >= 2 && text[1] == ':') {
    if (Fold(text[0]) != 'C') return ERROR_PATH_NOT_FOUND;
    at = 2;
    fromRoot = at < text.size() && IsSep(text[at]);
  } else if (SharePath(text, at)) {
    fromRoot = true;
    parts.Push(View(ShareRoot));
  } else if (text.size() >= 2 && IsSep(text[0]) && IsSep(text[1])) {
    return ERROR_PATH_NOT_FOUND;
  } else {
    fromRoot = IsSep(text[0]);
  }
  // The scan stops at the first byte no name may hold, a zero within the
  // text included.
  if (at + std::strcspn(text.c_str() + at, InvalidBytes) < text.size()) return ERROR_INVALID_NAME;
  trailing = at < text.size() && IsSep(text.back());
  for (std::size_t start = at; start <= text.size();) {
    const std::size_t end = start + std::strcspn(text.c_str() + start, "\\/");
    if (end > start) parts.Push(Name{text.data() + start, end - start});
    start = end + 1;
  }
  return 0;
}

std::uint32_t SplitPath(const std::string &text, Split &out) {
  Names parts;
  const std::uint32_t error = SplitNames(text, out.fromRoot, out.trailing, parts);
  if (error == 0) out.parts = Strings(parts);
  return error;
}

// The components from the root down: the current folder first unless the
// path starts at the root, "." dropped, ".." up one level (never above the
// root). Names lose a single trailing ".", and the last one, unless a
// separator follows it, every trailing "." and " ", as Windows trims them.
void ResolveNames(bool fromRoot, bool trailing, const Names &parts, bool trimLast, Names &path) {
  if (!fromRoot) {
    for (const std::string &name : M().current) path.Push(View(name));
  }
  for (std::size_t i = 0; i < parts.Size(); ++i) {
    Name part = parts[i];
    if (Is(part, ".")) continue;
    if (Is(part, "..")) {
      if (!path.Empty() && !(path.Size() == 1 && IsVolumeName(path[0]))) path.Pop();
      continue;
    }
    const bool last = i + 1 == parts.Size();
    if (last && trimLast && !trailing) {
      while (part.size != 0 && (part.at[part.size - 1] == '.' || part.at[part.size - 1] == ' ')) {
        --part.size;
      }
    } else if (part.size >= 2 && part.at[part.size - 1] == '.' && part.at[part.size - 2] != '.') {
      --part.size;
    }
    if (part.size != 0) path.Push(part);
  }
}

std::vector<std::string> Resolve(const Split &split, bool trimLast) {
  Names parts, path;
  for (const std::string &part : split.parts) parts.Push(View(part));
  ResolveNames(split.fromRoot, split.trailing, parts, trimLast, path);
  return Strings(path);
}

Node *FolderAt(const Names &path, std::size_t count) {
  Node *node = M().root.get();
  for (std::size_t i = 0; i < count; ++i) {
    node = Child(node, path[i]);
    // A path goes through a folder link or junction to what it leads to.
    if (node != nullptr && !node->link.empty()) node = Target(node);
    if (node == nullptr || !node->IsFolder()) return nullptr;
  }
  return node;
}

// The folder that `path` names, or null when a part of it is missing or a
// file.
Node *FolderAt(const std::vector<std::string> &path, std::size_t count) {
  Names names;
  for (std::size_t i = 0; i < count; ++i) names.Push(View(path[i]));
  return FolderAt(names, count);
}

// Where a path leads (Place): the folder holding its last component and the
// entry itself (null when missing). For the root, `parent` is null.

// 0 or the error: 3 when a folder on the way is missing or a file.
std::uint32_t Locate(const std::string &text, Place &place) {
  Names parts, path;
  bool fromRoot, trailing;
  const std::uint32_t error = SplitNames(text, fromRoot, trailing, parts);
  if (error != 0) return error;
  ResolveNames(fromRoot, trailing, parts, true, path);
  place.trailing = trailing;
  if (path.Empty()) {
    place.node = M().root.get();
    return 0;
  }
  place.parent = FolderAt(path, path.Size() - 1);
  if (place.parent == nullptr) return ERROR_PATH_NOT_FOUND;
  place.name.assign(path.Back().at, path.Back().size);
  place.node = Child(place.parent, path.Back());
  return 0;
}

Node *Find(const std::string &text) {
  Place place;
  if (Locate(text, place) != 0) return nullptr;
  return place.node;
}

// Makes every missing folder of the first `count` components of `path`;
// null when a file is in the way or a name is too long.
Node *MakeFoldersAt(const Names &path, std::size_t count) {
  Node *node = M().root.get();
  for (std::size_t i = 0; i < count; ++i) {
    if (Utf16Units(path[i]) > MaxNameChars) return nullptr;
    Node *child = OwnChild(node, path[i]);
    if (child == nullptr) {
      child = AddChild(node, path[i], FILE_ATTRIBUTE_DIRECTORY);
    }
    if (!child->link.empty()) child = Target(child);
    if (child == nullptr || !child->IsFolder()) return nullptr;
    node = child;
  }
  return node;
}

Node *MakeFoldersAt(const std::vector<std::string> &path, std::size_t count) {
  Names names;
  for (std::size_t i = 0; i < count; ++i) names.Push(View(path[i]));
  return MakeFoldersAt(names, count);
}

// The components of a path of this volume that names no pattern, as names
// within `text` and the current folder; false for another drive, a network
// path or a name no entry may have.
bool ComponentNames(const std::string &text, Names &path, bool &trailing) {
  Names parts;
  bool fromRoot, endsInSeparator;
  if (SplitNames(text, fromRoot, endsInSeparator, parts) != 0 || HasWildcard(text)) return false;
  ResolveNames(fromRoot, endsInSeparator, parts, true, path);
  trailing = endsInSeparator;
  return true;
}

bool ComponentsOf(const std::string &text, std::vector<std::string> &path, bool &trailing) {
  Names names;
  if (!ComponentNames(text, names, trailing)) return false;
  path = Strings(names);
  return true;
}

std::string PathOf(const std::vector<std::string> &path) {
  // A path of the share or of D: starts with its root, \\server\share or D:.
  const bool other = !path.empty() && IsVolumeName(path[0]);
  std::string text = other ? path[0] : "C:\\";
  for (std::size_t i = other ? 1 : 0; i < path.size(); ++i) {
    if (i != 0 || other) text += '\\';
    text += path[i];
  }
  return other && path.size() == 1 && path[0] == DriveD ? text + "\\" : text;
}

// The components of an entry's path, from the root down.
std::vector<std::string> ComponentsOfNode(const Node *node) {
  std::size_t depth = 0;
  for (const Node *n = node; n != nullptr && n->parent != nullptr; n = n->parent) ++depth;
  std::vector<std::string> path(depth);
  for (; depth != 0; node = node->parent) path[--depth] = node->name;
  return path;
}

// Where a call that names one entry leads, or the error of a path it cannot
// take: empty, longer than `limit` units, or with a wildcard.
std::uint32_t LocateEntry(const char *path, std::size_t limit, Place &place) {
  if (path == nullptr || path[0] == '\0') return ERROR_PATH_NOT_FOUND;
  const std::string text = FromAnsi(path);
  if (Utf16Units(text) > limit) return ERROR_FILENAME_EXCED_RANGE;
  if (const std::uint32_t offline = ShareOffline(text)) return offline;
  if (HasWildcard(text)) return ERROR_INVALID_NAME;
  return Locate(text, place);
}

// Takes a deleted file off the volume, as the file system does.
void Unlink(Node *node) {
  if (node->refused) return;  // reported as deleted, and kept
  const int recreations = node->recreations;
  const std::string name = node->name;
  Node *parent = node->parent;
  RemoveChild(node);
  if (recreations != 0) {
    // The program that keeps it writes it again at once.
    Node *again = AddChild(parent, name, FILE_ATTRIBUTE_ARCHIVE);
    again->recreations = recreations > 0 ? recreations - 1 : recreations;
  }
}

// DeleteFileA's work: 0 when the file is gone, else the error.
std::uint32_t Delete(const char *path) {
  Place place;
  const std::uint32_t error = LocateEntry(path, MaxPathChars, place);
  if (error != 0) return error;
  Node *node = place.node;
  if (node == nullptr) return ERROR_FILE_NOT_FOUND;
  if (node->IsFolder()) return ERROR_ACCESS_DENIED;
  if (place.trailing) return ERROR_INVALID_NAME;  // a file named as a folder
  // Wine deletes what a link leads to; Windows the link.
  if (Follows(node, true)) {
    node = Target(node);
    if (node == nullptr) return ERROR_FILE_NOT_FOUND;
    if (node->IsFolder()) return ERROR_ACCESS_DENIED;
    place.parent = node->parent;
  }
  // A delete-pending file can no longer be opened, not even to delete it.
  if (node->pending || place.parent->denied || (node->attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  for (std::uint32_t share : node->holds) {
    if ((share & 4) == 0) return ERROR_SHARING_VIOLATION;  // FILE_SHARE_DELETE
  }
  if (M().deletion == Deletion::Pending && !node->holds.empty() && !node->refused) {
    node->pending = true;  // goes when the last hold closes
    return 0;
  }
  Unlink(node);
  return 0;
}

std::int32_t SimDeleteFileA(const char *path) {
  return Simulated(Call::DeleteFileA, path, 0, 0,
                   [&](Machine &m) { return Succeeds(m, Delete(path)); });
}

// CreateDirectoryA's work: 0 when the folder was made, else the error.
std::uint32_t MakeFolder(const char *path) {
  Place place;
  const std::uint32_t error = LocateEntry(path, MaxFolderPathChars, place);
  if (error != 0) return error;
  if (place.node != nullptr) return ERROR_ALREADY_EXISTS;
  if (Utf16Units(place.name) > MaxNameChars) return ERROR_INVALID_NAME;
  if (place.parent->denied) return ERROR_ACCESS_DENIED;
  AddChild(place.parent, place.name, FILE_ATTRIBUTE_DIRECTORY);
  return 0;
}

std::int32_t SimCreateDirectoryA(const char *path, void *) {
  return Simulated(Call::CreateDirectoryA, path, 0, 0,
                   [&](Machine &m) { return Succeeds(m, MakeFolder(path)); });
}

}  // namespace detail

using namespace detail;

bool AddFolder(const std::string &path, std::uint32_t attributes) {
  Guard g(Lock());
  Names parts;
  bool trailing;
  if (!ComponentNames(path, parts, trailing)) return false;
  Node *node = MakeFoldersAt(parts, parts.Size());
  if (node == nullptr) return false;
  if (node->parent != nullptr) node->attributes = StoredAttributes(*node, attributes);
  return true;
}

bool AddFile(const std::string &path, std::uint32_t attributes) {
  Guard g(Lock());
  Names parts;
  bool trailing;
  if (!ComponentNames(path, parts, trailing) || parts.Empty() || trailing) return false;
  const Name name = parts.Back();
  if (Utf16Units(name) > MaxNameChars) return false;
  Node *folder = MakeFoldersAt(parts, parts.Size() - 1);
  if (folder == nullptr) return false;
  Node *node = OwnChild(folder, name);
  if (node == nullptr) node = AddChild(folder, name, FILE_ATTRIBUTE_ARCHIVE);
  if (node->IsFolder() || !node->link.empty()) return false;
  node->attributes = StoredAttributes(*node, attributes);
  return true;
}

bool Exists(const std::string &path) {
  Guard g(Lock());
  return Find(path) != nullptr;
}

std::uint32_t Attributes(const std::string &path) {
  Guard g(Lock());
  const Node *node = Find(path);
  return node != nullptr ? node->attributes : NoEntry;
}

bool SetAttributes(const std::string &path, std::uint32_t attributes) {
  Guard g(Lock());
  Node *node = Find(path);
  if (node == nullptr || node->parent == nullptr) return false;
  node->attributes = StoredAttributes(*node, attributes);
  return true;
}

bool Remove(const std::string &path) {
  Guard g(Lock());
  Node *node = Find(path);
  if (node == nullptr || node->parent == nullptr) return false;
  RemoveChild(node);
  return true;
}

std::vector<std::string> List(const std::string &folder) {
  Guard g(Lock());
  std::vector<std::string> names;
  const Node *node = Find(folder);
  if (node == nullptr || !node->IsFolder()) return names;
  names.reserve(node->children.size());
  for (const auto &child : node->children) {
    if (!IsShareRoot(*child)) names.push_back(child->name);
  }
  return names;
}

void DenyAccess(const std::string &folder, bool denied) {
  Guard g(Lock());
  Node *node = Find(folder);
  if (node != nullptr && node->IsFolder()) node->denied = denied;
}

bool SetCurrentFolder(const std::string &path) {
  Guard g(Lock());
  Split split;
  if (SplitPath(path, split) != 0) return false;
  std::vector<std::string> resolved = Resolve(split, true);
  Node *node = FolderAt(resolved, resolved.size());
  if (node == nullptr) return false;
  // Kept as the names are stored.
  for (std::size_t i = resolved.size(); i > 0; --i, node = node->parent) {
    resolved[i - 1] = node->name;
  }
  M().current = resolved;
  return true;
}

std::string CurrentFolder() {
  Guard g(Lock());
  return PathOf(M().current);
}

bool HoldOpen(const std::string &path, std::uint32_t shareMode) {
  Guard g(Lock());
  Node *node = Find(path);
  if (node == nullptr || node->parent == nullptr || node->pending) return false;
  // Every handle reads, so each must let the others read.
  for (std::uint32_t share : node->holds) {
    if ((share & 1) == 0 || (shareMode & 1) == 0) return false;
  }
  node->holds.push_back(shareMode);
  return true;
}

namespace {
// Closes the holds below `folder`; the delete-pending files there go.
void ReleaseBelow(Node *folder) {
  auto &children = folder->children;
  for (auto it = children.begin(); it != children.end();) {
    Node &child = **it;
    child.holds.clear();
    if (child.pending) {
      ForgetHandles(&child);
      it = children.erase(it);
      continue;
    }
    ReleaseBelow(&child);
    ++it;
  }
}
}  // namespace

void ReleaseAll() {
  Guard g(Lock());
  ReleaseBelow(M().root.get());
}

void SetDeletion(Deletion mode) { Store(&Machine::deletion, mode); }

bool DeletePending(const std::string &path) {
  Guard g(Lock());
  const Node *node = Find(path);
  return node != nullptr && node->pending;
}

void RefuseUnlink(const std::string &path, bool refused) {
  Guard g(Lock());
  Node *node = Find(path);
  if (node != nullptr && !node->IsFolder()) node->refused = refused;
}

bool MarkDeletePending(const std::string &path) {
  Guard g(Lock());
  Node *node = Find(path);
  if (node == nullptr || node->parent == nullptr || node->IsFolder() || node->pending) return false;
  node->holds.push_back(7);  // FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
  node->pending = true;
  return true;
}

void RecreateAfterDeletion(const std::string &path, int times) {
  Guard g(Lock());
  Node *node = Find(path);
  if (node != nullptr && !node->IsFolder()) node->recreations = times;
}

void SetCaseSensitive(const std::string &folder, bool on) {
  Guard g(Lock());
  Node *node = Find(folder);
  if (node != nullptr && node->IsFolder()) node->caseSensitive = on;
}

}  // namespace sim
