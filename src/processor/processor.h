// The processor: the one background thread that reads the calendar, task
// list and inbox, keeps the pending notices and sends them inside the
// user's notification window.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/sortedlist.h"
#include "platform/outlook/application.h"
#include "platform/system/event.h"
#include "processor/debuglog.h"
#include "processor/processorhost.h"
#include "processor/waiter.h"

namespace velloran {

struct TEventItem;
struct TTaskEvent;
struct TEmailItem;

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
  // The pause after loading the state files.
  std::chrono::milliseconds load_pause{500};
  // Diagnostic logging from the start (the owner may switch it later).
  bool debug_on = true;
};

class TOutlookProcessor {
 public:
  // Creates the processor and starts its thread, which runs until
  // StopProcessor (or too many failed passes). Sets the host's alive flag.
  TOutlookProcessor(ProcessorHost& host, const Clock& clock, ProcessorOptions options);
  // Asks the run to stop (when it was not asked already) and waits for its end.
  ~TOutlookProcessor();
  TOutlookProcessor(const TOutlookProcessor&) = delete;
  TOutlookProcessor& operator=(const TOutlookProcessor&) = delete;

  // Asks the thread to stop and wakes it; it finishes its pass, saves and ends.
  void StopProcessor();
  // Waits for the thread's run to end.
  void WaitForEnd();
  bool Terminated() const { return terminated_.load(); }

  // Queues a one-off message and wakes the thread, which sends it at once.
  // A request made while one is pending replaces it.
  void RequestTest(const std::string& recipient, const std::string& subject,
                   const std::string& body);

  void SetDebugOn(bool on) { log_.SetDebugOn(on); }
  bool DebugOn() const { return log_.DebugOn(); }

  TNamedEvent& WakeEvent() { return *wake_event_; }

 private:
  // The run and its pass.
  void Execute();
  bool LoadStateFiles();
  void RunPass();
  void ProcessCheckes();
  bool InWindow(TDateTime now, const TSettingsValues& s) const;
  void RunInWindowSteps(TDateTime now, const TSettingsValues& s);
  void WaitForNextPass();
  void Shutdown();
  // False when the loop must end.
  bool RecoverFromAutomationError(const std::string& message);
  void RecoverFromOtherError(const std::string& message);
  std::unique_ptr<TOutlookApplication> NewOutlookApplication() const;
  // Composes and sends one message through the owner's mail clients;
  // raises with the failure's text.
  void DeliverMessage(const std::string& recipient, const std::string& subject,
                      const std::string& body);

 public:
  // The steps a pass calls. Public so that each can be driven on its own in
  // tests; only the processor thread calls them in the program.
  void WriteLog(const std::string& message) { log_.WriteLog(message); }
  static std::chrono::milliseconds PassTimeout(TDateTime now, TDateTime early, TDateTime late);

  void OpenCalendar();
  void OpenTaskFolder();
  void OpenInbox();

  void ScanMeetings();
  // One calendar item of a meeting scan run: its entry into the pending list.
  void CollectMeeting(OutlookItem& item, TDateTime reference);
  int CalendarCount();
  void ScanTasks();
  void ScanUrgentEmail();
  void SendMorningNotice();
  void SendEveningNotice();
  void HandleNotify();
  void DispatchTasks();

  void LoadTasks();
  void LoadNotifications();
  void LoadEmails();
  void SaveTasks();
  void SaveNotifications();
  void SaveEmails();
  void SaveAll();

  bool SendNewemail(const std::string& recipient, const std::string& subject,
                    const std::string& body);
  // A notice to the phone: the subject is the notice text, the body empty;
  // marks that the pass sent something.
  void SendNotice(const std::string& subject);
  void SendMeetingNotice(const TEventItem& item);
  void SendTaskNotice(const TTaskEvent& item);
  void SendDayNotice(const TEventItem& item, const std::string& prefix);
  void SendTest();

  // Read by tests after the run.
  const TDebugLog& Log() const { return log_; }
  TSortedStringList<TEventItem>& NotifyList() { return *notify_list_; }
  int FailedPasses() const { return failed_passes_; }
  int32_t MeetingPosition() const { return MeetingIndex; }

 private:
  ProcessorHost& host_;
  const Clock& clock_;
  ProcessorOptions options_;
  EventWaiter event_waiter_;

  // Before these moments the meeting, e-mail and task scans do nothing.
  TDateTime NextMeetingScan = 0;
  TDateTime NextMailScan = 0;
  TDateTime NextTaskScan = 0;
  TDebugLog log_;
  // Where the meeting and task scans resume.
  int32_t MeetingIndex = 0;
  int32_t TaskIndex = 0;
  // Set by every notice send of a pass's in-window steps.
  bool SentSomething = false;
  // The first-meeting notices are not tried before these moments.
  TDateTime NextMorning = 0;
  TDateTime NextEvening = 0;

  std::unique_ptr<TOutlookApplication> OutlookApp;
  std::shared_ptr<OutlookFolder> CalendarFolder;
  std::shared_ptr<OutlookFolder> TaskFolder;
  std::shared_ptr<OutlookFolder> InboxFolder;

  std::unique_ptr<TSortedStringList<TEventItem>> notify_list_;
  std::unique_ptr<TSortedStringList<TTaskEvent>> task_list_;
  std::unique_ptr<TSortedStringList<TEmailItem>> email_list_;

  std::mutex SendLock;
  std::unique_ptr<TNamedEvent> wake_event_;

  std::mutex test_mutex_;
  std::string TestRecipient;
  std::string TestSubject;
  std::string TestBody;
  std::atomic<bool> TestPending{false};

  int failed_passes_ = 0;
  int mail_pass_counter_ = 0;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

}  // namespace velloran
