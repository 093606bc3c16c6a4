// Error records, the code texts and the Windows error map.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sim/sim.h"
#include "platform/simvalues.h"
#include "services/error.h"
#include "tests/record_show.h"

namespace {

constexpr std::uint8_t PR = Pending | Raised;

enum class Op { Raise, Clear, SetHandler, Check };

TEST(ErrorRecordTest, RaiseMarksPendingCheckDispatchesOnlyWithAHandlerAndNothingDropsTheHandler) {
  struct Row {
    const char *what;
    ErrorRecord before;
    Op op;
    std::uint8_t argument;  // the code raised or the handler installed
    ErrorRecord after;
    bool dispatched;  // what CheckError returned
  };
  const Row rows[] = {
      {"raise on a fresh record", {0, 0, 0}, Op::Raise, 53, {53, PR, 0}, false},
      {"raise of 0 records 51", {0, 0, 0}, Op::Raise, 0, {51, PR, 0}, false},
      {"raise clears InHandler, keeps handler",
       {53, PR | InHandler, 1},
       Op::Raise,
       70,
       {70, PR, 1},
       false},
      {"raise over a seen failure", {53, Raised, 2}, Op::Raise, 76, {76, PR, 2}, false},
      {"check, pending, no handler", {53, PR, 0}, Op::Check, 0, {53, Raised, 0}, false},
      {"check, pending, handler", {53, PR, 1}, Op::Check, 0, {53, Raised | InHandler, 1}, true},
      {"check, nothing pending, handler", {53, Raised, 1}, Op::Check, 0, {53, Raised, 1}, false},
      {"check, fresh record", {0, 0, 0}, Op::Check, 0, {0, 0, 0}, false},
      {"handler over a pending failure", {53, PR, 0}, Op::SetHandler, 1, {53, Raised, 1}, false},
      {"handler keeps InHandler",
       {53, PR | InHandler, 1},
       Op::SetHandler,
       2,
       {53, Raised | InHandler, 2},
       false},
      {"clear keeps the handler", {53, PR | InHandler, 1}, Op::Clear, 0, {0, 0, 1}, false},
      {"clear of a fresh record", {0, 0, 0}, Op::Clear, 0, {0, 0, 0}, false},
  };
  for (const Row &row : rows) {
    ErrorRecord r = row.before;
    bool dispatched = false;
    switch (row.op) {
      case Op::Raise:
        RaiseError(r, row.argument);
        break;
      case Op::Clear:
        ClearError(r);
        break;
      case Op::SetHandler:
        SetErrorHandler(r, row.argument);
        break;
      case Op::Check:
        dispatched = CheckError(r);
        break;
    }
    EXPECT_EQ(Show(r), Show(row.after)) << row.what;
    EXPECT_EQ(dispatched, row.dispatched) << row.what;
  }
}

// The sequences a procedure runs, with a label for its handler as the reset
// procedure has.
TEST(ErrorRecordTest, SequencesReachTheHandlerOnlyForAFailureStillPending) {
  // Two raises before a check: the second code wins and one check dispatches.
  {
    ErrorRecord err{};
    SetErrorHandler(err, 1);
    RaiseError(err, 53);
    RaiseError(err, 70);
    if (CheckError(err)) goto Failed;
    ADD_FAILURE() << "no dispatch: " << Show(err);
  Failed:
    EXPECT_EQ(Show(err), Show({70, Raised | InHandler, 1}));
    EXPECT_FALSE(CheckError(err)) << Show(err);
  }
  // Without a handler the check only marks the failure seen; a second check
  // does nothing.
  {
    ErrorRecord err{};
    RaiseError(err, 76);
    EXPECT_FALSE(CheckError(err)) << Show(err);
    EXPECT_EQ(Show(err), Show({76, Raised, 0}));
    EXPECT_FALSE(CheckError(err)) << Show(err);
    EXPECT_EQ(Show(err), Show({76, Raised, 0}));
  }
  // A failure raised before the handler is installed is readable but never
  // dispatched.
  {
    ErrorRecord err{};
    RaiseError(err, 61);
    SetErrorHandler(err, 1);
    EXPECT_FALSE(CheckError(err)) << Show(err);
    EXPECT_EQ(err.code, 61);
  }
  // Clearing after a raise: code 0, whose text is "No Error", handler kept.
  {
    ErrorRecord err{};
    SetErrorHandler(err, 1);
    RaiseError(err, 70);
    ClearError(err);
    EXPECT_EQ(Show(err), Show({0, 0, 1}));
    EXPECT_FALSE(CheckError(err)) << Show(err);
    EXPECT_STREQ(ErrorText(err, err.code).c_str(), "No Error");
  }
}

TEST(ErrorTextTest, EveryCodeGivesItsTextAndOthersTheEmptyText) {
  struct Row {
    ErrorCode code;
    const char *text;
  };
  const Row rows[] = {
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
      // codes without a row: before the first, between rows, after the last
      {1, ""},
      {8, ""},
      {56, ""},
      {73, ""},
      {100, ""},
      {240, ""},
      {243, ""},
      {244, ""},
      {255, ""},
  };
  sim::Reset();
  for (const Row &row : rows) {
    ErrorRecord err{};
    const Text t = ErrorText(err, row.code);
    EXPECT_EQ(std::string(t.c_str(), t.length), row.text) << "code " << unsigned{row.code};
    EXPECT_EQ(t.length, std::string(row.text).size()) << "code " << unsigned{row.code};
    EXPECT_EQ(Show(err), Show({0, 0, 0})) << "code " << unsigned{row.code};
  }
  EXPECT_EQ(sim::LiveBlocks(), 0);
}

TEST(ErrorTextTest, NoMemoryForTheTextRaisesOutOfMemoryAndGivesTheEmptyText) {
  sim::Reset();
  ErrorRecord err{};
  SetErrorHandler(err, 1);
  sim::FailCall(sim::Call::HeapAlloc, 1, 0);
  const Text t = ErrorText(err, 70);
  EXPECT_TRUE(t.empty()) << t.c_str();
  EXPECT_EQ(Show(err), Show({7, PR, 1}));
  EXPECT_EQ(sim::LiveBlocks(), 0);
}

// Windows error numbers by their Windows names. Those the program itself
// uses come from platform/winvalues.h.
constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t ERROR_ARENA_TRASHED = 7;
constexpr std::uint32_t ERROR_INVALID_BLOCK = 9;
constexpr std::uint32_t ERROR_BAD_ENVIRONMENT = 10;
constexpr std::uint32_t ERROR_BAD_FORMAT = 11;
constexpr std::uint32_t ERROR_INVALID_ACCESS = 12;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_OUTOFMEMORY = 14;
constexpr std::uint32_t ERROR_CURRENT_DIRECTORY = 16;
constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr std::uint32_t ERROR_WRITE_PROTECT = 19;
constexpr std::uint32_t ERROR_BAD_UNIT = 20;
constexpr std::uint32_t ERROR_NOT_READY = 21;
constexpr std::uint32_t ERROR_BAD_COMMAND = 22;
constexpr std::uint32_t ERROR_CRC = 23;
constexpr std::uint32_t ERROR_BAD_LENGTH = 24;
constexpr std::uint32_t ERROR_SEEK = 25;
constexpr std::uint32_t ERROR_NOT_DOS_DISK = 26;
constexpr std::uint32_t ERROR_SECTOR_NOT_FOUND = 27;
constexpr std::uint32_t ERROR_OUT_OF_PAPER = 28;
constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
constexpr std::uint32_t ERROR_READ_FAULT = 30;
constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
constexpr std::uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr std::uint32_t ERROR_WRONG_DISK = 34;
constexpr std::uint32_t ERROR_SHARING_BUFFER_EXCEEDED = 36;
constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
constexpr std::uint32_t ERROR_HANDLE_DISK_FULL = 39;
constexpr std::uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr std::uint32_t ERROR_NO_MORE_SEARCH_HANDLES = 113;

// A Windows error's name and number, for a row and its failure message.
#define NAMED(error) #error, error

// What the user reads for each Windows error: the text of the code that
// MapOsError gives.
TEST(MapOsErrorTest, EachWindowsErrorGivesTheTextOfItsMeaning) {
  struct Row {
    const char *name;
    std::uint32_t number;
    const char *text;
  };
  const Row rows[] = {
      {NAMED(ERROR_SUCCESS), "No Error"},
      // Nothing there
      {NAMED(ERROR_FILE_NOT_FOUND), "File not found"},
      {NAMED(ERROR_NO_MORE_FILES), "File not found"},
      {NAMED(ERROR_PATH_NOT_FOUND), "Path not found"},
      // Refused
      {NAMED(ERROR_ACCESS_DENIED), "Permission denied"},
      {NAMED(ERROR_WRITE_PROTECT), "Permission denied"},
      {NAMED(ERROR_SHARING_VIOLATION), "Permission denied"},
      {NAMED(ERROR_LOCK_VIOLATION), "Permission denied"},
      {NAMED(ERROR_SHARING_BUFFER_EXCEEDED), "Permission denied"},
      {NAMED(ERROR_TOO_MANY_OPEN_FILES), "Too many files"},
      // Memory
      {NAMED(ERROR_NOT_ENOUGH_MEMORY), "Out of memory"},
      {NAMED(ERROR_OUTOFMEMORY), "Out of memory"},
      {NAMED(ERROR_ARENA_TRASHED), "Far heap corrupt"},
      {NAMED(ERROR_INVALID_BLOCK), "Far heap corrupt"},
      {NAMED(ERROR_BAD_ENVIRONMENT), "Far heap corrupt"},
      // The caller's own mistakes
      {NAMED(ERROR_INVALID_HANDLE), "Internal error"},
      {NAMED(ERROR_BAD_FORMAT), "Internal error"},
      {NAMED(ERROR_INVALID_ACCESS), "Internal error"},
      {NAMED(ERROR_INVALID_DATA), "Internal error"},
      {NAMED(ERROR_BAD_COMMAND), "Internal error"},
      {NAMED(ERROR_BAD_LENGTH), "Internal error"},
      // Drives and media
      {NAMED(ERROR_INVALID_DRIVE), "Device unavailable"},
      {NAMED(ERROR_BAD_UNIT), "Device unavailable"},
      {NAMED(ERROR_NOT_READY), "Disk not ready"},
      {NAMED(ERROR_NOT_SAME_DEVICE), "Rename across disks"},
      {NAMED(ERROR_CRC), "Disk media error"},
      {NAMED(ERROR_SEEK), "Disk media error"},
      {NAMED(ERROR_NOT_DOS_DISK), "Disk media error"},
      {NAMED(ERROR_SECTOR_NOT_FOUND), "Disk media error"},
      {NAMED(ERROR_OUT_OF_PAPER), "Disk media error"},
      {NAMED(ERROR_WRITE_FAULT), "Disk media error"},
      {NAMED(ERROR_READ_FAULT), "Disk media error"},
      {NAMED(ERROR_GEN_FAILURE), "Disk media error"},
      {NAMED(ERROR_WRONG_DISK), "Disk media error"},
      {NAMED(ERROR_HANDLE_EOF), "Input past end"},
      {NAMED(ERROR_HANDLE_DISK_FULL), "Disk full"},
      {NAMED(ERROR_DISK_FULL), "Disk full"},
      // The general access error: named errors the map has no entry of
      // their own for, and the numbers without a Windows name.
      {NAMED(ERROR_INVALID_FUNCTION), "Path/file access error"},
      {NAMED(ERROR_CURRENT_DIRECTORY), "Path/file access error"},
      {NAMED(ERROR_BUFFER_OVERFLOW), "Path/file access error"},
      {NAMED(ERROR_NO_MORE_SEARCH_HANDLES), "Path/file access error"},
      {NAMED(ERROR_INVALID_NAME), "Path/file access error"},
      {NAMED(ERROR_ALREADY_EXISTS), "Path/file access error"},
      {NAMED(ERROR_FILENAME_EXCED_RANGE), "Path/file access error"},
      {"no name, 35", 35, "Path/file access error"},
      {"no name, 37", 37, "Path/file access error"},
      {"the first number past the table, 40", 40, "Path/file access error"},
      {"41", 41, "Path/file access error"},
      // The whole 32-bit number counts, not its low bits.
      {"256", 256, "Path/file access error"},
      {"256 + ERROR_SHARING_VIOLATION", 256 + ERROR_SHARING_VIOLATION, "Path/file access error"},
      {"0x10000 + ERROR_DISK_FULL", 0x10000 + ERROR_DISK_FULL, "Path/file access error"},
      {"0x80000000", 0x80000000u, "Path/file access error"},
      {"0xFFFFFFFF", 4294967295u, "Path/file access error"},
  };
  sim::Reset();
  for (const Row &row : rows) {
    ErrorRecord err{};
    const Text t = ErrorText(err, MapOsError(row.number));
    EXPECT_EQ(std::string(t.c_str()), row.text)
        << row.name << " (" << row.number << ") gives code " << unsigned{MapOsError(row.number)};
  }
  EXPECT_EQ(sim::LiveBlocks(), 0);
}

#undef NAMED

}  // namespace
