// The texts of the simulated machine as the calls hand them over: in the
// ANSI code page (UTF-8, as the exe's manifest sets it, or the machine's own
// code page where that setting is ignored, Windows before 10 1903:
// Windows-1252, or one of the double-byte code pages 932, 936, 949, 950) for
// the ANSI calls, and in UTF-16 for the wide ones. The volume, the shell and the loader keep
// their texts in UTF-8, a lone UTF-16 surrogate as its 3-byte form (ED A0 80
// to ED BF BF); the calls convert what they hand over and what they are
// given.

#include <cstring>

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

namespace {

// The characters of Windows-1252 from 0x80 to 0x9F; the five it leaves
// undefined stand for the C1 controls of their own number, as Windows maps
// them. From 0xA0 on a byte is the character of its own number.
constexpr std::uint16_t High1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Best fit for Latin Extended-A, U+0100 to U+017F: each letter's base letter,
// "?" for the few with none (U+0132 "Ĳ", U+0138 "ĸ", U+0149 "ŉ", U+014A "Ŋ",
// U+017F "ſ" and their kin). The seven that Windows-1252 spells (U+0152,
// U+0153, U+0160, U+0161, U+0178, U+017D, U+017E) are found in High1252
// first; their places here are never read.
constexpr char LatinExtendedA[] =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii??JjKk?LlLlLlL"
    "lLlNnNnNn???OoOo"
    "Oo??RrRrRrSsSsSs"
    "??TtTtTtUuUuUuUu"
    "UuUuWwYy?ZzZz???";
static_assert(sizeof LatinExtendedA == 0x80 + 1, "one letter for each of U+0100 to U+017F");

constexpr std::uint32_t Replacement = 0xFFFD;

bool IsSurrogate(std::uint32_t point) { return point >= 0xD800 && point <= 0xDFFF; }

// The code point of the UTF-8 character at `i`, and its length in `length`.
// A byte that starts no valid character is U+FFFD, one byte long: a stray
// continuation byte, a lead byte without its continuations, and the
// overlong forms (E0 82 AC for U+00AC), which no UTF-16 name converts to, as
// well as anything beyond U+10FFFF. A surrogate's 3-byte form is decoded to
// it: the machine's way to keep a lone surrogate.
std::uint32_t Decode(const std::string &text, std::size_t i, std::size_t &length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  length = c < 0x80 ? 1 : c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) {
    length = 1;
    return c < 0x80 ? c : Replacement;
  }
  std::uint32_t point = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      length = 1;
      return Replacement;
    }
    point = point << 6 | (byte(i + k) & 0x3F);
  }
  constexpr std::uint32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < Least[length] || point > 0x10FFFF) {
    length = 1;
    return Replacement;
  }
  return point;
}

void Encode(std::uint32_t point, std::string &out) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | point >> 18);
    out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The Windows-1252 byte of a character; for one it cannot spell, its best
// fit (unless `bestFit` is false, as with WC_NO_BEST_FIT_CHARS) or "?".
char Western(std::uint32_t point, bool bestFit) {
  if (point < 0x80 || (point >= 0xA0 && point <= 0xFF)) return static_cast<char>(point);
  for (int i = 0; i < 32; ++i) {
    if (High1252[i] == point) return static_cast<char>(0x80 + i);
  }
  if (!bestFit) return '?';
  if (point >= 0x100 && point < 0x180) return LatinExtendedA[point - 0x100];
  if (point >= 0xFF01 && point <= 0xFF5E) return static_cast<char>(point - 0xFF01 + '!');
  if (point == 0x221E) return '8';  // "∞"
  return '?';
}

// The character an ANSI byte of Windows-1252 stands for.
std::uint32_t FromWestern(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? High1252[b - 0x80] : b;
}

// ---- The double-byte code pages

