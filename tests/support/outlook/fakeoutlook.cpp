/*
 * Implements an in-memory fake of the automation object model over FakeOutlook's numbered folders.
 * A connector made by FakeOutlook yields an application; its MAPI namespace hands out folder
 * objects, and their Items reads give a view over the folder's item list. Each of these objects
 * holds a reference to the one store, so the store must outlive them. FakeItem answers only the
 * members of its kind and raises on the rest, while counters on the store and the items record how
 * the code under test used them. Failures are scripted through fail_with on an item and through
 * connect_failure and FailItems on the store.
 */
#include "support/outlook/fakeoutlook.h"

namespace velloran::testkit {

// fail_with is checked before the kind, so a failing item raises its own text even for a member of
// another kind.
void FakeItem::Check(FakeKind wanted, const char* member) const {
  if (!fail_with.empty()) throw EOleException(fail_with);
  if (kind != wanted) throw Unknown(member);
}

// Every kind answers Subject; only fail_with makes it raise.
std::string FakeItem::Subject() {
  if (!fail_with.empty()) throw EOleException(fail_with);
  return subject;
}
TDateTime FakeItem::Start() {
  Check(FakeKind::kAppointment, "Start");
  return start;
}
std::string FakeItem::Location() {
  Check(FakeKind::kAppointment, "Location");
  return location;
}
std::string FakeItem::Body() {
  Check(FakeKind::kAppointment, "Body");
  return body;
}
bool FakeItem::IsRecurring() {
  if (!fail_with.empty()) throw EOleException(fail_with);
  // Appointments and tasks both answer; only mail raises.
  if (kind == FakeKind::kMail) throw Unknown("IsRecurring");
  return is_recurring;
}
int FakeItem::ReminderMinutesBeforeStart() {
  Check(FakeKind::kAppointment, "ReminderMinutesBeforeStart");
  return reminder_minutes;
}
std::shared_ptr<RecurrencePattern> FakeItem::GetRecurrencePattern() {
  Check(FakeKind::kAppointment, "GetRecurrencePattern");
  // Made on the first ask and kept, so later calls give the same pattern and a test's edits to it
  // persist.
  if (pattern == nullptr) pattern = std::make_shared<TPatternRecord>();
  return pattern;
}
bool FakeItem::Complete() {
  Check(FakeKind::kTask, "Complete");
  return complete;
}
bool FakeItem::ReminderSet() {
  Check(FakeKind::kTask, "ReminderSet");
  return reminder_set;
}
TDateTime FakeItem::StartDate() {
  Check(FakeKind::kTask, "StartDate");
  return start_date;
}
TDateTime FakeItem::DueDate() {
  Check(FakeKind::kTask, "DueDate");
  return due_date;
}
TDateTime FakeItem::ReminderTime() {
  Check(FakeKind::kTask, "ReminderTime");
  return reminder_time;
}
bool FakeItem::SkipRecurrence() {
  Check(FakeKind::kTask, "SkipRecurrence");
  // Counted before the outcome, so calls with nothing left to skip count too; calls refused by
  // Check do not.
  ++skip_calls;
  if (next_occurrences.empty()) return false;
  // Moves to the next queued pair in order: with (A, B) and (C, D) queued, the first call sets
  // start A and due B, the second C and D, and the third returns false and leaves them.
  start_date = next_occurrences.front().first;
  due_date = next_occurrences.front().second;
  next_occurrences.erase(next_occurrences.begin());
  return true;
}
bool FakeItem::UnRead() {
  Check(FakeKind::kMail, "UnRead");
  return unread;
}
int FakeItem::Importance() {
  Check(FakeKind::kMail, "Importance");
  return importance;
}
TDateTime FakeItem::ReceivedTime() {
  Check(FakeKind::kMail, "ReceivedTime");
  return received_time;
}

std::shared_ptr<FakeItem> MakeAppointment(const std::string& subject, TDateTime start,
                                          int reminder_minutes) {
  auto item = std::make_shared<FakeItem>();
  item->kind = FakeKind::kAppointment;
  item->subject = subject;
  item->start = start;
  item->reminder_minutes = reminder_minutes;
  return item;
}

std::shared_ptr<FakeItem> MakeTask(const std::string& subject, TDateTime due) {
  auto item = std::make_shared<FakeItem>();
  item->kind = FakeKind::kTask;
  item->subject = subject;
  item->due_date = due;
  return item;
}

std::shared_ptr<FakeItem> MakeMail(const std::string& subject, TDateTime received, int importance,
                                   bool unread) {
  auto item = std::make_shared<FakeItem>();
  item->kind = FakeKind::kMail;
  item->subject = subject;
  item->received_time = received;
  item->importance = importance;
  item->unread = unread;
  return item;
}

namespace {

class FakeItemsView : public OutlookItems {
 public:
  // Holds a copy of the folder's list taken at the Items read: items added or removed later are
  // not seen through this view, while edits to the shared items are.
  FakeItemsView(FakeOutlook& store, std::vector<std::shared_ptr<FakeItem>> items)
      : store_(store), items_(std::move(items)) {}
  int Count() override { return static_cast<int>(items_.size()); }
  std::shared_ptr<OutlookItem> Item(int index) override {
    if (index < 1 || index > Count()) throw EOleException("Array index out of bounds.");
    // Indexes start at 1: Item(1) is the first element, and each fetch adds to that item's count.
    ++items_[static_cast<size_t>(index - 1)]->fetches;
    return items_[static_cast<size_t>(index - 1)];
  }
  std::optional<std::uint64_t> ItemRevision(int index) override {
    // Counted before the bounds check, so out-of-range asks are counted too.
    ++store_.item_revision_reads;
    if (index < 1 || index > Count()) throw EOleException("Array index out of bounds.");
    return items_[static_cast<size_t>(index - 1)]->revision;
  }

