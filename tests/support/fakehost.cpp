#include "support/fakehost.h"

namespace velloran::testkit {

FakeHost::FakeHost() { SetSettings(WindowSettings()); }

TSettingsValues FakeHost::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void FakeHost::SetSettings(const TSettingsValues& values) {
  std::lock_guard lock(mutex_);
  settings_ = values;
}

void FakeHost::SetTaskRemindPeriod(int period) {
  std::lock_guard lock(mutex_);
  settings_.TaskRemindPeriod = period;
}

void FakeHost::SetProcessorAlive(bool alive) {
  std::lock_guard lock(mutex_);
  alive_ = alive;
}

bool FakeHost::Alive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

void FakeHost::SetStatusText(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    status_.push_back(text);
  }
  if (on_status) on_status(text);
}

void FakeHost::ReportSendFailure(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    errors_.push_back(text);
  }
  if (on_send_failure) on_send_failure(text);
}

std::vector<std::string> FakeHost::StatusTexts() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::vector<std::string> FakeHost::SendFailures() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

std::string FakeHost::RecipientAddress() const {
  std::lock_guard lock(mutex_);
  return recipient;
}

TSettingsValues WindowSettings() {
  TSettingsValues v;
  v.MeetingNotify = v.MorningNotify = v.EveningNotify = true;
  v.TaskNotify = v.TaskPreNotify = v.TaskReminder = v.UrgentEmail = true;
  v.EarlyTime = 7.0 / 24.0;
  v.LateTime = 19.0 / 24.0;
  v.Service = 4;
  v.TaskRemindPeriod = 2;
  return v;
}

}  // namespace velloran::testkit