// The lead bytes of each, as GetCPInfo reports their ranges.
struct LeadRange {
  std::uint32_t codePage;
  unsigned char first;
  unsigned char last;
};
constexpr LeadRange LeadRanges[] = {{932, 0x81, 0x9F},  {932, 0xE0, 0xFC}, {936, 0x81, 0xFE},
                                    {949, 0x81, 0xFE},  {950, 0x81, 0xFE}, {1361, 0x84, 0xD3},
                                    {1361, 0xD8, 0xDE}, {1361, 0xE0, 0xF9}};

bool IsLead(std::uint32_t codePage, unsigned char b) {
  for (const LeadRange &range : LeadRanges) {
    if (range.codePage == codePage && b >= range.first && b <= range.last) return true;
  }
  return false;
}

bool IsDoubleByte(std::uint32_t codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// The two-byte characters the simulation spells, a small part of each code
// page: `count` characters from `point` on, at `bytes` and the pairs after
// it. Many a second byte is an ASCII one: 5C ("\") in 932, 936 and 950, a
// letter in 949.
struct Run {
  std::uint32_t codePage;
  std::uint16_t bytes;
  std::uint32_t point;
  std::uint16_t count;
};
constexpr Run Runs[] = {
    {932, 0x829F, 0x3041, 83},  // hiragana, "ぁ" to "ん"
    {932, 0x8340, 0x30A1, 63},  // katakana, "ァ" to "ミ" ("ソ" 83 5C)
    {932, 0x8380, 0x30E0, 23},  // katakana, "ム" to "ヶ"
    {932, 0x8F5C, 0x5341, 1},   // "十"
    {932, 0x945C, 0x80FD, 1},   // "能"
    {932, 0x955C, 0x8868, 1},   // "表"
    {932, 0x975C, 0x4E88, 1},   // "予"
    {936, 0x815C, 0x4E57, 1},   // "乗"
    {936, 0xCEC4, 0x6587, 1},   // "文"
    {936, 0xD6D0, 0x4E2D, 1},   // "中"
    {949, 0x8141, 0xAC02, 1},   // "갂"
    {949, 0xB1DB, 0xAE00, 1},   // "글"
    {949, 0xC7D1, 0xD55C, 1},   // "한"
    {950, 0xA45C, 0x4E48, 1},   // "么"
    {950, 0xA4A4, 0x4E2D, 1},   // "中"
    {950, 0xA4E5, 0x6587, 1},   // "文"
    {950, 0xA55C, 0x529F, 1},   // "功"
    {950, 0xB35C, 0x8A31, 1},   // "許"
};

// What a code page's conversion writes for a byte or pair it has no
// character for: its default character.
std::uint32_t DefaultPoint(std::uint32_t codePage) { return codePage == 932 ? 0x30FB : '?'; }

// The character of a double-byte code page that the pair `bytes` stands for.
std::uint32_t FromPair(std::uint32_t codePage, std::uint16_t bytes) {
  for (const Run &run : Runs) {
    if (run.codePage == codePage && bytes >= run.bytes && bytes < run.bytes + run.count) {
      return run.point + (bytes - run.bytes);
    }
  }
  return DefaultPoint(codePage);
}

// The bytes of a character in a double-byte code page, or "?".
std::string ToDoubleByte(std::uint32_t codePage, std::uint32_t point) {
  if (point < 0x80) return std::string(1, static_cast<char>(point));
  // Half-width katakana, one byte each.
  if (codePage == 932 && point >= 0xFF61 && point <= 0xFF9F) {
    return std::string(1, static_cast<char>(point - 0xFF61 + 0xA1));
  }
  for (const Run &run : Runs) {
    if (run.codePage == codePage && point >= run.point && point < run.point + run.count) {
      const unsigned pair = run.bytes + (point - run.point);
      return {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
    }
  }
  return "?";
}

// A text of a double-byte code page in UTF-8, walked from its start as
// Windows walks it: a lead byte and the byte after it are one character. A
// lead byte with nothing after it is the default character; `lone`, when
// given, then says so.
std::string FromDoubleByte(std::uint32_t codePage, const std::string &ansi, bool *lone = nullptr) {
  std::string out;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    const auto b = static_cast<unsigned char>(ansi[i]);
    std::uint32_t point = b;
    if (IsLead(codePage, b)) {
      if (i + 1 < ansi.size()) {
        point = FromPair(
            codePage, static_cast<std::uint16_t>(b << 8 | static_cast<unsigned char>(ansi[i + 1])));
        ++i;
      } else {
        point = DefaultPoint(codePage);
        if (lone != nullptr) *lone = true;
      }
    } else if (codePage == 932 && b >= 0xA1 && b <= 0xDF) {
      point = 0xFF61 + (b - 0xA1);
    } else if (b >= 0x80) {
      point = DefaultPoint(codePage);
    }
    Encode(point, out);
  }
  return out;
}

}  // namespace

