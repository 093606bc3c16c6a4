// The exe's own strlen and memchr (platform/win32/runtime.cpp), compiled for
// the host as RuntimeStrlen and RuntimeMemchr (tests/unit/CMakeLists.txt).
// The compiler may call them wherever it copies or scans, so they keep the
// C library's contract to the byte.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

extern "C" {
std::size_t RuntimeStrlen(const char *text);
void *RuntimeMemchr(const void *block, int value, std::size_t count);
}

namespace {

TEST(RuntimeTest, StrlenCountsTheBytesBeforeTheFirstZero) {
  struct Row {
    const char *what;
    std::string bytes;  // the zero after them is the string's own
    std::size_t length;
  };
  const Row rows[] = {
      {"empty", "", 0},
      {"one byte", "a", 1},
      {"bytes of 0x80 and more, negative as char", "\x80\xFF\xE2\x82\xAC", 5},
      {"a zero inside", std::string("ab\0cd", 5), 2},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(RuntimeStrlen(row.bytes.c_str()), row.length) << row.what;
  }
}

TEST(RuntimeTest, MemchrFindsTheFirstMatchingByteWithinTheCount) {
  const unsigned char block[] = {'a', 0xFF, 'b', 'a', 0x80, 'c', 0};
  struct Row {
    const char *what;
    int value;
    std::size_t count;
    int at;  // the offset found; -1 for none
  };
  const Row rows[] = {
      {"the first of two", 'a', 6, 0},
      {"the last byte of the count", 'c', 6, 5},
      {"just past the count", 'c', 5, -1},
      {"a zero byte is a byte", 0, 7, 6},
      {"nothing to look at", 'a', 0, -1},
      // The value is converted to unsigned char: -1 and 0x1FF are 0xFF.
      {"-1 for 0xFF", -1, 6, 1},
      {"0x1FF for 0xFF", 0x1FF, 6, 1},
      {"-128 for 0x80", -128, 6, 4},
      {"a byte that is not there", 'z', 7, -1},
  };
  for (const Row &row : rows) {
    const void *found = RuntimeMemchr(block, row.value, row.count);
    const void *expected = row.at < 0 ? nullptr : block + row.at;
    EXPECT_EQ(found, expected) << row.what;
  }
}

}  // namespace
