// The simulated file handles: CreateFileA, the path a handle reports
// (GetFinalPathNameByHandleA), the deletion through a handle
// (SetFileInformationByHandle) and CloseHandle, with the controls that count
// the open handles and make the path a handle reports Vista's.

#include <cstring>

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

namespace {

constexpr std::uint32_t Synchronize = 0x100000;
constexpr std::uint32_t DeleteAccess = 0x10000;

// CreateFileA's work: 0 and the entry the handle reaches, or the error.
std::uint32_t Open(const char *path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t flags, Node *&opened,
                   std::vector<const Node *> &shortParts) {
  if (disposition != OPEN_EXISTING) return ERROR_INVALID_PARAMETER;
  Place place;
  ReachedByShortName = &shortParts;
  const std::uint32_t error = LocateEntry(path, MaxPathChars, place);
  ReachedByShortName = nullptr;
  if (error != 0) return error;
  Node *node = place.node;
  if (node == nullptr) return ERROR_FILE_NOT_FOUND;
  if (place.trailing && !node->IsFolder()) return ERROR_INVALID_NAME;
  if (Follows(node, (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0)) {
    node = Target(node);
    if (node == nullptr) return ERROR_FILE_NOT_FOUND;
  }
  if (node->IsFolder() && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0) return ERROR_ACCESS_DENIED;
  if (node->pending || (node->parent != nullptr && node->parent->denied)) {
    return ERROR_ACCESS_DENIED;
  }
  // The sharing each kind of access needs of the handles held on the entry:
  // GENERIC_READ and FILE_READ_DATA, GENERIC_WRITE and FILE_WRITE_DATA,
  // DELETE.
  std::uint32_t needs = 0;
  if ((access & 0x80000001u) != 0) needs |= FILE_SHARE_READ;
  if ((access & 0x40000002u) != 0) needs |= FILE_SHARE_WRITE;
  if ((access & 0x10000u) != 0) needs |= FILE_SHARE_DELETE;
  if ((needs & FILE_SHARE_WRITE) != 0 && (node->attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  if ((access & ~(FILE_READ_ATTRIBUTES | Synchronize)) != 0) {
    for (std::uint32_t held : node->holds) {
      if ((held & needs) != needs || (share & FILE_SHARE_READ) == 0) return ERROR_SHARING_VIOLATION;
    }
  }
  opened = node;
  return 0;
}

// Whether a folder on the way to `node` denies access.
bool DeniedOnTheWay(const Node *node) {
  for (const Node *n = node->parent; n != nullptr; n = n->parent) {
    if (n->denied) return true;
  }
  return false;
}

// The path GetFinalPathNameByHandleA reports for `node`: with its volume
// ("\\?\C:\...", "\\?\D:\...", "\\?\UNC\server\share\...") or without it
// ("\...", the share's as "\server\share\..."); and in `dos` the path with
// its drive ("C:\..."), whose length Wine bounds. The parts in `shortParts`
// by their 8.3 names: the name as opened keeps them, as the path named them,
// where the normalized name has every part's long name.
std::string ReportedPath(const Node *node, bool volume, const std::vector<const Node *> &shortParts,
                         std::string &dos) {
  std::vector<std::string> parts = ComponentsOfNode(node);
  std::size_t i = parts.size();
  for (const Node *n = node; i != 0; n = n->parent) {
    --i;
    for (const Node *s : shortParts) {
      if (s == n) parts[i] = n->shortName;
    }
  }
  const bool other = !parts.empty() && (parts[0] == ShareRoot || parts[0] == DriveD);
  std::string rest;
  for (std::size_t i = other ? 1 : 0; i < parts.size(); ++i) rest += "\\" + parts[i];
  if (rest.empty()) rest = "\\";
  const std::string root = other ? parts[0] : "C:";
  dos = root + rest;
  if (root == ShareRoot) return (volume ? "\\\\?\\UNC" : "") + root.substr(1) + rest;
  return (volume ? "\\\\?\\" + root : "") + rest;
}

}  // namespace

OsHandle SimCreateFileA(const char *path, std::uint32_t access, std::uint32_t share,
                        std::uint32_t disposition, std::uint32_t flags) {
  return Simulated(Call::CreateFileA, path, flags, OsInvalidHandle, [&](Machine &m) {
    Node *node = nullptr;
    std::vector<const Node *> shortParts;
    const std::uint32_t error = Open(path, access, share, disposition, flags, node, shortParts);
    if (error != 0) {
      m.lastError = error;
      return OsInvalidHandle;
    }
    const std::uintptr_t id = NewHandle();
    m.files[id] = OpenFile{node, Str(path), shortParts, access, false, false};
    return reinterpret_cast<OsHandle>(id);
  });
}

std::uint32_t SimGetFinalPathNameByHandleA(OsHandle file, char *path, std::uint32_t size,
                                           std::uint32_t flags) {
  return Simulated(
      Call::GetFinalPathNameByHandleA, nullptr, flags, 0u, [&](Machine &m) -> std::uint32_t {
        const auto it = m.files.find(reinterpret_cast<std::uintptr_t>(file));
        if (it == m.files.end()) return Succeeds(m, ERROR_INVALID_HANDLE);
        const OpenFile &opened = it->second;
        const Node *node = opened.node;
        if (node == nullptr) return Succeeds(m, ERROR_ACCESS_DENIED);  // gone off the volume
        const std::uint32_t volume = flags & ~FILE_NAME_OPENED;
        if (volume != VOLUME_NAME_NONE && volume != VOLUME_NAME_DOS) {
          return Succeeds(m, ERROR_INVALID_PARAMETER);
        }
        std::string dos;
        const std::vector<const Node *> none;
        const std::string reported =
            ReportedPath(node, volume == VOLUME_NAME_DOS,
                         (flags & FILE_NAME_OPENED) != 0 ? opened.shortParts : none, dos);
        // Wine 8 reports no path of MAX_PATH units or more with its drive
        // ("C:\..."): ERROR_MORE_DATA, whatever the size.
        if (Utf16Units(dos) >= MAX_PATH) return Succeeds(m, ERROR_MORE_DATA);
        // SMB answers no query for a normalized name: Windows asks for each
        // folder on the way in turn, which fails where one denies access.
        const bool share = dos.compare(0, ShareRoot.size(), ShareRoot) == 0;
        if ((flags & FILE_NAME_OPENED) == 0 && share && DeniedOnTheWay(node)) {
          return Succeeds(m, ERROR_ACCESS_DENIED);
        }
        const std::string text = AnsiCut(reported, std::string::npos);
        const auto length = static_cast<std::uint32_t>(text.size());
        if (length + 1 > size || path == nullptr) return length + 1;
        std::memcpy(path, text.c_str(), length + 1);
        // Vista and Server 2008 count the zero in what the ANSI form returns.
        return m.vista ? length + 1 : length;
      });
}

std::int32_t SimSetFileInformationByHandle(OsHandle file, std::uint32_t infoClass, void *info,
                                           std::uint32_t size) {
  // Logged with the path the handle was opened by.
  Guard g(Lock());
  const auto opened = M().files.find(reinterpret_cast<std::uintptr_t>(file));
  const std::string path = opened != M().files.end() ? opened->second.path : "";
  return Simulated(Call::SetFileInformationByHandle, path.c_str(), infoClass, 0, [&](Machine &m) {
    const auto it = m.files.find(reinterpret_cast<std::uintptr_t>(file));
    if (it == m.files.end()) return Succeeds(m, ERROR_INVALID_HANDLE);
    OpenFile &open = it->second;
    // The extended class is known where DeleteFileA deletes POSIX-style.
    const bool ex = infoClass == FileDispositionInfoEx && m.deletion == Deletion::AtOnce;
    if ((infoClass != FileDispositionInfo && !ex) || info == nullptr || size < (ex ? 4u : 1u)) {
      return Succeeds(m, ERROR_INVALID_PARAMETER);
    }
    std::uint32_t flags = 0;
    if (ex) {
      std::memcpy(&flags, info, sizeof flags);
    } else if (*static_cast<const std::uint8_t *>(info) != 0) {
      flags = FILE_DISPOSITION_FLAG_DELETE;
    }
    if ((open.access & DeleteAccess) == 0) return Succeeds(m, ERROR_ACCESS_DENIED);
    const Node *node = open.node;
    // Only under Wine can another program put a new entry in the place of
    // one held open; the old one, off the volume, has nothing left to delete.
    if (node == nullptr) return Succeeds(m, 0);
    if ((flags & FILE_DISPOSITION_FLAG_DELETE) != 0) {
      if ((node->attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return Succeeds(m, ERROR_ACCESS_DENIED);
      if (node->IsFolder() && !node->children.empty()) return Succeeds(m, ERROR_DIR_NOT_EMPTY);
    }
    open.deleting = (flags & FILE_DISPOSITION_FLAG_DELETE) != 0;
    open.posix = (flags & FILE_DISPOSITION_FLAG_POSIX_SEMANTICS) != 0;
    return Succeeds(m, 0);
  });
}

std::int32_t SimCloseHandle(OsHandle handle) {
  return Simulated(Call::CloseHandle, nullptr, 0, 0, [&](Machine &m) {
    const auto it = m.files.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == m.files.end()) return Succeeds(m, ERROR_INVALID_HANDLE);
    const OpenFile open = it->second;
    m.files.erase(it);
    if (open.deleting && open.node != nullptr) {
      // POSIX-style the name goes now; otherwise once nobody holds it.
      if (open.posix || open.node->holds.empty() || open.node->refused) {
        Unlink(open.node);
      } else {
        open.node->pending = true;
      }
    }
    return Succeeds(m, 0);
  });
}

}  // namespace detail

using namespace detail;

void SetVista(bool on) { Store(&Machine::vista, on); }

int OpenFiles() {
  Guard g(Lock());
  return static_cast<int>(M().files.size());
}

}  // namespace sim
