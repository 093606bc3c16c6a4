// The Windows constants the program uses, spelled as Windows spells them.
// The real layer includes <windows.h> instead and never this header.
#pragma once

#include <cstdint>

constexpr std::int32_t IDOK = 1;
constexpr std::int32_t IDCANCEL = 2;

constexpr std::uint32_t WM_QUIT = 0x12;
constexpr std::uint32_t PM_NOREMOVE = 0x0;

constexpr std::uint32_t MB_OKCANCEL = 0x1;
constexpr std::uint32_t MB_ICONERROR = 0x10;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_ICONINFORMATION = 0x40;

constexpr std::int32_t CSIDL_APPDATA = 26;

constexpr std::uint32_t MAX_PATH = 260;

constexpr std::uint32_t CP_ACP = 0;
constexpr std::uint32_t CP_UTF8 = 65001;

constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
// The bit a FAT volume label carries among an entry's attributes; <windows.h>
// has no name for it.
constexpr std::uint32_t FILE_ATTRIBUTE_VOLUME_LABEL = 0x8;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;

constexpr std::uint32_t FILE_READ_ATTRIBUTES = 0x80;
constexpr std::uint32_t DELETE = 0x10000;
constexpr std::uint32_t FILE_SHARE_READ = 0x1;
constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
constexpr std::uint32_t FILE_SHARE_DELETE = 0x4;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr std::uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr std::uint32_t VOLUME_NAME_DOS = 0x0;
constexpr std::uint32_t FILE_NAME_OPENED = 0x8;
// SetFileInformationByHandle's classes FileDispositionInfo (a BOOLEAN,
// DeleteFile) and FileDispositionInfoEx (a DWORD of flags), and those flags.
constexpr std::uint32_t FileDispositionInfo = 4;
constexpr std::uint32_t FileDispositionInfoEx = 21;
constexpr std::uint32_t FILE_DISPOSITION_FLAG_DELETE = 0x1;
constexpr std::uint32_t FILE_DISPOSITION_FLAG_POSIX_SEMANTICS = 0x2;

constexpr std::uint32_t WC_ERR_INVALID_CHARS = 0x80;
constexpr std::uint32_t WC_NO_BEST_FIT_CHARS = 0x400;

constexpr std::uint32_t SEM_FAILCRITICALERRORS = 0x0001;
constexpr std::uint32_t SEM_NOOPENFILEERRORBOX = 0x8000;

constexpr std::uint32_t LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;
constexpr std::uint32_t LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;

constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_INVALID_DRIVE = 15;
constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
constexpr std::uint32_t ERROR_NOT_READY = 21;
constexpr std::uint32_t ERROR_CRC = 23;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
