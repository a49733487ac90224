// The SMTP client's reply reading: any bytes as everything a server says
// (greeting, EHLO reply with its AUTH lines, the replies to the login and
// the transaction), through one whole send on a real socket.
#include <algorithm>

#include "fuzz/fuzzsupport.h"
#include "fuzz/replyserver.h"
#include "mail/smtpclient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  fuzz::FieldReader reader(data, size);
  const bool login = (reader.Byte() & 1) != 0;
  fuzz::ScriptedReplyServer& server = fuzz::ScriptedReplyServer::Instance();
  server.Answer(reader.Rest());
  TSMTPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.port());
  client.SetReplyTimeout(std::chrono::seconds(2));
  client.SetAuthenticationType(login ? TAuthenticationType::atLogin : TAuthenticationType::atNone);
  client.SetUserId("user");
  client.SetPassword("secret");
  TMailMessage message;
  message.From.Address = "me@example.org";
  message.Recipients.push_back(TEMailAddressItem{"5551234567@vtext.com", ""});
  message.Subject = "10:00:00 AM@loc:Room:Review";
  try {
    client.Connect();
    const auto& schemes = client.AuthSchemes();
    for (const std::string& scheme : schemes) {
      fuzz::Check(std::count(schemes.begin(), schemes.end(), scheme) == 1,
                  "each mechanism is listed once");
    }
    client.SendMail(message);
  } catch (const std::exception&) {
    // The server refused, closed or said something else: a send failure.
  }
  client.Disconnect();
  server.Finish();
  return 0;
}
