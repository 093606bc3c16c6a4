// boxdriver: plays the user in front of RavelindReset.exe for the end-to-end
// tests and the start-up benchmark. A console program run under Wine next to
// the program it drives.
//
//   boxdriver wait   [-pid N] [-timeout MS]   describe the box, leave it open
//   boxdriver answer HOW [-pid N] [-timeout MS]
//                                            describe the box, answer it, wait
//                                            until it is gone; HOW is ok, cancel,
//                                            escape, close, closeclick, or quit
//                                            (a WM_QUIT posted to the box's thread)
//   boxdriver none   [-timeout MS]           exit 0 when no box shows up in MS
//   boxdriver okall  N [-timeout MS]         wait for N boxes, press OK on all
//                                            of them at once, wait until they
//                                            are gone
//   boxdriver hold   [-share rwd] PATH STOPFILE
//                                            open PATH (a file or a folder) with
//                                            no sharing, or the sharing named
//                                            (read, write, delete), and keep it
//                                            open until STOPFILE exists
//   boxdriver time   EXE [-timeout MS]       start EXE, print the milliseconds
//                                            until its box is visible, cancel it
//   boxdriver appdata                        print the roaming application-data
//                                            folder the shell gives this account
//
// Exit codes: 0 done, 1 no box in time / the box stayed, 2 bad usage,
// 3 the program could not be started or the file could not be opened.
//
// A box is a visible top-level window of class "#32770" captioned
// "Ravelind Reset". Its description is one "key: value" line per fact; texts
// are printed twice, escaped for reading and as hex for exact comparison.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "tools/boxdriver/boxes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void PrintEscaped(const char *key, const std::string &text) {
  std::printf("%s: ", key);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\')
      std::printf("\\\\");
    else if (c == '\r')
      std::printf("\\r");
    else if (c == '\n')
      std::printf("\\n");
    else if (c >= 0x20 && c < 0x7F)
      std::putchar(c);
    else
      std::printf("\\x%02x", c);
  }
  std::printf("\n%shex: ", key);
  for (char c : text) std::printf("%02x", static_cast<unsigned char>(c));
  std::printf("\n");
}

void Describe(HWND box, int count) {
  const boxes::Facts f = boxes::Describe(box, count);
  std::printf("boxes: %d\n", f.count);
  std::printf("pid: %lu\n", static_cast<unsigned long>(f.pid));
  PrintEscaped("caption", f.caption);
  if (f.hasText)
    PrintEscaped("text", f.text);
  else
    std::printf("text: none\ntexthex: none\n");
  if (f.hasOk)
    PrintEscaped("ok", f.ok);
  else
    std::printf("ok: none\n");
  if (f.hasCancel)
    PrintEscaped("cancel", f.cancel);
  else
    std::printf("cancel: none\n");
  std::printf("buttons: %d\n", f.buttons);
  std::printf("icon: %s\n", f.icon);
  std::printf("style: %u\n", f.style);
  std::printf("owner: %p\n", static_cast<void *>(f.owner));
  std::printf("rect: %ld %ld %ld %ld\n", f.rect.left, f.rect.top, f.rect.right - f.rect.left,
              f.rect.bottom - f.rect.top);
  std::fflush(stdout);
}

// The folder as the shell reports it, without creating it; "appdata: none"
// when the shell has none.
int AppData() {
  char path[MAX_PATH + 1] = {0};
  if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE)) {
    std::printf("appdata: none\n");
    return 1;
  }
  std::printf("appdata: %s\n", path);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: boxdriver wait|none [-pid N] [-timeout MS]\n"
               "       boxdriver answer ok|cancel|escape|close|closeclick [-pid N] [-timeout MS]\n"
               "       boxdriver answer quit [-pid N] [-timeout MS]\n"
               "       boxdriver okall N [-timeout MS]\n"
               "       boxdriver hold [-share rwd] PATH STOPFILE\n"
               "       boxdriver time EXE [-timeout MS]\n"
               "       boxdriver appdata\n");
  return 2;
}

int OkAll(int wanted, DWORD timeoutMs) {
  std::string error;
  if (!boxes::OkAll(wanted, timeoutMs, &error)) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  std::printf("answered: %d\n", wanted);
  return 0;
}

// FILE_SHARE_* bits from the letters r, w and d.
DWORD Sharing(const char *letters) {
  DWORD share = 0;
  if (std::strchr(letters, 'r')) share |= FILE_SHARE_READ;
  if (std::strchr(letters, 'w')) share |= FILE_SHARE_WRITE;
  if (std::strchr(letters, 'd')) share |= FILE_SHARE_DELETE;
  return share;
}

