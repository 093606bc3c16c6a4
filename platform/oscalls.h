// Every call of the boundary, one row each: OS_CALL(name, result, parameters).
// The table's members (platform/os.h), both layers' tables and the simulated
// Windows' names of the calls all come from these rows, in this order, so a
// call is added here and nowhere else; each layer then defines its routine
// for it (Win<name> in platform/win32, Sim<name> in platform/sim), and the
// compiler checks each against its row.
//
// No include guard: a file defines OS_CALL, includes this, and undefines it.

// COM and the process
OS_CALL(CoInitialize, std::int32_t, (void *reserved))
OS_CALL(CoUninitialize, void, ())
// The simulated one returns.
OS_CALL(ExitProcess, void, (std::uint32_t exitCode))
// Calls KERNEL32's SetDefaultDllDirectories through the address
// GetProcAddress gave; loaders without the search flags have none.
OS_CALL(SetDefaultDllDirectories, std::int32_t, (OsProc function, std::uint32_t flags))

// The user and the screen
// The size is in UTF-16 units, the zero included.
OS_CALL(GetUserNameW, std::int32_t, (char16_t *buffer, std::uint32_t *size))
OS_CALL(MessageBoxA, std::int32_t,
        (OsHandle owner, const char *text, const char *caption, std::uint32_t style))
OS_CALL(PeekMessageA, std::int32_t,
        (OsMessage * message, OsHandle window, std::uint32_t filterMin, std::uint32_t filterMax,
         std::uint32_t remove))
// The ANSI code page, and the conversion from UTF-16 to a code page (lengths
// and sizes in units of their own side, no default character).
OS_CALL(GetACP, std::uint32_t, ())
// Whether a byte may start a two-byte character of a code page (CP_ACP for
// the ANSI one); 0 for every byte of a code page without such characters.
OS_CALL(IsDBCSLeadByteEx, std::int32_t, (std::uint32_t codePage, std::uint8_t byte))
OS_CALL(WideCharToMultiByte, std::int32_t,
        (std::uint32_t codePage, std::uint32_t flags, const char16_t *wide, std::int32_t wideLength,
         char *bytes, std::int32_t size))

// The shell library, loaded at run time, and what the loader offers
OS_CALL(GetModuleHandleA, OsHandle, (const char *name))
OS_CALL(LoadLibraryExA, OsHandle, (const char *name, OsHandle file, std::uint32_t flags))
OS_CALL(GetProcAddress, OsProc, (OsHandle module, const char *name))
// Calls SHGetSpecialFolderPathA through the address GetProcAddress gave.
OS_CALL(SHGetSpecialFolderPathA, std::int32_t,
        (OsProc function, OsHandle owner, char *path, std::int32_t folder, std::int32_t create))
OS_CALL(FreeLibrary, std::int32_t, (OsHandle module))
OS_CALL(GetModuleFileNameA, std::uint32_t, (OsHandle module, char *buffer, std::uint32_t size))
// The wide forms: texts of UTF-16 units as Windows keeps its names, which no
// code page has converted.
OS_CALL(GetSystemDirectoryW, std::uint32_t, (char16_t *buffer, std::uint32_t size))
OS_CALL(LoadLibraryExW, OsHandle, (const char16_t *name, OsHandle file, std::uint32_t flags))
// Calls SHGetSpecialFolderPathW through the address GetProcAddress gave.
OS_CALL(SHGetSpecialFolderPathW, std::int32_t,
        (OsProc function, OsHandle owner, char16_t *path, std::int32_t folder, std::int32_t create))
OS_CALL(GetModuleFileNameW, std::uint32_t, (OsHandle module, char16_t *buffer, std::uint32_t size))
// A path's 8.3 form: each part that has a short name by that name. The size
// is in UTF-16 units, the zero included.
OS_CALL(GetShortPathNameW, std::uint32_t,
        (const char16_t *path, char16_t *shortPath, std::uint32_t size))
OS_CALL(MultiByteToWideChar, std::int32_t,
        (std::uint32_t codePage, std::uint32_t flags, const char *text, std::int32_t length,
         char16_t *wide, std::int32_t size))

// Files and folders
OS_CALL(FindFirstFileA, OsHandle, (const char *pattern, OsFindData *data))
OS_CALL(FindNextFileA, std::int32_t, (OsHandle search, OsFindData *data))
OS_CALL(FindClose, std::int32_t, (OsHandle search))
OS_CALL(DeleteFileA, std::int32_t, (const char *path))
OS_CALL(CreateDirectoryA, std::int32_t, (const char *path, void *security))
// No security attributes and no template file.
OS_CALL(CreateFileA, OsHandle,
        (const char *path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
         std::uint32_t flags))
OS_CALL(GetFinalPathNameByHandleA, std::uint32_t,
        (OsHandle file, char *path, std::uint32_t size, std::uint32_t flags))
// `info` is the class's record, of `size` bytes.
OS_CALL(SetFileInformationByHandle, std::int32_t,
        (OsHandle file, std::uint32_t infoClass, void *info, std::uint32_t size))
OS_CALL(CloseHandle, std::int32_t, (OsHandle handle))

// Error state
OS_CALL(SetErrorMode, std::uint32_t, (std::uint32_t mode))
OS_CALL(SetLastError, void, (std::uint32_t error))
OS_CALL(GetLastError, std::uint32_t, ())

// Memory for texts (the process heap)
OS_CALL(HeapAlloc, void *, (std::size_t bytes))
OS_CALL(HeapFree, void, (void *block))