 private:
  FakeOutlook& store_;
  std::vector<std::shared_ptr<FakeItem>> items_;
};

}  // namespace

class FakeFolder : public OutlookFolder {
 public:
  FakeFolder(FakeOutlook& store, int number) : store_(store), number_(number) {}
  bool ItemsAreCheap() override { return store_.items_cheap; }
  std::shared_ptr<OutlookItems> Items() override {
    // Counted before the scripted failure, so failed reads count too.
    ++store_.item_reads;
    std::string message;
    if (store_.TakeItemsFailure(message)) throw EOleException(message);
    // Folder inserts an empty list for a folder number never used, so an unknown folder reads as
    // empty.
    return std::make_shared<FakeItemsView>(store_, store_.Folder(number_));
  }
  int UnReadItemCount() override {
    int unread = 0;
    // Counts the live folder directly instead of calling UnRead, so fail_with does not make it
    // raise.
    for (const auto& item : store_.Folder(number_)) {
      if (item->kind == FakeKind::kMail && item->unread) ++unread;
    }
    return unread;
  }

 private:
  FakeOutlook& store_;
  int number_;
};

namespace {

class FakeNamespace : public OutlookNamespace {
 public:
  explicit FakeNamespace(FakeOutlook& store) : store_(store) {}
  std::shared_ptr<OutlookFolder> GetDefaultFolder(int folder) override {
    return std::make_shared<FakeFolder>(store_, folder);
  }

 private:
  FakeOutlook& store_;
};

}  // namespace

class FakeApplication : public OutlookApplicationModel {
 public:
  explicit FakeApplication(FakeOutlook& store) : store_(store) {}
  std::shared_ptr<OutlookNamespace> GetNamespace(const std::string& type) override {
    // Only the MAPI namespace exists; any other name raises.
    if (type != "MAPI") throw EOleException("Unknown namespace type.");
    return std::make_shared<FakeNamespace>(store_);
  }
  void Quit() override { ++store_.quits; }
  // Replaces any earlier handler; a test fires it through store.watcher.
  void WatchChanges(StoreChangeHandler handler) override { store_.watcher = std::move(handler); }

 private:
  FakeOutlook& store_;
};

OutlookConnector FakeOutlook::Connector() {
  // The connector captures this store by pointer, so the store must outlive every connector and
  // application made from it.
  return [this]() -> std::unique_ptr<OutlookApplicationModel> {
    // Checked before counting, so refused connections do not add to connects.
    if (!connect_failure.empty()) throw EOleException(connect_failure);
    ++connects;
    return std::make_unique<FakeApplication>(*this);
  };
}

bool FakeOutlook::TakeItemsFailure(std::string& message) {
  // Each call while the count is positive uses up one scripted failure and hands back its message.
  if (failing_item_reads_ <= 0) return false;
  --failing_item_reads_;
  message = failure_message_;
  return true;
}

}  // namespace velloran::testkit
