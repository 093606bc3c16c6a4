// The simulated process and screen: COM, the exit, the user's name, message
// boxes, the error mode and last error, and the process heap.

#include <cstdlib>
#include <cstring>

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

std::int32_t SimCoInitialize(void *) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::int32_t result;
  ++m.comInitialized;
  if (Faulted(Call::CoInitialize, error)) {
    m.lastError = error;
    result = error != 0 ? static_cast<std::int32_t>(0x80070000u | (error & 0xFFFF)) : E_FAIL;
  } else {
    result = m.comDepth++ == 0 ? 0 : 1;  // S_OK, then S_FALSE
  }
  Note(Call::CoInitialize, nullptr, 0, result);
  return result;
}

void SimCoUninitialize() {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  ++m.comUninitialized;
  if (Faulted(Call::CoUninitialize, error)) {
    m.lastError = error;
  } else if (m.comDepth > 0) {
    --m.comDepth;
  }
  Note(Call::CoUninitialize, nullptr, 0, 0);
}

void SimExitProcess(std::uint32_t exitCode) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  if (Faulted(Call::ExitProcess, error)) {
    m.lastError = error;
  } else {
    m.exited = true;
    m.exitCode = exitCode;
  }
  Note(Call::ExitProcess, nullptr, exitCode, 0);
}

std::int32_t SimGetUserNameA(char *buffer, std::uint32_t *size) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::int32_t result = 0;
  const std::uint32_t given = size != nullptr ? *size : 0;
  if (Faulted(Call::GetUserNameA, error)) {
    m.lastError = error;
  } else if (m.userFails != 0) {
    m.lastError = m.userFails;
  } else if (size == nullptr) {
    m.lastError = ERROR_INVALID_PARAMETER;
  } else if (m.user.size() + 1 > given || buffer == nullptr) {
    *size = static_cast<std::uint32_t>(m.user.size() + 1);
    m.lastError = ERROR_INSUFFICIENT_BUFFER;
  } else {
    std::memcpy(buffer, m.user.c_str(), m.user.size() + 1);
    *size = static_cast<std::uint32_t>(m.user.size() + 1);
    result = 1;
  }
  Note(Call::GetUserNameA, nullptr, given, result);
  return result;
}

std::int32_t SimMessageBoxA(OsHandle owner, const char *text, const char *caption,
                            std::uint32_t style) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::int32_t answer = 0;
  if (Faulted(Call::MessageBoxA, error)) {
    m.lastError = error;
  } else {
    answer = m.nextAnswer < m.answers.size() ? m.answers[m.nextAnswer++] : IDOK;
    m.boxes.push_back({owner, Str(text), Str(caption), style, answer});
  }
  Note(Call::MessageBoxA, text, style, answer);
  return answer;
}

// The first posted message the filter takes, else a waiting WM_QUIT. The log
// shows the remove flag.
std::int32_t SimPeekMessageA(OsMessage *message, OsHandle, std::uint32_t filterMin,
                             std::uint32_t filterMax, std::uint32_t remove) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::int32_t result = 0;
  const bool take = (remove & PM_REMOVE) != 0;
  const bool everything = filterMin == 0 && filterMax == 0;
  auto posted = m.posted.begin();
  while (posted != m.posted.end() && !everything && (*posted < filterMin || *posted > filterMax)) {
    ++posted;
  }
  if (Faulted(Call::PeekMessageA, error)) {
    m.lastError = error;
  } else if (message != nullptr && posted != m.posted.end()) {
    *message = OsMessage{nullptr, *posted, 0, 0};
    if (take) m.posted.erase(posted);
    result = 1;
  } else if (message != nullptr && m.quitWaiting) {
    *message = OsMessage{nullptr, WM_QUIT, 0, 0};
    if (take) m.quitWaiting = false;
    result = 1;
  }
  Note(Call::PeekMessageA, nullptr, remove, result);
  return result;
}

std::uint32_t SimSetErrorMode(std::uint32_t mode) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  std::uint32_t previous = 0;
  if (Faulted(Call::SetErrorMode, error)) {
    m.lastError = error;
  } else {
    previous = m.errorMode;
    m.errorMode = mode;
  }
  Note(Call::SetErrorMode, nullptr, mode, previous);
  return previous;
}

void SimSetLastError(std::uint32_t value) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  m.lastError = Faulted(Call::SetLastError, error) ? error : value;
  Note(Call::SetLastError, nullptr, value, 0);
}

std::uint32_t SimGetLastError() {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  if (Faulted(Call::GetLastError, error)) m.lastError = error;
  const std::uint32_t value = m.lastError;
  Note(Call::GetLastError, nullptr, 0, value);
  return value;
}

void *SimHeapAlloc(std::size_t bytes) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  void *block = nullptr;
  if (!Faulted(Call::HeapAlloc, error)) {
    block = std::malloc(bytes != 0 ? bytes : 1);
    if (block != nullptr) m.blocks.insert(block);
  }
  Note(Call::HeapAlloc, nullptr, static_cast<std::uint32_t>(bytes), HandleValue(block));
  return block;
}

void SimHeapFree(void *block) {
  Guard g(Lock());
  Machine &m = M();
  std::uint32_t error;
  if (Faulted(Call::HeapFree, error)) {
    m.lastError = error;
  } else if (block != nullptr) {
    if (m.blocks.erase(block) != 0 || ForgetRetired(block)) {
      std::free(block);
    } else {
      ++m.badFrees;  // never allocated, or freed twice
    }
  }
  Note(Call::HeapFree, nullptr, 0, 0);
}

}  // namespace detail

using namespace detail;

void SetUserName(const std::string &name) {
  Guard g(Lock());
  M().user = name;
}

void SetUserNameFails(std::uint32_t error) {
  Guard g(Lock());
  M().userFails = error;
}

void AnswerBoxes(const std::vector<std::int32_t> &answers) {
  Guard g(Lock());
  M().answers = answers;
  M().nextAnswer = 0;
}

const std::vector<Box> &Boxes() {
  Guard g(Lock());
  return M().boxes;
}

void PostQuit() {
  Guard g(Lock());
  M().quitWaiting = true;
}

bool QuitWaiting() {
  Guard g(Lock());
  return M().quitWaiting;
}

void PostMessage(std::uint32_t message) {
  Guard g(Lock());
  if (message == WM_QUIT) {
    M().quitWaiting = true;
  } else {
    M().posted.push_back(message);
  }
}

std::uint32_t ErrorMode() {
  Guard g(Lock());
  return M().errorMode;
}

std::uint32_t LastError() {
  Guard g(Lock());
  return M().lastError;
}

int ComInitialized() {
  Guard g(Lock());
  return M().comInitialized;
}

int ComUninitialized() {
  Guard g(Lock());
  return M().comUninitialized;
}

bool Exited() {
  Guard g(Lock());
  return M().exited;
}

std::uint32_t ExitCode() {
  Guard g(Lock());
  return M().exitCode;
}

int LiveBlocks() {
  Guard g(Lock());
  return static_cast<int>(M().blocks.size());
}

int BadFrees() {
  Guard g(Lock());
  return M().badFrees;
}

}  // namespace sim
