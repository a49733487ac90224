#include "mail/messageclient.h"

namespace velloran {
namespace {

const Clock& SystemClockInstance() {
  static const SystemClock clock;
  return clock;
}

}  // namespace

std::string DotStuffed(std::string line) {
  if (!line.empty() && line.front() == '.') line.insert(line.begin(), '.');
  return line;
}

void TMessageClient::SetClock(const Clock* clock) { clock_.store(clock); }

void TMessageClient::WriteMessage(const TMailMessage& message) {
  WriteLines(MessageDataLines(message));
}

std::vector<std::string> TMessageClient::MessageDataLines(const TMailMessage& message) const {
  const Clock* clock = clock_.load();
  std::vector<std::string> lines =
      ComposeMessageLines(message, clock != nullptr ? *clock : SystemClockInstance());
  for (std::string& line : lines) line = DotStuffed(std::move(line));
  return lines;
}

std::string TMessageClient::UserId() const {
  std::lock_guard lock(account_mutex_);
  return user_id_;
}

void TMessageClient::SetUserId(const std::string& user) {
  std::lock_guard lock(account_mutex_);
  user_id_ = user;
}

std::string TMessageClient::Password() const {
  std::lock_guard lock(account_mutex_);
  return password_;
}

void TMessageClient::SetPassword(const std::string& password) {
  std::lock_guard lock(account_mutex_);
  password_ = password;
}

TMessageClient::Credentials TMessageClient::CredentialsCopy() const {
  std::lock_guard lock(account_mutex_);
  return Credentials{user_id_, password_};
}

}  // namespace velloran
