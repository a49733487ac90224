#include "support/fakehost.h"

#include "app/smtplink.h"
#include "mail/pop3client.h"
#include "mail/smtpclient.h"

namespace velloran::testing {

struct FakeHost::MailClients {
  TSMTPClient smtp;
  TPOP3Client pop3;
  TSMTPSettingsLink link{smtp};
};

FakeHost::FakeHost() : clients_(std::make_unique<MailClients>()) { SetSettings(WindowSettings()); }
FakeHost::~FakeHost() = default;

TSettingsValues FakeHost::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void FakeHost::SetSettings(const TSettingsValues& values) {
  std::lock_guard lock(mutex_);
  settings_ = values;
  // As the settings' setters do for the owner's SMTP client.
  clients_->link.SetHost(values.Server);
  clients_->link.SetUserId(values.UserName);
  clients_->link.SetPassword(values.Pass);
  clients_->link.SetLoginAuthentication(values.MustSignIn);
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

void FakeHost::ShowErrorMessage(const std::string& text) {
  std::lock_guard lock(mutex_);
  errors_.push_back(text);
}

std::vector<std::string> FakeHost::StatusTexts() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::vector<std::string> FakeHost::ErrorMessages() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

std::string FakeHost::RecipientAddress() const {
  std::lock_guard lock(mutex_);
  return recipient;
}

TSMTPClient& FakeHost::SMTPConnection() { return clients_->smtp; }
TPOP3Client& FakeHost::POP3Connection() { return clients_->pop3; }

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

}  // namespace velloran::testing
