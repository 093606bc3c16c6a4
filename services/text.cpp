// Texts on the process heap. Every operation builds its result in a new block
// before it lets go of anything, so a failed allocation leaves the target as
// it was.

#include "services/text.h"

#include <cstring>

#include "platform/os.h"
#include "platform/winvalues.h"
#include "services/error.h"

namespace {

// A block holding `first` then `second` and a zero, or null when the heap
// has no room for it.
char *Joined(const char *first, std::size_t firstLength, const char *second,
             std::size_t secondLength) {
  char *block = static_cast<char *>(Os.HeapAlloc(firstLength + secondLength + 1));
  if (block == nullptr) return nullptr;
  if (firstLength != 0) std::memcpy(block, first, firstLength);
  if (secondLength != 0) std::memcpy(block + firstLength, second, secondLength);
  block[firstLength + secondLength] = 0;
  return block;
}

void Append(ErrorRecord &err, Text &t, const char *s, std::size_t n) {
  if (n == 0) return;
  char *block = Joined(t.bytes, t.length, s, n);
  if (block == nullptr) {
    RaiseError(err, OutOfMemory);
    return;
  }
  if (t.bytes != nullptr) Os.HeapFree(t.bytes);
  t.bytes = block;
  t.length += n;
}

}  // namespace

Text::Text(Text &&other) noexcept : bytes(other.bytes), length(other.length) {
  other.bytes = nullptr;
  other.length = 0;
}

Text &Text::operator=(Text &&other) noexcept {
  if (this != &other) {
    if (bytes != nullptr) Os.HeapFree(bytes);
    bytes = other.bytes;
    length = other.length;
    other.bytes = nullptr;
    other.length = 0;
  }
  return *this;
}

Text::~Text() {
  if (bytes != nullptr) Os.HeapFree(bytes);
}

Text TextOf(ErrorRecord &err, const char *s) { return TextOf(err, s, std::strlen(s)); }

Text TextOf(ErrorRecord &err, const char *s, std::size_t n) {
  Text t;
  Append(err, t, s, n);
  return t;
}

void TextAppend(ErrorRecord &err, Text &t, const char *s) { Append(err, t, s, std::strlen(s)); }

void TextAppend(ErrorRecord &err, Text &t, const Text &s) { Append(err, t, s.bytes, s.length); }

void TextTrimEnd(Text &t, const char *set) {
  const std::size_t setLength = std::strlen(set);
  // The end of the last character that is not in the set.
  std::size_t kept = 0;
  for (std::size_t i = 0, n = 0; i < t.length; i += n) {
    n = CharacterLength(t.bytes + i, t.length - i);
    if (n != 1 || std::memchr(set, t.bytes[i], setLength) == nullptr) kept = i + n;
  }
  t.length = kept;
  if (t.bytes != nullptr) t.bytes[t.length] = 0;
}

std::size_t CharacterLength(const char *text, std::size_t length) {
  const bool lead = Os.IsDBCSLeadByteEx(CP_ACP, static_cast<std::uint8_t>(text[0])) != 0;
  return lead && length > 1 && text[1] != 0 ? 2 : 1;
}

std::size_t LastCharacter(const char *text, std::size_t length) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < length; i += CharacterLength(text + i, length - i)) last = i;
  return last;
}

void BufferStore(char *buffer, std::size_t size, const char *text) {
  std::size_t n = 0;
  while (text[n] != '\0' && n < size - 1) {
    buffer[n] = text[n];
    ++n;
  }
  buffer[n] = '\0';
}

void BufferAppend(char *buffer, std::size_t size, const char *text) {
  const std::size_t n = std::strlen(buffer);
  BufferStore(buffer + n, size - n, text);
}

std::size_t BufferLength(const char *buffer, std::size_t size) {
  std::size_t n = 0;
  while (n < size && buffer[n] != '\0') ++n;
  return n;
}

bool MayBeCut(std::size_t length, std::size_t size) { return length + 4 >= size; }
