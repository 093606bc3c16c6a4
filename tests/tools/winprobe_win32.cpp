// The Windows calls of winprobe.h, made for real.

#include <windows.h>

#include <string>

#include "tests/tools/winprobe.h"

namespace winprobe {

namespace {

std::wstring Wide(const std::string &ansi) {
  const int units = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], units);
  wide.resize(static_cast<std::size_t>(units - 1));
  return wide;
}

}  // namespace

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string WineVersion() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return std::string();
  using Version = const char *(__cdecl *)();
  const auto version = reinterpret_cast<Version>(
      reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")));
  const char *text = version != nullptr ? version() : nullptr;
  return text != nullptr ? std::string(text) : std::string();
}

bool Simulated() { return false; }

Converted ToCodePage(std::uint32_t codePage, std::uint32_t flags, const std::u16string &text) {
  Converted out{nullptr, false, std::string(), false, 0};
  const std::wstring wide(text.begin(), text.end());
  char buffer[1024];
  BOOL usedDefault = FALSE;
  // UTF-8 and UTF-7 take no used-default flag (ERROR_INVALID_PARAMETER).
  const bool asks = codePage != CP_UTF8 && codePage != CP_UTF7;
  SetLastError(0);
  const int written = WideCharToMultiByte(codePage, flags, wide.c_str(), -1, buffer, sizeof buffer,
                                          nullptr, asks ? &usedDefault : nullptr);
  out.error = GetLastError();
  out.converted = written > 0;
  if (written > 0) out.bytes.assign(buffer, static_cast<std::size_t>(written - 1));
  out.usedDefault = usedDefault != FALSE;
  return out;
}

ShortPath ShortPathOf(const std::string &path) {
  ShortPath out{nullptr, std::string(), 0};
  char buffer[MAX_PATH] = {};
  SetLastError(0);
  const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  out.error = GetLastError();
  if (length > 0 && length < sizeof buffer) out.path.assign(buffer, length);
  return out;
}

Link MakeFileLink(const std::string &link, const std::string &target) {
  Link out{nullptr, false, 0};
  const std::wstring wideLink = Wide(link), wideTarget = Wide(target);
  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (2) needs Windows 10 1703 and
  // developer mode; older Windows refuse the flag as an invalid parameter.
  for (const DWORD flags : {DWORD{2}, DWORD{0}}) {
    SetLastError(0);
    out.created = CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(), flags) != 0;
    out.error = GetLastError();
    if (out.created || out.error != ERROR_INVALID_PARAMETER) break;
  }
  if (!out.created && out.error == ERROR_PRIVILEGE_NOT_HELD) {
    out.unavailable =
        "this account may not make symbolic links (no developer mode, not elevated): "
        "ERROR_PRIVILEGE_NOT_HELD";
  }
  return out;
}

CaseSensitive MakeCaseSensitive(const std::string &folder) {
  CaseSensitive out{nullptr, 0};
  struct IoStatus {
    ULONG_PTR status;
    ULONG_PTR information;
  };
  using SetInformation = LONG(WINAPI *)(HANDLE, IoStatus *, void *, ULONG, int);
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const auto set = ntdll == nullptr ? nullptr
                                    : reinterpret_cast<SetInformation>(reinterpret_cast<void *>(
                                          GetProcAddress(ntdll, "NtSetInformationFile")));
  if (set == nullptr) {
    out.unavailable = "NTDLL has no NtSetInformationFile";
    return out;
  }
  const HANDLE handle = CreateFileA(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    out.unavailable = "the folder cannot be opened to set its attributes";
    return out;
  }
  IoStatus io{};
  ULONG flags = 1;               // FILE_CS_FLAG_CASE_SENSITIVE_DIR
  const int caseSensitive = 71;  // FileCaseSensitiveInformation
  out.status = static_cast<std::uint32_t>(set(handle, &io, &flags, sizeof flags, caseSensitive));
  CloseHandle(handle);
  return out;
}

std::uint32_t CreateNew(const std::string &path) {
  SetLastError(0);
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
  }
  CloseHandle(file);
  return 0;
}

bool MakeFileAnyLength(const std::string &path) {
  const HANDLE file = CreateFileW((L"\\\\?\\" + Wide(path)).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool RemoveFileAnyLength(const std::string &path) {
  return DeleteFileW((L"\\\\?\\" + Wide(path)).c_str()) != 0;
}

bool AnsiIsUtf8() { return GetACP() == CP_UTF8; }

namespace {

// The scratch key under HKEY_CURRENT_USER\Software, while it is in use.
std::wstring ScratchKey;

}  // namespace

Unavailable OverrideRoaming(const std::string &path) {
  RestoreRoaming();
  const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (units <= 0) return "the roaming path is no UTF-8 text";
  std::wstring value(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &value[0], units);
  ScratchKey = L"Software\\RavelindReset tests " + std::to_wstring(GetCurrentProcessId());
  // Kept as ordinary keys: Wine's shell read no value from a volatile one.
  HKEY scratch = nullptr, folders = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, ScratchKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &scratch, nullptr) != ERROR_SUCCESS) {
    ScratchKey.clear();
    return "no scratch key can be made under HKEY_CURRENT_USER\\Software";
  }
  Unavailable failed = nullptr;
  if (RegCreateKeyExW(scratch,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr) != ERROR_SUCCESS ||
      RegSetValueExW(folders, L"AppData", 0, REG_EXPAND_SZ,
                     reinterpret_cast<const BYTE *>(value.c_str()),
                     static_cast<DWORD>(value.size() * sizeof(wchar_t))) != ERROR_SUCCESS) {
    failed = "the scratch key takes no AppData value";
  } else if (RegOverridePredefKey(HKEY_CURRENT_USER, scratch) != ERROR_SUCCESS) {
    failed = "HKEY_CURRENT_USER cannot be pointed at the scratch key";
  }
  if (folders != nullptr) RegCloseKey(folders);
  RegCloseKey(scratch);
  if (failed != nullptr) RestoreRoaming();
  return failed;
}

void RestoreRoaming() {
  if (ScratchKey.empty()) return;
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegDeleteTreeW(HKEY_CURRENT_USER, ScratchKey.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, ScratchKey.c_str());
  ScratchKey.clear();
}

Account AccountName(const std::string &) {
  Account out{nullptr, std::string(), 0};
  wchar_t wide[257] = {};  // UNLEN + 1
  DWORD size = 257;
  if (!GetUserNameW(wide, &size)) {
    out.unavailable = "GetUserNameW gives no name";
    return out;
  }
  out.units = wcslen(wide);
  char ansi[1024] = {};
  const int written = WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr);
  if (written <= 0) {
    out.unavailable = "the account's name does not convert to the ANSI code page";
    return out;
  }
  out.ansi.assign(ansi, static_cast<std::size_t>(written - 1));
  return out;
}

AnsiName UserNameA() {
  char name[1024] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return {"GetUserNameA gives no name", std::string()};
  return {nullptr, name};
}

}  // namespace winprobe
