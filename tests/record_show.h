// An error record as test messages print it.
#pragma once

#include <cstdio>
#include <string>

#include "services/error.h"

inline std::string Show(const ErrorRecord &r) {
  char text[64];
  std::snprintf(text, sizeof text, "code %u flags 0x%02X handler %u", unsigned{r.code},
                unsigned{r.flags}, unsigned{r.handler});
  return text;
}
