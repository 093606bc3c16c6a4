// The texts of RavelindReset.exe's boxes as a user reads them, byte for byte.
// The host tests and the test kit expect these, written once here and never
// taken from the program's own code.
#pragma once

#include <string>

namespace boxtexts {

inline std::string Confirmation(const std::string &account) {
  return "Are you absolutely sure that you want to clear the Ravelind memory for '" + account +
         "' user account?\r\n"
         "This process is irreversible once done and any ravelind data for this user will be "
         "wiped.\r\n\r\n"
         "Please ensure that Ravelind is not open before pressing OK.";
}

inline const std::string Success =
    "Ravelind reset was completed successfully. You can start Ravelind now.";

inline std::string Failure(const std::string &cause) {
  return "Ravelind reset failed to delete the data files, the error returned was: " + cause;
}

}  // namespace boxtexts
