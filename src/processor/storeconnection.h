// The processor's connection to the calendar store: the application object,
// the default folders opened through it, and the count of passes in a row
// that failed with the automation error.
#pragma once

#include <memory>

#include "platform/outlook/application.h"
#include "processor/processorcontext.h"

namespace velloran {

// More failed passes in a row than this end the run.
inline constexpr int kMaxFailedPasses = 10;

class TStoreConnection {
 public:
  TStoreConnection(const ProcessorContext& context, OutlookConnector connector);

  // Creates the application object and connects it now. Raises what
  // connecting raises (EOleException).
  void Connect();

  // Each opens its default folder (again) and keeps it; the folder held
  // before stays when the store gives none. Logged as "Getting <name>" and
  // "Got <name>" around the call. Raise EOleException.
  void OpenCalendar();
  void OpenTaskFolder();
  void OpenInbox();

  // The folders last opened; null before the first open.
  OutlookFolder* CalendarFolder() const { return calendar_.get(); }
  OutlookFolder* TaskFolder() const { return tasks_.get(); }
  OutlookFolder* InboxFolder() const { return inbox_.get(); }

  // A pass failed with the automation error: counts it. Returns false when
  // more than kMaxFailedPasses failed in a row (the run ends; the connection
  // is left as it is). Otherwise disconnects (the application is asked to
  // quit) and, unless a stop was requested, makes a new application object
  // that connects at its first use; returns true.
  bool RecoverFromFailedPass();
  // Hands `handler` to the application and to every one made after it (see
  // OutlookApplicationModel::WatchChanges); empty stops the watching, and
  // once that returns the handler is not called any more.
  void WatchChanges(StoreChangeHandler handler);

  // Brings the sources kept on servers up to date (see
  // OutlookApplicationModel::RefreshSources); each notice is logged and
  // shown in the status line. Raises EOleException when the store cannot
  // be connected.
  void RefreshSources(bool at_once);
  // What stays wrong with the sources on servers since the last refresh
  // (shown with the idle status); empty when nothing is.
  const std::string& SourcesProblem() const { return sources_problem_; }

  // A pass completed: the count starts again.
  void PassCompleted() { failed_passes_ = 0; }
  int FailedPasses() const { return failed_passes_; }

 private:
  std::unique_ptr<TOutlookApplication> NewApplication() const;

  const ProcessorContext& context_;
  OutlookConnector connector_;
  std::unique_ptr<TOutlookApplication> app_;
  std::shared_ptr<OutlookFolder> calendar_;
  std::shared_ptr<OutlookFolder> tasks_;
  std::shared_ptr<OutlookFolder> inbox_;
  StoreChangeHandler watch_handler_;
  std::string sources_problem_;
  int failed_passes_ = 0;
};

}  // namespace velloran
