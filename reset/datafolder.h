// Where Ravelind keeps its per-user data.
#pragma once

#include <cstdint>

#include "platform/os.h"
#include "services/error.h"
#include "services/text.h"

// A special folder's path with no trailing separator, or the empty text.
// Only a text operation short of memory records anything in `err`.
Text SpecialFolderPath(ErrorRecord &err, OsHandle owner, std::int32_t folderId);

// The data folder: the roaming application-data folder followed by
// "\Orvane Software\Ravelind" (both made when missing), or the folder of
// the executable when that folder cannot be had. Never fails: what goes
// wrong inside stays in its own record.
Text DataFolder();
