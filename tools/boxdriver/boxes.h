// The message boxes of RavelindReset.exe as a user meets them: found on the
// screen, read (caption, text, buttons, icon), photographed and answered.
// Shared by boxdriver.exe and RavelindTests.exe; Windows-side code of the
// tools and the tests only, never of the product.
//
// A box is a visible top-level window of class "#32770" captioned
// "Ravelind Reset".
#pragma once

#include <windows.h>

#include <string>

namespace boxes {

struct Search {
  DWORD pid;  // 0: any process
  HWND found;
  int count;  // how many such boxes are visible
};

// The first box (of the process `pid`, or of any when 0) now, and how many.
Search Find(DWORD pid);
// Polls for a box until `timeoutMs` has passed.
Search Wait(DWORD pid, DWORD timeoutMs);

// Lets a box just found finish showing and painting, and has it drawn as
// the active window, as Windows shows the box of a program just started.
void Settle(HWND box);

// What a box shows. Texts are the bytes the window gives through WM_GETTEXT.
struct Facts {
  int count;  // boxes visible when it was found
  DWORD pid;
  std::string caption;
  bool hasText;
  std::string text;
  bool hasOk, hasCancel;   // visible OK / Cancel buttons
  std::string ok, cancel;  // their labels
  int buttons;             // visible buttons of any kind
  const char *icon;        // error, question, warning, information, other, none
  UINT style;              // the MB_* buttons and icon that give such a box
  HWND owner;
  RECT rect;  // the window's rectangle on the screen
};
Facts Describe(HWND box, int count);

// Answers the box: ok, cancel, escape, close (the close command), closeclick
// (a click on the title bar's close button) or quit (a WM_QUIT posted to the
// box's thread). False when `how` is none of these or cannot be done.
bool Answer(HWND box, const char *how);
// True once the box is gone or hidden; false after `timeoutMs`.
bool WaitGone(HWND box, DWORD timeoutMs);

// Waits for `wanted` boxes, presses OK on all of them at once and waits
// until they are gone; `error` says what went wrong when it returns false.
bool OkAll(int wanted, DWORD timeoutMs, std::string *error);

// Writes the screen's pixels inside `rect` to a 24-bit BMP file.
bool Screenshot(const RECT &rect, const std::wstring &file);

}  // namespace boxes
