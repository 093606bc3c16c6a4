// Arranging files for tests on the real file system: the scratch folders
// live under the temporary folder, files are made and held with the
// ordinary Windows calls.

#include <windows.h>

#include <string>
#include <vector>

#include "tests/tools/testfs.h"

namespace testfs {

namespace {

// The scratch folder made last, empty when there is none.
std::string CurrentScratch;
unsigned ScratchSerial = 0;
std::vector<HANDLE> Held;

std::string TempFolder() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  std::string folder(buffer, length <= MAX_PATH ? length : 0);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

bool IsWithin(const std::string &path, const std::string &folder) {
  if (path.size() < folder.size()) return false;
  if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.data(),
                     static_cast<int>(folder.size()), folder.data(),
                     static_cast<int>(folder.size())) != CSTR_EQUAL) {
    return false;
  }
  return path.size() == folder.size() || path[folder.size()] == '\\';
}

// Removes `folder` and everything in it, whatever their attributes.
void RemoveTree(const std::string &folder) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &data));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

void RemoveScratch() {
  Release();
  if (CurrentScratch.empty()) return;
  // A folder that is some process's current folder cannot be removed.
  if (IsWithin(CurrentFolder(), CurrentScratch)) SetCurrentDirectoryA(TempFolder().c_str());
  RemoveTree(CurrentScratch);
  CurrentScratch.clear();
}

}  // namespace

std::string Scratch() {
  RemoveScratch();
  const std::string temp = TempFolder();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string folder = temp + "\\rvfs" + std::to_string(GetCurrentProcessId()) + "_" +
                               std::to_string(++ScratchSerial);
    if (CreateDirectoryA(folder.c_str(), nullptr)) {
      CurrentScratch = folder;
      return folder;
    }
  }
  return std::string();
}

void Clean() { RemoveScratch(); }

// Wine's ntdll exports wine_get_version; Windows' does not.
std::size_t LongestPath() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr ? 260 : 259;
}

bool MakeFolder(const std::string &path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool MakeFile(const std::string &path, std::uint32_t attributes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  static const char Bytes[] = "ravelind test data\r\n";
  DWORD written = 0;
  const bool wrote = WriteFile(file, Bytes, sizeof Bytes - 1, &written, nullptr) != 0 &&
                     written == sizeof Bytes - 1;
  CloseHandle(file);
  if (!wrote) return false;
  return attributes == 0 || SetAttributes(path, attributes);
}

bool SetAttributes(const std::string &path, std::uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), attributes) != 0;
}

bool Exists(const std::string &path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

std::uint32_t Attributes(const std::string &path) { return GetFileAttributesA(path.c_str()); }

bool Hold(const std::string &path, std::uint32_t shareMode) {
  // Backup semantics open a folder too; a file opens as without them.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, shareMode, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  Held.push_back(file);
  return true;
}

void Release() {
  for (HANDLE file : Held) CloseHandle(file);
  Held.clear();
}

std::string CurrentFolder() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  return std::string(buffer, length <= MAX_PATH ? length : 0);
}

bool SetCurrentFolder(const std::string &path) { return SetCurrentDirectoryA(path.c_str()) != 0; }

}  // namespace testfs
