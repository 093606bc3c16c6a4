// The simulated volume C: and its file calls: folders and files with their
// attributes, paths resolved as Windows resolves them, search patterns
// matched as Windows matches them, searches, deletion and folder creation.

#include <cstring>
#include <utility>

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

std::size_t Utf16Units(const std::string &text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool continues =
        (c & 0xC0) == 0x80 && i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0x80) != 0;
    if (!continues) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

Node *Child(const Node *folder, const std::string &name) {
  if (folder->caseSensitive) {
    for (const auto &child : folder->children) {
      if (child->name == name) return child.get();
    }
  }
  for (const auto &child : folder->children) {
    if (SameName(child->name, name)) return child.get();
    if (!child->shortName.empty() && SameName(child->shortName, name)) {
      if (ReachedByShortName != nullptr) ReachedByShortName->push_back(child.get());
      return child.get();
    }
  }
  return nullptr;
}

std::vector<const Node *> *ReachedByShortName = nullptr;

// The entry of that name as a test lays it out: in a folder that tells case
// apart only exactly that name is the same.
Node *OwnChild(const Node *folder, const std::string &name) {
  if (!folder->caseSensitive) return Child(folder, name);
  for (const auto &child : folder->children) {
    if (child->name == name) return child.get();
  }
  return nullptr;
}

Node *AddChild(Node *folder, const std::string &name, std::uint32_t attributes) {
  auto node = std::make_unique<Node>();
  node->name = name;
  node->attributes = attributes;
  node->parent = folder;
  folder->children.push_back(std::move(node));
  return folder->children.back().get();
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

bool IsInvalidChar(char c) {
  return c == '<' || c == '>' || c == '|' || c == '"' || c == ':' ||
         static_cast<unsigned char>(c) < 32;
}

bool HasWildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// ---- The network share and drive D: --------------------------------------------
// \\server\share and D: are volumes of their own: their folders hang below
// a node of the root named ShareRoot or DriveD, names no path of C: can reach
// (they hold "\" or ":"), which listings and searches of C:\ leave out.

const std::string ShareRoot = "\\\\server\\share";
const std::string DriveD = "D:";

bool IsVolumeName(const std::string &name) { return name == ShareRoot || name == DriveD; }
bool IsShareRoot(const Node &node) { return node.parent != nullptr && IsVolumeName(node.name); }

// Whether `text` ("\" only) starts with the share's root while there is a
// share; `rest` is then what follows it.
bool SharePath(const std::string &text, std::string &rest) {
  if (M().share == Share::None || text.size() < ShareRoot.size() ||
      !SameName(text.substr(0, ShareRoot.size()), ShareRoot) ||
      (text.size() > ShareRoot.size() && text[ShareRoot.size()] != '\\')) {
    return false;
  }
  rest = text.substr(ShareRoot.size());
  return true;
}

// The error a file call on the share gives while it is offline, else 0.
std::uint32_t ShareOffline(const std::string &text) {
  std::string folded = text, rest;
  for (char &c : folded) {
    if (c == '/') c = '\\';
  }
  return M().share == Share::Offline && SharePath(folded, rest) ? M().shareError : 0;
}

// A path split into its start and components, before "." and ".." are
// resolved. `text` uses "\" only.
struct Split {
  bool fromRoot = false;
  std::vector<std::string> parts;
  bool trailing = false;  // the text ended in a separator
};

// 0, or the error a path of this form gives: another drive or a network
// path is not there (3); a character no name may hold is 123.
std::uint32_t SplitPath(std::string text, Split &out) {
  for (char &c : text) {
    if (c == '/') c = '\\';
  }
  if (text.empty()) return ERROR_PATH_NOT_FOUND;
  std::string rest;
  if (text.size() >= 2 && text[1] == ':' && Fold(text[0]) == 'D' && M().driveD) {
    // D: has no current folder of its own here: its root.
    rest = text.substr(2);
    out.fromRoot = true;
    out.parts.push_back(DriveD);
  } else if (text.size() >= 2 && text[1] == ':') {
    if (Fold(text[0]) != 'C') return ERROR_PATH_NOT_FOUND;
    rest = text.substr(2);
    out.fromRoot = !rest.empty() && rest[0] == '\\';
  } else if (SharePath(text, rest)) {
    out.fromRoot = true;
    out.parts.push_back(ShareRoot);
  } else if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
    return ERROR_PATH_NOT_FOUND;
  } else {
    rest = text;
    out.fromRoot = rest[0] == '\\';
  }
  for (char c : rest) {
    if (IsInvalidChar(c)) return ERROR_INVALID_NAME;
  }
  out.trailing = !rest.empty() && rest.back() == '\\';
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t end = rest.find('\\', at);
    if (end == std::string::npos) end = rest.size();
    if (end > at) out.parts.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  return 0;
}

