#include "processor/processor.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/system/atomicfile.h"
#include "platform/system/folders.h"

namespace velloran {

TOutlookProcessor::TOutlookProcessor(ProcessorHost& host, const Clock& clock,
                                     ProcessorOptions options)
    : host_(host),
      clock_(clock),
      options_(std::move(options)),
      log_(options_.state_folder, clock, [this] { return terminated_.load(); }),
      context_{host_, clock_, log_, terminated_},
      store_(context_, options_.connector),
      state_(context_, options_.state_folder),
      meetings_(context_, store_, state_.NotifyList(), options_.state_folder / kNoteSnapshotName),
      tasks_(context_, store_, state_.TaskList(), options_.state_folder / kTaskSnapshotName),
      urgent_mail_(context_, store_, state_.EmailList()),
      dispatch_(context_, state_.NotifyList(), state_.TaskList()),
      day_notices_(context_, state_.NotifyList(), options_.state_folder),
      outbox_(context_),
      retry_queue_(context_, options_.state_folder) {
  log_.SetDebugOn(options_.debug_on);
  for (const std::string& line : options_.opening_log_lines) log_.WriteNote(line);
  wake_event_ = std::make_unique<TNamedEvent>(kWakeEventName, options_.event_folder);
  // A change to the calendar or the tasks wakes the thread, and the pass it
  // starts scans that source at once (a burst of changes gives one call).
  store_.WatchChanges([this](unsigned changes) {
    if ((changes & kCalendarChanged) != 0) calendar_changed_.store(true);
    if ((changes & kTasksChanged) != 0) tasks_changed_.store(true);
    if ((changes & kInboxChanged) != 0) inbox_changed_.store(true);
    wake_event_->Set();
  });
}

TOutlookProcessor::~TOutlookProcessor() {
  // An owner that goes away without stopping the thread first must not hang.
  StopProcessor();
  WaitForEnd();
  store_.WatchChanges(nullptr);
}

void TOutlookProcessor::Start() {
  host_.SetProcessorAlive(true);
  thread_ = std::thread([this] { Execute(); });
}

void TOutlookProcessor::WaitForEnd() {
  if (thread_.joinable()) thread_.join();
}

void TOutlookProcessor::StopProcessor() {
  terminated_.store(true);
  wake_event_->Set();
}

void TOutlookProcessor::RequestTest(const std::string& recipient, const std::string& subject,
                                    const std::string& body) {
  outbox_.RequestTest(recipient, subject, body);
  wake_event_->Set();
}

// --- the run -------------------------------------------------------------

void TOutlookProcessor::Execute() {
  // One step below normal priority: the user's own work comes first.
  setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 1);
  if (!UseStateFolder()) {
    host_.SetProcessorAlive(false);
    return;
  }
  log_.KeepLinesOnCrash();
  WriteLog("COI");
  try {
    store_.Connect();
  } catch (const std::exception& e) {
    // No pass can run without the store.
    WriteLog(std::string("Error") + e.what());
    host_.SetStatusText(e.what());
    log_.SaveIgnoringErrors();
    host_.SetProcessorAlive(false);
    return;
  }
  log_.AppendDirect("Execute Start");
  store_.PassCompleted();
  mail_pass_counter_ = 0;
  log_.AppendDirect("Loading From Disk");
  if (!LoadStateFiles()) {
    host_.SetProcessorAlive(false);
    return;
  }
  if (options_.load_pause.count() > 0) wake_event_->WaitFor(options_.load_pause);
  WriteLog("Start Loop");
  while (!terminated_.load()) {
    try {
      RunPass();
    } catch (const EOleException& e) {
      if (!RecoverFromAutomationError(e.what())) break;
    } catch (const std::exception& e) {
      RecoverFromOtherError(e.what());
    }
  }
  Shutdown();
  store_.WatchChanges(nullptr);
}

bool TOutlookProcessor::UseStateFolder() {
  try {
    RequireOwnFolder(options_.state_folder);
  } catch (const std::exception& e) {
    // Nothing is read from or written to a folder that others can change,
    // the log included.
    host_.SetStatusText(e.what());
    return false;
  }
  RemoveStaleTemporaries(options_.state_folder);
  return true;
}

bool TOutlookProcessor::LoadStateFiles() {
  try {
    state_.LoadTasks();
    state_.LoadNotifications();
    state_.LoadEmails();
    retry_queue_.Load();
    day_notices_.Load();
    return true;
  } catch (...) {
    // The files were not read: leave them as they are on disk. The run ends
    // without its shutdown, so the log is saved here.
    WriteLog("Failed Load");
    log_.SaveIgnoringErrors();
    return false;
  }
}

void TOutlookProcessor::Shutdown() {
  WriteLog("Shutting Down");
  state_.SaveTasks();
  state_.SaveNotifications();
  state_.SaveEmails();
  host_.SetProcessorAlive(false);
  WriteLog("Completed");
  log_.SaveIgnoringErrors();
}

// --- one pass ------------------------------------------------------------

void TOutlookProcessor::RunPass() {
  {
    // The pass's lines are written together at its end (and before a send).
    TDebugLog::Batch pass(log_);
    ProcessCheckes();
    state_.SaveAll();
    outbox_.SendTest();
    const TSettingsValues settings = host_.Settings();
    if (InWindow(clock_.Now(), settings)) RunInWindowSteps(settings);
    // A source that stays unreachable is said with the idle status too.
    const std::string& problem = store_.SourcesProblem();
    host_.SetStatusText(problem.empty() ? std::string("Processor Idle.")
                                        : "Processor Idle. " + problem);
  }
  WaitForNextPass();
  outbox_.SendTest();
  store_.PassCompleted();
}

