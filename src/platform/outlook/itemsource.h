// One source of items behind a folder of the local store: a calendar or task
// list kept as iCalendar, or an inbox kept as a Maildir.
#pragma once

#include <atomic>
#include <memory>

#include "platform/outlook/outlook.h"

namespace velloran {

// Counts the files a store has parsed (iCalendar files and mail messages),
// so that tests and benchmarks can see that unchanged files are not parsed
// again.
using ParseCounter = std::atomic<long>;

class ItemSource {
 public:
  virtual ~ItemSource() = default;
  // The items as the source holds them now, in a stable order; a file that
  // changed since it was last read (size or modification time) is parsed
  // again, an unchanged one is not. Raises EOleException naming the path
  // when the source is missing or cannot be read.
  virtual std::shared_ptr<OutlookItems> Items() = 0;
  // Unread items of the source; 0 for a source without unread marks.
  virtual int UnReadItemCount() { return 0; }
};

}  // namespace velloran
