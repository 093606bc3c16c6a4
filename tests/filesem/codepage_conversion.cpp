// The conversions from UTF-16 that every ANSI call's answer goes through, as
// WideCharToMultiByte documents them; Wine gives the same.
//
// Under a code page such as Windows-1252, a character the code page lacks
// becomes a look-alike ("best fit") unless WC_NO_BEST_FIT_CHARS is given,
// and then the default character "?" with the used-default flag set. The
// look-alikes are those of Microsoft's published best-fit table for the code
// page (WindowsBestFit, bestfit1252.txt): U+0141 to "L", the full-width
// reverse solidus U+FF3C to "\". Under UTF-8 an unpaired surrogate becomes
// U+FFFD (EF BF BD), or the call fails with ERROR_NO_UNICODE_TRANSLATION when
// WC_ERR_INVALID_CHARS is given (Windows Vista and later).
//
// The double-byte code pages of Windows before 10 1903 in an East Asian
// locale (932, 936, 949, 950) spell many a character with a second byte
// that is an ASCII one, 5C ("\") among them: the lead bytes that
// IsDBCSLeadByteEx gives, and the characters the simulated Windows spells,
// as both layers have them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/os.h"
#include "platform/simvalues.h"
#include "tests/tools/winprobe.h"

namespace {

constexpr std::uint32_t Western = 1252;
constexpr std::uint32_t Utf8 = 65001;
constexpr std::uint32_t NoBestFit = 0x400;    // WC_NO_BEST_FIT_CHARS
constexpr std::uint32_t InvalidChars = 0x80;  // WC_ERR_INVALID_CHARS

struct ConversionCase {
  const char *what;
  std::uint32_t codePage;
  std::uint32_t flags;
  std::u16string text;
  bool converted;
  const char *bytes;
  bool usedDefault;
  std::uint32_t error;  // when not converted
};

const ConversionCase ConversionCases[] = {
    {"Latin Extended-A, best fit", Western, 0, u"\u0141ukasz", true, "Lukasz", false, 0},
    {"Latin Extended-A, no best fit", Western, NoBestFit, u"\u0141ukasz", true, "?ukasz", true, 0},
    {"full-width reverse solidus, best fit", Western, 0, u"a\uFF3Cb", true, "a\\b", false, 0},
    {"full-width reverse solidus, no best fit", Western, NoBestFit, u"a\uFF3Cb", true, "a?b", true,
     0},
    {"a letter of the code page", Western, NoBestFit, u"J\u00F6rg", true, "J\xF6rg", false, 0},
    {"lone surrogate, UTF-8", Utf8, 0, u"a\xD800z", true, "a\xEF\xBF\xBDz", false, 0},
    {"lone low surrogate, UTF-8", Utf8, 0, u"a\xDC00", true, "a\xEF\xBF\xBD", false, 0},
    {"lone surrogate, UTF-8, invalid refused", Utf8, InvalidChars, u"a\xD800z", false, "", false,
     1113},
    {"a pair, UTF-8", Utf8, InvalidChars, u"\U0001F600", true, "\xF0\x9F\x98\x80", false, 0},
    {"katakana and kanji, 932", 932, 0, u"\u30BD\u8868\u5341", true, "\x83\x5C\x95\x5C\x8F\x5C",
     false, 0},
    {"a kanji, 936", 936, 0, u"\u4E57", true, "\x81\x5C", false, 0},
    {"a kanji, 950", 950, 0, u"\u4E48", true, "\xA4\x5C", false, 0},
    {"hangul, 949", 949, 0, u"\uD55C\uAC02", true, "\xC7\xD1\x81\x41", false, 0},
};

TEST(CodePageConversion, BestFitAndLoneSurrogates) {
  for (const ConversionCase &c : ConversionCases) {
    SCOPED_TRACE(c.what);
    const winprobe::Converted out = winprobe::ToCodePage(c.codePage, c.flags, c.text);
    if (out.unavailable != nullptr) GTEST_SKIP() << out.unavailable;
    EXPECT_EQ(out.converted, c.converted) << "error " << out.error;
    EXPECT_EQ(out.bytes, std::string(c.bytes));
    EXPECT_EQ(out.usedDefault, c.usedDefault);
    if (!c.converted) {
      EXPECT_EQ(out.error, c.error);
    }
  }
}

// IsDBCSLeadByteEx over every byte, as ranges ("81-9F E0-FC").
std::string LeadRanges(std::uint32_t codePage) {
  std::string out;
  const auto lead = [&](int b) {
    return Os.IsDBCSLeadByteEx(codePage, static_cast<std::uint8_t>(b));
  };
  for (int b = 0; b < 256; ++b) {
    if (lead(b) == 0) continue;
    int last = b;
    while (last < 255 && lead(last + 1) != 0) ++last;
    static const char hex[] = "0123456789ABCDEF";
    if (!out.empty()) out += ' ';
    out += {hex[b >> 4], hex[b & 15], '-', hex[last >> 4], hex[last & 15]};
    b = last;
  }
  return out;
}

TEST(CodePageCharacters, LeadBytesAndPairsWhoseSecondByteIsAscii) {
  struct Lead {
    std::uint32_t codePage;
    const char *ranges;  // as GetCPInfo reports them on Windows
  };
  const Lead leads[] = {{932, "81-9F E0-FC"}, {936, "81-FE"}, {949, "81-FE"},
                        {950, "81-FE"},       {1252, ""},     {65001, ""}};
  for (const Lead &l : leads) EXPECT_EQ(LeadRanges(l.codePage), l.ranges) << l.codePage;

  struct Pair {
    std::uint32_t codePage;
    const char *bytes;
    char16_t unit;
  };
  const Pair pairs[] = {
      {932, "\x83\x5C", u'\u30BD'}, {932, "\x95\x5C", u'\u8868'}, {932, "\x8F\x5C", u'\u5341'},
      {932, "\xB1", u'\uFF71'},     {936, "\x81\x5C", u'\u4E57'}, {950, "\xA4\x5C", u'\u4E48'},
      {949, "\xC7\xD1", u'\uD55C'}, {949, "\x81\x41", u'\uAC02'},
  };
  for (const Pair &p : pairs) {
    char16_t wide[4] = {};
    const std::int32_t units =
        Os.MultiByteToWideChar(p.codePage, MB_ERR_INVALID_CHARS, p.bytes, -1, wide, 4);
    EXPECT_EQ(units, 2) << p.codePage << " " << p.bytes << ": error " << Os.GetLastError();
    EXPECT_EQ(wide[0], p.unit) << p.codePage;
  }
}

}  // namespace
