// Exit statuses of the program.
#pragma once

namespace velloran {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitNotConfigured = 2;
inline constexpr int kExitUsage = 64;

// The line that follows a usage error (exit status kExitUsage).
inline constexpr const char* kTryHelp = "Try 'velloran --help' for more information.";

}  // namespace velloran
