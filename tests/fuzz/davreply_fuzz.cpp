// A CalDAV server's replies: any bytes as the HTTP answer to the first
// request of a sync (the sync-collection report), read by the sync over a
// real socket into a fresh cache, and the same bytes as a multistatus body.
// Nothing may crash, hang or run past the sanitizers, and a reply that is
// refused leaves nothing in the cache.
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "fuzz/fuzzsupport.h"
#include "fuzz/replyserver.h"
#include "platform/localstore/caldavsync.h"
#include "platform/localstore/davxml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    (void)ParseMultistatus(bytes);
  } catch (const EDavReplyError&) {
    // Not a multistatus: refused.
  }
  static const std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("velloran-davreply-" + std::to_string(::getpid()));
  std::error_code ignored;
  std::filesystem::remove_all(cache.parent_path() / (cache.filename().string() + ".sync"), ignored);
  std::filesystem::remove_all(cache, ignored);
  fuzz::ScriptedReplyServer& server = fuzz::ScriptedReplyServer::Instance();
  server.Answer(bytes);
  {
    // The client goes (closing its connection) before the server finishes.
    CalDavSyncOptions options;
    options.request_time_limit = std::chrono::milliseconds(300);
    CalDavSync sync(
        "Calendar",
        RemoteCollection{
            "http://127.0.0.1:" + std::to_string(server.port()) + "/cal/", "secret", {}},
        cache, [] { return std::chrono::system_clock::now(); },
        [] { return std::chrono::steady_clock::now(); }, options);
    try {
      sync.Sync();
    } catch (const std::exception&) {
      // Unreachable, refused or not CalDAV: a failed sync.
    }
  }
  server.Finish();
  return 0;
}
