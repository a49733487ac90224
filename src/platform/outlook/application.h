// The processor's connection to the calendar, task and inbox store.
#pragma once

#include <functional>
#include <memory>

#include "platform/outlook/outlook.h"

namespace velloran {

// Opens the store behind the connection; raises EOleException when it cannot.
using OutlookConnector = std::function<std::unique_ptr<OutlookApplicationModel>()>;

// Connects on first use (auto-connect) and asks the application to quit when
// it disconnects while connected (quit-on-disconnect).
class TOutlookApplication {
 public:
  explicit TOutlookApplication(OutlookConnector connector);
  ~TOutlookApplication();
  TOutlookApplication(const TOutlookApplication&) = delete;
  TOutlookApplication& operator=(const TOutlookApplication&) = delete;

  // Connects now if not yet connected; raises EOleException on failure.
  void Connect();
  // Calls Quit on the connected application and drops it; errors from Quit
  // are absorbed (the connection is being abandoned).
  void Disconnect();
  bool Connected() const { return model_ != nullptr; }

  // Connects first when needed.
  std::shared_ptr<OutlookNamespace> GetNamespace(const std::string& type);

  // Hands `handler` to the application now and at each later connection
  // (see OutlookApplicationModel::WatchChanges); empty stops the watching.
  void WatchChanges(StoreChangeHandler handler);

  // Connects first when needed (see OutlookApplicationModel::RefreshSources).
  std::vector<std::string> RefreshSources(bool at_once);
  // What stays wrong with the sources; empty when not connected.
  std::string SourcesProblem();

 private:
  OutlookConnector connector_;
  StoreChangeHandler watch_handler_;
  std::unique_ptr<OutlookApplicationModel> model_;
};

}  // namespace velloran
