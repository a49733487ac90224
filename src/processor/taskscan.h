// The task scan: walks the task folder at most once an hour, 120 items a
// run, resuming where the last run stopped, and enters each open task that
// is current or about to become due into the task list, from which the
// dispatch sends its notices. On the way it moves recurring tasks whose
// current occurrence lies wholly in the past on to their next occurrence
// (SkipRecurrence, which rewrites the task's file in the local store).
//
// Completion reaches the list: a complete task's entry (found by the text
// the task gives) is marked Complete, and so is every entry whose text no
// task of the folder gave during a whole cycle of the scan (from position 1
// to the end of the folder, over as many runs as it takes). A cycle counts
// as whole only when every run of it ended normally and the folder kept
// the same number of items throughout, so that no task can have been
// passed over by a shift of positions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/datetime.h"
#include "notify/tasklist.h"
#include "processor/passstep.h"
#include "processor/processorcontext.h"
#include "processor/storeconnection.h"

namespace velloran {

inline constexpr int kTasksPerRun = 120;
inline constexpr TDateTime kTaskScanPeriod = kOneHour;
// A recurring task is moved on at most this many occurrences a run; a
// series further behind catches up over the next runs.
inline constexpr int kMostSkipsPerTask = 1000;

inline constexpr char kCheckingForNewTasksStatus[] = "Checking for New Tasks...";
// Written to the debugger output, followed directly by the entry's text.
inline constexpr char kFindTaskDebug[] = "Find Task :";

class TTaskScan {
 public:
  // The first run may start at once; the first position is 1. `snapshot_file`
  // ("Test-Task.NST") is rewritten with the list's texts after each run.
  TTaskScan(const ProcessorContext& context, TStoreConnection& store, TTaskList& list,
            std::filesystem::path snapshot_file);

  // One run (ScanTasks): does nothing before NextTaskScan; otherwise sets
  // NextTaskScan an hour ahead, opens the task folder, shows "Checking for
  // New Tasks..." and takes up to 120 items from TaskIndex on. For each
  // task (null items are passed by):
  // - a recurring task whose start (or missing start) and due date both lie
  //   before today is moved on until an occurrence ends today or later or
  //   the series ends;
  // - a complete task only marks its entry Complete;
  // - an open task is kept when (now <= start or now <= due) and (start <=
  //   now + 1 day or due <= now + 1 day or its own alarm <= now + 1 day,
  //   so that an alarm long before the due date is met in time); its entry
  //   (NewTaskEntry) goes to
  //   the debugger output as "Find Task :<text>" and is offered to the list
  //   (AddOrRefreshTask, which logs "Adding Task:" or "Repeat:").
  // Then writes the snapshot file, ignoring a failure, and goes back to
  // position 1 when the folder has been walked to its end. A stop request
  // ends the run at once. Errors of the store are not caught: they end the
  // run (and the pass); TaskIndex then already points past an item that was
  // fetched. `task_reminder` and `task_notify` are the settings TaskReminder
  // (past-due reminders wanted) and TaskNotify (reminder notices wanted).
  void ScanTasks(bool task_reminder, bool task_notify);

  // The source changed: the next ScanTasks runs whatever its pacing says.
  void ScanAtOnce() { NextTaskScan = std::min(NextTaskScan, context_.clock.Now()); }

  int32_t Position() const { return TaskIndex; }
  TDateTime NextScan() const { return NextTaskScan; }

 private:
  struct TaskDates {
    TDateTime start = 0;
    TDateTime due = 0;
    TDateTime reminder = 0;
  };

  void TakeTask(OutlookItem& task, bool task_reminder, bool task_notify, TDateTime today);
  static TaskDates MoveOnRecurringTask(OutlookItem& task, TDateTime today);
  static TaskDates DatesOf(OutlookItem& task);
  // Notes the item count read at a step of a cycle.
  void NoteCount(int count);
  void BeginCycle(int count);
  void EndCycle();

  const ProcessorContext& context_;
  TStoreConnection& store_;
  TTaskList& list_;
  std::filesystem::path snapshot_file_;
  TDateTime NextTaskScan;
  int32_t TaskIndex = 0;

  // The texts (folded for comparison) that the tasks gave in this cycle.
  std::unordered_set<std::string> cycle_texts_;
  bool cycle_whole_ = false;
  int cycle_count_ = 0;
};

}  // namespace velloran
