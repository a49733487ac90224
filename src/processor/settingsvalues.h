// The user's settings as plain values: what the processor copies out of its
// owner (ProcessorHost::Settings). The program's settings (app/settings.h)
// keep, load and save them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/datetime.h"
#include "mail/mailaccount.h"
#include "notify/notice.h"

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
  // The SMTP server's port (0: the usual port of Security) and how the
  // connection is secured: 0 clear text, 1 STARTTLS, 2 TLS.
  int32_t Port = 0;
  int32_t Security = 0;
  // The same for the POP3 server: 0 clear text, 1 STLS, 2 TLS.
  int32_t Pop3Port = 0;
  int32_t Pop3Security = 0;
  // How notices read: classic (as the state files keep them) or readable.
  TNoticeStyle NoticeStyle = TNoticeStyle::nsClassic;

  bool operator==(const TSettingsValues&) const = default;
};

// The account of one send, taken from one copy of the settings. Raises
// std::invalid_argument, naming the setting, for a port outside 0 to 65535
// or a security other than 0, 1 and 2: an unknown mode is never taken for
// clear text.
TMailAccount MailAccountFrom(const TSettingsValues& settings);

// The warning for settings that send the SMTP password across the network
// in clear text (MustSignIn on, Security 0, a server other than this
// machine): "Warning: Security is 0 (plain text), so the password for
// <server> crosses the network in clear."; nothing otherwise.
std::optional<std::string> SmtpClearTextWarning(const TSettingsValues& settings);
// The same for the POP3 sign-in (Pop3Signin on, Pop3Security 0), with
// "Pop3Security" in the text.
std::optional<std::string> Pop3ClearTextWarning(const TSettingsValues& settings);

}  // namespace velloran
