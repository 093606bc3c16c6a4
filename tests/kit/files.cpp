// Folders laid out for the cases, compared before and after, and removed:
// only inside this program's own scratch folder.
#include <cstdio>

#include "tests/kit/kit.h"

namespace kit {

namespace {

std::wstring Scratch;  // empty until made
unsigned CaseSerial = 0;

std::wstring TempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring folder(buffer, length <= MAX_PATH ? length : 0);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

bool IsWithinScratch(const std::wstring &path) {
  if (Scratch.empty() || path.size() <= Scratch.size()) return false;
  return CompareStringOrdinal(path.c_str(), static_cast<int>(Scratch.size()), Scratch.c_str(),
                              static_cast<int>(Scratch.size()), TRUE) == CSTR_EQUAL &&
         path[Scratch.size()] == L'\\';
}

void RemoveAll(const std::wstring &folder) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(AnyLength(folder + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      SetFileAttributesW(AnyLength(path).c_str(), FILE_ATTRIBUTE_NORMAL);
      // A link is removed as a link, never followed.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveAll(path);
      } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryW(AnyLength(path).c_str());
      } else {
        DeleteFileW(AnyLength(path).c_str());
      }
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  SetFileAttributesW(AnyLength(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!RemoveDirectoryW(AnyLength(folder).c_str())) DeleteFileW(AnyLength(folder).c_str());
}

void SnapshotInto(Tree &tree, const std::wstring &folder, const std::string &prefix) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(AnyLength(folder + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string key = prefix + Utf8(name);
    const std::wstring path = folder + L"\\" + name;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // Folders by name and type only: deleting inside them changes their times.
      tree[key] = "folder";
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        SnapshotInto(tree, path, key + "/");
    } else {
      char line[160];
      const DWORD shown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_REPARSE_POINT;
      std::snprintf(line, sizeof line, "file attributes %lx size %lu time %08lx%08lx content ",
                    static_cast<unsigned long>(data.dwFileAttributes & shown),
                    static_cast<unsigned long>(data.nFileSizeLow),
                    static_cast<unsigned long>(data.ftLastWriteTime.dwHighDateTime),
                    static_cast<unsigned long>(data.ftLastWriteTime.dwLowDateTime));
      tree[key] = line + Hex(ReadFileBytes(path));
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

}  // namespace

std::string Hex(const std::string &bytes) {
  std::string out;
  char digits[3];
  for (char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    out += digits;
  }
  return out;
}

std::wstring AnyLength(const std::wstring &path) {
  if (path.size() < 200 || path[1] != L':' || path[2] != L'\\') return path;
  return L"\\\\?\\" + path;
}

bool MakeScratch(std::wstring *folder, std::string *why) {
  const std::wstring temp = TempFolder();
  const DWORD attributes = GetFileAttributesW(temp.c_str());
  if (temp.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *why = "no temporary folder (GetTempPathW)";
    return false;
  }
  wchar_t name[64];
  for (unsigned attempt = 0; attempt < 16; attempt++) {
    std::swprintf(name, 64, L"\\RavelindTests-%lu-%lu", GetCurrentProcessId(),
                  (GetTickCount() + attempt) & 0xFFFFF);
    // Made here and now, so nothing below it belongs to anyone else.
    if (CreateDirectoryW((temp + name).c_str(), nullptr)) {
      Scratch = temp + name;
      *folder = Scratch;
      return true;
    }
  }
  *why = "cannot make a scratch folder in " + Utf8(temp);
  return false;
}

void RemoveScratch() {
  if (Scratch.empty()) return;
  RemoveAll(Scratch);
  Scratch.clear();
}

std::wstring ScratchFile(const std::wstring &name) {
  return Scratch.empty() ? std::wstring() : Scratch + L"\\" + name;
}

std::wstring CaseFolder(const std::string &name) {
  wchar_t serial[16];
  std::swprintf(serial, 16, L"%02u-", ++CaseSerial);
  const std::wstring folder = Scratch + L"\\" + serial + Wide(name);
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void RemoveTree(const std::wstring &folder) {
  if (IsWithinScratch(folder)) RemoveAll(folder);
}

bool MakeFolders(const std::wstring &path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(AnyLength(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const size_t cut = path.find_last_of(L'\\');
  if (cut != std::wstring::npos && cut > 2 && !MakeFolders(path.substr(0, cut))) return false;
  return CreateDirectoryW(AnyLength(path).c_str(), nullptr) != FALSE;
}

bool WriteFileBytes(const std::wstring &path, const std::string &bytes) {
  HANDLE file = CreateFileW(AnyLength(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  return ok;
}

std::string ReadFileBytes(const std::wstring &path) {
  HANDLE file = CreateFileW(AnyLength(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(unreadable)";
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

bool Lay(Check &c, const std::wstring &folder, const std::vector<std::string> &entries) {
  if (!MakeFolders(folder)) {
    c.Fail("cannot make the folder " + Utf8(folder));
    return false;
  }
  for (const std::string &entry : entries) {
    std::wstring path = folder + L"\\" + Wide(entry);
    for (wchar_t &ch : path)
      if (ch == L'/') ch = L'\\';
    bool ok;
    if (!entry.empty() && entry.back() == '/') {
      path.pop_back();
      ok = MakeFolders(path);
    } else {
      ok = MakeFolders(path.substr(0, path.find_last_of(L'\\'))) &&
           WriteFileBytes(path, "data of " + entry + "\n");
    }
    if (!ok) {
      c.Fail("cannot lay out " + Utf8(path));
      return false;
    }
  }
  return true;
}

bool CopyFileTo(Check &c, const std::wstring &from, const std::wstring &to) {
  if (CopyFileW(from.c_str(), to.c_str(), TRUE)) return true;
  c.Fail("cannot copy " + Utf8(from) + " to " + Utf8(to) + " (error " +
         std::to_string(GetLastError()) + ")");
  return false;
}

bool AddAttributes(Check &c, const std::wstring &path, DWORD attributes) {
  const DWORD before = GetFileAttributesW(path.c_str());
  if (before == INVALID_FILE_ATTRIBUTES ||
      !SetFileAttributesW(path.c_str(), (before & ~FILE_ATTRIBUTE_NORMAL) | attributes) ||
      (GetFileAttributesW(path.c_str()) & attributes) != attributes) {
    // A case about an attribute means nothing if the attribute did not stick.
    c.Fail("the attributes " + std::to_string(attributes) + " did not stick on " + Utf8(path));
    return false;
  }
  return true;
}

bool Exists(const std::wstring &path) {
  return GetFileAttributesW(AnyLength(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Tree Snapshot(const std::wstring &root) {
  Tree tree;
  SnapshotInto(tree, root, "");
  return tree;
}

void ExpectTree(Check &c, const std::wstring &root, const Tree &before,
                const std::vector<std::string> &changes) {
  Tree expected = before;
  for (const std::string &change : changes) {
    const std::string path = change.substr(1);
    if (change[0] == '-') {
      for (auto it = expected.begin(); it != expected.end();) {
        const bool below = it->first.size() > path.size() &&
                           it->first.compare(0, path.size(), path) == 0 &&
                           it->first[path.size()] == '/';
        it = it->first == path || below ? expected.erase(it) : std::next(it);
      }
    } else {
      expected[path] = "folder";
    }
  }
  const Tree actual = Snapshot(root);
  std::string differences;
  for (const auto &entry : expected) {
    auto found = actual.find(entry.first);
    if (found == actual.end())
      differences += " missing " + entry.first + ";";
    else if (found->second != entry.second)
      differences += " changed " + entry.first + " (" + found->second.substr(0, 60) + ");";
  }
  for (const auto &entry : actual)
    if (expected.find(entry.first) == expected.end())
      differences += " unexpected " + entry.first + ";";
  if (!differences.empty()) c.Fail("under " + Utf8(root) + ":" + differences);
}

}  // namespace kit
