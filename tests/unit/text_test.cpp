// Texts and fixed buffers: what is kept when a text does not fit a buffer,
// that nothing is written past a buffer's end, what a text operation
// leaves when the heap has no room, and texts walked by the characters of
// the ANSI code page, with the simulated Windows' double-byte code pages.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os.h"
#include "platform/sim/sim.h"
#include "platform/simvalues.h"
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

// The lead bytes of a code page as ranges, "81-9F E0-FC", as IsDBCSLeadByteEx
// answers for each byte.
std::string LeadRanges(std::uint32_t codePage) {
  std::string out;
  for (int b = 0; b < 256; ++b) {
    if (Os.IsDBCSLeadByteEx(codePage, static_cast<std::uint8_t>(b)) == 0) continue;
    int last = b;
    while (last < 255 && Os.IsDBCSLeadByteEx(codePage, static_cast<std::uint8_t>(last + 1)) != 0) {
      ++last;
    }
    char range[8];
    std::snprintf(range, sizeof range, "%02X-%02X", b, last);
    out += (out.empty() ? "" : " ") + std::string(range);
    b = last;
  }
  return out;
}

std::string Hex(const std::string &bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X", c);
    out += (out.empty() ? "" : " ") + std::string(two);
  }
  return out;
}

// The ranges GetCPInfo reports on Windows for each code page, asked by its
// number and as the machine's CP_ACP; what the shell's answer and a name of
// the volume become in that code page, and back.
TEST(SimCodePageTest, EachCodePageHasItsLeadBytesAndSpellsItsCharactersInTwoBytes) {
  struct Row {
    std::uint32_t codePage;
    const char *leads;
    const char *folder;  // UTF-8, as the machine keeps it
    const char *ansi;    // what SHGetSpecialFolderPathA writes, in hex
  };
  const Row rows[] = {
      {932, "81-9F E0-FC", "C:\\\xE3\x82\xBD\\\xE8\xA1\xA8",  // C:\ソ\表
       "43 3A 5C 83 5C 5C 95 5C"},
      {936, "81-FE", "C:\\\xE4\xB9\x97x", "43 3A 5C 81 5C 78"},                // C:\乗x
      {950, "81-FE", "C:\\\xE4\xB9\x88", "43 3A 5C A4 5C"},                    // C:\么
      {949, "81-FE", "C:\\\xEA\xB0\x82\xED\x95\x9C", "43 3A 5C 81 41 C7 D1"},  // C:\갂한
      {1252, "", "C:\\\xE3\x82\xBD", "43 3A 5C 3F"},
      {65001, "", "C:\\\xE3\x82\xBD", "43 3A 5C E3 82 BD"},
  };
  for (const Row &row : rows) {
    sim::Reset();
    ASSERT_TRUE(sim::SetCodePage(row.codePage)) << row.codePage;
    EXPECT_EQ(Os.GetACP(), row.codePage);
    EXPECT_EQ(LeadRanges(CP_ACP), row.leads) << row.codePage;
    // Asked by number, whatever the machine's own code page.
    sim::SetCodePage(1252);
    EXPECT_EQ(LeadRanges(row.codePage), row.leads) << row.codePage;
    sim::SetCodePage(row.codePage);

    sim::SetAppDataPath(row.folder);
    OsHandle shell = Os.LoadLibraryExA("SHELL32.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(shell, nullptr);
    char path[MAX_PATH + 1] = {};
    ASSERT_NE(Os.SHGetSpecialFolderPathA(Os.GetProcAddress(shell, "SHGetSpecialFolderPathA"),
                                         nullptr, path, CSIDL_APPDATA, 1),
              0);
    Os.FreeLibrary(shell);
    EXPECT_EQ(Hex(path), row.ansi) << row.codePage;
    // Back to UTF-16: the folder's own characters wherever the code page
    // spells them all.
    char16_t wide[32] = {};
    ASSERT_NE(Os.MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 32), 0) << row.codePage;
    char back[64] = {};
    ASSERT_NE(Os.WideCharToMultiByte(CP_ACP, 0, wide, -1, back, sizeof back), 0);
    EXPECT_EQ(Hex(back), row.ansi) << row.codePage;
  }
}

