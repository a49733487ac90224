// An inbox on an IMAP server (imaps://user@host[:port]/MAILBOX, or imap://
// with STARTTLS): at each sync the unread messages received since the day
// before are looked for (UID SEARCH UNSEEN SINCE) and the headers of those
// not known yet fetched with BODY.PEEK, so that nothing on the server is
// ever marked read or changed. The items are kept in memory: the inbox's
// collection holds the unread messages as of the last sync, each one
// answering Subject, UnRead (true), Importance and ReceivedTime as a
// Maildir message does (maildirsource.h).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/localstore/imapclient.h"
#include "platform/localstore/itemsource.h"
#include "platform/localstore/storepaths.h"
#include "platform/localstore/syncpacing.h"

namespace velloran {

struct ImapInboxOptions {
  std::chrono::milliseconds request_time_limit{30000};
  // One IDLE command lasts at most this long (servers end it after 30
  // minutes), and a watch connection that failed is made again after
  // `watch_retry`.
  std::chrono::milliseconds idle_period{25 * 60000};
  std::chrono::milliseconds watch_retry{60000};
  SyncPacingTimes pacing;
};

class ImapInbox {
 public:
  // Raises std::invalid_argument for a URL that cannot be used (not imap://
  // or imaps://, no host, a password in it). The time of the last sync that
  // went well and the last error are kept in `state_file` (the format of
  // syncstatus.h) for the status; empty: nowhere.
  ImapInbox(RemoteCollection remote, WallClock wall_clock, MonotonicClock monotonic_clock,
            ImapInboxOptions options = {}, std::filesystem::path state_file = {});
  ~ImapInbox();

  // Syncs when due (SyncPacing), or now with `at_once`; never raises;
  // returns the notices.
  std::vector<std::string> SyncIfDue(bool at_once);
  // One sync now; raises on failure (the items stay as they were).
  void Sync();
  std::string Problem() const { return pacing_.Problem(); }

  // Starts a thread that keeps a second connection in IDLE (when the server
  // offers it) and calls `on_change` when the mailbox changes; a connection
  // that fails is tried again after `retry`. A call replaces the one before;
  // StopWatching (and the destructor) end the thread, and once it returns
  // `on_change` is not called any more. WatchFor returns a number for the
  // watch; StopWatching(number) stops it only while it is the current one.
  int WatchFor(std::function<void()> on_change);
  void StopWatching();
  void StopWatching(int number);
  // The inbox as the store's source (shares the items of the last sync).
  std::shared_ptr<ItemSource> Source();

  // The unread messages of the last sync, shared with the source.
  struct Items;

 private:
  RemoteCollection remote_;
  std::string host_;
  int port_ = 0;
  bool implicit_tls_ = true;
  std::string user_;
  std::string mailbox_;
  WallClock wall_clock_;
  ImapInboxOptions options_;
  std::filesystem::path state_file_;
  std::optional<long long> last_sync_;
  SyncPacing pacing_;
  std::shared_ptr<Items> items_;

  ImapAccount Account() const;
  void KeepState(const std::string& error);

  struct Watch;
  std::unique_ptr<Watch> watch_;
  int watch_number_ = 0;
};

}  // namespace velloran
