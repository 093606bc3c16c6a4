// The account's own Ravelind data folder and its roaming folder's registry
// values, kept safe while the tests run as that account.
//
// Before the first case the data folder %APPDATA%\Orvane Software\Ravelind,
// if there is one, is renamed within its parent to a name of its own, and
// the registry values that name the roaming folder (AppData under User Shell
// Folders and under Shell Folders) are saved, type and data or their
// absence. A state file beside this program records all of it before
// anything changes; at the end, on an interrupt and at the next start after
// a run that was cut short, it is what puts everything back.

#include "tests/kit/kit.h"
// After windows.h, which kit.h includes.
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

namespace kit {

namespace {

const wchar_t UserShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t ShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t AppDataValue[] = L"AppData";
const wchar_t AsidePrefix[] = L"Ravelind.aside-by-tests-";
const char StateHeader[] = "RavelindTests state 1";

// A registry value as it was: absent, or its type and bytes.
struct Value {
  bool present = false;
  DWORD type = 0;
  std::string data;
};

struct State {
  std::wstring roaming;  // the roaming folder before the tests
  std::wstring data;     // roaming\Orvane Software\Ravelind
  std::wstring aside;    // where it was moved; empty when there was none
  bool makerExisted = false;
  Value userShellFolders, shellFolders;
};

CRITICAL_SECTION Lock;
bool LockReady = false;
bool Active = false;  // something is to be put back
State Saved;
std::wstring CaseRoaming;  // the case's roaming folder, PointRoamingAt's
int Redirects = 0;         // Redirects held

// The state file is the account's own, wherever the tests run from: in a
// folder of this program's in the account's local application-data folder.
std::wstring StateFolder;
std::wstring StatePath() { return StateFolder + L"\\RavelindTests.state"; }

bool FindStateFolder(std::string *why) {
  wchar_t local[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local)) ||
      local[0] == 0) {
    *why = "the account's local application-data folder cannot be found";
    return false;
  }
  StateFolder = std::wstring(local) + L"\\RavelindTests";
  if (!CreateDirectoryW(StateFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *why = "cannot make the folder " + Utf8(StateFolder) + " for the state file";
    return false;
  }
  return true;
}

std::string Unhex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

std::string ErrorText(DWORD error) { return "error " + std::to_string(error); }

// Reads a value; false (with the reason) when it cannot be known.
bool ReadValue(const wchar_t *key, Value *value, std::string *why) {
  *value = Value();
  HKEY handle = nullptr;
  LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &handle);
  if (status == ERROR_FILE_NOT_FOUND) return true;  // no key, so no value
  if (status != ERROR_SUCCESS) {
    *why = "cannot open HKCU\\" + Utf8(key) + " (" + ErrorText(status) + ")";
    return false;
  }
  DWORD type = 0, size = 0;
  status = RegQueryValueExW(handle, AppDataValue, nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    std::string data(size, '\0');
    status = RegQueryValueExW(handle, AppDataValue, nullptr, &type,
                              reinterpret_cast<BYTE *>(&data[0]), &size);
    data.resize(size);
    value->present = true;
    value->type = type;
    value->data = data;
  }
  RegCloseKey(handle);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) {
    *why = "cannot read AppData under HKCU\\" + Utf8(key) + " (" + ErrorText(status) + ")";
    return false;
  }
  return true;
}

// Writes a value as it was (absent: deleted) and reads it back.
bool WriteValue(const wchar_t *key, const Value &value, std::string *why) {
  HKEY handle = nullptr;
  LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &handle);
  if (status == ERROR_FILE_NOT_FOUND && !value.present) return true;
  if (status != ERROR_SUCCESS) {
    *why = "cannot open HKCU\\" + Utf8(key) + " to write (" + ErrorText(status) + ")";
    return false;
  }
  if (value.present)
    status = RegSetValueExW(handle, AppDataValue, 0, value.type,
                            reinterpret_cast<const BYTE *>(value.data.data()),
                            static_cast<DWORD>(value.data.size()));
  else {
    status = RegDeleteValueW(handle, AppDataValue);
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  }
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) {
    *why = "cannot write AppData under HKCU\\" + Utf8(key) + " (" + ErrorText(status) + ")";
    return false;
  }
  Value back;
  if (!ReadValue(key, &back, why)) return false;
  if (back.present != value.present || back.type != value.type || back.data != value.data) {
    *why = "AppData under HKCU\\" + Utf8(key) + " does not read back as written";
    return false;
  }
  return true;
}

std::string ValueLine(const char *name, const Value &value) {
  if (!value.present) return std::string(name) + "=absent\n";
  return std::string(name) + "=" + std::to_string(value.type) + " " + Hex(value.data) + "\n";
}

bool ParseValue(const std::string &text, Value *value) {
  *value = Value();
  if (text == "absent") return true;
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return false;
  value->present = true;
  value->type = static_cast<DWORD>(std::strtoul(text.substr(0, blank).c_str(), nullptr, 10));
  value->data = Unhex(text.substr(blank + 1));
  return true;
}

