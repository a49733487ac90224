// The user's settings as plain values: what the processor copies out of its
// owner (ProcessorHost::Settings). The program's settings (app/settings.h)
// keep, load and save them.
#pragma once

#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "mail/mailaccount.h"

namespace velloran {

struct TSettingsValues {
  bool MeetingNotify = false;
  bool MorningNotify = false;
  bool EveningNotify = false;
  bool TaskNotify = false;
  bool TaskPreNotify = false;
  bool TaskReminder = false;
  bool UrgentEmail = false;
  int32_t Top = 0;
  int32_t Left = 0;
  // 0 every hour, 1 twice a day, 2 daily, 3 weekly; -1 until first chosen.
  int32_t TaskRemindPeriod = 0;
  std::string Pin;
  TDateTime EarlyTime = 0.0;
  TDateTime LateTime = 0.0;
  // Carrier index 0..8 (8: the custom address).
  uint8_t Service = 0;
  std::string CustomAddr;
  std::string CustomEmail;
  std::string Server;
  std::string UserName;
  // The plain password (scrambled only in the store).
  std::string Pass;
  bool MustSignIn = false;
  bool Pop3Signin = false;
  std::string Pop3Server;
  std::string FromEmail;
  // The servers' ports; not kept in the settings store yet, so always the
  // standard SMTP and POP3 ports outside tests.
  int32_t Port = TSMTPClient::kDefaultPort;
  int32_t Pop3Port = TPOP3Client::kDefaultPort;
};

// The account of one send, taken from one copy of the settings.
TMailAccount MailAccountFrom(const TSettingsValues& settings);

}  // namespace velloran
