// What a part of the processor needs around it, for tests that drive one
// step on the test's thread: a fake clock and host, a log, the stop flag and
// a connection to a store (the fake store unless a test gives another), plus
// a record of the notices the step sent.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "processor/debuglog.h"
#include "processor/passstep.h"
#include "processor/processorcontext.h"
#include "processor/storeconnection.h"
#include "support/fakeclock.h"
#include "support/fakehost.h"
#include "support/outlook/fakeoutlook.h"
#include "support/tempdir.h"

namespace velloran::testkit {

class StepRig {
 public:
  // Connected to the fake store `store`, or to `connector` when given.
  explicit StepRig(TDateTime now, OutlookConnector connector = nullptr)
      : clock(now), connection(context, connector ? connector : store.Connector()) {
    log.SetDebugOn(true);
    connection.Connect();
  }

  // Records each notice in `notices` and its classic text in `sent`.
  NoticeSender Sender() {
    return [this](const TNotice& notice) {
      sent.push_back(notice.Text);
      notices.push_back(notice);
    };
  }

  // The logged messages without their time stamps.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const std::string& line : log.Lines()) {
      const size_t at = line.find(": ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return out;
  }

  // The logged messages that begin with `prefix`.
  std::vector<std::string> MessagesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& message : Messages()) {
      if (message.rfind(prefix, 0) == 0) out.push_back(message);
    }
    return out;
  }

  TempDir dir;
  FakeClock clock;
  FakeHost host;
  TDebugLog log{dir.path(), clock};
  std::atomic<bool> stop{false};
  const ProcessorContext context{host, clock, log, stop};
  FakeOutlook store;
  TStoreConnection connection;
  std::vector<std::string> sent;
  std::vector<TNotice> notices;
};

}  // namespace velloran::testkit
