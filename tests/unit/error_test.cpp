// Error records, the code texts and the Windows error map.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sim/sim.h"
#include "services/error.h"
#include "services/fileops.h"

namespace {

std::string Show(const ErrorRecord &r) {
  char text[64];
  std::snprintf(text, sizeof text, "code %u flags 0x%02X handler %u", unsigned{r.code},
                unsigned{r.flags}, unsigned{r.handler});
  return text;
}

constexpr std::uint8_t PR = Pending | Raised;

enum class Op { Raise, Clear, SetHandler, Check };

TEST(ErrorRecordTest, EachOperationMovesTheRecordAsTheStateTableSays) {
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

// A procedure whose own record takes a service's failure.
void CalledProcedure() {
  ErrorRecord own{};
  MakeDirectory(own, "C:\\a*b");
  EXPECT_EQ(Show(own), Show({76, PR, 0}));
}

TEST(ErrorRecordTest, ARaiseInACalledProcedureLeavesTheCallersRecord) {
  sim::Reset();
  ErrorRecord err{};
  SetErrorHandler(err, 1);
  CalledProcedure();
  EXPECT_EQ(Show(err), Show({0, 0, 1}));
  EXPECT_FALSE(CheckError(err));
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

TEST(ErrorTextTest, NoMemoryForTheTextRaises7AndGivesTheEmptyText) {
  sim::Reset();
  ErrorRecord err{};
  SetErrorHandler(err, 1);
  sim::FailCall(sim::Call::HeapAlloc, 1, 0);
  const Text t = ErrorText(err, 70);
  EXPECT_TRUE(t.empty()) << t.c_str();
  EXPECT_EQ(Show(err), Show({7, PR, 1}));
  EXPECT_EQ(sim::LiveBlocks(), 0);
}

TEST(MapOsErrorTest, EveryNumberGivesTheCodeOfItsEntry) {
  struct Row {
    std::uint32_t number;
    ErrorCode code;
  };
  const Row rows[] = {
      {0, 0},
      {1, 75},
      {2, 53},
      {3, 76},
      {4, 67},
      {5, 70},
      {6, 51},
      {7, 241},
      {8, 7},
      {9, 241},
      {10, 241},
      {11, 51},
      {12, 51},
      {13, 51},
      {14, 7},
      {15, 68},
      {16, 75},
      {17, 74},
      {18, 53},
      {19, 70},
      {20, 68},
      {21, 71},
      {22, 51},
      {23, 72},
      {24, 51},
      {25, 72},
      {26, 72},
      {27, 72},
      {28, 72},
      {29, 72},
      {30, 72},
      {31, 72},
      {32, 70},
      {33, 70},
      {34, 72},
      {35, 75},
      {36, 70},
      {37, 75},
      {38, 62},
      {39, 61},
      // above the table: only 112 has an entry of its own
      {40, 75},
      {41, 75},
      {111, 75},
      {112, 61},
      {113, 75},
      {183, 75},
      {206, 75},
      {256, 75},
      {256 + 32, 75},
      {0x10000 + 112, 75},
      {0x80000000u, 75},
      {4294967295u, 75},
  };
  sim::Reset();
  for (const Row &row : rows) {
    EXPECT_EQ(unsigned{MapOsError(row.number)}, unsigned{row.code}) << "number " << row.number;
    // Every code the map gives has a text.
    ErrorRecord err{};
    EXPECT_FALSE(ErrorText(err, MapOsError(row.number)).empty()) << "number " << row.number;
  }
}

}  // namespace
