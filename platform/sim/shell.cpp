// The simulated loader and shell: the DLL search flags and the loader that
// may lack them, KERNEL32's exports, the system folder, the shell library
// with SHGetSpecialFolderPathA, and the paths of the executable and of the
// libraries loaded.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

namespace {

// The shell library's module handle and the address of its function; a
// SHELL32.DLL planted beside the executable; KERNEL32 and its two exports.
OsHandle const ShellModule = reinterpret_cast<OsHandle>(std::uintptr_t{0x7C9C0000});
OsProc const ShellFunction = reinterpret_cast<OsProc>(std::uintptr_t{0x7C9C1234});
OsProc const ShellFunctionW = reinterpret_cast<OsProc>(std::uintptr_t{0x7C9C1260});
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

// Only through the address GetProcAddress gives for it, which the old loader
// does not give; any other address is ERROR_INVALID_PARAMETER.
std::int32_t SimSetDefaultDllDirectories(OsProc function, std::uint32_t flags) {
  return Simulated(Call::SetDefaultDllDirectories, nullptr, flags, 0, [&](Machine &m) {
    if (function != SetDirectoriesFunction || m.loader == Loader::NoSearchFlags || flags == 0 ||
        (flags & ~SearchFlags) != 0) {
      return Succeeds(m, ERROR_INVALID_PARAMETER);
    }
    m.dllDirectories = flags;
    return Succeeds(m, 0);
  });
}

OsHandle SimGetModuleHandleA(const char *name) {
  return Simulated(Call::GetModuleHandleA, name, 0, OsHandle{}, [&](Machine &m) {
    if (SameName(Str(name), "KERNEL32.DLL") || SameName(Str(name), "KERNEL32")) {
      return KernelModule;
    }
    m.lastError = ERROR_MOD_NOT_FOUND;
    return OsHandle{};
  });
}

// The folder and its zero, in units, when both fit the size given, and its
// length; otherwise nothing written and the size needed, the zero included.
std::uint32_t SimGetSystemDirectoryW(char16_t *buffer, std::uint32_t size) {
  return Simulated(Call::GetSystemDirectoryW, nullptr, size, 0u, [&](Machine &m) {
    const std::u16string folder = Wide(m.systemFolder);
    const std::uint32_t length = static_cast<std::uint32_t>(folder.size());
    if (buffer == nullptr || length >= size) return length + 1;
    std::memcpy(buffer, folder.c_str(), (length + 1) * sizeof(char16_t));
    return length;
  });
}

namespace {

// LoadLibraryExA's and LoadLibraryExW's work, once the name is the machine's.
OsHandle LoadLibraryOf(Machine &m, const std::string &name, std::uint32_t flags) {
  std::uint32_t error = ERROR_INVALID_PARAMETER;
  OsHandle module = nullptr;
  if ((flags & SearchFlags) == 0 ||
      (m.loader == Loader::Current && (flags & LOAD_WITH_ALTERED_SEARCH_PATH) == 0)) {
    module = FindLibrary(m, name, flags, error);
  }
  if (module == nullptr) {
    m.lastError = error;
  } else {
    ++(module == ShellModule ? m.shellLoads : m.plantedLoads);
  }
  return module;
}

}  // namespace

OsHandle SimLoadLibraryExA(const char *name, OsHandle, std::uint32_t flags) {
  return Simulated(Call::LoadLibraryExA, name, flags, OsHandle{},
                   [&](Machine &m) { return LoadLibraryOf(m, FromAnsi(name), flags); });
}

// The log shows the name in UTF-8.
OsHandle SimLoadLibraryExW(const char16_t *name, OsHandle, std::uint32_t flags) {
  const std::string machineName = FromWide(name);
  return Simulated(Call::LoadLibraryExW, machineName.c_str(), flags, OsHandle{},
                   [&](Machine &m) { return LoadLibraryOf(m, machineName, flags); });
}

OsProc SimGetProcAddress(OsHandle module, const char *name) {
  // A name below 0x10000 is an ordinal, which the shell is not asked for.
  const bool byName = reinterpret_cast<std::uintptr_t>(name) >= 0x10000;
  return Simulated(Call::GetProcAddress, byName ? name : nullptr, 0, OsProc{}, [&](Machine &m) {
    OsProc proc = nullptr;
    std::uint32_t error = ERROR_PROC_NOT_FOUND;
    if (module == KernelModule) {
      if (byName && m.loader == Loader::Current) {
        if (std::strcmp(name, "SetDefaultDllDirectories") == 0) proc = SetDirectoriesFunction;
        if (std::strcmp(name, "AddDllDirectory") == 0) proc = AddDirectoryFunction;
      }
    } else if (module == PlantedModule && m.plantedLoads > 0) {
      // A planted library exports nothing the program asks for.
    } else if (module != ShellModule || m.shellLoads == 0) {
      error = ERROR_MOD_NOT_FOUND;
    } else if (m.shell != Shell::NoFunction && byName) {
      if (std::strcmp(name, "SHGetSpecialFolderPathA") == 0) proc = ShellFunction;
      if (std::strcmp(name, "SHGetSpecialFolderPathW") == 0 && m.shell != Shell::NoWideFunction) {
        proc = ShellFunctionW;
      }
    }
    if (proc == nullptr) m.lastError = error;
    return proc;
  });
}

namespace {

// Whether the roaming folder is there for the shell to name: a path of this
// volume must be a folder, made when `create` asks for it; any other text is
// handed back as it is.
bool RoamingFolderThere(bool create) {
  std::vector<std::string> parts;
  bool trailing;
  if (!ComponentsOf(M().appData, parts, trailing)) return true;
  if (ShareOffline(M().appData) != 0) return true;  // named, not made
  const Node *node = FolderAt(parts, parts.size());
  if (node == nullptr && create) node = MakeFoldersAt(parts, parts.size());
  return node != nullptr;
}

// Whether the shell answers at all: it is loaded, the caller holds the
// function it asked for, hands a buffer and asks for the roaming folder,
// which is there or is made for it.
bool ShellAnswers(const Machine &m, OsProc function, OsProc expected, const void *path,
                  std::int32_t folder, std::int32_t create) {
  return m.shell != Shell::CallFails && function == expected && m.shellLoads != 0 &&
         path != nullptr && (folder & ~CSIDL_FLAG_CREATE) == CSIDL_APPDATA &&
         RoamingFolderThere(create != 0 || (folder & CSIDL_FLAG_CREATE) != 0);
}

// A call through the address GetProcAddress gave: through a null one the
// process crashes on Windows, so the simulation stops the run at once, loud,
// rather than fail the call quietly.
void CalledThrough(OsProc function, const char *name) {
  if (function != nullptr) return;
  std::fprintf(stderr, "simulated Windows: %s called through a null address\n", name);
  std::abort();
}

}  // namespace

std::int32_t SimSHGetSpecialFolderPathA(OsProc function, OsHandle, char *path, std::int32_t folder,
                                        std::int32_t create) {
  CalledThrough(function, "SHGetSpecialFolderPathA");
  const std::uint32_t logged = static_cast<std::uint32_t>(folder);
  return Simulated(Call::SHGetSpecialFolderPathA, nullptr, logged, 0, [&](Machine &m) {
    if (!ShellAnswers(m, function, ShellFunction, path, folder, create)) return std::int32_t{0};
    // Handed over in MAX_PATH bytes of the ANSI code page, cut to fit with
    // its zero; the call still succeeds.
    if (m.wineTexts) {
      // Whole characters into all MAX_PATH bytes; a zero only where room is left.
      const std::string answer = AnsiCut(m.appData, MAX_PATH);
      std::memcpy(path, answer.data(), answer.size());
      if (answer.size() < MAX_PATH) path[answer.size()] = '\0';
      return std::int32_t{1};
    }
    const std::string answer = AnsiCut(m.appData, MAX_PATH - 1);
    std::memcpy(path, answer.data(), answer.size());
    path[answer.size()] = '\0';
    return std::int32_t{1};
  });
}

// The same answer in UTF-16 units, cut to MAX_PATH units with its zero,
// never inside a surrogate pair.
std::int32_t SimSHGetSpecialFolderPathW(OsProc function, OsHandle, char16_t *path,
                                        std::int32_t folder, std::int32_t create) {
  CalledThrough(function, "SHGetSpecialFolderPathW");
  const std::uint32_t logged = static_cast<std::uint32_t>(folder);
  return Simulated(Call::SHGetSpecialFolderPathW, nullptr, logged, 0, [&](Machine &m) {
    if (!ShellAnswers(m, function, ShellFunctionW, path, folder, create)) return std::int32_t{0};
    const std::u16string answer = Wide(m.appData);
    const std::size_t kept = WholeUnits(answer, MAX_PATH - 1);
    std::memcpy(path, answer.data(), kept * sizeof(char16_t));
    path[kept] = 0;
    return std::int32_t{1};
  });
}

std::int32_t SimFreeLibrary(OsHandle module) {
  return Simulated(Call::FreeLibrary, nullptr, 0, 0, [&](Machine &m) {
    int *loads = module == ShellModule     ? &m.shellLoads
                 : module == PlantedModule ? &m.plantedLoads
                                           : nullptr;
    if (loads == nullptr || *loads == 0) return Succeeds(m, ERROR_MOD_NOT_FOUND);
    --*loads;
    return Succeeds(m, 0);
  });
}

namespace {

// Why GetModuleFileNameA and W of `module` fail, or 0: the failure set,
// a module not loaded, no buffer to write into.
std::uint32_t ModuleError(const Machine &m, OsHandle module, bool noBuffer) {
  const bool loaded = module == nullptr || (module == ShellModule && m.shellLoads > 0) ||
                      (module == PlantedModule && m.plantedLoads > 0);
  return m.moduleFails != 0 ? m.moduleFails
         : !loaded          ? ERROR_MOD_NOT_FOUND
         : noBuffer         ? ERROR_INSUFFICIENT_BUFFER
                            : 0;
}

// The path of a loaded module: the executable's, or the library's.
std::string ModulePath(const Machine &m, OsHandle module) {
  return module == nullptr ? m.module : module == ShellModule ? ShellPath(m) : PlantedPath(m);
}

}  // namespace

// The executable's path, or that of a library loaded; the log shows the size
// given.
std::uint32_t SimGetModuleFileNameA(OsHandle module, char *buffer, std::uint32_t size) {
  return Simulated(Call::GetModuleFileNameA, nullptr, size, 0u, [&](Machine &m) {
    const std::uint32_t error = ModuleError(m, module, size == 0 || buffer == nullptr);
    if (error != 0) {
      m.lastError = error;
      return 0u;
    }
    const std::string path = ModulePath(m, module);
    const std::string whole = AnsiCut(path, std::string::npos);
    if (whole.size() < size) {
      std::memcpy(buffer, whole.c_str(), whole.size() + 1);
      return static_cast<std::uint32_t>(whole.size());
    }
    if (m.wineTexts) {
      // Whole characters into all `size` bytes, the last error as it was.
      const std::string cut = AnsiCut(path, size);
      std::memcpy(buffer, cut.data(), cut.size());
      if (cut.size() < size) buffer[cut.size()] = '\0';
      return static_cast<std::uint32_t>(cut.size());
    }
    // Cut to fit with its zero; the size as the length.
    const std::string cut = AnsiCut(path, size - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    m.lastError = ERROR_INSUFFICIENT_BUFFER;
    return size;
  });
}

// The same path in UTF-16 units. One that does not fit with its zero is
// cut to size - 1 units and a zero; the call then returns the size and sets
// ERROR_INSUFFICIENT_BUFFER, as documented.
std::uint32_t SimGetModuleFileNameW(OsHandle module, char16_t *buffer, std::uint32_t size) {
  return Simulated(Call::GetModuleFileNameW, nullptr, size, 0u, [&](Machine &m) {
    const std::uint32_t error = ModuleError(m, module, size == 0 || buffer == nullptr);
    if (error != 0) {
      m.lastError = error;
      return 0u;
    }
    const std::u16string path = Wide(ModulePath(m, module));
    const std::size_t kept = path.size() < size ? path.size() : size - 1;
    std::memcpy(buffer, path.data(), kept * sizeof(char16_t));
    buffer[kept] = 0;
    if (kept == path.size()) return static_cast<std::uint32_t>(kept);
    m.lastError = ERROR_INSUFFICIENT_BUFFER;
    return size;
  });
}

}  // namespace detail

using namespace detail;

void SetShell(Shell shell) { Store(&Machine::shell, shell); }

void SetWineTexts(bool on) { Store(&Machine::wineTexts, on); }

void SetAppDataPath(const std::string &path) { Store(&Machine::appData, path); }

int LoadedLibraries() {
  Guard g(Lock());
  return M().shellLoads + M().plantedLoads;
}

void SetLoader(Loader loader) { Store(&Machine::loader, loader); }

void SetSystemFolder(const std::string &path) { Store(&Machine::systemFolder, path); }

void SetModulePath(const std::string &path) { Store(&Machine::module, path); }

void SetModulePathFails(std::uint32_t error) { Store(&Machine::moduleFails, error); }

std::uint32_t DllDirectories() { return Read(&Machine::dllDirectories); }

}  // namespace sim