// The components from the root down: the current folder first unless the
// path starts at the root, "." dropped, ".." up one level (never above the
// root). Names lose a single trailing ".", and the last one, unless a
// separator follows it, every trailing "." and " ", as Windows trims them.
std::vector<std::string> Resolve(const Split &split, bool trimLast) {
  std::vector<std::string> path = split.fromRoot ? std::vector<std::string>{} : M().current;
  for (std::size_t i = 0; i < split.parts.size(); ++i) {
    std::string part = split.parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (!path.empty() && !(path.size() == 1 && IsVolumeName(path[0]))) path.pop_back();
      continue;
    }
    const bool last = i + 1 == split.parts.size();
    if (last && trimLast && !split.trailing) {
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    } else if (part.size() >= 2 && part.back() == '.' && part[part.size() - 2] != '.') {
      part.pop_back();
    }
    if (!part.empty()) path.push_back(part);
  }
  return path;
}

// The folder that `path` names, or null when a part of it is missing or a
// file.
Node *FolderAt(const std::vector<std::string> &path, std::size_t count) {
  Node *node = M().root.get();
  for (std::size_t i = 0; i < count; ++i) {
    node = Child(node, path[i]);
    // A path goes through a folder link or junction to what it leads to.
    if (node != nullptr && !node->link.empty()) node = Target(node);
    if (node == nullptr || !node->IsFolder()) return nullptr;
  }
  return node;
}

// Where a path leads (Place): the folder holding its last component and the
// entry itself (null when missing). For the root, `parent` is null.

// 0 or the error: 3 when a folder on the way is missing or a file.
std::uint32_t Locate(const std::string &text, Place &place) {
  Split split;
  const std::uint32_t error = SplitPath(text, split);
  if (error != 0) return error;
  const std::vector<std::string> path = Resolve(split, true);
  place.trailing = split.trailing;
  if (path.empty()) {
    place.node = M().root.get();
    return 0;
  }
  place.parent = FolderAt(path, path.size() - 1);
  if (place.parent == nullptr) return ERROR_PATH_NOT_FOUND;
  place.name = path.back();
  place.node = Child(place.parent, place.name);
  return 0;
}

Node *Find(const std::string &text) {
  Place place;
  if (Locate(text, place) != 0) return nullptr;
  return place.node;
}

// Makes every missing folder of the first `count` components of `path`;
// null when a file is in the way or a name is too long.
Node *MakeFoldersAt(const std::vector<std::string> &path, std::size_t count) {
  Node *node = M().root.get();
  for (std::size_t i = 0; i < count; ++i) {
    if (Utf16Units(path[i]) > MaxNameChars) return nullptr;
    Node *child = OwnChild(node, path[i]);
    if (child == nullptr) child = AddChild(node, path[i], FILE_ATTRIBUTE_DIRECTORY);
    if (!child->link.empty()) child = Target(child);
    if (child == nullptr || !child->IsFolder()) return nullptr;
    node = child;
  }
  return node;
}

// The components of a path of this volume that names no pattern; false for
// another drive, a network path or a name no entry may have.
bool ComponentsOf(const std::string &text, std::vector<std::string> &path, bool &trailing) {
  Split split;
  if (SplitPath(text, split) != 0 || HasWildcard(text)) return false;
  path = Resolve(split, true);
  trailing = split.trailing;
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
  std::vector<std::string> path;
  for (; node != nullptr && node->parent != nullptr; node = node->parent) {
    path.insert(path.begin(), node->name);
  }
  return path;
}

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

