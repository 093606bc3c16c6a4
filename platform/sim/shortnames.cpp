// Short (8.3) names on the simulated volume: GetShortPathNameW, which
// reports a path by the short names of its parts, and the control that gives
// an entry its short name. Paths reach an entry by its short name through
// Child in volume.cpp.

#include <cstring>

#include "platform/sim/volume.h"

namespace sim {
namespace detail {

// Each part of the path by its short name where it has one, else by its own
// name, as stored; the long-path prefix "\\?\" stays in front. Every part must
// be there: ERROR_FILE_NOT_FOUND for the last, ERROR_PATH_NOT_FOUND for one
// before it. The length written without the zero, or, when the path and its
// zero do not fit, the size needed with the zero and nothing written, as
// documented. The path is read before anything is written: the output may
// be the input.
std::uint32_t SimGetShortPathNameW(const char16_t *path, char16_t *shortPath, std::uint32_t size) {
  std::string text = path != nullptr ? FromWide(path) : std::string();
  return Simulated(Call::GetShortPathNameW, text.c_str(), size, 0u, [&](Machine &m) {
    const std::string prefix = "\\\\?\\";
    const bool prefixed = text.compare(0, prefix.size(), prefix) == 0;
    if (prefixed) text.erase(0, prefix.size());
    std::vector<std::string> parts;
    bool trailing = false;
    if (text.empty() || !ComponentsOf(text, parts, trailing)) {
      return static_cast<std::uint32_t>(Succeeds(m, ERROR_PATH_NOT_FOUND));
    }
    Node *node = m.root.get();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      node = node->IsFolder() ? Child(node, parts[i]) : nullptr;
      if (node == nullptr) {
        return static_cast<std::uint32_t>(
            Succeeds(m, i + 1 == parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND));
      }
      if (!node->shortName.empty()) parts[i] = node->shortName;
    }
    std::string out = (prefixed ? prefix : std::string()) + PathOf(parts);
    if (trailing && out.back() != '\\') out += '\\';
    const std::u16string units = Wide(out);
    if (units.size() + 1 > size || shortPath == nullptr) {
      return static_cast<std::uint32_t>(units.size() + 1);
    }
    std::memcpy(shortPath, units.data(), units.size() * sizeof(char16_t));
    shortPath[units.size()] = 0;
    return static_cast<std::uint32_t>(units.size());
  });
}

}  // namespace detail

using namespace detail;

bool SetShortName(const std::string &path, const std::string &shortName) {
  Guard g(Lock());
  Node *node = Find(path);
  if (node == nullptr || node->parent == nullptr) return false;
  node->shortName = shortName;
  node->shortKey = NameKey(View(shortName));
  return true;
}

}  // namespace sim
