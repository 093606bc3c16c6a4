// Texts and fixed buffers: what is kept when a text does not fit a buffer,
// that nothing is written past a buffer's end, and what a text operation
// leaves when the heap has no room.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sim/sim.h"
#include "services/error.h"
#include "services/text.h"
#include "tests/record_show.h"

namespace {

// Bytes of `n` bytes as printable text, "\0" for a zero and "." for the
// guard byte.
constexpr char Guard = 0x5A;
std::string Bytes(const char *p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == 0) {
      out += "\\0";
    } else if (p[i] == Guard) {
      out += '.';
    } else {
      out += p[i];
    }
  }
  return out;
}

TEST(BufferTest, StoreAndAppendKeepSizeMinusOneBytesAndAZeroAndNothingPastTheEnd) {
  enum Op { Store, Append };
  struct Row {
    const char *what;
    Op op;
    std::size_t size;
    const char *before;  // the buffer's text before the call
    const char *text;
    const char *after;  // the buffer's text afterwards
  };
  const Row rows[] = {
      {"store, room to spare", Store, 8, "", "abc", "abc"},
      {"store, exactly size - 1", Store, 4, "", "abc", "abc"},
      {"store, one too many", Store, 4, "", "abcd", "abc"},
      {"store, far too many", Store, 4, "", "abcdefghijklmnop", "abc"},
      {"store, a buffer of one byte", Store, 1, "", "abc", ""},
      {"store, the empty text", Store, 4, "xyz", "", ""},
      {"store over a longer text", Store, 8, "abcdefg", "xy", "xy"},
      {"append, room to spare", Append, 8, "ab", "cd", "abcd"},
      {"append, to exactly size - 1", Append, 5, "ab", "cd", "abcd"},
      {"append, one too many", Append, 5, "ab", "cde", "abcd"},
      {"append, far too many", Append, 5, "ab", "cdefghijklmnop", "abcd"},
      {"append to a full buffer", Append, 5, "abcd", "ef", "abcd"},
      {"append to an empty buffer", Append, 4, "", "xyz", "xyz"},
      {"append the empty text", Append, 4, "ab", "", "ab"},
  };
  constexpr std::size_t GuardSize = 8;
  for (const Row &row : rows) {
    char region[32];
    std::memset(region, Guard, sizeof region);
    ASSERT_LE(row.size + GuardSize, sizeof region) << row.what;
    ASSERT_LT(std::strlen(row.before), row.size) << row.what;
    std::memcpy(region, row.before, std::strlen(row.before) + 1);
    if (row.op == Store) {
      BufferStore(region, row.size, row.text);
    } else {
      BufferAppend(region, row.size, row.text);
    }
    const std::size_t kept = std::strlen(row.after);
    EXPECT_EQ(Bytes(region, kept + 1), Bytes(row.after, kept + 1)) << row.what;
    EXPECT_EQ(Bytes(region + row.size, GuardSize), std::string(GuardSize, '.'))
        << row.what << ": the buffer and what follows it: " << Bytes(region, row.size + GuardSize);
  }
}

TEST(TextTest, AnOperationTheHeapCannotServeLeavesItsTargetAndRaisesOutOfMemory) {
  struct Row {
    const char *what;
    int nth;  // the HeapAlloc that fails; 0: none
    const char *text;
    ErrorCode code;
  };
  const Row rows[] = {
      {"every block given", 0, "Path not found", 0},
      {"no block for the first piece", 1, " not found", 7},
      {"no block for the second piece", 2, "Path found", 7},
      {"no block for the third piece", 3, "Path not", 7},
      {"no block for the joined text", 4, "Path not", 7},
  };
  for (const Row &row : rows) {
    sim::Reset();
    if (row.nth != 0) sim::FailCall(sim::Call::HeapAlloc, row.nth, 0);
    ErrorRecord err{};
    SetErrorHandler(err, 1);
    {
      Text t = TextOf(err, "Path");
      TextAppend(err, t, " not");
      const Text last = TextOf(err, " found");
      TextAppend(err, t, last);
      EXPECT_EQ(std::string(t.c_str()), row.text) << row.what;
      EXPECT_EQ(t.length, std::strlen(row.text)) << row.what;
    }
    ErrorRecord expected{0, 0, 1};
    if (row.code != 0) RaiseError(expected, row.code);
    EXPECT_EQ(Show(err), Show(expected)) << row.what;
    EXPECT_EQ(sim::LiveBlocks(), 0) << row.what;
    EXPECT_EQ(sim::BadFrees(), 0) << row.what;
  }
}

}  // namespace
