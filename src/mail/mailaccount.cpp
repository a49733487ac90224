/*
 * Builds fresh, unconnected POP3 and SMTP clients from the fields of a TMailAccount, so each send
 * works from its own copy of the settings.
 */
#include "mail/mailaccount.h"

namespace velloran {

std::unique_ptr<TSMTPClient> NewSMTPClient(const TMailAccount& account) {
  auto client = std::make_unique<TSMTPClient>();
  client->SetHost(account.Server);
  // Port 0 means the usual port for the chosen security.
  client->SetPort(account.Port != 0 ? account.Port : TSMTPClient::UsualPort(account.Security));
  client->SetSecurity(account.Security);
  client->SetUserId(account.UserName);
  client->SetPassword(account.Pass);
  client->SetAuthenticationType(account.MustSignIn ? TAuthenticationType::atLogin
                                                   : TAuthenticationType::atNone);
  return client;
}

// The POP3 client uses the same UserName and Pass but sets no authentication type.
std::unique_ptr<TPOP3Client> NewPOP3Client(const TMailAccount& account) {
  auto client = std::make_unique<TPOP3Client>();
  client->SetHost(account.Pop3Server);
  client->SetPort(account.Pop3Port != 0 ? account.Pop3Port
                                        : TPOP3Client::UsualPort(account.Pop3Security));
  client->SetSecurity(account.Pop3Security);
  client->SetUserId(account.UserName);
  client->SetPassword(account.Pass);
  return client;
}

}  // namespace velloran
