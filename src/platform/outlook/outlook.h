// The calendar, task and inbox object model the processor reads: exactly the
// members it uses. Every failure is raised as the automation error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/datetime.h"

namespace velloran {

// The automation error: a failed call into the object model, carrying the
// message text shown to the user and logged.
class EOleException : public std::runtime_error {
 public:
  explicit EOleException(const std::string& message) : std::runtime_error(message) {}
};

// Default folder numbers of GetDefaultFolder.
inline constexpr int kFolderCalendar = 9;
inline constexpr int kFolderTasks = 13;
inline constexpr int kFolderInbox = 6;

// Recurrence pattern of a recurring appointment.
class RecurrencePattern {
 public:
  virtual ~RecurrencePattern() = default;
  // 0 daily, 1 weekly, 2 monthly, 3 month-nth, 5 yearly, 6 year-nth.
  virtual int RecurrenceType() = 0;
  // Weekday bits: Sunday 1, Monday 2, Tuesday 4, ... Saturday 64.
  virtual int DayOfWeekMask() = 0;
  virtual int DayOfMonth() = 0;
  virtual int MonthOfYear() = 0;
  virtual int Interval() = 0;
  virtual int Occurrences() = 0;
  virtual bool NoEndDate() = 0;
  virtual TDateTime PatternStartDate() = 0;
  virtual TDateTime PatternEndDate() = 0;
  virtual TDateTime StartTime() = 0;
};

// A recurrence pattern's members as plain values: what the local store maps
// from a recurrence rule and what fakes and tests fill in.
struct PatternFields {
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
};

// A recurrence pattern that answers from its fields.
class TPatternRecord : public RecurrencePattern, public PatternFields {
 public:
  TPatternRecord() = default;
  explicit TPatternRecord(const PatternFields& fields) : PatternFields(fields) {}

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

// One occurrence of a recurring appointment as a store that expands
// recurrence rules itself reports it: an occurrence moved on its own
// (an overriding instance) brings its own start, texts and reminder.
struct AppointmentOccurrence {
  TDateTime start = 0.0;
  std::string subject;
  std::string location;
  std::string body;
  int reminder_minutes_before_start = 15;
  // The occurrence takes whole days (a start given as a date, no time).
  bool all_day = false;
};

// An item of a folder. Items are late-bound: reading a member the item's
// kind does not have raises the automation error, as it does in Outlook.
class OutlookItem {
 public:
  virtual ~OutlookItem() = default;

  // Any item.
  virtual std::string Subject() = 0;

  // Appointment.
  virtual TDateTime Start() { throw Unknown("Start"); }
  virtual std::string Location() { throw Unknown("Location"); }
  virtual std::string Body() { throw Unknown("Body"); }
  virtual bool IsRecurring() { throw Unknown("IsRecurring"); }
  virtual int ReminderMinutesBeforeStart() { throw Unknown("ReminderMinutesBeforeStart"); }
  // The appointment takes whole days (its start is a date without a time);
  // an item of a store that cannot tell is not.
  virtual bool AllDayEvent() { return false; }
  virtual std::shared_ptr<RecurrencePattern> GetRecurrencePattern() {
    throw Unknown("GetRecurrencePattern");
  }
  // True when the store expands this recurring appointment itself and
  // OccurrenceIn answers for it; false for an item that only carries a
  // pattern, whose occurrences the caller works out from
  // GetRecurrencePattern.
  virtual bool ExpandsRecurrence() { return false; }
  // The earliest occurrence whose start lies between `from` and `to` (local
  // date-times, both inclusive), with cancelled occurrences left out and
  // moved ones at their new time; nothing when none starts in that range.
  virtual std::optional<AppointmentOccurrence> OccurrenceIn(TDateTime /*from*/, TDateTime /*to*/) {
    throw Unknown("OccurrenceIn");
  }
  // The appointment is cancelled (as iCalendar's STATUS:CANCELLED says); an
  // item of a store that cannot tell is not.
  virtual bool IsCancelled() { return false; }
  // A number that stays the same while the store holds the same data for
  // the item and is never given to other data, so that a reader may keep
  // what it worked out from the item; nothing when the store cannot tell
  // (every read may then bring new data).
  virtual std::optional<std::uint64_t> Revision() { return std::nullopt; }

