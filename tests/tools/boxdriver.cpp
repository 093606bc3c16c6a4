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

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char BoxClass[] = "#32770";
const char BoxCaption[] = "Ravelind Reset";
const int TextItem = 0xFFFF;  // the message's static control in a message box

struct BoxSearch {
  DWORD pid;  // 0: any process
  HWND found;
  int count;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM param) {
  BoxSearch *search = reinterpret_cast<BoxSearch *>(param);
  char name[64] = {0};
  if (!IsWindowVisible(window)) return TRUE;
  if (!GetClassNameA(window, name, sizeof name) || std::strcmp(name, BoxClass) != 0) return TRUE;
  char caption[64] = {0};
  GetWindowTextA(window, caption, sizeof caption);
  if (std::strcmp(caption, BoxCaption) != 0) return TRUE;
  if (search->pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid) return TRUE;
  }
  if (!search->found) search->found = window;
  search->count++;
  return TRUE;
}

BoxSearch FindBox(DWORD pid) {
  BoxSearch search = {pid, nullptr, 0};
  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
  return search;
}

// Polls for a box until `timeoutMs` has passed.
BoxSearch WaitForBox(DWORD pid, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    BoxSearch search = FindBox(pid);
    if (search.found || GetTickCount() - start >= timeoutMs) return search;
    Sleep(20);
  }
}

void PrintEscaped(const char *key, const char *text, int length) {
  std::printf("%s: ", key);
  for (int i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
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
  for (int i = 0; i < length; i++) std::printf("%02x", static_cast<unsigned char>(text[i]));
  std::printf("\n");
}

// The window's text, read through WM_GETTEXT so that every byte arrives.
void PrintWindowText(const char *key, HWND window) {
  static char text[8192];
  std::memset(text, 0, sizeof text);
  int length = static_cast<int>(
      SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)));
  if (length < 0) length = 0;
  PrintEscaped(key, text, length);
}

void PrintButton(const char *key, HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  if (!button || !IsWindowVisible(button)) {
    std::printf("%s: none\n", key);
    return;
  }
  PrintWindowText(key, button);
}

struct ChildScan {
  int buttons;
  HWND icon;
};

BOOL CALLBACK ScanChild(HWND child, LPARAM param) {
  ChildScan *scan = reinterpret_cast<ChildScan *>(param);
  char name[32] = {0};
  GetClassNameA(child, name, sizeof name);
  LONG style = GetWindowLongA(child, GWL_STYLE);
  if (lstrcmpiA(name, "Button") == 0 && IsWindowVisible(child)) scan->buttons++;
  if (lstrcmpiA(name, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) scan->icon = child;
  return TRUE;
}

// Icon handles belong to the process that loaded them, so the box's icon is
// recognised by its pixels: the control's square as the screen shows it,
// against each standard icon drawn on the same background.
const int IconSize = 32;

void ScreenPixels(int left, int top, COLORREF *pixels) {
  HDC screen = GetDC(nullptr);
  for (int y = 0; y < IconSize; y++)
    for (int x = 0; x < IconSize; x++)
      pixels[y * IconSize + x] = GetPixel(screen, left + x, top + y);
  ReleaseDC(nullptr, screen);
}

void IconPixels(HICON icon, COLORREF background, COLORREF *pixels) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, IconSize, IconSize);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all = {0, 0, IconSize, IconSize};
  FillRect(dc, &all, brush);
  DrawIconEx(dc, 0, 0, icon, IconSize, IconSize, 0, nullptr, DI_NORMAL);
  for (int y = 0; y < IconSize; y++)
    for (int x = 0; x < IconSize; x++) pixels[y * IconSize + x] = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteObject(brush);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// Which of the standard message-box icons the box shows, and the MB_ICON*