// ---- Name matching ------------------------------------------------------------
// A search pattern in the form Windows matches it: "?" becomes DOS_QM ('>'),
// "*" before "." DOS_STAR ('<'), and "." before "?", "*" or the end DOS_DOT
// ('"'). The three never occur in names, which may not hold them.

std::string Translate(const std::string &mask) {
  if (mask == "*.*") return "*";
  std::string out;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    const char next = i + 1 < mask.size() ? mask[i + 1] : '\0';
    if (c == '?') {
      out += '>';
    } else if (c == '.' && (next == '?' || next == '*' || next == '\0')) {
      out += '"';
    } else if (c == '*' && next == '.') {
      out += '<';
    } else {
      out += c;
    }
  }
  return out;
}

bool Matches(const std::string &p, std::size_t i, const std::string &n, std::size_t j) {
  while (i < p.size()) {
    const char c = p[i];
    if (c == '*') {
      for (std::size_t k = j; k <= n.size(); ++k) {
        if (Matches(p, i + 1, n, k)) return true;
      }
      return false;
    }
    if (c == '<') {
      // Any characters, but not past the last "." of the name.
      const std::size_t last = n.rfind('.');
      const std::size_t limit = (last == std::string::npos || last < j) ? n.size() : last;
      for (std::size_t k = j; k <= limit; ++k) {
        if (Matches(p, i + 1, n, k)) return true;
      }
      return false;
    }
    if (c == '>') {
      // One character; at a "." or the end of the name, nothing for the
      // whole run of them.
      if (j < n.size() && n[j] != '.') {
        ++i;
        ++j;
      } else {
        while (i < p.size() && p[i] == '>') ++i;
      }
      continue;
    }
    if (c == '"') {
      // A ".", or nothing at the end of the name.
      if (j < n.size() && n[j] == '.') {
        ++j;
      } else if (j != n.size()) {
        return false;
      }
      ++i;
      continue;
    }
    if (j >= n.size() || Fold(c) != Fold(n[j])) return false;
    ++i;
    ++j;
  }
  return j == n.size();
}

OsFindData FindDataOf(const std::string &name, std::uint32_t attributes) {
  OsFindData data{};
  data.dwFileAttributes = attributes;
  const std::string ansi = AnsiCut(name, sizeof data.cFileName - 1);
  std::memcpy(data.cFileName, ansi.data(), ansi.size());
  return data;
}

