// Error records, the code texts and the map from Windows error numbers.

#include "services/error.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/winvalues.h"
#include "services/text.h"

namespace {

// ---- The text table ---------------------------------------------------------
// One packed constant byte sequence: for each code a code byte, a length byte
// and the text's bytes, ended by an entry of code 0 and length 0. The rows are
// written once, below, and packed at compile time so a length can never
// disagree with its text.

struct TextRow {
  ErrorCode code;
  const char *text;
};

constexpr TextRow TextRows[] = {
    {NoError, "No Error"},
    {IllegalFunctionCall, "Illegal function call"},
    {Overflow, "Overflow"},
    {OutOfMemory, "Out of memory"},
    {SubscriptOutOfRange, "Subscript/Pointer out of range"},
    {DivisionByZero, "Division by zero"},
    {DeviceTimeout, "Device timeout"},
    {InternalError, "Internal error"},
    {BadFileNameOrNumber, "Bad file name or number"},
    {FileNotFound, "File not found"},
    {BadFileMode, "Bad file mode"},
    {FileIsOpen, "File is open"},
    {DeviceIoError, "Device I/O error"},
    {FileAlreadyExists, "File already exists"},
    {DiskFull, "Disk full"},
    {InputPastEnd, "Input past end"},
    {BadRecordNumber, "Bad record number"},
    {BadFileName, "Bad file name"},
    {TooManyFiles, "Too many files"},
    {DeviceUnavailable, "Device unavailable"},
    {CommError, "Comm error"},
    {PermissionDenied, "Permission denied"},
    {DiskNotReady, "Disk not ready"},
    {DiskMediaError, "Disk media error"},
    {RenameAcrossDisks, "Rename across disks"},
    {PathFileAccessError, "Path/file access error"},
    {PathNotFound, "Path not found"},
    {FarHeapCorrupt, "Far heap corrupt"},
    {StringSpaceCorrupt, "String space corrupt"},
};

constexpr std::size_t PackedSize() {
  std::size_t size = 2;  // the closing entry
  for (const TextRow &row : TextRows) size += 2 + LengthOf(row.text);
  return size;
}

constexpr std::array<std::uint8_t, PackedSize()> Pack() {
  std::array<std::uint8_t, PackedSize()> packed{};
  std::size_t at = 0;
  for (const TextRow &row : TextRows) {
    const std::size_t length = LengthOf(row.text);
    packed[at++] = row.code;
    packed[at++] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) packed[at++] = static_cast<std::uint8_t>(row.text[i]);
  }
  packed[at++] = 0;
  packed[at++] = 0;
  return packed;
}

constexpr std::array<std::uint8_t, PackedSize()> ErrorTexts = Pack();

constexpr std::size_t Longest() {
  std::size_t longest = 0;
  for (const TextRow &row : TextRows) {
    longest = LengthOf(row.text) > longest ? LengthOf(row.text) : longest;
  }
  return longest;
}
static_assert(Longest() == LongestErrorText, "LongestErrorText is the longest error text");

