/*
 * Formats a limit for error texts: an exact multiple of 1 MiB as "64 MiB", anything else as "1000
 * bytes".
 */
#include "platform/localstore/inputlimits.h"

namespace velloran {

std::string ByteLimitText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace velloran
