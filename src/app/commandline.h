// The program's modes without a window.
#pragma once

#include <iosfwd>

namespace velloran {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitNotConfigured = 2;
inline constexpr int kExitUsage = 64;

// Runs the mode the arguments name: "--headless" runs the processor until
// SIGTERM or SIGINT; "--send-test" sends one test message; "--help" prints
// the usage. Returns the exit status.
int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

// The processor with the stored settings, until SIGTERM or SIGINT (then 0)
// or until it ends by itself (then 1). 2 when nothing is configured yet; 1
// at once when another instance of this user runs.
int RunHeadless(std::ostream& out, std::ostream& err);

// Sends "Velloran Test message" to the phone's address: 0 when the server
// took it, 1 with the failure's text on `err`, 2 when nothing is configured.
int RunSendTest(std::ostream& out, std::ostream& err);

}  // namespace velloran
