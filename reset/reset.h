// The reset procedure and the program's entry.
#pragma once

#include <cstdint>

#include "platform/os.h"

// Asks for confirmation, deletes the data files, reports the outcome.
// Always returns 0.
std::int32_t ResetData(OsHandle instance, OsHandle previous, const char *commandLine,
                       std::int32_t show);

// The whole program, from the entry to ExitProcess.
void ProgramEntry(OsHandle instance, OsHandle previous, const char *commandLine, std::int32_t show);
