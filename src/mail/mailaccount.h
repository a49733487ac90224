// The account one message is sent with, as a plain value: each send builds
// its own SMTP and POP3 clients from it, so a change of settings made while
// a message is on its way never reaches that message.
#pragma once

#include <memory>
#include <string>

#include "mail/pop3client.h"
#include "mail/smtpclient.h"

namespace velloran {

struct TMailAccount {
  // The SMTP server every message goes through, on Port (0: the usual port
  // of Security, TSMTPClient::UsualPort).
  std::string Server;
  int Port = 0;
  TConnectionSecurity Security = TConnectionSecurity::csPlain;
  // The account for SMTP authentication and for the POP3 sign-in.
  std::string UserName;
  std::string Pass;
  // AUTH LOGIN with UserName and Pass when true, no authentication when false.
  bool MustSignIn = false;
  // Sign in to Pop3Server before each send, on Pop3Port (0: the usual port
  // of Pop3Security, TPOP3Client::UsualPort).
  bool Pop3Signin = false;
  std::string Pop3Server;
  int Pop3Port = 0;
  TConnectionSecurity Pop3Security = TConnectionSecurity::csPlain;
  // The sender address of every message.
  std::string FromEmail;
};

// A new, unconnected SMTP client for the account: host Server, port Port
// (or the usual one), Security, UserName and Pass, and AUTH LOGIN when
// MustSignIn (else none). The server's certificate is checked against the
// system's trust store. Raises std::invalid_argument for a port outside 0 to
// 65535.
std::unique_ptr<TSMTPClient> NewSMTPClient(const TMailAccount& account);

// A new, unconnected POP3 client for the account's sign-in: host
// Pop3Server, port Pop3Port (or the usual one), Pop3Security, UserName and
// Pass. Raises as NewSMTPClient.
std::unique_ptr<TPOP3Client> NewPOP3Client(const TMailAccount& account);

}  // namespace velloran
