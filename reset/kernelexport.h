// KERNEL32's exports that not every Windows has, looked up when they are
// needed, so that the program still starts where they are missing.
#pragma once

#include "platform/os.h"

// The address of KERNEL32's export `name`, or null where KERNEL32 lacks it.
// GetModuleHandleA takes no reference, so there is nothing to free.
OsProc KernelExport(const char *name);
