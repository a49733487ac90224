// The processor's one way to its owner (the main window, the headless host or
// a test host). Every call may come from the processor thread.
#pragma once

#include <string>

#include "app/settingsvalues.h"

namespace velloran {

class TSMTPClient;
class TPOP3Client;

class ProcessorHost {
 public:
  virtual ~ProcessorHost() = default;

  // A consistent copy of the settings as they stand now.
  virtual TSettingsValues Settings() const = 0;

  // Sets the task reminder period (the dispatch repairs an invalid one).
  virtual void SetTaskRemindPeriod(int period) = 0;

  // The owner's flag that the processor runs.
  virtual void SetProcessorAlive(bool alive) = 0;

  // Shows a text in the status line; never waits for the owner.
  virtual void SetStatusText(const std::string& text) = 0;

  // Shows an error message to the user and returns once it was seen; may
  // hold the processor, but never a shutdown.
  virtual void ShowErrorMessage(const std::string& text) = 0;

  // The phone's address by the carrier table, from the settings now.
  virtual std::string RecipientAddress() const = 0;

  // The mail clients the owner keeps for the program's life, configured by
  // the settings' setters.
  virtual TSMTPClient& SMTPConnection() = 0;
  virtual TPOP3Client& POP3Connection() = 0;
};

}  // namespace velloran
