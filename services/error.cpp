// Error records, the code texts and the map from Windows error numbers.

#include "services/error.h"

#include <array>
#include <cstddef>
#include <cstdint>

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
    {0, "No Error"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript/Pointer out of range"},
    {11, "Division by zero"},
    {24, "Device timeout"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File is open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {61, "Disk full"},
    {62, "Input past end"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Comm error"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk media error"},
    {74, "Rename across disks"},
    {75, "Path/file access error"},
    {76, "Path not found"},
    {241, "Far heap corrupt"},
    {242, "String space corrupt"},
};

constexpr std::size_t RowLength(const char *text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

constexpr std::size_t PackedSize() {
  std::size_t size = 2;  // the closing entry
  for (const TextRow &row : TextRows) size += 2 + RowLength(row.text);
  return size;
}

constexpr std::array<std::uint8_t, PackedSize()> Pack() {
  std::array<std::uint8_t, PackedSize()> packed{};
  std::size_t at = 0;
  for (const TextRow &row : TextRows) {
    const std::size_t length = RowLength(row.text);
    packed[at++] = row.code;
    packed[at++] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) packed[at++] = static_cast<std::uint8_t>(row.text[i]);
  }
  packed[at++] = 0;
  packed[at++] = 0;
  return packed;
}

constexpr std::array<std::uint8_t, PackedSize()> ErrorTexts = Pack();

// ---- The Windows error map --------------------------------------------------
// Entries 0 to 39 serve the numbers 0 to 39; entry 39 also serves 112
// (ERROR_DISK_FULL); entry 40 serves every other number.
constexpr std::uint8_t OsErrorMap[41] = {
    0,   75, 53, 76, 67, 70, 51, 241, 7,  241,  // 0-9
    241, 51, 51, 51, 7,  68, 75, 74,  53, 70,   // 10-19
    68,  71, 51, 72, 51, 72, 72, 72,  72, 72,   // 20-29
    72,  72, 70, 70, 72, 75, 70, 75,  62, 61,   // 30-39
    75,                                         // 40 and up
};

}  // namespace

void RaiseError(ErrorRecord &err, ErrorCode code) {
  err.code = code != 0 ? code : 51;
  err.flags = Pending | Raised;
}

void ClearError(ErrorRecord &err) {
  err.code = 0;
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

Text ErrorText(ErrorRecord &err, ErrorCode code) {
  std::size_t at = 0;
  for (;;) {
    const std::uint8_t entryCode = ErrorTexts[at];
    const std::uint8_t length = ErrorTexts[at + 1];
    if (length == 0) return Text{};
    if (entryCode == code) {
      return TextOf(err, reinterpret_cast<const char *>(&ErrorTexts[at + 2]), length);
    }
    at += 2 + std::size_t{length};
  }
}

ErrorCode MapOsError(std::uint32_t number) {
  if (number < 40) return OsErrorMap[number];
  if (number == 112) return OsErrorMap[39];
  return OsErrorMap[40];
}
