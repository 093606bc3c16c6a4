// The simulated loader and shell: the DLL search flags and the loader that
// may lack them, KERNEL32's exports, the system folder, the shell library
// with SHGetSpecialFolderPathA, and the paths of the executable and of the
// libraries loaded.

#include <cstring>

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

namespace {

// The shell library's module handle and the address of its function; a
// SHELL32.DLL planted beside the executable; KERNEL32 and its two exports.
OsHandle const ShellModule = reinterpret_cast<OsHandle>(std::uintptr_t{0x7C9C0000});
OsProc const ShellFunction = reinterpret_cast<OsProc>(std::uintptr_t{0x7C9C1234});
OsHandle const PlantedModule = reinterpret_cast<OsHandle>(std::uintptr_t{0x10000000});
OsHandle const KernelModule = reinterpret_cast<OsHandle>(std::uintptr_t{0x7C800000});
OsProc const SetDirectoriesFunction = reinterpret_cast<OsProc>(std::uintptr_t{0x7C801000});
OsProc const AddDirectoryFunction = reinterpret_cast<OsProc>(std::uintptr_t{0x7C801100});

constexpr std::uint32_t SearchFlags = 0x1F00;  // every LOAD_LIBRARY_SEARCH_* flag

// A path folded for comparison: upper case, "/" as "\".
std::string Folded(const std::string &path) {
  std::string folded;
  for (char c : path) folded += c == '/' ? '\\' : Fold(c);
  return folded;
}

bool IsShellName(const std::string &name) {
  return SameName(name, "SHELL32.DLL") || SameName(name, "SHELL32");
}

// The executable's folder, without its trailing separator.
std::string ModuleFolder(const Machine &m) {
  const std::size_t last = m.module.find_last_of("\\/");
  return last == std::string::npos ? std::string() : m.module.substr(0, last);
}

std::string PlantedPath(const Machine &m) { return ModuleFolder(m) + "\\SHELL32.DLL"; }
std::string ShellPath(const Machine &m) { return m.systemFolder + "\\SHELL32.DLL"; }

// A plain file SHELL32.DLL on the volume beside the executable.
bool Planted(const Machine &m) {
  std::vector<std::string> parts;
  bool trailing;
  if (!ComponentsOf(PlantedPath(m), parts, trailing) || parts.empty()) return false;
  const Node *folder = FolderAt(parts, parts.size() - 1);
  const Node *file = folder != nullptr ? Child(folder, parts.back()) : nullptr;
  return file != nullptr && !file->IsFolder();
}

// Which library a load of `name` with `flags` finds: the system's shell,
// the planted one, or none (0 and the error).
OsHandle FindLibrary(Machine &m, const std::string &name, std::uint32_t flags,
                     std::uint32_t &error) {
  error = ERROR_MOD_NOT_FOUND;
  OsHandle found = nullptr;
  if (name.find_first_of("\\/") != std::string::npos) {
    const std::string path = Folded(name);
    const std::string dll = Folded(ShellPath(m));
    if (path == dll || path + ".DLL" == dll) {
      found = ShellModule;
    } else if (Planted(m) &&
               (path == Folded(PlantedPath(m)) || path + ".DLL" == Folded(PlantedPath(m)))) {
      found = PlantedModule;
    }
  } else if (IsShellName(name)) {
    const std::uint32_t search = (flags & SearchFlags) != 0 ? flags : m.dllDirectories;
    const bool systemOnly = (search & SearchFlags) == LOAD_LIBRARY_SEARCH_SYSTEM32;
    found = !systemOnly && Planted(m) ? PlantedModule : ShellModule;
  }
  if (found == ShellModule && m.shell == Shell::NoLibrary) found = nullptr;
  return found;
}

}  // namespace

std::int32_t SimSetDefaultDllDirectories(std::uint32_t flags) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::int32_t result = 0;
  if (Faulted(Call::SetDefaultDllDirectories, error)) {
    m.lastError = error;
  } else if (m.loader == Loader::NoSearchFlags) {
    m.lastError = ERROR_PROC_NOT_FOUND;
  } else if (flags == 0 || (flags & ~SearchFlags) != 0) {
    m.lastError = ERROR_INVALID_PARAMETER;
  } else {
    m.dllDirectories = flags;
    result = 1;
  }
  Note(Call::SetDefaultDllDirectories, nullptr, flags, result);
  return result;
}