// value that selects it (0 for none or one not recognised).
const char *IconName(HWND control, UINT *style) {
  *style = 0;
  if (!control || !SendMessageA(control, STM_GETICON, 0, 0)) return "none";
  static const struct {
    LPCSTR id;
    UINT style;
    const char *name;
  } icons[] = {{IDI_HAND, MB_ICONERROR, "error"},
               {IDI_QUESTION, MB_ICONQUESTION, "question"},
               {IDI_EXCLAMATION, MB_ICONWARNING, "warning"},
               {IDI_ASTERISK, MB_ICONINFORMATION, "information"}};
  static COLORREF seen[IconSize * IconSize], standard[IconSize * IconSize];
  RECT rect = {0, 0, 0, 0};
  GetWindowRect(control, &rect);
  ScreenPixels(rect.left, rect.top, seen);
  for (const auto &icon : icons) {
    IconPixels(LoadIconA(nullptr, icon.id), seen[0], standard);
    if (std::memcmp(seen, standard, sizeof seen) == 0) {
      *style = icon.style;
      return icon.name;
    }
  }
  return "other";
}

void Describe(HWND box, int count) {
  DWORD pid = 0;
  GetWindowThreadProcessId(box, &pid);
  std::printf("boxes: %d\n", count);
  std::printf("pid: %lu\n", static_cast<unsigned long>(pid));
  PrintWindowText("caption", box);
  HWND text = GetDlgItem(box, TextItem);
  if (text)
    PrintWindowText("text", text);
  else
    std::printf("text: none\ntexthex: none\n");
  PrintButton("ok", box, IDOK);
  PrintButton("cancel", box, IDCANCEL);
  ChildScan scan = {0, nullptr};
  EnumChildWindows(box, ScanChild, reinterpret_cast<LPARAM>(&scan));
  std::printf("buttons: %d\n", scan.buttons);
  UINT iconStyle = 0;
  std::printf("icon: %s\n", IconName(scan.icon, &iconStyle));
  bool ok = GetDlgItem(box, IDOK) != nullptr, cancel = GetDlgItem(box, IDCANCEL) != nullptr;
  UINT buttonStyle = ok && cancel ? MB_OKCANCEL : ok && scan.buttons == 1 ? MB_OK : 0xF;
  std::printf("style: %u\n", buttonStyle | iconStyle);
  std::printf("owner: %p\n", static_cast<void *>(GetWindow(box, GW_OWNER)));
  RECT rect = {0, 0, 0, 0};
  GetWindowRect(box, &rect);
  std::printf("rect: %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top);
  std::fflush(stdout);
}

void KeyPress(WORD key) {
  INPUT input[2];
  std::memset(input, 0, sizeof input);
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

// A left click at a screen point, as the mouse gives it.
void Click(int x, int y) {
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  INPUT input[3];
  std::memset(input, 0, sizeof input);
  for (INPUT &i : input) {
    i.type = INPUT_MOUSE;
    i.mi.dx = (x * 65535 + width / 2) / (width - 1);
    i.mi.dy = (y * 65535 + height / 2) / (height - 1);
    i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE;
  }
  input[0].mi.dwFlags |= MOUSEEVENTF_MOVE;
  input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  SetCursorPos(x, y);
  SendInput(1, &input[0], sizeof(INPUT));
  Sleep(50);
  SendInput(1, &input[1], sizeof(INPUT));
  Sleep(50);
  SendInput(1, &input[2], sizeof(INPUT));
}

// The centre of the title bar's close button, from the frame metrics.
POINT CloseButton(HWND box) {
  RECT rect = {0, 0, 0, 0};
  GetWindowRect(box, &rect);
  int frame = GetSystemMetrics(SM_CXDLGFRAME);
  int size = GetSystemMetrics(SM_CXSIZE);
  int caption = GetSystemMetrics(SM_CYCAPTION);
  POINT p = {rect.right - frame - size / 2 - 1,
             rect.top + GetSystemMetrics(SM_CYDLGFRAME) + caption / 2};
  return p;
}

bool Answer(HWND box, const char *how) {
  if (std::strcmp(how, "ok") == 0 || std::strcmp(how, "cancel") == 0) {
    HWND button = GetDlgItem(box, how[0] == 'o' ? IDOK : IDCANCEL);
    if (!button) return false;
    PostMessageA(button, BM_CLICK, 0, 0);
  } else if (std::strcmp(how, "escape") == 0) {
    SetForegroundWindow(box);
    Sleep(100);
    KeyPress(VK_ESCAPE);
  } else if (std::strcmp(how, "close") == 0) {
    // What the title bar's close button sends.
    PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (std::strcmp(how, "quit") == 0) {
    // What another program may do: a WM_QUIT for the thread showing the box.
    DWORD thread = GetWindowThreadProcessId(box, nullptr);
    if (!thread || !PostThreadMessageA(thread, WM_QUIT, 0, 0)) return false;
  } else if (std::strcmp(how, "closeclick") == 0) {
    SetForegroundWindow(box);
    Sleep(100);
    POINT p = CloseButton(box);
    Click(p.x, p.y);
  } else {
    return false;
  }
  return true;
}

bool WaitGone(HWND box, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (IsWindow(box) && IsWindowVisible(box)) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(20);
  }
  return true;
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

// Every box of ours that is visible now, up to 16 of them.
struct AllBoxes {
  HWND boxes[16];
  int count;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
  AllBoxes *all = reinterpret_cast<AllBoxes *>(param);
  char name[64] = {0};
  char caption[64] = {0};
  if (!IsWindowVisible(window)) return TRUE;
  if (!GetClassNameA(window, name, sizeof name) || std::strcmp(name, BoxClass) != 0) return TRUE;
  GetWindowTextA(window, caption, sizeof caption);
  if (std::strcmp(caption, BoxCaption) != 0) return TRUE;
  if (all->count < 16) all->boxes[all->count++] = window;
  return TRUE;
}

// Several programs' boxes answered together, so that what follows the
// answer runs in all of them at the same time.
int OkAll(int wanted, DWORD timeoutMs) {
  AllBoxes all = {{}, 0};
  const DWORD start = GetTickCount();
  for (;;) {
    all.count = 0;
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&all));
    if (all.count >= wanted) break;
    if (GetTickCount() - start >= timeoutMs) {
      std::printf("error: %d of %d boxes within %lu ms\n", all.count, wanted,
                  static_cast<unsigned long>(timeoutMs));
      return 1;
    }
    Sleep(20);
  }
  Sleep(150);  // let them finish painting
  HWND buttons[16] = {};
  for (int i = 0; i < all.count; i++) {
    buttons[i] = GetDlgItem(all.boxes[i], IDOK);
    if (!buttons[i]) {
      std::printf("error: a box without OK\n");
      return 2;
    }
  }
  for (int i = 0; i < all.count; i++) PostMessageA(buttons[i], BM_CLICK, 0, 0);
  for (int i = 0; i < all.count; i++) {
    if (!WaitGone(all.boxes[i], 10000)) {
      std::printf("error: a box stayed after ok\n");
      return 1;
    }
  }
  std::printf("answered: %d\n", all.count);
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
    box = FindWindowA(BoxClass, BoxCaption);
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

  BoxSearch search = WaitForBox(pid, timeoutMs);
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
  // photographed. On Windows the box of a program just started is the active
  // window. Under Wine with no window manager it is the foreground window
  // too, but its frame may be left drawn inactive: after it has settled, make
  // it the foreground window and have its frame drawn as such.
  Sleep(150);
  SetForegroundWindow(search.found);
  if (GetForegroundWindow() == search.found)
    SendMessageTimeoutA(search.found, WM_NCACTIVATE, TRUE, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  Sleep(50);
  Describe(search.found, search.count);
  if (!answering) return 0;
  if (!Answer(search.found, subject)) {
    std::printf("error: cannot answer with %s\n", subject);
    return 2;
  }
  if (!WaitGone(search.found, 10000)) {
    std::printf("error: the box stayed after %s\n", subject);
    return 1;
  }
  std::printf("answered: %s\n", subject);
  return 0;
}
