// Searches of the simulated volume: search patterns translated and matched
// as Windows matches them (DOS_STAR, DOS_QM, DOS_DOT), the listing that
// FindFirstFileA takes of a folder, and FindNextFileA and FindClose over it.

#include <cstring>
#include <utility>

#include "platform/sim/volume.h"

namespace sim {
namespace detail {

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

  if (folderText.empty()) folderText = ".";
  Names parts, path;
  bool fromRoot, trailing;
  const std::uint32_t error = SplitNames(folderText, fromRoot, trailing, parts);
  if (error != 0) return error;
  // "." and ".." as the name name a folder, which is then looked for in its
  // parent.
  if (mask == "." || mask == "..") {
    parts.Push(View(mask));
    Names named;
    ResolveNames(fromRoot, false, parts, false, named);
    if (FolderAt(named, named.Size()) == nullptr) return ERROR_PATH_NOT_FOUND;
    if (named.Empty()) return ERROR_FILE_NOT_FOUND;  // the root has no name
    Names above;
    for (std::size_t i = 0; i + 1 < named.Size(); ++i) above.Push(named[i]);
    ResolveNames(true, false, above, false, path);
    mask.assign(named.Back().at, named.Back().size);
  } else {
    ResolveNames(fromRoot, trailing, parts, false, path);
  }
  Node *folder = FolderAt(path, path.Size());
  if (folder == nullptr) {
    // A file where the folder should be is a bad name; a missing folder,
    // or a file further up, is a missing path.
    const Node *above = path.Empty() ? nullptr : FolderAt(path, path.Size() - 1);
    const Node *last = above != nullptr ? Child(above, path.Back()) : nullptr;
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
    const std::uintptr_t id = NewHandle();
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

}  // namespace detail

using namespace detail;

int OpenSearches() {
  Guard g(Lock());
  return static_cast<int>(M().searches.size());
}

}  // namespace sim