std::uint32_t AnsiCodePage(const Machine &m) { return m.utf8 ? CP_UTF8 : m.codePage; }

std::string Utf8Text(const std::string &text) {
  // A lone surrogate has no UTF-8 form: the conversion writes U+FFFD, as
  // many bytes, in its place.
  std::string out = text;
  for (std::size_t i = 0, length = 0; i < out.size(); i += length) {
    if (IsSurrogate(Decode(out, i, length))) out.replace(i, 3, "\xEF\xBF\xBD");
  }
  return out;
}

std::string AnsiCut(const std::string &text, std::size_t room, bool bestFit) {
  if (M().utf8) {
    const std::string out = Utf8Text(text);
    return out.substr(0, WholeCharacters(out, room));
  }
  // A character beyond U+FFFF is two UTF-16 units, and each becomes a "?"
  // of its own. A two-byte character is never split.
  const std::uint32_t codePage = M().codePage;
  std::string out;
  for (std::size_t i = 0, length = 0; i < text.size() && out.size() < room; i += length) {
    const std::uint32_t point = Decode(text, i, length);
    const std::string one = IsDoubleByte(codePage) ? ToDoubleByte(codePage, point)
                                                   : std::string(1, Western(point, bestFit));
    if (out.size() + one.size() > room) break;
    out += one;
    if (point > 0xFFFF && out.size() < room) out += '?';
  }
  return out;
}

std::string FromAnsi(const char *text) {
  if (M().utf8) return Str(text);
  const std::string ansi = Str(text);
  if (IsDoubleByte(M().codePage)) return FromDoubleByte(M().codePage, ansi);
  std::string out;
  for (char c : ansi) Encode(FromWestern(static_cast<unsigned char>(c)), out);
  return out;
}

std::u16string Wide(const std::string &text) {
  std::u16string out;
  for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
    const std::uint32_t point = Decode(text, i, length);
    if (point > 0xFFFF) {
      out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
  }
  return out;
}

std::string FromWide(const char16_t *text) {
  std::string out;
  for (std::size_t i = 0; text != nullptr && text[i] != 0; ++i) {
    const std::uint32_t unit = text[i];
    const std::uint32_t next = text[i + 1];
    if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next <= 0xDFFF) {
      Encode(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), out);
      ++i;
    } else {
      Encode(unit, out);  // a lone surrogate in its 3-byte form
    }
  }
  return out;
}

std::size_t WholeUnits(const std::u16string &text, std::size_t room) {
  if (text.size() <= room) return text.size();
  const bool splitsPair = room > 0 && text[room - 1] >= 0xD800 && text[room - 1] < 0xDC00 &&
                          text[room] >= 0xDC00 && text[room] <= 0xDFFF;
  return splitsPair ? room - 1 : room;
}

