// The simulated loader and shell: the DLL search flags, the shell library
// with SHGetSpecialFolderPathA, and the executable's own path.

#include <cstring>

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

namespace {

// The shell library's module handle and the address of its function.
OsHandle const ShellModule = reinterpret_cast<OsHandle>(std::uintptr_t{0x7C9C0000});
OsProc const ShellFunction = reinterpret_cast<OsProc>(std::uintptr_t{0x7C9C1234});

}  // namespace

std::int32_t SimSetDefaultDllDirectories(std::uint32_t flags) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::int32_t result = 0;
  if (Faulted(Call::SetDefaultDllDirectories, error)) {
    m.lastError = error;
  } else if (flags == 0 || (flags & ~std::uint32_t{0x1F00}) != 0) {
    m.lastError = ERROR_INVALID_PARAMETER;
  } else {
    m.dllDirectories = flags;
    result = 1;
  }
  Note(Call::SetDefaultDllDirectories, nullptr, flags, result);
  return result;
}

OsHandle SimLoadLibraryExA(const char *name, OsHandle, std::uint32_t flags) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  OsHandle module = nullptr;
  if (Faulted(Call::LoadLibraryExA, error)) {
    m.lastError = error;
  } else if (m.shell == Shell::NoLibrary ||
             !(SameName(Str(name), "SHELL32.DLL") || SameName(Str(name), "SHELL32"))) {
    m.lastError = ERROR_MOD_NOT_FOUND;
  } else {
    ++m.loaded;
    module = ShellModule;
  }
  Note(Call::LoadLibraryExA, name, flags, HandleValue(module));
  return module;
}

OsProc SimGetProcAddress(OsHandle module, const char *name) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  OsProc proc = nullptr;
  // A name below 0x10000 is an ordinal, which the shell is not asked for.
  const bool byName = reinterpret_cast<std::uintptr_t>(name) >= 0x10000;
  if (Faulted(Call::GetProcAddress, error)) {
    m.lastError = error;
  } else if (module != ShellModule || m.loaded == 0) {
    m.lastError = ERROR_MOD_NOT_FOUND;
  } else if (m.shell == Shell::NoFunction || !byName ||
             std::strcmp(name, "SHGetSpecialFolderPathA") != 0) {
    m.lastError = ERROR_PROC_NOT_FOUND;
  } else {
    proc = ShellFunction;
  }
  Note(Call::GetProcAddress, byName ? name : nullptr, 0, HandleValue(proc));
  return proc;
}

std::int32_t SimSHGetSpecialFolderPathA(OsProc function, OsHandle, char *path, std::int32_t folder,
                                        std::int32_t create) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::int32_t result = 0;
  if (Faulted(Call::SHGetSpecialFolderPathA, error)) {
    m.lastError = error;
  } else if (m.shell != Shell::CallFails && function == ShellFunction && m.loaded > 0 &&
             path != nullptr && (folder & ~CSIDL_FLAG_CREATE) == CSIDL_APPDATA) {
    // A path of this volume must be a folder, made when asked for; any
    // other text is handed back as it is.
    bool there = true;
    std::vector<std::string> parts;
    bool trailing;
    if (ComponentsOf(m.appData, parts, trailing)) {
      const Node *node = FolderAt(parts, parts.size());
      if (node == nullptr && (create != 0 || (folder & CSIDL_FLAG_CREATE) != 0)) {
        node = MakeFoldersAt(parts, parts.size());
      }
      there = node != nullptr;
    }
    if (there) {
      const std::size_t n = m.appData.size() < MaxPathChars ? m.appData.size() : MaxPathChars;
      std::memcpy(path, m.appData.data(), n);
      path[n] = '\0';
      result = 1;
    }
  }
  Note(Call::SHGetSpecialFolderPathA, nullptr, static_cast<std::uint32_t>(folder), result);
  return result;
}

std::int32_t SimFreeLibrary(OsHandle module) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::int32_t result = 0;
  if (Faulted(Call::FreeLibrary, error)) {
    m.lastError = error;
  } else if (module != ShellModule || m.loaded == 0) {
    m.lastError = ERROR_MOD_NOT_FOUND;
  } else {
    --m.loaded;
    result = 1;
  }
  Note(Call::FreeLibrary, nullptr, 0, result);
  return result;
}

std::uint32_t SimGetModuleFileNameA(OsHandle module, char *buffer, std::uint32_t size) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::uint32_t result = 0;
  if (Faulted(Call::GetModuleFileNameA, error)) {
    m.lastError = error;
  } else if (m.moduleFails != 0) {
    m.lastError = m.moduleFails;
  } else if (module != nullptr) {
    m.lastError = ERROR_MOD_NOT_FOUND;
  } else if (size == 0 || buffer == nullptr) {
    m.lastError = ERROR_INSUFFICIENT_BUFFER;
  } else if (m.module.size() < size) {
    std::memcpy(buffer, m.module.c_str(), m.module.size() + 1);
    result = static_cast<std::uint32_t>(m.module.size());
  } else {
    // Cut to the buffer, with no zero, and the size as the length.
    std::memcpy(buffer, m.module.data(), size);
    result = size;
    m.lastError = ERROR_INSUFFICIENT_BUFFER;
  }
  Note(Call::GetModuleFileNameA, nullptr, size, result);
  return result;
}

}  // namespace detail

using namespace detail;

void SetShell(Shell shell) {
  Guard g(Lock());
  M().shell = shell;
}

void SetAppDataPath(const std::string &path) {
  Guard g(Lock());
  M().appData = path;
}

int LoadedLibraries() {
  Guard g(Lock());
  return M().loaded;
}

void SetModulePath(const std::string &path) {
  Guard g(Lock());
  M().module = path;
}

void SetModulePathFails(std::uint32_t error) {
  Guard g(Lock());
  M().moduleFails = error;
}

std::uint32_t DllDirectories() {
  Guard g(Lock());
  return M().dllDirectories;
}

}  // namespace sim