// FindFirstFileA's work: 0 and the search, or the error.
std::uint32_t StartSearch(const char *pattern, Search &search) {
  if (pattern == nullptr || pattern[0] == '\0') return ERROR_PATH_NOT_FOUND;
  std::string text = FromAnsi(pattern);
  if (Utf16Units(text) > MaxPathChars) return ERROR_FILENAME_EXCED_RANGE;
  if (const std::uint32_t offline = ShareOffline(text)) return offline;
  for (char &c : text) {
    if (c == '/') c = '\\';
  }
  // The folder part ends at the last "\" or after the drive; the rest is
  // the name to match.
  std::size_t cut = text.rfind('\\');
  if (cut != std::string::npos) {
    ++cut;
  } else {
    cut = (text.size() >= 2 && text[1] == ':') ? 2 : 0;
  }
  std::string folderText = text.substr(0, cut);
  std::string mask = text.substr(cut);
  if (HasWildcard(folderText)) return ERROR_INVALID_NAME;

  Split split;
  const std::uint32_t error = SplitPath(folderText.empty() ? std::string(".") : folderText, split);
  if (error != 0) return error;
  // "." and ".." as the name name a folder, which is then looked for in its
  // parent.
  if (mask == "." || mask == "..") {
    split.parts.push_back(mask);
    split.trailing = false;
    const std::vector<std::string> path = Resolve(split, false);
    if (FolderAt(path, path.size()) == nullptr) return ERROR_PATH_NOT_FOUND;
    if (path.empty()) return ERROR_FILE_NOT_FOUND;  // the root has no name
    split = Split{};
    split.fromRoot = true;
    split.parts.assign(path.begin(), path.end() - 1);
    mask = path.back();
  }
  const std::vector<std::string> path = Resolve(split, false);
  Node *folder = FolderAt(path, path.size());
  if (folder == nullptr) {
    // A file where the folder should be is a bad name; a missing folder,
    // or a file further up, is a missing path.
    const Node *above = path.empty() ? nullptr : FolderAt(path, path.size() - 1);
    const Node *last = above != nullptr ? Child(above, path.back()) : nullptr;
    return last != nullptr ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND;
  }
  if (folder->denied) return ERROR_ACCESS_DENIED;
  // Listing opens the folder to read it, which a handle held on it without
  // FILE_SHARE_READ forbids.
  for (std::uint32_t share : folder->holds) {
    if ((share & 1) == 0) return ERROR_SHARING_VIOLATION;
  }
  // Trailing blanks are not part of a name; a name with a character no
  // entry can have matches nothing.
  while (!mask.empty() && mask.back() == ' ') mask.pop_back();
  if (mask.empty()) return ERROR_FILE_NOT_FOUND;
  for (char c : mask) {
    if (IsInvalidChar(c)) return ERROR_FILE_NOT_FOUND;
  }

  const std::string p = Translate(mask);
  if (folder->parent != nullptr) {
    if (Matches(p, 0, ".", 0)) search.entries.push_back(FindDataOf(".", folder->attributes));
    if (Matches(p, 0, "..", 0)) {
      search.entries.push_back(FindDataOf("..", folder->parent->attributes));
    }
  }
  // With no wildcard a folder that tells case apart gives one entry: the one
  // a path of that name reaches.
  const Node *only = folder->caseSensitive && !HasWildcard(mask) ? Child(folder, mask) : nullptr;
  for (const auto &child : folder->children) {
    if (IsShareRoot(*child)) continue;
    if (only != nullptr && child.get() != only) continue;
    const bool matched = Matches(p, 0, child->name, 0) ||
                         (!child->shortName.empty() && Matches(p, 0, child->shortName, 0));
    if (!matched) continue;
    // Windows shows a link itself, a reparse point; Wine what it leads to,
    // a folder as a reparse point too (Wine 8), and nothing for a link that
    // leads nowhere.
    std::uint32_t attributes = child->attributes;
    if (!child->link.empty()) {
      const Node *target = Follows(child.get(), true) ? Target(child.get()) : child.get();
      if (target == nullptr) continue;
      attributes = target == child.get() || target->IsFolder()
                       ? target->attributes | FILE_ATTRIBUTE_REPARSE_POINT
                       : target->attributes;
    }
    search.entries.push_back(FindDataOf(child->name, attributes));
  }
  if (search.entries.empty()) return ERROR_FILE_NOT_FOUND;
  return 0;
}

OsHandle SimFindFirstFileA(const char *pattern, OsFindData *data) {
  return Simulated(Call::FindFirstFileA, pattern, 0, OsInvalidHandle, [&](Machine &m) {
    Search search;
    const std::uint32_t error = StartSearch(pattern, search);
    if (error != 0) {
      m.lastError = error;
      return OsInvalidHandle;
    }
    *data = search.entries[0];
    search.next = 1;
    const std::uintptr_t id = 0x1000 + 4 * ++NextSearch;
    m.searches[id] = std::move(search);
    return reinterpret_cast<OsHandle>(id);
  });
}

std::int32_t SimFindNextFileA(OsHandle handle, OsFindData *data) {
  return Simulated(Call::FindNextFileA, nullptr, 0, 0, [&](Machine &m) {
    auto it = m.searches.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == m.searches.end()) return Succeeds(m, ERROR_INVALID_HANDLE);
    Search &search = it->second;
    if (search.next >= search.entries.size()) return Succeeds(m, ERROR_NO_MORE_FILES);
    *data = search.entries[search.next++];
    return Succeeds(m, 0);
  });
}

