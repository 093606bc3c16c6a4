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

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
