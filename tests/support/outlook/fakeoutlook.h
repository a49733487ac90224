// An in-memory calendar, task list and inbox behind the object model, with
// scriptable automation failures, for the processor's logic tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/outlook/application.h"
#include "platform/outlook/outlook.h"

namespace velloran::testing {

// A recurrence pattern whose members are plain fields.
struct FakePattern : RecurrencePattern {
  int recurrence_type = 0;
  int day_of_week_mask = 0;
  int day_of_month = 0;
  int month_of_year = 0;
  int interval = 1;
  int occurrences = 0;
  bool no_end_date = true;
  TDateTime pattern_start_date = 0.0;
  TDateTime pattern_end_date = kNoDate;
  TDateTime start_time = 0.0;

  int RecurrenceType() override { return recurrence_type; }
  int DayOfWeekMask() override { return day_of_week_mask; }
  int DayOfMonth() override { return day_of_month; }
  int MonthOfYear() override { return month_of_year; }
  int Interval() override { return interval; }
  int Occurrences() override { return occurrences; }
  bool NoEndDate() override { return no_end_date; }
  TDateTime PatternStartDate() override { return pattern_start_date; }
  TDateTime PatternEndDate() override { return pattern_end_date; }
  TDateTime StartTime() override { return start_time; }
};

// Which members a fake item answers; the others raise the automation error.
enum class FakeKind { kAppointment, kTask, kMail };

// An item whose members are plain fields. `fail_with`, when not empty, makes
// every member raise the automation error with that text.
struct FakeItem : OutlookItem {
  FakeKind kind = FakeKind::kAppointment;
  std::string fail_with;

  std::string subject;
  // Appointment.
  TDateTime start = 0.0;
  std::string location;
  std::string body;
  bool is_recurring = false;
  int reminder_minutes = 15;
  std::shared_ptr<FakePattern> pattern;
  // Task.
  bool complete = false;
  bool reminder_set = false;
  TDateTime start_date = kNoDate;
  TDateTime due_date = kNoDate;
  TDateTime reminder_time = kNoDate;
  // Next (start, due) pairs SkipRecurrence moves through; empty: no next.
  std::vector<std::pair<TDateTime, TDateTime>> next_occurrences;
  int skip_calls = 0;
  // Mail.
  bool unread = true;
  int importance = 1;
  TDateTime received_time = 0.0;

  std::string Subject() override;
  TDateTime Start() override;
  std::string Location() override;
  std::string Body() override;
  bool IsRecurring() override;
  int ReminderMinutesBeforeStart() override;
  std::shared_ptr<RecurrencePattern> GetRecurrencePattern() override;
  bool Complete() override;
  bool ReminderSet() override;
  TDateTime StartDate() override;
  TDateTime DueDate() override;
  TDateTime ReminderTime() override;
  bool SkipRecurrence() override;
  bool UnRead() override;
  int Importance() override;
  TDateTime ReceivedTime() override;

 private:
  void Check(FakeKind wanted, const char* member) const;
};

std::shared_ptr<FakeItem> MakeAppointment(const std::string& subject, TDateTime start,
                                          int reminder_minutes = 15);
std::shared_ptr<FakeItem> MakeTask(const std::string& subject, TDateTime due);
std::shared_ptr<FakeItem> MakeMail(const std::string& subject, TDateTime received,
                                   int importance = 2, bool unread = true);

// The whole fake store. Tests edit the folders between passes; the object
// model sees the edits at the next read.
class FakeOutlook {
 public:
  std::vector<std::shared_ptr<FakeItem>>& Folder(int number) { return folders_[number]; }

  // A connector for TOutlookApplication that opens this store; counts
  // connections and fails while `connect_failure` is set.
  OutlookConnector Connector();

  // The next `calls` reads of a folder's Items raise the automation error
  // with `message` (a failure of the store in the middle of a pass).
  void FailItems(int calls, const std::string& message) {
    failing_item_reads_ = calls;
    failure_message_ = message;
  }

  std::string connect_failure;
  int connects = 0;
  int quits = 0;
  int item_reads = 0;

 private:
  friend class FakeFolder;
  friend class FakeApplication;
  bool TakeItemsFailure(std::string& message);

  std::map<int, std::vector<std::shared_ptr<FakeItem>>> folders_;
  int failing_item_reads_ = 0;
  std::string failure_message_;
};

}  // namespace velloran::testing
