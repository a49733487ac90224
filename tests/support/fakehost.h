// A processor owner for tests: settings the test sets, and a record of what
// the processor reported.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "processor/processorhost.h"

namespace velloran::testkit {

class FakeHost : public ProcessorHost {
 public:
  FakeHost();

  TSettingsValues Settings() const override;
  void SetTaskRemindPeriod(int period) override;
  void SetProcessorAlive(bool alive) override;
  void SetStatusText(const std::string& text) override;
  void ReportSendFailure(const std::string& text) override;
  std::string RecipientAddress() const override;

  void SetSettings(const TSettingsValues& values);
  std::vector<std::string> StatusTexts() const;
  std::vector<std::string> SendFailures() const;
  bool Alive() const;

  // Called on the processor thread with each status text, after recording.
  std::function<void(const std::string&)> on_status;
  // Called on the processor thread with each send failure, after recording.
  std::function<void(const std::string&)> on_send_failure;
  std::string recipient = "5551234567@example.net";

 private:
  mutable std::mutex mutex_;
  TSettingsValues settings_;
  std::vector<std::string> status_;
  std::vector<std::string> errors_;
  bool alive_ = false;
};

// Settings with every notice on and the window 07:00 to 19:00.
TSettingsValues WindowSettings();

}  // namespace velloran::testkit
