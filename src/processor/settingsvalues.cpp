/*
 * Turns one copy of the settings into the account of a send, checking each port and security value
 * as it is copied, and builds the warnings for sign-ins that send a password in clear text. A bad
 * stored value raises std::invalid_argument instead of being used.
 */
#include "processor/settingsvalues.h"

#include <stdexcept>

#include "platform/net/hostaddress.h"

namespace velloran {
namespace {

int PortSetting(const char* name, int32_t value) {
  // 0 passes through and stands for the usual port of the security mode; 70000 or -1 raises,
  // naming the setting.
  if (value < 0 || value > 65535) {
    throw std::invalid_argument("The setting " + std::string(name) + " holds " +
                                std::to_string(value) +
                                ", which is no port (1 to 65535, or 0 for the usual port).");
  }
  return value;
}

// `upgrade` only names mode 1 in the message (STARTTLS for SMTP, STLS for POP3); both protocols
// map 0, 1 and 2 the same way.
TConnectionSecurity SecuritySetting(const char* name, int32_t value, const char* upgrade) {
  switch (value) {
    case 0:
      return TConnectionSecurity::csPlain;
    case 1:
      return TConnectionSecurity::csStartTLS;
    case 2:
      return TConnectionSecurity::csTLS;
    default:
      throw std::invalid_argument("The setting " + std::string(name) + " holds " +
                                  std::to_string(value) + ", which is no connection security (0 " +
                                  "plain text, 1 " + upgrade + ", 2 TLS).");
  }
}

}  // namespace

TMailAccount MailAccountFrom(const TSettingsValues& settings) {
  TMailAccount account;
  account.Server = settings.Server;
  // Checks run in the order Port, Security, Pop3Port, Pop3Security, so the first bad one is named
  // and no account is returned.
  account.Port = PortSetting("Port", settings.Port);
  account.Security = SecuritySetting("Security", settings.Security, "STARTTLS");
  account.UserName = settings.UserName;
  account.Pass = settings.Pass;
  account.MustSignIn = settings.MustSignIn;
  account.Pop3Signin = settings.Pop3Signin;
  account.Pop3Server = settings.Pop3Server;
  // The POP3 values are checked even when Pop3Signin is off.
  account.Pop3Port = PortSetting("Pop3Port", settings.Pop3Port);
  account.Pop3Security = SecuritySetting("Pop3Security", settings.Pop3Security, "STLS");
  account.FromEmail = settings.FromEmail;
  return account;
}

namespace {

std::optional<std::string> ClearTextWarning(bool signs_in, const char* setting, int32_t security,
                                            const std::string& server) {
  // No warning when nothing signs in, when Security is any value but 0, or when the server is this
  // machine.
  if (!signs_in || security != 0 || IsLoopbackHost(server)) return std::nullopt;
  return "Warning: " + std::string(setting) + " is 0 (plain text), so the password for " + server +
         " crosses the network in clear.";
}

}  // namespace

std::optional<std::string> SmtpClearTextWarning(const TSettingsValues& settings) {
  return ClearTextWarning(settings.MustSignIn, "Security", settings.Security, settings.Server);
}

std::optional<std::string> Pop3ClearTextWarning(const TSettingsValues& settings) {
  return ClearTextWarning(settings.Pop3Signin, "Pop3Security", settings.Pop3Security,
                          settings.Pop3Server);
}

}  // namespace velloran
