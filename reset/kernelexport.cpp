#include "reset/kernelexport.h"

OsProc KernelExport(const char *name) {
  OsHandle kernel = Os.GetModuleHandleA("KERNEL32.DLL");
  return kernel != nullptr ? Os.GetProcAddress(kernel, name) : nullptr;
}