std::int32_t SimFindClose(OsHandle handle) {
  return Simulated(Call::FindClose, nullptr, 0, 0, [&](Machine &m) {
    return Succeeds(m, m.searches.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0
                           ? 0
                           : ERROR_INVALID_HANDLE);
  });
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

// Each part of the path by its short name where it has one, else by its own
// name, as stored; the long-path prefix "\\?\" stays in front. Every part must
// be there: ERROR_FILE_NOT_FOUND for the last, ERROR_PATH_NOT_FOUND for one
// before it. The length written without the zero, or, when the path and its
// zero do not fit, the size needed with the zero and nothing written, as
// documented. The path is read before anything is written: the output may
// be the input.
std::uint32_t SimGetShortPathNameW(const char16_t *path, char16_t *shortPath, std::uint32_t size) {
  std::string text = path != nullptr ? FromWide(path) : std::string();
  return Simulated(Call::GetShortPathNameW, text.c_str(), size, 0u, [&](Machine &m) {
    const std::string prefix = "\\\\?\\";
    const bool prefixed = text.compare(0, prefix.size(), prefix) == 0;
    if (prefixed) text.erase(0, prefix.size());
    std::vector<std::string> parts;
    bool trailing = false;
    if (text.empty() || !ComponentsOf(text, parts, trailing)) {
      return static_cast<std::uint32_t>(Succeeds(m, ERROR_PATH_NOT_FOUND));
    }
    Node *node = m.root.get();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      node = node->IsFolder() ? Child(node, parts[i]) : nullptr;
      if (node == nullptr) {
        return static_cast<std::uint32_t>(
            Succeeds(m, i + 1 == parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND));
      }
      if (!node->shortName.empty()) parts[i] = node->shortName;
    }
    std::string out = (prefixed ? prefix : std::string()) + PathOf(parts);
    if (trailing && out.back() != '\\') out += '\\';
    const std::u16string units = Wide(out);
    if (units.size() + 1 > size || shortPath == nullptr) {
      return static_cast<std::uint32_t>(units.size() + 1);
    }
    std::memcpy(shortPath, units.data(), units.size() * sizeof(char16_t));
    shortPath[units.size()] = 0;
    return static_cast<std::uint32_t>(units.size());
  });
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
  std::vector<std::string> parts;
  bool trailing;
  if (!ComponentsOf(path, parts, trailing)) return false;
  Node *node = MakeFoldersAt(parts, parts.size());
  if (node == nullptr) return false;
  if (node->parent != nullptr) node->attributes = StoredAttributes(*node, attributes);
  return true;
}

bool AddFile(const std::string &path, std::uint32_t attributes) {
  Guard g(Lock());
  std::vector<std::string> parts;
  bool trailing;
  if (!ComponentsOf(path, parts, trailing) || parts.empty() || trailing) return false;
  if (Utf16Units(parts.back()) > MaxNameChars) return false;
  Node *folder = MakeFoldersAt(parts, parts.size() - 1);
  if (folder == nullptr) return false;
  Node *node = OwnChild(folder, parts.back());
  if (node == nullptr) node = AddChild(folder, parts.back(), FILE_ATTRIBUTE_ARCHIVE);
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

int OpenSearches() {
  Guard g(Lock());
  return static_cast<int>(M().searches.size());
}

void SetShare(Share state, std::uint32_t offlineError) {
  Guard g(Lock());
  Machine &m = M();
  m.share = state;
  m.shareError = offlineError;
  const bool there = Child(m.root.get(), ShareRoot) != nullptr;
  if (state != Share::None && !there) AddChild(m.root.get(), ShareRoot, FILE_ATTRIBUTE_DIRECTORY);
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

void SetSecondDrive(bool on) {
  Guard g(Lock());
  Machine &m = M();
  m.driveD = on;
  if (on && Child(m.root.get(), DriveD) == nullptr) {
    AddChild(m.root.get(), DriveD, FILE_ATTRIBUTE_DIRECTORY);
  }
}

void SetVista(bool on) { Store(&Machine::vista, on); }

bool SetShortName(const std::string &path, const std::string &shortName) {
  Guard g(Lock());
  Node *node = Find(path);
  if (node == nullptr || node->parent == nullptr) return false;
  node->shortName = shortName;
  return true;
}

void SetCaseSensitive(const std::string &folder, bool on) {
  Guard g(Lock());
  Node *node = Find(folder);
  if (node != nullptr && node->IsFolder()) node->caseSensitive = on;
}

int OpenFiles() {
  Guard g(Lock());
  return static_cast<int>(M().files.size());
}

}  // namespace sim
