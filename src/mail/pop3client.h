// The POP3 sign-in some providers require before they accept mail: sign in,
// ask for the mailbox status, sign out. No mail is read or deleted.
#pragma once

#include <string>

#include "mail/messageclient.h"

namespace velloran {

class TPOP3Client : public TMessageClient {
 public:
  static constexpr int kDefaultPort = 110;
  static constexpr int kImplicitTLSPort = 995;

  TPOP3Client() : TMessageClient(kDefaultPort) {}

  // The port of a server reached with `security` when the settings name
  // none: 110 in clear text and with STLS, 995 with TLS.
  static int UsualPort(TConnectionSecurity security);

  // Opens the connection (TLS first with csTLS) and signs in: a greeting
  // starting "+OK"; with csStartTLS "STLS", whose "-ERR" means the server
  // does not offer it (ETLSNotOffered: the password is never sent in clear
  // text) and whose "+OK" switches the connection to TLS; then "USER <user>"
  // and "PASS <password>", each needing "+OK". On failure after the
  // connection opened, disconnects first (an error while doing so is
  // dropped). A "-ERR" reply raises EProtocolReplyError with that line.
  void Connect() override;

  // Sends "STAT" (needing "+OK") and returns the message count read from its
  // reply line L: the text of L from its 5th character, L's length minus 5
  // characters long, up to its first blank. Raises EConvertError when that is
  // not a decimal integer ("+OK" alone, for one). On any failure it closes the
  // connection as Disconnect does, ignoring errors while closing, and then
  // raises the first error.
  int CountMessages();

  // Writes "Quit" without reading a reply, then closes the socket whatever
  // happened. Does nothing when no connection was opened. Raises
  // EConnClosedGracefully when the server had closed already (the socket is
  // closed all the same).
  void Disconnect() override;

 private:
  void SignIn();
  void SwitchToTLS();
  int ParseCount() const;
};

// The integer of a decimal text with an optional sign; raises EConvertError
// ("'<text>' is not a valid integer value") for anything else.
int StrToInt(const std::string& text);

}  // namespace velloran