// Written whole to a new file, then put in place of the old one.
bool WriteState(const State &state, std::string *why) {
  std::string text = std::string(StateHeader) + "\n";
  text += "roaming=" + Utf8(state.roaming) + "\n";
  text += "data=" + Utf8(state.data) + "\n";
  text += "aside=" + Utf8(state.aside) + "\n";
  text += std::string("maker-existed=") + (state.makerExisted ? "1" : "0") + "\n";
  text += ValueLine("user-shell-folders", state.userShellFolders);
  text += ValueLine("shell-folders", state.shellFolders);
  const std::wstring path = StatePath(), fresh = path + L".new";
  HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool ok =
      file != INVALID_HANDLE_VALUE &&
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size() && FlushFileBuffers(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!ok || !MoveFileExW(fresh.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(fresh.c_str());
    *why = "cannot write the state file " + Utf8(path) + " (" + ErrorText(GetLastError()) + ")";
    return false;
  }
  return true;
}

bool ReadState(State *state, std::string *why) {
  const std::string text = ReadFileBytes(StatePath());
  size_t at = 0;
  bool headed = false, complete = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!headed) {
      headed = line == StateHeader;
      if (!headed) break;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "roaming") state->roaming = Wide(value);
    if (key == "data") state->data = Wide(value);
    if (key == "aside") state->aside = Wide(value);
    if (key == "maker-existed") state->makerExisted = value == "1";
    if (key == "user-shell-folders" && !ParseValue(value, &state->userShellFolders)) break;
    if (key == "shell-folders") complete = ParseValue(value, &state->shellFolders);
  }
  if (!headed || !complete || state->data.empty()) {
    *why = "the state file " + Utf8(StatePath()) +
           " of an earlier run cannot be read; put its data folder back by hand, then remove it";
    return false;
  }
  return true;
}

bool IsEmptyFolder(const std::wstring &path) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool empty = true;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (empty && FindNextFileW(search, &data));
  FindClose(search);
  return empty;
}

std::wstring Parent(const std::wstring &path) { return path.substr(0, path.find_last_of(L'\\')); }

// Puts back what `state` records; what cannot be put back is added to
// `problems`, and the state file then stays for the next start.
bool Restore(const State &state, std::string *problems) {
  bool ok = true;
  std::string why;
  if (!WriteValue(UserShellFolders, state.userShellFolders, &why) ||
      !WriteValue(ShellFolders, state.shellFolders, &why)) {
    *problems += why + "; ";
    ok = false;
  }
  const std::wstring maker = Parent(state.data);
  const DWORD found = GetFileAttributesW(state.data.c_str());
  if (!state.aside.empty() && Exists(state.aside)) {
    // A folder made there since, empty, is the only thing in the way that
    // may go; anything else stays for a person to look at.
    if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        IsEmptyFolder(state.data))
      RemoveDirectoryW(state.data.c_str());
    if (!MoveFileW(state.aside.c_str(), state.data.c_str())) {
      *problems += "cannot move " + Utf8(state.aside) + " back to " + Utf8(state.data) + " (" +
                   ErrorText(GetLastError()) + "); ";
      ok = false;
    }
  } else if (!state.aside.empty() && found == INVALID_FILE_ATTRIBUTES) {
    *problems += "the data folder moved aside, " + Utf8(state.aside) + ", is gone, and " +
                 Utf8(state.data) + " is not there either; ";
    ok = false;
  } else if (state.aside.empty()) {
    // There was no data folder: one made since, if empty, goes again.
    if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        IsEmptyFolder(state.data))
      RemoveDirectoryW(state.data.c_str());
    if (!state.makerExisted && IsEmptyFolder(maker)) RemoveDirectoryW(maker.c_str());
  }
  if (ok) DeleteFileW(StatePath().c_str());
  return ok;
}

void EnsureLock() {
  if (!LockReady) {
    InitializeCriticalSection(&Lock);
    LockReady = true;
  }
}

}  // namespace