void TOutlookProcessor::ProcessCheckes() {
  WriteLog("ProcessCheckes");
  // The sources kept on servers first: at the first pass and when another
  // process woke the thread through the FIFO at once, otherwise when due.
  // A change the inbox's server told of: synced now, and the urgent-mail
  // watch looks at it in this pass.
  const bool inbox_changed = inbox_changed_.exchange(false);
  if (inbox_changed) {
    mail_pass_counter_ = 0;
    urgent_mail_.ScanAtOnce();
  }
  const bool refresh_now =
      !sources_refreshed_ || wake_event_->TakeSetThroughFifo() || inbox_changed;
  sources_refreshed_ = true;
  store_.RefreshSources(refresh_now);
  if (calendar_changed_.exchange(false)) meetings_.ScanAtOnce();
  if (tasks_changed_.exchange(false)) tasks_.ScanAtOnce();
  const TSettingsValues s = host_.Settings();
  if (s.MeetingNotify || s.MorningNotify || s.EveningNotify) meetings_.ScanMeetings();
  if (s.TaskNotify || s.TaskPreNotify || s.TaskReminder)
    tasks_.ScanTasks(s.TaskReminder, s.TaskNotify);
  WriteLog("ProcessCheckes-End");
}

bool TOutlookProcessor::InWindow(TDateTime now, const TSettingsValues& s) const {
  const int64_t t = MillisecondOfDay(now);
  return MillisecondOfDay(s.EarlyTime) < t && t < MillisecondOfDay(s.LateTime);
}

namespace {

// The switch of a notice's kind is on.
bool Wanted(const TSettingsValues& s, NoticeKind kind) {
  switch (kind) {
    case NoticeKind::kMeeting:
      return s.MeetingNotify;
    case NoticeKind::kTask:
      return s.TaskNotify || s.TaskPreNotify || s.TaskReminder;
    case NoticeKind::kMorning:
      return s.MorningNotify;
    case NoticeKind::kEvening:
      return s.EveningNotify;
    case NoticeKind::kUrgent:
      return s.UrgentEmail;
  }
  return false;
}

}  // namespace

void TOutlookProcessor::SendNotice(const TNotice& notice) {
  if (outbox_.SendNotice(notice) == SendOutcome::kFailedForNow) retry_queue_.Keep(notice);
}

void TOutlookProcessor::RunInWindowSteps(const TSettingsValues& s) {
  const NoticeSender send_notice = [this](const TNotice& notice) { SendNotice(notice); };
  host_.SetStatusText("Checking for current notifications.");
  outbox_.ClearSentSomething();
  // What failed at earlier passes goes first; the user saw its failure then.
  retry_queue_.RetryDue(
      [&s](NoticeKind kind) { return Wanted(s, kind); },
      [this](const TNotice& notice) { return outbox_.SendNotice(notice, false); });
  // A notice of today that fails may be tried again until the window closes.
  const TDateTime window_end = DateOf(clock_.Now()) + TimeOf(s.LateTime);
  dispatch_.HandleNotify(s.MeetingNotify, send_notice);
  dispatch_.DispatchTasks(
      TaskNoticeSwitches{s.TaskNotify, s.TaskPreNotify, s.TaskReminder, s.TaskRemindPeriod},
      window_end, send_notice);
  // The evening notice only in the last hour of the window, the morning
  // notice only in the first.
  if (s.EveningNotify && day_notices_.EveningDue(clock_.Now(), s.LateTime)) {
    day_notices_.SendEveningNotice(s.LateTime, send_notice);
  }
  if (s.MorningNotify && day_notices_.MorningDue(clock_.Now(), s.EarlyTime)) {
    day_notices_.SendMorningNotice(s.LateTime, send_notice);
  }
  if (s.UrgentEmail && mail_pass_counter_ == 0) urgent_mail_.ScanUrgentEmail(send_notice);
  if (++mail_pass_counter_ == 5) mail_pass_counter_ = 0;
  if (outbox_.SentAnything()) state_.SaveAll();
}

std::chrono::milliseconds TOutlookProcessor::PassTimeout(TDateTime now, TDateTime early,
                                                         TDateTime late) {
  const int64_t t = MillisecondOfDay(now);
  if (t > MillisecondOfDay(late)) return std::chrono::milliseconds(300000);
  if (t + 4 * kMillisecondsPerMinute >= MillisecondOfDay(early)) {
    return std::chrono::milliseconds(120000);
  }
  return std::chrono::milliseconds(300000);
}

void TOutlookProcessor::WaitForNextPass() {
  WriteLog("Sleep:" + DateTimeText(clock_.Now()));
  const TSettingsValues s = host_.Settings();
  const auto timeout = PassTimeout(clock_.Now(), s.EarlyTime, s.LateTime);
  PassWaiter& waiter = options_.waiter != nullptr ? *options_.waiter : event_waiter_;
  waiter.Wait(*wake_event_, timeout);
  if (!terminated_.load()) wake_event_->Reset();
  WriteLog("Wake:" + DateTimeText(clock_.Now()));
}

bool TOutlookProcessor::RecoverFromAutomationError(const std::string& message) {
  WriteLog("Error" + message);
  log_.SaveIgnoringErrors();
  host_.SetStatusText(message);
  return store_.RecoverFromFailedPass();
}

void TOutlookProcessor::RecoverFromOtherError(const std::string& message) {
  WriteLog("Error" + message);
  log_.SaveIgnoringErrors();
}

}  // namespace velloran
