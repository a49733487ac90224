// The urgent e-mail watch: at most every 15 minutes, looks through the inbox
// for unread mail of high importance received within the last day and
// forwards the subject of each, once, to the phone ("Urgent Email:" and the
// subject). The e-mail list remembers what was forwarded for a day.
#pragma once

#include <algorithm>
#include <set>
#include <string>

#include "core/datetime.h"
#include "notify/emaillist.h"
#include "processor/passstep.h"
#include "processor/processorcontext.h"
#include "processor/storeconnection.h"

namespace velloran {

inline constexpr TDateTime kMailScanPeriod = 1.0 / 96.0;
inline constexpr int kHighImportance = 2;
inline constexpr char kUrgentEmailPrefix[] = "Urgent Email:";

class TUrgentMailWatch {
 public:
  // The first run may start at once.
  TUrgentMailWatch(const ProcessorContext& context, TStoreConnection& store, TEmailList& list);

  // One run (ScanUrgentEmail): does nothing before NextMailScan; otherwise
  // sets NextMailScan 15 minutes ahead, opens the inbox and walks the
  // positions 1 to n, n being the item count at the start. The walk stops
  // when the inbox reports no unread item or the thread is asked to stop.
  // An unread item of importance 2 received no earlier than a day ago whose
  // subject (cut to a short string, ignoring case) the list does not hold
  // is remembered (FirstSeen now) and then forwarded through `forward` with
  // the subject "Urgent Email:" and the whole subject (readable: "Urgent
  // mail from <sender>: <subject>"; a failed send may be
  // tried again until the mail is a day old); the entry stays whatever the
  // send does. Read items are not looked at beyond their
  // unread mark. Then entries forwarded more than a day ago are removed.
  // A message whose importance, received time or subject cannot be read (a
  // header over the store's limit, a file that is no message) is passed
  // over: its error is logged as "Error" and the text, once for as long as
  // the walks keep meeting it. Other errors of the store are not caught:
  // they end the run (and the pass); entries added before stay.
  void ScanUrgentEmail(const NoticeSender& forward);

  TDateTime NextScan() const { return NextMailScan; }
  // The next run may start at once (the inbox told of a change).
  void ScanAtOnce() { NextMailScan = std::min(NextMailScan, context_.clock.Now()); }

 private:
  const ProcessorContext& context_;
  TStoreConnection& store_;
  TEmailList& list_;
  TDateTime NextMailScan;
  // The errors of the unreadable messages logged so far.
  std::set<std::string> reported_;
};

}  // namespace velloran
