#include "processor/settingsvalues.h"

namespace velloran {

TMailAccount MailAccountFrom(const TSettingsValues& settings) {
  TMailAccount account;
  account.Server = settings.Server;
  account.Port = settings.Port;
  account.UserName = settings.UserName;
  account.Pass = settings.Pass;
  account.MustSignIn = settings.MustSignIn;
  account.Pop3Signin = settings.Pop3Signin;
  account.Pop3Server = settings.Pop3Server;
  account.Pop3Port = settings.Pop3Port;
  account.FromEmail = settings.FromEmail;
  return account;
}

}  // namespace velloran