// A lead byte with nothing after it, and pairs the simulation does not
// spell: the default character; a cut never splits a pair.
TEST(SimCodePageTest, ALoneLeadByteIsNoCharacterAndACutKeepsPairsWhole) {
  sim::Reset();
  sim::SetCodePage(932);
  char16_t wide[8] = {};
  EXPECT_EQ(Os.MultiByteToWideChar(CP_ACP, 0, "a\x83", 2, wide, 8), 2);
  EXPECT_EQ(wide[1], 0x30FB);
  EXPECT_EQ(Os.MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\x83", 2, wide, 8), 0);
  EXPECT_EQ(sim::LastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(Os.MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\x83\x5C\xB1", 3, wide, 8), 2);
  EXPECT_EQ(wide[0], 0x30BD);
  EXPECT_EQ(wide[1], 0xFF71);                  // half-width "ｱ"
  sim::SetModulePath("C:\\ab\\\xE3\x82\xBD");  // C:\ab\ソ, 8 bytes
  char path[8] = {};
  EXPECT_EQ(Os.GetModuleFileNameA(nullptr, path, 8), 8u);
  EXPECT_EQ(Hex(path), "43 3A 5C 61 62 5C");
  EXPECT_FALSE(sim::SetCodePage(1250));
  EXPECT_EQ(Os.GetACP(), 932u);
}

// Walked by characters: a pair whose second byte is "\" is neither trimmed
// nor taken for the last character's start; 949 has no pair ending in 5C.
TEST(TextTest, TrimAndLastCharacterStepByTheCharactersOfTheCodePage) {
  struct Row {
    std::uint32_t codePage;
    const char *text;
    const char *trimmed;  // TextTrimEnd with "\\/"
    std::size_t last;     // LastCharacter
  };
  const Row rows[] = {
      {932, "C:\\\x83\x5C", "C:\\\x83\x5C", 3},       // C:\ソ
      {932, "C:\\\x83\x5C\\/\\", "C:\\\x83\x5C", 7},  // C:\ソ\/\ .
      {932, "C:\\\x95\x5C\x83\x5C", "C:\\\x95\x5C\x83\x5C", 5},
      {932, "C:\\a\x5C\x5C", "C:\\a", 5},          // plain separators
      {932, "\xB1\x5C", "\xB1", 1},                // half-width: one byte
      {932, "x\x83", "x\x83", 1},                  // a lone lead byte
      {936, "C:\\\x81\x5C", "C:\\\x81\x5C", 3},    // C:\乗
      {950, "C:\\\xA4\x5C\\", "C:\\\xA4\x5C", 5},  // C:\么\ .
      {949, "C:\\\xC7\xD1\\", "C:\\\xC7\xD1", 5},  // C:\한\ .
      {1252, "C:\\\x83\x5C", "C:\\\x83", 4},       // every byte its own
      {65001, "C:\\\xE3\x82\xBD\\", "C:\\\xE3\x82\xBD", 6},
      {932, "\\\\", "", 1},
      {932, "", "", 0},
  };
  for (const Row &row : rows) {
    sim::Reset();
    sim::SetCodePage(row.codePage);
    ErrorRecord err{};
    Text t = TextOf(err, row.text);
    TextTrimEnd(t, "\\/");
    EXPECT_EQ(Hex(t.c_str()), Hex(row.trimmed)) << row.codePage << " " << Hex(row.text);
    EXPECT_EQ(t.length, std::strlen(row.trimmed));
    EXPECT_EQ(LastCharacter(row.text, std::strlen(row.text)), row.last)
        << row.codePage << " " << Hex(row.text);
  }
}

}  // namespace