  // Task (IsRecurring above is shared with appointments).
  virtual bool Complete() { throw Unknown("Complete"); }
  virtual bool ReminderSet() { throw Unknown("ReminderSet"); }
  virtual TDateTime StartDate() { throw Unknown("StartDate"); }
  virtual TDateTime DueDate() { throw Unknown("DueDate"); }
  virtual TDateTime ReminderTime() { throw Unknown("ReminderTime"); }
  // Advances a recurring task to its next occurrence; false when the series
  // has none. The one call that changes the user's data.
  virtual bool SkipRecurrence() { throw Unknown("SkipRecurrence"); }

  // Mail.
  virtual bool UnRead() { throw Unknown("UnRead"); }
  // 0 low, 1 normal, 2 high.
  virtual int Importance() { throw Unknown("Importance"); }
  // Who sent the mail: the sender's name, else the address; an item of a
  // store that cannot tell has none ("").
  virtual std::string SenderName() { return {}; }
  virtual TDateTime ReceivedTime() { throw Unknown("ReceivedTime"); }

 protected:
  static EOleException Unknown(const char* member) {
    return EOleException(std::string("Unknown name: ") + member + ".");
  }
};

// The items of a folder, numbered from 1.
class OutlookItems {
 public:
  virtual ~OutlookItems() = default;
  virtual int Count() = 0;
  // The item at a 1-based index, or null.
  virtual std::shared_ptr<OutlookItem> Item(int index) = 0;
  // The Revision of the item Item(index) would give, without making the
  // item: what lets a reader pass over an item it has already worked out.
  // Nothing when the store cannot tell, when there is no item there or when
  // the item cannot be read (Item then gives null or raises its error).
  virtual std::optional<std::uint64_t> ItemRevision(int /*index*/) { return std::nullopt; }
};

class OutlookFolder {
 public:
  virtual ~OutlookFolder() = default;
  // The folder's items, fetched anew at each call.
  virtual std::shared_ptr<OutlookItems> Items() = 0;
  virtual int UnReadItemCount() = 0;
  // True when reading every item costs microseconds (a local store), false
  // when each read is a round trip to a server that scans must spare.
  virtual bool ItemsAreCheap() { return false; }
};

class OutlookNamespace {
 public:
  virtual ~OutlookNamespace() = default;
  // The default folder of the given number (9, 13, 6), or null.
  virtual std::shared_ptr<OutlookFolder> GetDefaultFolder(int folder) = 0;
};

// Which sources of a store changed: a set of these bits.
enum StoreChange : unsigned {
  kCalendarChanged = 1,
  kTasksChanged = 2,
  kInboxChanged = 4,
};
// Told of changes from a thread of the store; must return quickly.
using StoreChangeHandler = std::function<void(unsigned changes)>;

class OutlookApplicationModel {
 public:
  virtual ~OutlookApplicationModel() = default;
  virtual std::shared_ptr<OutlookNamespace> GetNamespace(const std::string& type) = 0;
  virtual void Quit() = 0;
  // Starts telling `handler` of changes to the calendar and task sources,
  // a burst of changes as one call; an empty handler stops it, and once
  // stopping returns no call is made any more. A store that cannot watch
  // its sources does nothing (the scans' own pacing still finds changes).
  virtual void WatchChanges(StoreChangeHandler handler) { (void)handler; }
  // A store whose sources are copies of collections kept on servers brings
  // them up to date: when due (at most once a minute while all goes well,
  // less often while a server fails), or now when `at_once`. Never raises:
  // returns what the user should hear (a server unreachable, back again,
  // a sync that failed), each once, for the log and the status line. What
  // changed is told to the watch's handler. Others do nothing.
  virtual std::vector<std::string> RefreshSources(bool at_once) {
    (void)at_once;
    return {};
  }
  // What stays wrong with the sources on servers after the last refresh
  // (a server unreachable, a refused password), one line; empty when
  // nothing is.
  virtual std::string SourcesProblem() { return {}; }
};

}  // namespace velloran