int Hold(const char *path, const char *stopFile, DWORD share) {
  // Backup semantics open a folder too; a file opens as without them.
  HANDLE file = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("error: cannot open %s (error %lu)\n", path,
                static_cast<unsigned long>(GetLastError()));
    std::fflush(stdout);
    return 3;
  }
  std::printf("held: %s\n", path);
  std::fflush(stdout);
  while (GetFileAttributesA(stopFile) == INVALID_FILE_ATTRIBUTES) Sleep(20);
  CloseHandle(file);
  std::printf("released: %s\n", path);
  return 0;
}

// Start-up time as the user sees it: from CreateProcess to the box being
// visible, polled without pause. Then the box is cancelled.
int Time(const char *exe, DWORD timeoutMs) {
  static char commandLine[1024];
  std::snprintf(commandLine, sizeof commandLine, "\"%s\"", exe);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  LARGE_INTEGER frequency, begin, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  if (!CreateProcessA(exe, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("error: cannot start %s (error %lu)\n", exe,
                static_cast<unsigned long>(GetLastError()));
    return 3;
  }
  HWND box = nullptr;
  double elapsed = 0;
  for (;;) {
    box = FindWindowA("#32770", "Ravelind Reset");
    QueryPerformanceCounter(&now);
    elapsed = 1000.0 * static_cast<double>(now.QuadPart - begin.QuadPart) /
              static_cast<double>(frequency.QuadPart);
    if (box && IsWindowVisible(box)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(box, &pid);
      if (pid == process.dwProcessId) break;
    }
    if (elapsed >= timeoutMs) {
      std::printf("error: no box within %lu ms\n", static_cast<unsigned long>(timeoutMs));
      TerminateProcess(process.hProcess, 1);
      return 1;
    }
  }
  std::printf("ms: %.3f\n", elapsed);
  std::fflush(stdout);
  HWND cancel = GetDlgItem(box, IDCANCEL);
  PostMessageA(cancel ? cancel : GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    std::printf("error: the program did not end\n");
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit: %lu\n", static_cast<unsigned long>(code));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  const char *mode = argv[1];
  const char *subject = nullptr;
  DWORD pid = 0, timeoutMs = 20000, share = 0;
  for (int i = 2; i < argc; i++) {
    if (std::strcmp(argv[i], "-pid") == 0 && i + 1 < argc)
      pid = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    else if (std::strcmp(argv[i], "-share") == 0 && i + 1 < argc)
      share = Sharing(argv[++i]);
    else if (std::strcmp(argv[i], "-timeout") == 0 && i + 1 < argc)
      timeoutMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    else if (!subject)
      subject = argv[i];
    else if (std::strcmp(mode, "hold") == 0)
      return Hold(subject, argv[i], share);
    else
      return Usage();
  }
  if (std::strcmp(mode, "time") == 0) return subject ? Time(subject, timeoutMs) : Usage();
  if (std::strcmp(mode, "appdata") == 0) return subject ? Usage() : AppData();
  if (std::strcmp(mode, "okall") == 0) {
    return subject ? OkAll(std::atoi(subject), timeoutMs) : Usage();
  }

  bool answering = std::strcmp(mode, "answer") == 0;
  if (answering != (subject != nullptr)) return Usage();
  if (std::strcmp(mode, "wait") != 0 && std::strcmp(mode, "none") != 0 && !answering)
    return Usage();

  boxes::Search search = boxes::Wait(pid, timeoutMs);
  if (std::strcmp(mode, "none") == 0) {
    if (!search.found) return 0;
    Describe(search.found, search.count);
    return 1;
  }
  if (!search.found) {
    std::printf("error: no box within %lu ms\n", static_cast<unsigned long>(timeoutMs));
    return 1;
  }
  // Let the box finish showing and painting before it is described or
  // photographed.
  boxes::Settle(search.found);
  Describe(search.found, search.count);
  if (!answering) return 0;
  if (!boxes::Answer(search.found, subject)) {
    std::printf("error: cannot answer with %s\n", subject);
    return 2;
  }
  if (!boxes::WaitGone(search.found, 10000)) {
    std::printf("error: the box stayed after %s\n", subject);
    return 1;
  }
  std::printf("answered: %s\n", subject);
  return 0;
}
