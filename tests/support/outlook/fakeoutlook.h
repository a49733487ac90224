// An in-memory calendar, task list and inbox behind the object model, with
// scriptable automation failures, for the processor's logic tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/outlook/application.h"
#include "platform/outlook/outlook.h"

namespace velloran::testkit {

// Which members a fake item answers; the others raise the automation error.
enum class FakeKind { kAppointment, kTask, kMail };

// An item whose members are plain fields. `fail_with`, when not empty, makes
// every member raise the automation error with that text.
struct FakeItem : OutlookItem {
  FakeKind kind = FakeKind::kAppointment;
  std::string fail_with;
  // What Revision gives (nothing: the store cannot tell).
  std::optional<std::uint64_t> revision;
  // How many times a collection gave this item.
  int fetches = 0;

  std::string subject;
  // Appointment.
  TDateTime start = 0.0;
  std::string location;
  std::string body;
  bool is_recurring = false;
  int reminder_minutes = 15;
  bool cancelled = false;
  std::shared_ptr<TPatternRecord> pattern;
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
  bool IsCancelled() override { return cancelled; }
  std::optional<std::uint64_t> Revision() override { return revision; }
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
  // Folders report their items as cheap to read (as the local store does)
  // instead of costly (as an automation server).
  bool items_cheap = false;
  // The handler the connected application was told to call on changes
  // (empty when none); a test calls it as the store's watch would.
  StoreChangeHandler watcher;
  // What each RefreshSources call asked (at once or not), and the notices
  // the next call returns.
  std::vector<bool> refreshes;
  std::vector<std::string> refresh_notices;
  std::string sources_problem;
  int connects = 0;
  int quits = 0;
  int item_reads = 0;
  // How many times a collection was asked for an item's revision.
  int item_revision_reads = 0;

 private:
  friend class FakeFolder;
  friend class FakeApplication;
  bool TakeItemsFailure(std::string& message);

  std::map<int, std::vector<std::shared_ptr<FakeItem>>> folders_;
  int failing_item_reads_ = 0;
  std::string failure_message_;
};

}  // namespace velloran::testkit
