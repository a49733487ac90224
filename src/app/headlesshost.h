// The owner of the processor when the program runs without a window:
// status texts go to standard output, each as one line (TerminalLine: a
// status text is one entry, and may carry a calendar's summary or a file's
// name), messages to standard error as TerminalText (terminaltext.h).
#pragma once

#include <atomic>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "app/terminaltext.h"
#include "platform/system/filedescriptor.h"
#include "processor/processorhost.h"

namespace velloran {

class THeadlessHost final : public ProcessorHost, public SettingsShell {
 public:
  THeadlessHost(std::ostream& out, std::ostream& err);

  TSettings& settings() { return settings_; }
  // True once a load found no settings of this layout version.
  bool FirstRun() const { return first_run_; }
  bool ProcessorAlive() const { return alive_.load(); }
  // Readable once the processor has reported that it is no longer alive:
  // the main thread waits on it and on its signals, with no time limit.
  int ProcessorEndedFd() const { return ended_.get(); }
  // Forgets that a processor ended, before another one starts.
  void ForgetProcessorEnd();

  // ProcessorHost.
  TSettingsValues Settings() const override { return settings_.Values(); }
  // Sets the period and, as no window will save the settings at its close,
  // stores that one value at once (a failure is printed on standard error).
  void SetTaskRemindPeriod(int period) override;
  void SetProcessorAlive(bool alive) override;
  void SetStatusText(const std::string& text) override;
  // Printed on standard output as one line; progress texts (ending in an
  // item's position) are not flushed one by one, every other text is.
  // ReportSendFailure: printed on standard error.
  void ReportSendFailure(const std::string& text) override;
  std::string RecipientAddress() const override;

  // SettingsShell: there is no screen to keep a window on, and the wizard
  // cannot open, so a first run is only noted.
  void ShowInformation(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void PostRunWizard() override { first_run_ = true; }
  std::optional<ScreenSize> Screen() const override { return std::nullopt; }

 private:
  // Prints `shown` (already made fit for the terminal) and ends the line.
  void PrintLine(std::ostream& stream, const std::string& shown, bool flush = true);

  std::ostream& out_;
  std::ostream& err_;
  std::mutex print_mutex_;
  TSettings settings_;
  std::atomic<bool> alive_{false};
  TFileDescriptor ended_;
  bool first_run_ = false;
};

}  // namespace velloran