OsHandle SimGetModuleHandleA(const char *name) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  OsHandle module = nullptr;
  if (Faulted(Call::GetModuleHandleA, error)) {
    m.lastError = error;
  } else if (SameName(Str(name), "KERNEL32.DLL") || SameName(Str(name), "KERNEL32")) {
    module = KernelModule;
  } else {
    m.lastError = ERROR_MOD_NOT_FOUND;
  }
  Note(Call::GetModuleHandleA, name, 0, HandleValue(module));
  return module;
}

std::uint32_t SimGetSystemDirectoryA(char *buffer, std::uint32_t size) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::uint32_t result = 0;
  if (Faulted(Call::GetSystemDirectoryA, error)) {
    m.lastError = error;
  } else if (buffer != nullptr && m.systemFolder.size() < size) {
    std::memcpy(buffer, m.systemFolder.c_str(), m.systemFolder.size() + 1);
    result = static_cast<std::uint32_t>(m.systemFolder.size());
  } else {
    result = static_cast<std::uint32_t>(m.systemFolder.size() + 1);
  }
  Note(Call::GetSystemDirectoryA, nullptr, size, result);
  return result;
}

OsHandle SimLoadLibraryExA(const char *name, OsHandle, std::uint32_t flags) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  OsHandle module = nullptr;
  if (Faulted(Call::LoadLibraryExA, error)) {
    m.lastError = error;
  } else if ((flags & SearchFlags) != 0 &&
             (m.loader == Loader::NoSearchFlags || (flags & LOAD_WITH_ALTERED_SEARCH_PATH) != 0)) {
    m.lastError = ERROR_INVALID_PARAMETER;
  } else if ((module = FindLibrary(m, Str(name), flags, error)) == nullptr) {
    m.lastError = error;
  } else {
    ++(module == ShellModule ? m.shellLoads : m.plantedLoads);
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
  } else if (module == KernelModule) {
    if (byName && m.loader == Loader::Current) {
      if (std::strcmp(name, "SetDefaultDllDirectories") == 0) proc = SetDirectoriesFunction;
      if (std::strcmp(name, "AddDllDirectory") == 0) proc = AddDirectoryFunction;
    }
    if (proc == nullptr) m.lastError = ERROR_PROC_NOT_FOUND;
  } else if (module == PlantedModule && m.plantedLoads > 0) {
    m.lastError = ERROR_PROC_NOT_FOUND;
  } else if (module != ShellModule || m.shellLoads == 0) {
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
  } else if (m.shell != Shell::CallFails && function == ShellFunction && m.shellLoads > 0 &&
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
      // Handed over in MAX_PATH bytes of the ANSI code page, cut to fit
      // with its zero; the call still succeeds.
      const std::size_t n = WholeCharacters(m.appData, MAX_PATH - 1);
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
  } else if (module == ShellModule && m.shellLoads > 0) {
    --m.shellLoads;
    result = 1;
  } else if (module == PlantedModule && m.plantedLoads > 0) {
    --m.plantedLoads;
    result = 1;
  } else {
    m.lastError = ERROR_MOD_NOT_FOUND;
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
  } else if (module != nullptr && !(module == ShellModule && m.shellLoads > 0) &&
             !(module == PlantedModule && m.plantedLoads > 0)) {
    m.lastError = ERROR_MOD_NOT_FOUND;
  } else if (size == 0 || buffer == nullptr) {
    m.lastError = ERROR_INSUFFICIENT_BUFFER;
  } else {
    const std::string path = module == nullptr       ? m.module
                             : module == ShellModule ? ShellPath(m)
                                                     : PlantedPath(m);
    if (path.size() < size) {
      std::memcpy(buffer, path.c_str(), path.size() + 1);
      result = static_cast<std::uint32_t>(path.size());
    } else {
      // Cut to fit with its zero; the size as the length.
      const std::size_t n = WholeCharacters(path, size - 1);
      std::memcpy(buffer, path.data(), n);
      buffer[n] = '\0';
      result = size;
      m.lastError = ERROR_INSUFFICIENT_BUFFER;
    }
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
  return M().shellLoads + M().plantedLoads;
}

void SetLoader(Loader loader) {
  Guard g(Lock());
  M().loader = loader;
}

void SetSystemFolder(const std::string &path) {
  Guard g(Lock());
  M().systemFolder = path;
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
