#include "processor/taskscan.h"

#include <exception>
#include <memory>

#include "core/textcompare.h"
#include "platform/system/debugoutput.h"

namespace velloran {
namespace {

// The task's current occurrence lies wholly before `today`: its start is
// earlier or missing, and its due date is earlier.
bool OccurrencePast(OutlookItem& task, TDateTime today) {
  const TDateTime start = task.StartDate();
  return (start < today || start == kNoDate) && task.DueDate() < today;
}

// The task is current or about to become due: it has not ended (now is not
// after both dates) and begins, is due, or has its own alarm within a day
// (an alarm long before the due date is kept in time for that alarm).
bool Current(TDateTime start, TDateTime due, TDateTime reminder, TDateTime now) {
  const bool alarm_near = reminder != 0 && reminder <= now + 1.0;
  return (now <= start || now <= due) && (start <= now + 1.0 || due <= now + 1.0 || alarm_near);
}

}  // namespace

TTaskScan::TTaskScan(const ProcessorContext& context, TStoreConnection& store, TTaskList& list,
                     std::filesystem::path snapshot_file)
    : context_(context),
      store_(store),
      list_(list),
      snapshot_file_(std::move(snapshot_file)),
      NextTaskScan(context.clock.Now()) {}

void TTaskScan::ScanTasks(bool task_reminder, bool task_notify) {
  const Clock& clock = context_.clock;
  if (clock.Now() < NextTaskScan) return;
  NextTaskScan = clock.Now() + kTaskScanPeriod;
  int taken = 0;
  if (TaskIndex == 0) TaskIndex = 1;
  const TDateTime today = DateOf(clock.Now());
  const bool cycle_begins = TaskIndex == 1;

  store_.OpenTaskFolder();
  OutlookFolder& folder = OpenedFolder(store_.TaskFolder(), "task folder");
  context_.host.SetStatusText(kCheckingForNewTasksStatus);
  try {
    int count = folder.Items()->Count();
    if (cycle_begins) BeginCycle(count);
    NoteCount(count);
    while (count >= TaskIndex && taken < kTasksPerRun) {
      if (context_.StopRequested()) {
        cycle_whole_ = false;
        return;
      }
      std::shared_ptr<OutlookItem> item = folder.Items()->Item(TaskIndex);
      ++taken;
      ++TaskIndex;
      if (item != nullptr) TakeTask(*item, task_reminder, task_notify, today);
      count = folder.Items()->Count();
      NoteCount(count);
    }
    try {
      WriteTaskSnapshot(snapshot_file_, list_);
    } catch (const std::exception&) {
      // The snapshot is read by nothing; the scan goes on without it.
    }
    count = folder.Items()->Count();
    NoteCount(count);
    if (count < TaskIndex) {
      EndCycle();
      TaskIndex = 1;
    }
  } catch (...) {
    // An item of this cycle may have gone unread.
    cycle_whole_ = false;
    throw;
  }
}

void TTaskScan::TakeTask(OutlookItem& task, bool task_reminder, bool task_notify, TDateTime today) {
  const TaskDates dates = task.IsRecurring() ? MoveOnRecurringTask(task, today) : DatesOf(task);
  const std::string subject = task.Subject();
  std::unique_ptr<TTaskEvent> entry = NewTaskEntry(subject, dates.start, dates.due, dates.reminder);
  cycle_texts_.insert(FoldForCompare(entry->Text));

  if (task.Complete()) {
    const int known = list_.Find(entry->Text);
    if (known >= 0) list_.Object(known)->Complete = true;
    return;
  }
  const TDateTime now = context_.clock.Now();
  if (!Current(dates.start, dates.due, dates.reminder, now)) return;
  OutputDebugLine(kFindTaskDebug + entry->Text);
  AddOrRefreshTask(list_, std::move(entry), subject, task.Complete(), now, task_reminder,
                   task_notify, [this](const std::string& line) { context_.WriteLog(line); });
}

TTaskScan::TaskDates TTaskScan::MoveOnRecurringTask(OutlookItem& task, TDateTime today) {
  bool skip = OccurrencePast(task, today);
  for (int skips = 0; skip && skips < kMostSkipsPerTask; ++skips) {
    skip = task.SkipRecurrence() && OccurrencePast(task, today);
  }
  return DatesOf(task);
}

TTaskScan::TaskDates TTaskScan::DatesOf(OutlookItem& task) {
  TaskDates dates;
  dates.start = task.StartDate();
  dates.due = task.DueDate();
  if (task.ReminderSet()) dates.reminder = task.ReminderTime();
  return dates;
}

void TTaskScan::BeginCycle(int count) {
  cycle_texts_.clear();
  cycle_whole_ = true;
  cycle_count_ = count;
}

void TTaskScan::NoteCount(int count) {
  if (count != cycle_count_) cycle_whole_ = false;
}

void TTaskScan::EndCycle() {
  if (cycle_whole_) {
    for (int index = 0; index < list_.Count(); ++index) {
      if (cycle_texts_.count(FoldForCompare(list_.Key(index))) == 0) {
        list_.Object(index)->Complete = true;
      }
    }
  }
  cycle_whole_ = false;
  cycle_texts_.clear();
}

}  // namespace velloran