std::size_t WholeCharacters(const std::string &text, std::size_t room) {
  if (text.size() <= room) return text.size();
  std::size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// As documented: CP_ACP (the machine's ANSI code page), CP_UTF8, 1252 or a
// double-byte code page (932, 936, 949, 950; a lead byte with nothing after
// it fails under MB_ERR_INVALID_CHARS with ERROR_NO_UNICODE_TRANSLATION);
// flags 0 or MB_ERR_INVALID_CHARS (1004 otherwise); a length of -1 takes the
// text up to its zero and the zero; a size of 0 asks for the units needed;
// a buffer too small is ERROR_INSUFFICIENT_BUFFER and nothing written. In
// UTF-8 each byte that starts no valid character (see Decode; a surrogate's
// 3-byte form included) becomes U+FFFD, or with MB_ERR_INVALID_CHARS fails
// the call with ERROR_NO_UNICODE_TRANSLATION. The log shows the text when it
// is zero-terminated and the code page.
std::int32_t SimMultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char *text,
                                    std::int32_t length, char16_t *wide, std::int32_t size) {
  const char *logged = length == -1 ? text : nullptr;
  return Simulated(Call::MultiByteToWideChar, logged, codePage, 0, [&](Machine &m) {
    const std::uint32_t page = codePage == CP_ACP ? AnsiCodePage(m) : codePage;
    const bool utf8 = page == CP_UTF8;
    if (text == nullptr || length == 0 || length < -1 || size < 0 ||
        (size > 0 && wide == nullptr) || (!utf8 && page != 1252 && !IsDoubleByte(page))) {
      return std::int32_t{Succeeds(m, ERROR_INVALID_PARAMETER)};
    }
    if ((flags & ~MB_ERR_INVALID_CHARS) != 0) return std::int32_t{Succeeds(m, ERROR_INVALID_FLAGS)};
    const std::size_t bytes =
        length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    const std::string ansi(text, bytes);
    std::u16string units;
    if (utf8) {
      for (std::size_t i = 0, n = 0; i < ansi.size(); i += n) {
        std::uint32_t point = Decode(ansi, i, n);
        if (IsSurrogate(point)) point = Replacement;
        if (point == Replacement && (flags & MB_ERR_INVALID_CHARS) != 0 &&
            ansi.compare(i, 3, "\xEF\xBF\xBD") != 0) {
          return std::int32_t{Succeeds(m, ERROR_NO_UNICODE_TRANSLATION)};
        }
        std::string one;
        Encode(point, one);
        units += Wide(one);
      }
    } else if (IsDoubleByte(page)) {
      bool lone = false;
      units = Wide(FromDoubleByte(page, ansi, &lone));
      if (lone && (flags & MB_ERR_INVALID_CHARS) != 0) {
        return std::int32_t{Succeeds(m, ERROR_NO_UNICODE_TRANSLATION)};
      }
    } else {
      for (char c : ansi)
        units += static_cast<char16_t>(FromWestern(static_cast<unsigned char>(c)));
    }
    const auto count = static_cast<std::int32_t>(units.size());
    if (size == 0) return count;
    if (count > size) return std::int32_t{Succeeds(m, ERROR_INSUFFICIENT_BUFFER)};
    std::memcpy(wide, units.data(), units.size() * sizeof(char16_t));
    return count;
  });
}

// Documented for 932, 936, 949, 950 and 1361 only: every other code page has
// no lead bytes. CP_ACP is the machine's code page, none under UTF-8.
std::int32_t SimIsDBCSLeadByteEx(std::uint32_t codePage, std::uint8_t byte) {
  return Simulated(Call::IsDBCSLeadByteEx, nullptr, codePage, 0, [&](Machine &m) {
    return std::int32_t{IsLead(codePage == CP_ACP ? AnsiCodePage(m) : codePage, byte)};
  });
}

}  // namespace detail

void SetUtf8CodePage(bool on) {
  detail::Guard g(detail::Lock());
  detail::M().utf8 = on;
  detail::M().codePage = 1252;
}

bool SetCodePage(std::uint32_t codePage) {
  if (codePage != CP_UTF8 && codePage != 1252 && !detail::IsDoubleByte(codePage)) return false;
  detail::Guard g(detail::Lock());
  detail::M().utf8 = codePage == CP_UTF8;
  detail::M().codePage = codePage == CP_UTF8 ? 1252 : codePage;
  return true;
}

}  // namespace sim
