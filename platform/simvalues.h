// The Windows constants that only the simulated Windows and the tests use,
// beside those of the program (platform/winvalues.h), spelled as Windows
// spells them: the answers a box, a call or a file can give that the
// program never asks for by name.
#pragma once

#include <cstdint>

#include "platform/winvalues.h"

constexpr std::int32_t IDABORT = 3;
constexpr std::int32_t IDRETRY = 4;
constexpr std::int32_t IDIGNORE = 5;
constexpr std::int32_t IDYES = 6;
constexpr std::int32_t IDNO = 7;
constexpr std::uint32_t PM_REMOVE = 0x1;
constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_ERR_INVALID_CHARS = 0x8;
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr std::uint32_t VOLUME_NAME_DOS = 0x0;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_INVALID_FLAGS = 1004;
constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
