// Exit statuses of the program.
#pragma once

namespace velloran {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitNotConfigured = 2;
inline constexpr int kExitUsage = 64;

}  // namespace velloran
