// An IMAP server's responses: any bytes as everything the server says to a
// sync of the inbox (greeting, capabilities, the sign-in's answer, EXAMINE,
// SEARCH and FETCH with their literals), on a real socket. Nothing may
// crash, hang or run past the sanitizers.
#include "fuzz/fuzzsupport.h"
#include "fuzz/replyserver.h"
#include "platform/localstore/imapclient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  fuzz::ScriptedReplyServer& server = fuzz::ScriptedReplyServer::Instance();
  server.Answer(std::string(reinterpret_cast<const char*>(data), size));
  {
    ImapAccount account;
    account.host = "127.0.0.1";
    account.port = server.port();
    account.security = ImapSecurity::kStartTls;
    account.user = "user";
    account.password = "secret";
    account.time_limit = std::chrono::seconds(2);
    ImapClient client(account);
    try {
      client.Open();
      (void)client.FetchHeaders(client.SearchUnseenSince("1-Jan-2026"));
    } catch (const std::exception&) {
      // A refusal, a close or a response that is not IMAP: a failed sync.
    }
  }
  server.Finish();
  return 0;
}
