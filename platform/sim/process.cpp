// The simulated process and screen: COM, the exit, the user's name, message
// boxes, the error mode and last error, and the process heap.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

// S_OK, then S_FALSE while COM is already started; a fault gives the error as
// an HRESULT (E_FAIL for 0).
std::int32_t SimCoInitialize(void *) {
  const auto failure = [](std::uint32_t error) {
    return error != 0 ? static_cast<std::int32_t>(0x80070000u | (error & 0xFFFF)) : E_FAIL;
  };
  return Simulated(Call::CoInitialize, nullptr, 0, failure,
                   [](Machine &m) { return std::int32_t{m.comDepth++ == 0 ? 0 : 1}; });
}

void SimCoUninitialize() {
  SimulatedVoid(Call::CoUninitialize, 0, [](Machine &m) {
    if (m.comDepth > 0) --m.comDepth;
  });
}

void SimExitProcess(std::uint32_t exitCode) {
  SimulatedVoid(Call::ExitProcess, exitCode, [&](Machine &m) {
    m.exited = true;
    m.exitCode = exitCode;
  });
}

// The name and its zero when they fit the size given; otherwise
// ERROR_INSUFFICIENT_BUFFER and the size needed. The log shows the size given.
std::int32_t SimGetUserNameW(char16_t *buffer, std::uint32_t *size) {
  const std::uint32_t given = size != nullptr ? *size : 0;
  return Simulated(Call::GetUserNameW, nullptr, given, 0, [&](Machine &m) {
    if (m.userFails != 0) return Succeeds(m, m.userFails);
    if (size == nullptr) return Succeeds(m, ERROR_INVALID_PARAMETER);
    const std::u16string name = Wide(m.user) + u'\0';
    const auto needed = static_cast<std::uint32_t>(name.size());
    *size = needed;
    if (needed > given || buffer == nullptr) return Succeeds(m, ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, name.data(), 2 * name.size());
    return Succeeds(m, 0);
  });
}

std::uint32_t SimGetACP() {
  return Simulated(Call::GetACP, nullptr, 0, 0u, [](Machine &m) { return AnsiCodePage(m); });
}

// Whether UTF-16 units hold a surrogate that is not one of a pair.
bool LoneSurrogate(const char16_t *units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const bool high = (units[i] & 0xFC00) == 0xD800;
    const bool low = (units[i] & 0xFC00) == 0xDC00;
    if (high && i + 1 < count && (units[i + 1] & 0xFC00) == 0xDC00) {
      ++i;
    } else if (high || low) {
      return true;
    }
  }
  return false;
}

