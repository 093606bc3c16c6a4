// The ANSI code page of the simulated machine: UTF-8, as the exe's manifest
// sets it, or Windows-1252 where that setting is ignored (Windows before 10
// 1903). The volume, the shell and the loader keep their texts in UTF-8; the
// ANSI calls convert what they hand over and what they are given.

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

// The code point of the UTF-8 character at `i`, and its length in `length`;
// a byte that starts no valid character is U+FFFD, one byte long.
std::uint32_t Decode(const std::string &text, std::size_t i, std::size_t &length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) {
    length = 1;
    return c < 0x80 ? c : 0xFFFD;
  }
  std::uint32_t point = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    point = point << 6 | (byte(i + k) & 0x3F);
  }
  return point;
}

void Encode(std::uint32_t point, std::string &out) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The Windows-1252 byte of a character, or "?" for one it cannot spell.
char Western(std::uint32_t point) {
  if (point < 0x80 || (point >= 0xA0 && point <= 0xFF)) return static_cast<char>(point);
  for (int i = 0; i < 32; ++i) {
    if (High1252[i] == point) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string AnsiCut(const std::string &text, std::size_t room) {
  if (M().utf8) return text.substr(0, WholeCharacters(text, room));
  // One byte a character; a character beyond U+FFFF is two UTF-16 units,
  // and each becomes a "?" of its own.
  std::string out;
  for (std::size_t i = 0, length = 0; i < text.size() && out.size() < room; i += length) {
    const std::uint32_t point = Decode(text, i, length);
    out += Western(point);
    if (point > 0xFFFF && out.size() < room) out += '?';
  }
  return out;
}

std::string FromAnsi(const char *text) {
  const std::string ansi = Str(text);
  if (M().utf8) return ansi;
  std::string out;
  for (char c : ansi) {
    const unsigned char b = static_cast<unsigned char>(c);
    Encode(b >= 0x80 && b < 0xA0 ? High1252[b - 0x80] : b, out);
  }
  return out;
}

std::size_t WholeCharacters(const std::string &text, std::size_t room) {
  if (text.size() <= room) return text.size();
  std::size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace detail

void SetUtf8CodePage(bool on) { Store(&detail::Machine::utf8, on); }

}  // namespace sim
