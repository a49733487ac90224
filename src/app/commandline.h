// The program's modes without a window.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>

#include "app/exitcodes.h"
#include "core/clock.h"
#include "processor/waiter.h"

namespace velloran {

// The one line the program writes when it has no screen for its window.
inline constexpr const char* kNoDisplayNote =
    "velloran: no display to open; running without a window (as --headless).";

// The desktop program, given the program's arguments: its exit status, or
// nothing when no display can be opened (it then has shown nothing).
using DesktopProgram = std::function<std::optional<int>(int argc, char** argv)>;

// Runs the mode the arguments name: "--headless" runs the processor until
// SIGTERM or SIGINT; "--send-test" sends one test message; "--help" prints
// the usage. Without an argument it runs `desktop`; where that has no
// display (or there is no desktop program) it writes kNoDisplayNote to
// `err` and runs headless. An unknown option, an argument a mode does not
// take, or a bad assignment of --set is named on `err` in one line (each
// one, for --set), followed by kTryHelp; the result is then kExitUsage.
// Returns the exit status.
int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err,
                   const DesktopProgram& desktop = {});

// How long a stop of the headless program waits for the processor's end.
inline constexpr std::chrono::milliseconds kStopLimit{1500};

// What a headless run takes instead of the real clock and wait (tests drive
// whole passes at chosen times this way).
struct HeadlessOptions {
  // Null: the machine's clock.
  const Clock* clock = nullptr;
  // Null: the real wait on the wake-up event.
  PassWaiter* waiter = nullptr;
  // A pause after loading the state files (none: the first pass starts at
  // once).
  std::chrono::milliseconds load_pause{0};
  // How long a stop signal waits for the processor to end (nothing: without
  // a limit).
  std::optional<std::chrono::milliseconds> stop_limit = kStopLimit;
};

// The processor with the stored settings, until SIGTERM or SIGINT (then 0)
// or until it ends by itself (then 1). 2 when nothing is configured yet; 1
// at once when another instance of this user runs. Both signals are blocked
// in the calling thread (and so in the processor's) while it runs and taken
// by the caller's wait; the caller's signal mask is restored at the end.
// A stop signal asks the processor to stop and ends the store's long reads
// (StopStoreReading); a processor that has not ended after `stop_limit`
// (stuck in a read or a send) is left behind: the process ends at once with
// status 1 and a line on `err`, as a kill would end it, and what the
// processor saved last is what the next start finds.
int RunHeadless(std::ostream& out, std::ostream& err, const HeadlessOptions& options = {});

// Sends "Velloran Test message" to the phone's address: 0 when the server
// took it, 1 with the failure's text on `err`, 2 when nothing is configured.
int RunSendTest(std::ostream& out, std::ostream& err);

}  // namespace velloran