std::int32_t SimWideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                    const char16_t *wide, std::int32_t wideLength, char *bytes,
                                    std::int32_t size) {
  // A conversion made to fail writes part of its text first, as Windows'
  // may: a caller must not take what is in the buffer after a failure.
  const auto failed = [&](std::uint32_t) -> std::int32_t {
    if ((codePage != CP_ACP && codePage != CP_UTF8) || wide == nullptr || wideLength < -1 ||
        size <= 0 || bytes == nullptr) {
      return 0;
    }
    std::size_t count = static_cast<std::size_t>(wideLength);
    if (wideLength == -1) {
      count = 0;
      while (wide[count] != 0) ++count;
    }
    const std::string text = FromWide(std::u16string(wide, wide + count).c_str());
    const bool utf8 = codePage == CP_UTF8 || M().utf8;
    const std::string out =
        utf8 ? Utf8Text(text)
             : AnsiCut(text, std::string::npos, (flags & WC_NO_BEST_FIT_CHARS) == 0);
    const std::size_t part = std::min(out.size() / 2 + 1, static_cast<std::size_t>(size));
    std::memcpy(bytes, out.data(), std::min(part, out.size()));
    return 0;
  };
  return Simulated(
      Call::WideCharToMultiByte, nullptr, flags, failed, [&](Machine &m) -> std::int32_t {
        if ((codePage != CP_ACP && codePage != CP_UTF8) || wide == nullptr || wideLength == 0 ||
            wideLength < -1 || size < 0 || (size > 0 && bytes == nullptr)) {
          return Succeeds(m, ERROR_INVALID_PARAMETER);
        }
        // As documented: WC_ERR_INVALID_CHARS applies to CP_UTF8 alone (not to
        // CP_ACP, whatever the ANSI code page), WC_NO_BEST_FIT_CHARS to a code
        // page other than UTF-8, where it writes "?" where best fit would write
        // a look-alike; UTF-8 by CP_ACP takes no flag.
        const bool utf8 = codePage == CP_UTF8 || m.utf8;
        const std::uint32_t allowed = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS
                                      : m.utf8            ? 0
                                                          : WC_NO_BEST_FIT_CHARS;
        if ((flags & ~allowed) != 0) return Succeeds(m, ERROR_INVALID_FLAGS);
        std::size_t count = static_cast<std::size_t>(wideLength);
        if (wideLength == -1) {
          count = 0;
          while (wide[count] != 0) ++count;
        }
        if ((flags & WC_ERR_INVALID_CHARS) != 0 && LoneSurrogate(wide, count)) {
          return Succeeds(m, ERROR_NO_UNICODE_TRANSLATION);
        }
        const std::string text = FromWide(std::u16string(wide, wide + count).c_str());
        std::string out =
            utf8 ? Utf8Text(text)
                 : AnsiCut(text, std::string::npos, (flags & WC_NO_BEST_FIT_CHARS) == 0);
        if (wideLength == -1) out += '\0';
        const auto needed = static_cast<std::int32_t>(out.size());
        if (size == 0) return needed;
        if (needed > size) return Succeeds(m, ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(bytes, out.data(), out.size());
        return needed;
      });
}

// The next answer in line, IDOK once they are used up.
std::int32_t SimMessageBoxA(OsHandle owner, const char *text, const char *caption,
                            std::uint32_t style) {
  return Simulated(Call::MessageBoxA, text, style, 0, [&](Machine &m) {
    const std::int32_t answer = m.nextAnswer < m.answers.size() ? m.answers[m.nextAnswer++] : IDOK;
    m.boxes.push_back({owner, Str(text), Str(caption), style, answer});
    return answer;
  });
}

// The first posted message the filter takes, else a waiting WM_QUIT. The log
// shows the remove flag.
std::int32_t SimPeekMessageA(OsMessage *message, OsHandle, std::uint32_t filterMin,
                             std::uint32_t filterMax, std::uint32_t remove) {
  return Simulated(Call::PeekMessageA, nullptr, remove, 0, [&](Machine &m) {
    const bool take = (remove & PM_REMOVE) != 0;
    const bool everything = filterMin == 0 && filterMax == 0;
    auto posted = m.posted.begin();
    while (posted != m.posted.end() && !everything &&
           (*posted < filterMin || *posted > filterMax)) {
      ++posted;
    }
    if (message == nullptr) return std::int32_t{0};
    if (posted != m.posted.end()) {
      *message = OsMessage{nullptr, *posted, 0, 0};
      if (take) m.posted.erase(posted);
      return std::int32_t{1};
    }
    if (!m.quitWaiting) return std::int32_t{0};
    *message = OsMessage{nullptr, WM_QUIT, 0, 0};
    if (take) m.quitWaiting = false;
    return std::int32_t{1};
  });
}

std::uint32_t SimSetErrorMode(std::uint32_t mode) {
  return Simulated(Call::SetErrorMode, nullptr, mode, 0u, [&](Machine &m) {
    const std::uint32_t previous = m.errorMode;
    m.errorMode = mode;
    return previous;
  });
}

void SimSetLastError(std::uint32_t error) {
  SimulatedVoid(Call::SetLastError, error, [&](Machine &m) { m.lastError = error; });
}

// A fault makes its error the last error, which is then what comes back.
std::uint32_t SimGetLastError() {
  return Simulated(
      Call::GetLastError, nullptr, 0, [](std::uint32_t error) { return error; },
      [](Machine &m) { return m.lastError; });
}

void *SimHeapAlloc(std::size_t bytes) {
  return Simulated(Call::HeapAlloc, nullptr, static_cast<std::uint32_t>(bytes),
                   static_cast<void *>(nullptr), [&](Machine &m) {
                     void *block = std::malloc(bytes != 0 ? bytes : 1);
                     if (block != nullptr) m.blocks.push_back(block);
                     return block;
                   });
}

void SimHeapFree(void *block) {
  SimulatedVoid(Call::HeapFree, 0, [&](Machine &m) {
    if (block == nullptr) return;
    if (TakeBlock(m, block) || ForgetRetired(block)) {
      std::free(block);
    } else {
      ++m.badFrees;  // never allocated, or freed twice
    }
  });
  // A block still live after its HeapFree is one the call was made to fail:
  // the caller has let go of it, so nothing will free it but the end of the
  // process (Reset).
  Guard g(Lock());
  if (block != nullptr && IsBlock(M(), block)) M().unfreed.insert(block);
}

}  // namespace detail

using namespace detail;

void SetUserName(const std::string &name) { Store(&Machine::user, name); }

void SetUserNameFails(std::uint32_t error) { Store(&Machine::userFails, error); }

void AnswerBoxes(const std::vector<std::int32_t> &answers) {
  Guard g(Lock());
  M().answers = answers;
  M().nextAnswer = 0;
}

const std::vector<Box> &Boxes() {
  Guard g(Lock());
  return M().boxes;
}

void PostQuit() { Store(&Machine::quitWaiting, true); }

bool QuitWaiting() { return Read(&Machine::quitWaiting); }

void PostMessage(std::uint32_t message) {
  Guard g(Lock());
  if (message == WM_QUIT) {
    M().quitWaiting = true;
  } else {
    M().posted.push_back(message);
  }
}

std::uint32_t ErrorMode() { return Read(&Machine::errorMode); }

std::uint32_t LastError() { return Read(&Machine::lastError); }

int ComInitialized() { return CallCount(Call::CoInitialize); }

int ComUninitialized() { return CallCount(Call::CoUninitialize); }

bool Exited() { return Read(&Machine::exited); }

std::uint32_t ExitCode() { return Read(&Machine::exitCode); }

int LiveBlocks() {
  Guard g(Lock());
  return static_cast<int>(M().blocks.size());
}

int BadFrees() { return Read(&Machine::badFrees); }

}  // namespace sim
