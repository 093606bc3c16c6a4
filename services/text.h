// Texts: byte strings of any length in the ANSI code page, owned,
// always zero-terminated. Memory comes from the process heap through the
// platform table; an operation that cannot get memory raises OutOfMemory
// in the record it is given and leaves its target as it was.
#pragma once

#include <cstddef>

struct ErrorRecord;

struct Text {
  char *bytes = nullptr;  // null for the empty text
  std::size_t length = 0;

  Text() = default;
  Text(Text &&other) noexcept;
  Text &operator=(Text &&other) noexcept;
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
  ~Text();

  const char *c_str() const { return bytes != nullptr ? bytes : ""; }
  bool empty() const { return length == 0; }
};

// A new text with the bytes of `s` up to its first zero byte.
Text TextOf(ErrorRecord &err, const char *s);
// A new text with `n` bytes from `s` (they may hold zero bytes).
Text TextOf(ErrorRecord &err, const char *s, std::size_t n);
// Appends the bytes of `s` up to its first zero byte.
void TextAppend(ErrorRecord &err, Text &t, const char *s);
void TextAppend(ErrorRecord &err, Text &t, const Text &s);
// Removes every trailing character that is one of the bytes of `set` (ASCII
// characters), walking the text by its characters (CharacterLength).
void TextTrimEnd(Text &t, const char *set);

// Texts in the ANSI code page are walked by its characters, from their start.
// In a double-byte code page a lead byte and the byte after it are one
// character, and that second byte may be an ASCII one ("ソ" is 83 5C in 932,
// "\" being 5C). A byte-wise scan would take it for a character of its own.
// Such code pages are 932, 936, 949 and 950, which Windows before 10 1903
// has in an East Asian locale, where it ignores the exe's UTF-8 setting.
// Under UTF-8 and in a single-byte code page every byte counts as a
// character here. That still finds every ASCII character rightly, since no
// byte of a UTF-8 sequence is an ASCII one.
//
// The bytes of the character that starts `text`, which has `length` bytes
// left (1 or more): 2 for a lead byte with a byte after it, else 1.
std::size_t CharacterLength(const char *text, std::size_t length);
// Where the last character of the first `length` bytes of `text` starts; 0
// for the empty text.
std::size_t LastCharacter(const char *text, std::size_t length);

// Fixed buffers: stores `text` up to its first zero byte into `buffer` of
// `size` bytes, keeping at most size - 1 bytes and a zero after them.
void BufferStore(char *buffer, std::size_t size, const char *text);
// The same, after the zero-terminated text already in `buffer`.
void BufferAppend(char *buffer, std::size_t size, const char *text);

// Whether a character of a path separates its parts, for bytes of a text and
// for UTF-16 units alike. Windows' file calls take "/" as "\" everywhere in
// a path, except after the "\\?\" prefix, which this program never hands
// them. So both end a folder's name wherever a path is split, trimmed or
// searched.
template <typename Char>
constexpr bool IsSeparator(Char c) {
  return c == '\\' || c == '/';
}

// The length of a zero-terminated text, at compile time for the program's
// own constant texts.
constexpr std::size_t LengthOf(const char *text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Texts that Windows writes into a buffer of `size` bytes: the length of the
// one in `buffer`, up to its first zero and at most `size`.
std::size_t BufferLength(const char *buffer, std::size_t size);
// Whether a text of `length` bytes that Windows wrote into a buffer of `size`
// bytes may have been cut to fit it. Windows cuts a text in the ANSI code
// page at the last whole character that fits before the zero, and no
// character takes more than 4 bytes (UTF-8), so a cut text has at least
// size - 4 bytes. A text that long may be whole, but cannot be told from a
// cut one.
bool MayBeCut(std::size_t length, std::size_t size);
