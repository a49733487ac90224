// The program as the crash-safety test kills it: velloran --headless with
// passes that follow one another without a wait (the clock moves on by the
// pass's time-out instead), so that it saves its state files and its log all
// the time, while a second thread saves the settings again and again.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/commandline.h"
#include "app/settings.h"
#include "platform/registry/registry.h"
#include "support/fakeclock.h"

namespace {

using namespace velloran;

class NoWait final : public PassWaiter {
 public:
  explicit NoWait(testkit::FakeClock& clock) : clock_(clock) {}
  void Wait(TNamedEvent& event, std::chrono::milliseconds timeout) override {
    if (!event.IsSet()) clock_.Advance(static_cast<double>(timeout.count()) / 86400000.0);
  }

 private:
  testkit::FakeClock& clock_;
};

class QuietShell final : public SettingsShell {
 public:
  void ShowInformation(const std::string&) override {}
  void ShowError(const std::string&) override {}
  void PostRunWizard() override {}
  std::optional<ScreenSize> Screen() const override { return std::nullopt; }
};

// Saves the settings over and over, each time with another window position.
void SaveSettingsForEver() {
  QuietShell shell;
  TSettings settings;
  TRegistry store;
  settings.LoadSettings(store, shell);
  for (std::int32_t top = 0;; ++top) {
    settings.SetTop(top);
    try {
      TRegistry again;
      settings.SaveSettings(again);
    } catch (const std::exception& e) {
      std::cerr << "settings save: " << e.what() << "\n";
    }
  }
}

}  // namespace

int main() {
  testkit::FakeClock clock(SystemClock().Now());
  NoWait waiter(clock);
  // The program takes its stop signals on one thread of its own; the
  // settings thread must not be the one a SIGTERM lands on.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::thread(SaveSettingsForEver).detach();
  HeadlessOptions options;
  options.clock = &clock;
  options.waiter = &waiter;
  options.load_pause = std::chrono::milliseconds(0);
  // The last start must end in order however busy the machine: the stop
  // waits for the processor's saves without a limit.
  options.stop_limit.reset();
  return RunHeadless(std::cout, std::cerr, options);
}
