// Finding, reading, photographing and answering the message boxes
// (boxes.h).
#include "tools/boxdriver/boxes.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace boxes {

namespace {

const char BoxClass[] = "#32770";
const char BoxCaption[] = "Ravelind Reset";
const int TextItem = 0xFFFF;  // the message's static control in a message box

bool IsBox(HWND window) {
  char name[64] = {0};
  if (!IsWindowVisible(window)) return false;
  if (!GetClassNameA(window, name, sizeof name) || std::strcmp(name, BoxClass) != 0) return false;
  char caption[64] = {0};
  GetWindowTextA(window, caption, sizeof caption);
  return std::strcmp(caption, BoxCaption) == 0;
}

BOOL CALLBACK MatchBox(HWND window, LPARAM param) {
  Search *search = reinterpret_cast<Search *>(param);
  if (!IsBox(window)) return TRUE;
  if (search->pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid) return TRUE;
  }
  if (!search->found) search->found = window;
  search->count++;
  return TRUE;
}

// The window's text, read through WM_GETTEXT so that every byte arrives.
std::string WindowText(HWND window) {
  static char text[8192];
  std::memset(text, 0, sizeof text);
  LRESULT length = SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  if (length < 0) length = 0;
  return std::string(text, static_cast<size_t>(length));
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

// Where icon handles belong to the process that loaded them (Wine), the
// box's icon is recognised by its pixels: the control's square as the
// screen shows it, against each standard icon drawn on the same background.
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
  // On Windows the standard icons are shared: the box shows the very handle
  // this process loads.
  const HANDLE shown = reinterpret_cast<HANDLE>(SendMessageA(control, STM_GETICON, 0, 0));
  for (const auto &icon : icons) {
    if (shown == LoadIconA(nullptr, icon.id)) {
      *style = icon.style;
      return icon.name;
    }
  }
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

struct AllBoxes {
  HWND boxes[16];
  int count;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
  AllBoxes *all = reinterpret_cast<AllBoxes *>(param);
  if (IsBox(window) && all->count < 16) all->boxes[all->count++] = window;
  return TRUE;
}

}  // namespace

Search Find(DWORD pid) {
  Search search = {pid, nullptr, 0};
  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
  return search;
}

Search Wait(DWORD pid, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    Search search = Find(pid);
    if (search.found || GetTickCount() - start >= timeoutMs) return search;
    Sleep(20);
  }
}

// On Windows the box of a program just started is the active window. Under
// Wine with no window manager it is the foreground window too, but its frame
// may be left drawn inactive: after it has settled, make it the foreground
// window and have its frame drawn as such.
void Settle(HWND box) {
  Sleep(150);
  SetForegroundWindow(box);
  if (GetForegroundWindow() == box)
    SendMessageTimeoutA(box, WM_NCACTIVATE, TRUE, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  Sleep(50);
}

Facts Describe(HWND box, int count) {
  Facts facts;
  facts.count = count;
  facts.pid = 0;
  GetWindowThreadProcessId(box, &facts.pid);
  facts.caption = WindowText(box);
  HWND text = GetDlgItem(box, TextItem);
  facts.hasText = text != nullptr;
  if (text) facts.text = WindowText(text);
  HWND ok = GetDlgItem(box, IDOK), cancel = GetDlgItem(box, IDCANCEL);
  facts.hasOk = ok && IsWindowVisible(ok);
  facts.hasCancel = cancel && IsWindowVisible(cancel);
  if (facts.hasOk) facts.ok = WindowText(ok);
  if (facts.hasCancel) facts.cancel = WindowText(cancel);
  ChildScan scan = {0, nullptr};
  EnumChildWindows(box, ScanChild, reinterpret_cast<LPARAM>(&scan));
  facts.buttons = scan.buttons;
  UINT iconStyle = 0;
  facts.icon = IconName(scan.icon, &iconStyle);
  UINT buttonStyle = ok && cancel ? MB_OKCANCEL : ok && scan.buttons == 1 ? MB_OK : 0xF;
  facts.style = buttonStyle | iconStyle;
  facts.owner = GetWindow(box, GW_OWNER);
  facts.rect = RECT{0, 0, 0, 0};
  GetWindowRect(box, &facts.rect);
  return facts;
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

// Several programs' boxes answered together, so that what follows the
// answer runs in all of them at the same time.
bool OkAll(int wanted, DWORD timeoutMs, std::string *error) {
  AllBoxes all = {{}, 0};
  const DWORD start = GetTickCount();
  char line[128];
  for (;;) {
    all.count = 0;
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&all));
    if (all.count >= wanted) break;
    if (GetTickCount() - start >= timeoutMs) {
      std::snprintf(line, sizeof line, "%d of %d boxes within %lu ms", all.count, wanted,
                    static_cast<unsigned long>(timeoutMs));
      *error = line;
      return false;
    }
    Sleep(20);
  }
  Sleep(150);  // let them finish painting
  HWND buttons[16] = {};
  for (int i = 0; i < all.count; i++) {
    buttons[i] = GetDlgItem(all.boxes[i], IDOK);
    if (!buttons[i]) {
      *error = "a box without OK";
      return false;
    }
  }
  for (int i = 0; i < all.count; i++) PostMessageA(buttons[i], BM_CLICK, 0, 0);
  for (int i = 0; i < all.count; i++) {
    if (!WaitGone(all.boxes[i], 10000)) {
      *error = "a box stayed after ok";
      return false;
    }
  }
  return true;
}

bool Screenshot(const RECT &rect, const std::wstring &file) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(dc, bitmap);
  bool copied = BitBlt(dc, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
  SelectObject(dc, old);
  // Bottom-up rows of 3 bytes a pixel, each row padded to 4 bytes.
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::vector<unsigned char> pixels(stride * static_cast<DWORD>(height));
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  if (copied)
    copied = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                       DIB_RGB_COLORS) == height;
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  if (!copied) return false;

  BITMAPFILEHEADER header;
  std::memset(&header, 0, sizeof header);
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof header + sizeof info.bmiHeader;
  header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
  info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
  HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(out, &header, sizeof header, &written, nullptr) && written == sizeof header &&
            WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
            written == sizeof info.bmiHeader &&
            WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr) &&
            written == pixels.size();
  CloseHandle(out);
  return ok;
}

}  // namespace boxes
