// The remembered tasks: the list, the entry the task scan builds for a task,
// its add-or-refresh, the file TASK.CLD and the snapshot "Test-Task.NST".
//
// TASK.CLD: the header 21, then one 307-byte record per entry in list order:
// Text (length byte, 255 bytes), StartDate, DueDay, NextReminder,
// DayBeforeDue, NoticeTime (8-byte doubles), Notified, PreNotified (one
// byte each), NotifiedAt (double), Complete (one byte).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/datetime.h"
#include "core/sortedlist.h"
#include "notify/memoryitems.h"
#include "notify/statefile.h"

namespace velloran {

// Sorted by Text, case-insensitively; owns its entries; one entry a key.
using TTaskList = TSortedStringList<TTaskEvent>;

inline constexpr char kTaskFileName[] = "TASK.CLD";
inline constexpr char kTaskSnapshotName[] = "Test-Task.NST";
inline constexpr std::size_t kTaskRecordSize = 307;

// Log texts, each followed directly by the task's subject.
inline constexpr char kAddingTaskLog[] = "Adding Task:";
inline constexpr char kRepeatLog[] = "Repeat:";

// The due day of a task due at `due_date`: the date plus 0.1 day rounded to
// the nearest whole day, a half day to the even one. A due time up to 09:36
// keeps its day; a later one gives the next day.
TDateTime TaskDueDay(TDateTime due_date);

// The task notice text: the subject, ":" and the due day as a short date,
// cut to a short string.
std::string TaskNoticeText(std::string_view subject, TDateTime due_day);

// The entry the task scan builds for a task with the given start, due date
// and reminder time (0: the task has no reminder): Text, StartDate, DueDay,
// NextReminder (the reminder time), DayBeforeDue (DueDay less a day) and
// NoticeTime (the reminder time when there is one, else DueDay); every
// other field zero or false.
std::unique_ptr<TTaskEvent> NewTaskEntry(std::string_view subject, TDateTime start_date,
                                         TDateTime due_date, TDateTime reminder_time);

enum class TaskOffer {
  kAdded,      // a new key: inserted, "Adding Task:<subject>" logged
  kRefreshed,  // the key was known: "Repeat:<subject>" logged, the known
               // entry's Complete set from `complete`, the offer dropped
  kDiscarded,  // a new key of a task already due that no notice wants any
               // more: dropped, nothing logged
};

// Offers an entry the task scan built for a task with the given subject and
// complete state, at time `now`. A new key is kept only when `now` is before
// its DueDay, when `task_reminder` (past-due reminders wanted) is on, or
// when the task has an alarm of its own (NextReminder not 0) and
// `task_notify` (its reminder notice wanted) is on.
TaskOffer AddOrRefreshTask(TTaskList& list, std::unique_ptr<TTaskEvent> entry,
                           std::string_view subject, bool complete, TDateTime now,
                           bool task_reminder, bool task_notify,
                           const std::function<void(const std::string&)>& write_log);

// Adds the records of the TASK.CLD at `file` to `list` in file order, every
// field as stored (the text bytes after the text included); a record whose
// key is already present is dropped. Outcomes and errors as
// ReadStateRecords (statefile.h); a record with a date that is not a finite
// number is left out and reported.
StateFileLoad ReadTaskFile(const std::filesystem::path& file, TTaskList& list);

// Writes `list` to `file` in the TASK.CLD layout through the atomic writer.
// Throws EStateFileError when that fails; the old file is then untouched.
void WriteTaskFile(const std::filesystem::path& file, const TTaskList& list);

// Replaces `file` with the list's texts, each followed by CR LF. Throws
// EStateFileError when that fails.
void WriteTaskSnapshot(const std::filesystem::path& file, const TTaskList& list);

}  // namespace velloran
