// The POP3 sign-in's reply reading: any bytes as everything a server says
// (greeting, the replies to USER, PASS and STAT), on a real socket.
#include "fuzz/fuzzsupport.h"
#include "fuzz/replyserver.h"
#include "mail/pop3client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  fuzz::ScriptedReplyServer& server = fuzz::ScriptedReplyServer::Instance();
  server.Answer(std::string(reinterpret_cast<const char*>(data), size));
  TPOP3Client client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.port());
  client.SetReplyTimeout(std::chrono::seconds(2));
  client.SetUserId("user");
  client.SetPassword("secret");
  try {
    client.Connect();
    (void)client.CountMessages();
  } catch (const std::exception&) {
    // A refusal, a close or a reply that is no count: a sign-in failure.
  }
  client.Disconnect();
  server.Finish();
  return 0;
}
