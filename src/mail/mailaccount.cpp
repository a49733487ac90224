#include "mail/mailaccount.h"

namespace velloran {

std::unique_ptr<TSMTPClient> NewSMTPClient(const TMailAccount& account) {
  auto client = std::make_unique<TSMTPClient>();
  client->SetHost(account.Server);
  client->SetPort(account.Port);
  client->SetUserId(account.UserName);
  client->SetPassword(account.Pass);
  client->SetAuthenticationType(account.MustSignIn ? TAuthenticationType::atLogin
                                                   : TAuthenticationType::atNone);
  return client;
}

std::unique_ptr<TPOP3Client> NewPOP3Client(const TMailAccount& account) {
  auto client = std::make_unique<TPOP3Client>();
  client->SetHost(account.Pop3Server);
  client->SetPort(account.Pop3Port);
  client->SetUserId(account.UserName);
  client->SetPassword(account.Pass);
  return client;
}

}  // namespace velloran
