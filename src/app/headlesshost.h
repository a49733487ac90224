// The owner of the processor when the program runs without a window:
// status texts go to standard output, messages to standard error, each as
// TerminalText.
#pragma once

#include <atomic>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "platform/system/filedescriptor.h"
#include "processor/processorhost.h"

namespace velloran {

// A text as a terminal is to get it: line ends at its end are dropped (the
// print ends the line), each CR LF within it (the line break of message
// texts) becomes a plain line break and every other control character a
// blank, so that no text from a calendar, a server or a file can move the
// cursor, ring the bell or send the terminal a command.
std::string TerminalText(std::string_view text);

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
  // Printed on standard output; progress texts (ending in an item's
  // position) are not flushed one by one, every other text is.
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
  void PrintLine(std::ostream& stream, const std::string& text, bool flush = true);

  std::ostream& out_;
  std::ostream& err_;
  std::mutex print_mutex_;
  TSettings settings_;
  std::atomic<bool> alive_{false};
  TFileDescriptor ended_;
  bool first_run_ = false;
};

}  // namespace velloran
