// The processor's one way to its owner (the desktop window's host, the
// headless host, a test host). Every call may come from the processor
// thread; none may wait for the owner's thread, which may itself be waiting
// for the processor to end.
#pragma once

#include <string>

#include "processor/settingsvalues.h"

namespace velloran {

// "Velloran Test message sent to <recipient>.": what the user is told of a
// test message the server took.
inline std::string TestSentText(const std::string& recipient) {
  return "Velloran Test message sent to " + recipient + ".";
}

class ProcessorHost {
 public:
  virtual ~ProcessorHost() = default;

  // A consistent copy of the settings as they stand now (read under the
  // owner's lock, returned by value).
  virtual TSettingsValues Settings() const = 0;

  // Sets the task reminder period (the dispatch repairs an invalid one).
  virtual void SetTaskRemindPeriod(int period) = 0;

  // The owner's flag that the processor runs: true from Start, false once
  // the run has ended, however it ended.
  virtual void SetProcessorAlive(bool alive) = 0;

  // Shows a text in the status line. Delivered without waiting for the
  // owner's thread.
  virtual void SetStatusText(const std::string& text) = 0;

  // A send failed: `text` is the failure's message, with a closing period
  // where it ends in a letter or digit. Called after the send lock is
  // released; the owner shows it to the user (the desktop in a message box
  // that does not hold the processor).
  virtual void ReportSendFailure(const std::string& text) = 0;

  // A test message went out to `recipient` (the server took it). Shows
  // TestSentText in the status line unless the owner says so its own way.
  virtual void ReportTestSent(const std::string& recipient) {
    SetStatusText(TestSentText(recipient));
  }

  // The phone's address by the carrier table, from the settings now.
  virtual std::string RecipientAddress() const = 0;
};

}  // namespace velloran
