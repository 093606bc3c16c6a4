// The C runtime routines RavelindReset.exe calls, defined here because the
// exe has no C runtime: it is linked with -nostartfiles -nodefaultlibs (see
// winmain.cpp), so nothing else supplies them. The services call these two by
// name; the copies and zero-fills the compiler makes on its own it expands in
// place at -Os, so memcpy, memset and the rest are not linked. A routine the
// code comes to need is missing from the link, which then fails: add it
// here.

#include <cstddef>

using std::size_t;

extern "C" {

size_t strlen(const char *text) {
  const char *end = text;
  while (*end != '\0') ++end;
  return static_cast<size_t>(end - text);
}

void *memchr(const void *block, int value, size_t count) {
  const unsigned char *p = static_cast<const unsigned char *>(block);
  for (size_t i = 0; i < count; ++i) {
    if (p[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char *>(p + i);
  }
  return nullptr;
}

}  // extern "C"
