/*
 * Builds, offers, stores and reloads the task entries kept in a TTaskList keyed by their notice
 * text. NewTaskEntry turns a task's subject and dates into an entry. AddOrRefreshTask then either
 * inserts that entry or updates only the Complete flag of the entry already under that text.
 * ReadTaskFile and WriteTaskFile hand the fixed-size record codec below to the shared state-file
 * routines, while WriteTaskSnapshot writes only the texts.
 */
#include "notify/tasklist.h"

#include <cmath>

#include "core/shortstring.h"
#include "notify/statefile.h"

namespace velloran {
namespace {

// Field order here fixes the byte offsets that DecodeTaskRecord reads back, so a change to one
// needs the same change to the other.
void EncodeTaskRecord(std::string& out, const TTaskEvent& item) {
  PutTextField(out, item.Text, item.TextTail);
  PutDouble(out, item.StartDate);
  PutDouble(out, item.DueDay);
  PutDouble(out, item.NextReminder);
  PutDouble(out, item.DayBeforeDue);
  PutDouble(out, item.NoticeTime);
  PutBool(out, item.Notified);
  PutBool(out, item.PreNotified);
  PutDouble(out, item.NotifiedAt);
  PutBool(out, item.Complete);
}

bool HasUsableDates(const TTaskEvent& item) {
  for (const TDateTime value : {item.StartDate, item.DueDay, item.NextReminder, item.DayBeforeDue,
                                item.NoticeTime, item.NotifiedAt}) {
    // A NaN or an infinity in any date rejects the whole record; the flags are not checked.
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// Null when a date of the record is not a finite number.
std::unique_ptr<TTaskEvent> DecodeTaskRecord(const unsigned char* record) {
  auto item = std::make_unique<TTaskEvent>();
  TextFieldBytes text = GetTextField(record);
  item->Text = std::move(text.text);
  item->TextTail = std::move(text.tail);
  // Each date takes 8 bytes and each flag 1, so NotifiedAt follows the two flags at 42 and
  // Complete sits at 50, the record's last byte.
  const unsigned char* field = record + kTextFieldSize;
  item->StartDate = GetDouble(field);
  item->DueDay = GetDouble(field + 8);
  item->NextReminder = GetDouble(field + 16);
  item->DayBeforeDue = GetDouble(field + 24);
  item->NoticeTime = GetDouble(field + 32);
  item->Notified = GetBool(field + 40);
  item->PreNotified = GetBool(field + 41);
  item->NotifiedAt = GetDouble(field + 42);
  item->Complete = GetBool(field + 50);
  if (!HasUsableDates(*item)) return nullptr;
  return item;
}

}  // namespace

// Example: a due date of 45000.75 becomes 45000.85, which rounds to 45001.
TDateTime TaskDueDay(TDateTime due_date) {
  // nearbyint rounds a half to the even whole number in the default mode.
  return std::nearbyint(due_date + 0.1);
}

// The text is the list key, so two tasks with the same subject and due day fall on one entry.
std::string TaskNoticeText(std::string_view subject, TDateTime due_day) {
  std::string text(subject);
  text += ":";
  text += ShortDateText(due_day);
  return ToShortString(text);
}

std::unique_ptr<TTaskEvent> NewTaskEntry(std::string_view subject, TDateTime start_date,
                                         TDateTime due_date, TDateTime reminder_time) {
  auto entry = std::make_unique<TTaskEvent>();
  entry->StartDate = start_date;
  entry->DueDay = TaskDueDay(due_date);
  entry->NextReminder = reminder_time;
  entry->DayBeforeDue = entry->DueDay - 1.0;
  // A reminder time of 0 means none, so with a due date of 45000.75 and no reminder, DueDay and
  // NoticeTime are 45001 and DayBeforeDue is 45000.
  entry->NoticeTime = reminder_time != 0 ? reminder_time : entry->DueDay;
  entry->Text = TaskNoticeText(subject, entry->DueDay);
  return entry;
}

TaskOffer AddOrRefreshTask(TTaskList& list, std::unique_ptr<TTaskEvent> entry,
                           std::string_view subject, bool complete, TDateTime now,
                           bool task_reminder, bool task_notify,
                           const std::function<void(const std::string&)>& write_log) {
  const int index = list.Find(entry->Text);
  if (index >= 0) {
    write_log(kRepeatLog + std::string(subject));
    // Only Complete is taken from the offer; the known entry's dates and notice flags stay, and
    // the offered entry is freed on return.
    list.Object(index)->Complete = complete;
    return TaskOffer::kRefreshed;
  }
  // A task with an alarm of its own is told of at that alarm, however late
  // the scan first met it.
  const bool alarm_wanted = task_notify && entry->NextReminder != 0;
  if (!(now < entry->DueDay || task_reminder || alarm_wanted)) return TaskOffer::kDiscarded;
  write_log(kAddingTaskLog + std::string(subject));
  // The key is copied out of the entry before Add is handed the entry.
  const std::string key = entry->Text;
  list.Add(key, entry);
  return TaskOffer::kAdded;
}

StateFileLoad ReadTaskFile(const std::filesystem::path& file, TTaskList& list) {
  return ReadStateList(file, kTaskRecordSize, list, DecodeTaskRecord);
}

void WriteTaskFile(const std::filesystem::path& file, const TTaskList& list) {
  WriteStateList(file, kTaskRecordSize, list, EncodeTaskRecord);
}

void WriteTaskSnapshot(const std::filesystem::path& file, const TTaskList& list) {
  ReplaceStateFile(file, ListTextLines(list));
}

}  // namespace velloran