bool SafetyBegin(std::string *why) {
  EnsureLock();
  EnterCriticalSection(&Lock);
  bool ok = FindStateFolder(why);
  // An earlier run that was cut short is undone first.
  if (ok && Exists(StatePath())) {
    State earlier;
    std::string problems;
    if (!ReadState(&earlier, why)) {
      ok = false;
    } else if (!Restore(earlier, &problems)) {
      *why = "an earlier run was cut short and what it changed cannot be put back: " + problems +
             "see " + Utf8(StatePath());
      ok = false;
    } else {
      ReportLine("# an earlier run was cut short: its changes are undone, " + Utf8(earlier.data) +
                 " is back");
    }
  }
  State state;
  if (ok) {
    wchar_t roaming[MAX_PATH + 1] = {};
    const HRESULT found =
        SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming);
    const DWORD attributes = GetFileAttributesW(roaming);
    if (FAILED(found) || roaming[0] == 0 || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      *why = "the account's roaming application-data folder cannot be found";
      ok = false;
    }
    state.roaming = roaming;
    while (!state.roaming.empty() && state.roaming.back() == L'\\') state.roaming.pop_back();
  }
  const std::wstring maker = state.roaming + L"\\Orvane Software";
  state.data = maker + L"\\Ravelind";
  if (ok)
    ok = ReadValue(UserShellFolders, &state.userShellFolders, why) &&
         ReadValue(ShellFolders, &state.shellFolders, why);
  // The value that is changed must be writable: written back as it is.
  if (ok && state.userShellFolders.present)
    ok = WriteValue(UserShellFolders, state.userShellFolders, why);
  if (ok) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((maker + L"\\" + AsidePrefix + L"*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      *why = "a data folder moved aside by an earlier run is still there: " +
             Utf8(maker + L"\\" + data.cFileName) + "; move it back to " + Utf8(state.data) +
             " (or away) first";
      FindClose(search);
      ok = false;
    }
  }
  state.makerExisted = Exists(maker);
  if (ok && Exists(state.data)) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t stamp[64];
    std::swprintf(stamp, 64, L"%04u%02u%02u-%02u%02u%02u-%lu", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
    state.aside = maker + L"\\" + AsidePrefix + stamp;
    if (Exists(state.aside)) {
      *why = "the name to move the data folder aside to is taken: " + Utf8(state.aside);
      ok = false;
    }
  }
  if (ok) ok = WriteState(state, why);
  if (ok && !state.aside.empty() && !MoveFileW(state.data.c_str(), state.aside.c_str())) {
    const DWORD error = GetLastError();
    *why = "cannot move the data folder " + Utf8(state.data) + " aside (" + ErrorText(error) +
           (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED
                ? ": is Ravelind running, or a window open on that folder?)"
                : ")");
    DeleteFileW(StatePath().c_str());
    ok = false;
  }
  if (ok) {
    Saved = state;
    Active = true;
    ReportLine(state.aside.empty()
                   ? "# no data folder " + Utf8(state.data) + " on this account"
                   : "# the account's data folder is moved aside while the tests run: " +
                         Utf8(state.aside));
  }
  LeaveCriticalSection(&Lock);
  return ok;
}

bool SafetyEnd(std::string *problems) {
  EnsureLock();
  EnterCriticalSection(&Lock);
  bool ok = true;
  if (Active) {
    ok = Restore(Saved, problems);
    Active = false;
  }
  LeaveCriticalSection(&Lock);
  return ok;
}

bool PointRoamingAt(const std::wstring &value) {
  EnsureLock();
  EnterCriticalSection(&Lock);
  const bool ok = Active && Redirects == 0;
  if (ok) CaseRoaming = value;
  LeaveCriticalSection(&Lock);
  return ok;
}

bool Redirect::Begin(std::string *why) {
  if (held) return true;
  EnsureLock();
  EnterCriticalSection(&Lock);
  bool ok = Active && !CaseRoaming.empty();
  if (!ok) *why = "no roaming folder of the case's to point the account's at";
  if (ok && Redirects == 0) {
    Value moved;
    moved.present = true;
    moved.type = REG_EXPAND_SZ;
    moved.data.assign(reinterpret_cast<const char *>(CaseRoaming.c_str()),
                      (CaseRoaming.size() + 1) * sizeof(wchar_t));
    ok = WriteValue(UserShellFolders, moved, why);
    if (!ok) *why = "cannot point the roaming folder at " + Utf8(CaseRoaming) + ": " + *why;
  }
  if (ok) {
    Redirects++;
    held = true;
  }
  LeaveCriticalSection(&Lock);
  return ok;
}

void Redirect::End() {
  if (!held) return;
  EnterCriticalSection(&Lock);
  held = false;
  // The account's own values back as they were; what cannot be written now
  // SafetyEnd tries again, and the state file keeps it for the next start.
  std::string why;
  if (--Redirects == 0 && Active) {
    WriteValue(UserShellFolders, Saved.userShellFolders, &why);
    WriteValue(ShellFolders, Saved.shellFolders, &why);
  }
  LeaveCriticalSection(&Lock);
}

bool RoamingIsOwn(std::string *why) {
  EnsureLock();
  EnterCriticalSection(&Lock);
  bool own = true;
  if (Active && Redirects == 0) {
    const struct {
      const wchar_t *key;
      const Value *saved;
    } keys[] = {{UserShellFolders, &Saved.userShellFolders}, {ShellFolders, &Saved.shellFolders}};
    for (const auto &k : keys) {
      Value now;
      std::string error;
      if (!ReadValue(k.key, &now, &error)) {
        *why = error;
        own = false;
      } else if (now.present != k.saved->present || now.type != k.saved->type ||
                 now.data != k.saved->data) {
        *why = "AppData under HKCU\\" + Utf8(k.key) +
               " is not the account's own while no program of the case runs";
        own = false;
      }
    }
  }
  LeaveCriticalSection(&Lock);
  return own;
}

std::wstring OriginalRoaming() { return Saved.roaming; }

}  // namespace kit