// ---- The Windows error map --------------------------------------------------
// Indexed by the Windows error number: entries 0 to 39 serve the numbers 0 to
// 39; entry 39 also serves 112 (ERROR_DISK_FULL); entry 40 serves every other
// number.
constexpr ErrorCode OsErrorMap[41] = {
    NoError,              // 0 ERROR_SUCCESS
    PathFileAccessError,  // 1 ERROR_INVALID_FUNCTION
    FileNotFound,         // 2 ERROR_FILE_NOT_FOUND
    PathNotFound,         // 3 ERROR_PATH_NOT_FOUND
    TooManyFiles,         // 4 ERROR_TOO_MANY_OPEN_FILES
    PermissionDenied,     // 5 ERROR_ACCESS_DENIED
    InternalError,        // 6 ERROR_INVALID_HANDLE
    FarHeapCorrupt,       // 7 ERROR_ARENA_TRASHED
    OutOfMemory,          // 8 ERROR_NOT_ENOUGH_MEMORY
    FarHeapCorrupt,       // 9 ERROR_INVALID_BLOCK
    FarHeapCorrupt,       // 10 ERROR_BAD_ENVIRONMENT
    InternalError,        // 11 ERROR_BAD_FORMAT
    InternalError,        // 12 ERROR_INVALID_ACCESS
    InternalError,        // 13 ERROR_INVALID_DATA
    OutOfMemory,          // 14 ERROR_OUTOFMEMORY
    DeviceUnavailable,    // 15 ERROR_INVALID_DRIVE
    PathFileAccessError,  // 16 ERROR_CURRENT_DIRECTORY
    RenameAcrossDisks,    // 17 ERROR_NOT_SAME_DEVICE
    FileNotFound,         // 18 ERROR_NO_MORE_FILES
    PermissionDenied,     // 19 ERROR_WRITE_PROTECT
    DeviceUnavailable,    // 20 ERROR_BAD_UNIT
    DiskNotReady,         // 21 ERROR_NOT_READY
    InternalError,        // 22 ERROR_BAD_COMMAND
    DiskMediaError,       // 23 ERROR_CRC
    InternalError,        // 24 ERROR_BAD_LENGTH
    DiskMediaError,       // 25 ERROR_SEEK
    DiskMediaError,       // 26 ERROR_NOT_DOS_DISK
    DiskMediaError,       // 27 ERROR_SECTOR_NOT_FOUND
    DiskMediaError,       // 28 ERROR_OUT_OF_PAPER
    DiskMediaError,       // 29 ERROR_WRITE_FAULT
    DiskMediaError,       // 30 ERROR_READ_FAULT
    DiskMediaError,       // 31 ERROR_GEN_FAILURE
    PermissionDenied,     // 32 ERROR_SHARING_VIOLATION
    PermissionDenied,     // 33 ERROR_LOCK_VIOLATION
    DiskMediaError,       // 34 ERROR_WRONG_DISK
    PathFileAccessError,  // 35 (no name)
    PermissionDenied,     // 36 ERROR_SHARING_BUFFER_EXCEEDED
    PathFileAccessError,  // 37 (no name)
    InputPastEnd,         // 38 ERROR_HANDLE_EOF
    DiskFull,             // 39 ERROR_HANDLE_DISK_FULL; also ERROR_DISK_FULL, 112
    PathFileAccessError,  // 40 and up
};

}  // namespace

void RaiseError(ErrorRecord &err, ErrorCode code) {
  err.code = code != NoError ? code : InternalError;
  err.flags = Pending | Raised;
}

void ClearError(ErrorRecord &err) {
  err.code = NoError;
  err.flags = 0;
}

void SetErrorHandler(ErrorRecord &err, ErrorHandler handler) {
  err.handler = handler;
  err.flags = static_cast<std::uint8_t>(err.flags & ~Pending);
}

bool CheckError(ErrorRecord &err) {
  if ((err.flags & Pending) == 0) return false;
  err.flags = static_cast<std::uint8_t>(err.flags & ~Pending);
  if (err.handler == NoHandler) return false;
  err.flags = static_cast<std::uint8_t>(err.flags | InHandler);
  return true;
}

const char *ErrorTextBytes(ErrorCode code, std::size_t &length) {
  std::size_t at = 0;
  for (;;) {
    const std::uint8_t entryCode = ErrorTexts[at];
    length = ErrorTexts[at + 1];
    if (length == 0 || entryCode == code) {
      return reinterpret_cast<const char *>(&ErrorTexts[at + 2]);
    }
    at += 2 + length;
  }
}

Text ErrorText(ErrorRecord &err, ErrorCode code) {
  std::size_t length = 0;
  const char *text = ErrorTextBytes(code, length);
  if (length == 0) return Text{};
  return TextOf(err, text, length);
}

ErrorCode MapOsError(std::uint32_t number) {
  constexpr std::uint32_t Others = sizeof OsErrorMap - 1;
  if (number < Others) return OsErrorMap[number];
  if (number == ERROR_DISK_FULL) return OsErrorMap[Others - 1];
  return OsErrorMap[Others];
}
