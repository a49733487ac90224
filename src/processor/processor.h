// The processor: the one background thread that reads the calendar, task
// list and inbox, keeps the pending notices and sends them inside the
// user's notification window. It owns its parts (store connection, state
// files, meeting scan, task scan, urgent e-mail watch, dispatch,
// first-meeting notices, outbox) and runs the pass loop over them.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "platform/outlook/application.h"
#include "platform/system/event.h"
#include "processor/daynotices.h"
#include "processor/debuglog.h"
#include "processor/dispatch.h"
#include "processor/meetingscan.h"
#include "processor/outbox.h"
#include "processor/processorcontext.h"
#include "processor/processorhost.h"
#include "processor/retryqueue.h"
#include "processor/statefiles.h"
#include "processor/storeconnection.h"
#include "processor/taskscan.h"
#include "processor/urgentmail.h"
#include "processor/waiter.h"

namespace velloran {

inline constexpr const char* kWakeEventName = "KelmoraneProcessor";

struct ProcessorOptions {
  // The program's folder: state files and the log.
  std::filesystem::path state_folder;
  // Opens the calendar store; the connection asks it again after a failure.
  OutlookConnector connector;
  // Folder of the wake-up FIFO; empty for an event only this process sets.
  std::filesystem::path event_folder;
  // The wait between passes; null for a real wait on the event.
  PassWaiter* waiter = nullptr;
  // A pause after loading the state files (none: the first pass starts at
  // once).
  std::chrono::milliseconds load_pause{0};
  // Diagnostic logging from the start (the owner may switch it later).
  bool debug_on = true;
  // Lines the log opens with, whatever the debug switch says (the owner's
  // notes from before the run, such as where the data sources were found).
  std::vector<std::string> opening_log_lines = {};
};

class TOutlookProcessor {
 public:
  // Creates the processor and its wake-up event (raises std::system_error
  // when the event's FIFO cannot be made); the thread starts with Start.
  TOutlookProcessor(ProcessorHost& host, const Clock& clock, ProcessorOptions options);
  // Asks the run to stop (when it was not asked already) and waits for its end.
  ~TOutlookProcessor();
  TOutlookProcessor(const TOutlookProcessor&) = delete;
  TOutlookProcessor& operator=(const TOutlookProcessor&) = delete;

  // Sets the host's alive flag and starts the thread, which runs until
  // StopProcessor (or too many failed passes). Call once.
  void Start();
  // Asks the thread to stop and wakes it; it finishes its pass, saves and ends.
  void StopProcessor();
  // Waits for the thread's run to end (returns at once when never started).
  void WaitForEnd();
  bool Terminated() const { return terminated_.load(); }

  // Any thread: queues a one-off message and wakes the thread, which sends
  // it at once. A request made while one is pending replaces it.
  void RequestTest(const std::string& recipient, const std::string& subject,
                   const std::string& body);

  void SetDebugOn(bool on) { log_.SetDebugOn(on); }
  bool DebugOn() const { return log_.DebugOn(); }

  TNamedEvent& WakeEvent() { return *wake_event_; }

  // Two minutes from four minutes before the window opens until it closes,
  // five minutes for the rest of the day.
  static std::chrono::milliseconds PassTimeout(TDateTime now, TDateTime early, TDateTime late);

  // The parts, for tests that drive a step on the processor thread (from
  // the waiter) or read the state after the run.
  TOutbox& Outbox() { return outbox_; }
  const TRetryQueue& RetryQueue() const { return retry_queue_; }
  const TDebugLog& Log() const { return log_; }
  TNotifyList& NotifyList() { return state_.NotifyList(); }
  TTaskList& TaskList() { return state_.TaskList(); }
  TEmailList& EmailList() { return state_.EmailList(); }
  int FailedPasses() const { return store_.FailedPasses(); }
  int32_t MeetingPosition() const { return meetings_.MeetingPosition(); }
  int32_t TaskPosition() const { return tasks_.Position(); }

 private:
  // The run.
  void Execute();
  // False, with the reason in the status line, when the state folder is not
  // the user's own (another owner, or writable by others); else removes the
  // temporary files that saves killed part-way left there.
  bool UseStateFolder();
  bool LoadStateFiles();
  void Shutdown();

  // The pass, step by step.
  void RunPass();
  void ProcessCheckes();
  bool InWindow(TDateTime now, const TSettingsValues& s) const;
  void RunInWindowSteps(const TSettingsValues& s);
  // Sends a notice of a pass's in-window steps; one that failed for a
  // passing reason is kept to be tried again.
  void SendNotice(const TNotice& notice);
  void WaitForNextPass();
  // False when the loop must end.
  bool RecoverFromAutomationError(const std::string& message);
  void RecoverFromOtherError(const std::string& message);

  void WriteLog(const std::string& message) { log_.WriteLog(message); }

  ProcessorHost& host_;
  const Clock& clock_;
  ProcessorOptions options_;
  EventWaiter event_waiter_;
  std::atomic<bool> terminated_{false};
  TDebugLog log_;
  const ProcessorContext context_;

  TStoreConnection store_;
  TStateFiles state_;
  TMeetingScan meetings_;
  TTaskScan tasks_;
  TUrgentMailWatch urgent_mail_;
  TDispatch dispatch_;
  TDayNotices day_notices_;
  TOutbox outbox_;
  TRetryQueue retry_queue_;

  // In-window passes since the inbox was last read, 0 to 4.
  int mail_pass_counter_ = 0;
  // Set by the store's watch (another thread): the source changed since the
  // last pass looked, so that pass's scan runs at once.
  std::atomic<bool> calendar_changed_{false};
  std::atomic<bool> tasks_changed_{false};
  std::atomic<bool> inbox_changed_{false};

  // The sources kept on servers were refreshed at least once this run.
  bool sources_refreshed_ = false;

  std::unique_ptr<TNamedEvent> wake_event_;
  std::thread thread_;
};

}  // namespace velloran
