// An inbox on an IMAP server (imaps://user@host[:port]/MAILBOX, or imap://
// with STARTTLS): at each sync the unread messages received since the day
// before are looked for (UID SEARCH UNSEEN SINCE) and the headers of those
// not known yet fetched with BODY.PEEK, so that nothing on the server is
// ever marked read or changed. The items are kept in memory: the inbox's
// collection holds the unread messages as of the last sync, each one
// answering Subject, UnRead (true), Importance and ReceivedTime as a
// Maildir message does (maildirsource.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/localstore/itemsource.h"
#include "platform/localstore/storepaths.h"
#include "platform/localstore/syncpacing.h"

namespace velloran {

struct ImapInboxOptions {
  std::chrono::milliseconds request_time_limit{30000};
  SyncPacingTimes pacing;
};

class ImapInbox {
 public:
  // Raises std::invalid_argument for a URL that cannot be used (not imap://
  // or imaps://, no host, a password in it).
  ImapInbox(RemoteCollection remote, WallClock wall_clock, MonotonicClock monotonic_clock,
            ImapInboxOptions options = {});
  ~ImapInbox();

  // Syncs when due (SyncPacing), or now with `at_once`; never raises;
  // returns the notices.
  std::vector<std::string> SyncIfDue(bool at_once);
  // One sync now; raises on failure (the items stay as they were).
  void Sync();
  std::string Problem() const { return pacing_.Problem(); }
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
  SyncPacing pacing_;
  std::shared_ptr<Items> items_;
};

}  // namespace velloran
