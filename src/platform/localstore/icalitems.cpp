/*
 * Turns the components of one iCalendar file into records and wraps those records as OutlookItem
 * objects. ReadICalFile reads and parses the file and maps each VEVENT or VTODO through MapRecord,
 * which gives each record a process-wide revision number. A component that cannot be mapped, an
 * oversized file or text that is not iCalendar becomes an error record instead of failing the
 * read. MakeItem wraps a record as an AppointmentItem or TaskItem that reads its data through the
 * shared RecordPtr. Here the only path that writes a file is TaskItem::SkipRecurrence, which
 * writes only after it has verified its edit.
 */
#include "platform/localstore/icalitems.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "platform/localstore/icaledit.h"
#include "platform/localstore/icaltext.h"
#include "platform/localstore/inputlimits.h"

namespace velloran {
namespace {

std::uint64_t NewRevision() {
  // Atomic, so concurrent reads still get distinct numbers; the first call returns 1.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

class AppointmentItem final : public OutlookItem {
 public:
  // Holds the record by shared pointer, so the record, and the parse tree its series keeps, live
  // as long as the item.
  AppointmentItem(RecordPtr record, std::filesystem::path file)
      : record_(std::move(record)), file_(std::move(file)) {}
  std::string Subject() override { return data().subject; }
  TDateTime Start() override { return data().start; }
  std::string Location() override { return data().location; }
  std::string Body() override { return data().body; }
  bool IsRecurring() override { return data().is_recurring; }
  int ReminderMinutesBeforeStart() override { return data().reminder_minutes_before_start; }
  bool AllDayEvent() override { return data().all_day; }
  bool IsCancelled() override { return data().cancelled; }

  std::shared_ptr<RecurrencePattern> GetRecurrencePattern() override {
    if (!data().is_recurring) {
      throw EOleException("The appointment \"" + data().subject + "\" does not recur.");
    }
    // A recurring record has a pattern: MapRecord sets it whenever is_recurring is true.
    PatternData& pattern = *data().pattern;
    if (!pattern.expressible) {
      throw EOleException("The recurrence of the appointment in " + file_.string() +
                          " cannot be expressed as a pattern: " + pattern.rule_text);
    }
    // A pending end is filled in by the series on demand, in the record's own pattern, before the
    // pattern record is built from it.
    if (pattern.end_pending && data().series != nullptr) {
      try {
        data().series->CompletePatternEnd(pattern);
      } catch (const StoreItemError& e) {
        throw EOleException("Cannot read the calendar item " + file_.string() + ": " + e.what());
      }
    }
    return std::make_shared<TPatternRecord>(pattern);
  }

  // True only for recurring events; OccurrenceIn throws for any other.
  bool ExpandsRecurrence() override { return data().series != nullptr; }

  std::optional<AppointmentOccurrence> OccurrenceIn(TDateTime from, TDateTime to) override {
    if (data().series == nullptr) {
      throw EOleException("The appointment \"" + data().subject + "\" does not recur.");
    }
    // An infinite or NaN bound gives no occurrence instead of reaching the series.
    if (!std::isfinite(from) || !std::isfinite(to)) return std::nullopt;
    return data().series->OccurrenceIn(from, to);
  }

  std::optional<std::uint64_t> Revision() override { return record_->revision; }

 private:
  AppointmentRecord& data() const { return std::get<AppointmentRecord>(record_->content); }
  RecordPtr record_;
  std::filesystem::path file_;
};

// The task component an item stands for, in a fresh parse of its file.
icalcomponent* FindTask(icalcomponent* root, const std::string& uid, int ordinal) {
  const std::vector<icalcomponent*> todos = ItemComponents(root, ICAL_VTODO_COMPONENT);
  if (uid.empty()) return ordinal < static_cast<int>(todos.size()) ? todos[ordinal] : nullptr;
  if (ordinal < static_cast<int>(todos.size()) && ComponentUid(todos[ordinal]) == uid) {
    return todos[ordinal];
  }
  for (icalcomponent* todo : todos) {
    if (ComponentUid(todo) == uid) return todo;
  }
  return nullptr;
}

class TaskItem final : public OutlookItem {
 public:
  TaskItem(RecordPtr record, std::filesystem::path file, FileRewriter rewrite)
      : record_(std::move(record)), file_(std::move(file)), rewrite_(std::move(rewrite)) {}
  std::string Subject() override { return task().subject; }
  bool IsRecurring() override { return task().is_recurring; }
  bool Complete() override { return task().complete; }
  bool ReminderSet() override { return task().reminder_set; }
  TDateTime StartDate() override { return task().start_date; }
  TDateTime DueDate() override { return task().due_date; }
  TDateTime ReminderTime() override { return task().reminder_time; }

  // The task is found in libical's own parse of the file; the file is
  // written back only when a parse of the edited text shows that exactly
  // the task's dates (and COUNT) changed and nothing else did.
  bool SkipRecurrence() override {
    // Read afresh from disk rather than taken from the record, so the edit starts from the file as
    // it is now.
    const std::string text = ReadTaskFile();
    ICalTree before = Parsed(text);
    icalcomponent* todo =
        before == nullptr ? nullptr : FindTask(before.get(), uid(), record_->ordinal);
    if (todo == nullptr) throw CannotAdvance("the task is no longer in the file");
    std::optional<TaskAdvance> advance;
    try {
      advance = NextTaskOccurrence(todo);
    } catch (const StoreItemError& e) {
      throw CannotAdvance(e.what());
    }
    // No next occurrence: nothing is written and false is returned.
    if (!advance) return false;
    // The line editor locates the task by VTODO, UID and ordinal in the text; libical's parses
    // only check its result.
    const std::optional<std::string> edited = EditComponent(text, Address(), Edits(*advance));
    if (!edited) throw CannotAdvance("the task's lines were not found in the file");
    ICalTree after = Parsed(*edited);
    icalcomponent* moved =
        after == nullptr ? nullptr : FindTask(after.get(), uid(), record_->ordinal);
    if (moved == nullptr || !CountIs(moved, advance->count) ||
        !EditChangedOnly(before.get(), todo, after.get(), moved, Expected(*advance))) {
      throw CannotAdvance(
          "the file cannot be changed in the task's lines alone, so it is left as it was");
    }
    TaskData moved_task;
    try {
      // Mapped before writing, so a task that cannot be mapped leaves the file as it was.
      moved_task = MapTask(moved);
    } catch (const StoreItemError& e) {
      throw CannotAdvance(e.what());
    }
    try {
      // A given rewriter replaces the plain file write.
      if (rewrite_) {
        rewrite_(file_, *edited);
      } else {
        RewriteFile(file_, *edited);
      }
    } catch (const FileError& e) {
      throw EOleException("Cannot advance the task: " + std::string(e.what()));
    }
    // The shared record changes only after the write succeeded; every item holding this record
    // sees the new dates.
    task() = std::move(moved_task);
    return true;
  }

 private:
  // Returned rather than thrown, so each caller writes the throw itself.
  EOleException CannotAdvance(const std::string& reason) const {
    return EOleException("Cannot advance the task in " + file_.string() + ": " + reason);
  }

  ICalTree Parsed(const std::string& text) const {
    try {
      // A null tree means the text is not iCalendar; only a parse over the input limits becomes an
      // exception here.
      return ParseICalendar(text);
    } catch (const EInputLimitError& e) {
      throw CannotAdvance(e.what());
    }
  }

  // The RRULE of the task says COUNT=`count` (any rule when none is wanted).
  static bool CountIs(icalcomponent* todo, const std::optional<int>& count) {
    if (!count) return true;
    icalproperty* rule = icalcomponent_get_first_property(todo, ICAL_RRULE_PROPERTY);
    return rule != nullptr && icalproperty_get_rrule(rule).count == *count;
  }

  // The values the edit sets, as the edited file must read them.
  static std::vector<ExpectedValue> Expected(const TaskAdvance& advance) {
    std::vector<ExpectedValue> expected;
    if (advance.start) expected.push_back({ICAL_DTSTART_PROPERTY, advance.start});
    if (advance.due) expected.push_back({ICAL_DUE_PROPERTY, advance.due});
    // No text is expected for RRULE; CountIs checks its COUNT instead.
    if (advance.count) expected.push_back({ICAL_RRULE_PROPERTY, std::nullopt});
    return expected;
  }

  std::string ReadTaskFile() const {
    try {
      return ReadWholeFile(file_, kMaxICalFileBytes);
    } catch (const FileError& e) {
      throw EOleException("Cannot advance the task: " + std::string(e.what()));
    }
  }

  ComponentAddress Address() const { return {"VTODO", uid(), record_->ordinal}; }
  TaskData& task() const { return std::get<TaskRecord>(record_->content).task; }
  const std::string& uid() const { return std::get<TaskRecord>(record_->content).uid; }

  static std::vector<PropertyEdit> Edits(const TaskAdvance& advance) {
    std::vector<PropertyEdit> edits;
    // set_to ignores the line's current value and writes the new one; the RRULE edit instead
    // rewrites the existing rule with the new COUNT.
    const auto set_to = [](std::string value) {
      return [value = std::move(value)](const std::string&) { return value; };
    };
    if (advance.start) edits.push_back({"DTSTART", set_to(*advance.start)});
    if (advance.due) edits.push_back({"DUE", set_to(*advance.due)});
    if (advance.count) {
      const int count = *advance.count;
      edits.push_back(
          {"RRULE", [count](const std::string& rule) { return WithCount(rule, count); }});
    }
    return edits;
  }

  RecordPtr record_;
  std::filesystem::path file_;
  FileRewriter rewrite_;
};

// The overrides of single occurrences in a file, by UID.
using Overrides = std::unordered_map<std::string, std::vector<icalcomponent*>>;

RecordPtr MapRecord(ICalItemKind kind, icalcomponent* component, const std::filesystem::path& file,
                    int ordinal, const std::shared_ptr<const ICalTree>& tree,
                    const Overrides& overrides) {
  // Read outside the try, so an error record can name the UID.
  const std::string uid = ComponentUid(component);
  try {
    auto record = std::make_shared<ICalRecord>();
    // The ordinal among the file's components of this kind, used later by FindTask to find the
    // component again.
    record->ordinal = ordinal;
    record->revision = NewRevision();
    if (kind == ICalItemKind::kTask) {
      record->content = TaskRecord{uid, MapTask(component)};
      return record;
    }
    AppointmentData data = MapAppointment(component);
    AppointmentRecord appointment{std::move(static_cast<AppointmentFields&>(data)), nullptr,
                                  nullptr};
    if (appointment.is_recurring) {
      appointment.pattern = std::make_unique<PatternData>(std::move(data.pattern));
      // Overrides join the series by UID; an event without a UID gets none, even if overrides were
      // collected under the empty UID.
      const auto own = overrides.find(uid);
      // The series shares tree, so the components it points into live as long as the series does.
      appointment.series = std::make_shared<const EventSeries>(
          tree, component,
          own == overrides.end() || uid.empty() ? std::vector<icalcomponent*>() : own->second,
          AppointmentOccurrence{appointment.start, appointment.subject, appointment.location,
                                appointment.body, appointment.reminder_minutes_before_start,
                                appointment.all_day});
    }
    record->content = std::move(appointment);
    return record;
  } catch (const StoreItemError& e) {
    return ErrorRecord(kind, file, uid, e.what());
  }
}

}  // namespace

const char* SourceName(ICalItemKind kind) {
  return kind == ICalItemKind::kAppointment ? "calendar" : "task list";
}

RecordPtr ErrorRecord(ICalItemKind kind, const std::filesystem::path& file, const std::string& uid,
                      const std::string& reason) {
  // Only the message is set as content, and RevisionOf gives no revision for it.
  auto record = std::make_shared<ICalRecord>();
  record->content = std::string("Cannot read the ") + SourceName(kind) + " item " + file.string() +
                    (uid.empty() ? "" : " (UID " + uid + ")") + ": " + reason;
  return record;
}

std::shared_ptr<OutlookItem> MakeItem(const RecordPtr& record, std::filesystem::path file,
                                      const FileRewriter& rewrite) {
  // An error record raises its message, as built by ErrorRecord, when an item is asked for.
  if (const std::string* error = std::get_if<std::string>(&record->content)) {
    throw EOleException(*error);
  }
  if (std::holds_alternative<AppointmentRecord>(record->content)) {
    return std::make_shared<AppointmentItem>(record, std::move(file));
  }
  // Anything else here is a TaskRecord.
  return std::make_shared<TaskItem>(record, std::move(file), rewrite);
}

std::optional<std::uint64_t> RevisionOf(const RecordPtr& record) {
  if (record == nullptr || std::holds_alternative<std::string>(record->content))
    return std::nullopt;
  return record->revision;
}

std::optional<ICalFile> ReadICalFile(ICalItemKind kind, const std::filesystem::path& file,
                                     const FileStamp& stamp) {
  std::string text;
  try {
    text = ReadWholeFile(file, kMaxICalFileBytes);
  } catch (const FileError& e) {
    // A missing file gives no file at all; errors other than EFBIG go on to the caller.
    if (e.Missing()) return std::nullopt;
    if (e.error() != EFBIG) throw;
    // Too large to read: one unreadable item, as for the other limits.
    ICalFile too_large;
    too_large.stamp = stamp;
    too_large.records.push_back(ErrorRecord(kind, file, "", e.what()));
    return too_large;
  }
  ICalFile parsed;
  parsed.stamp = stamp;
  ICalTree parsed_tree;
  try {
    parsed_tree = ParseICalendar(text);
  } catch (const EInputLimitError& e) {
    // One unreadable item, in a single-file source too: the limit names what
    // is wrong with the file, and the other sources go on.
    parsed.records.push_back(ErrorRecord(kind, file, "", e.what()));
    return parsed;
  }
  // Text that libical does not read as iCalendar is marked so, with one error record.
  if (parsed_tree == nullptr) {
    parsed.not_icalendar = true;
    parsed.records.push_back(ErrorRecord(kind, file, "", kNotICalendar));
    return parsed;
  }
  // Kept as long as a recurring event of the file needs its components.
  const auto tree = std::make_shared<const ICalTree>(std::move(parsed_tree));
  const icalcomponent_kind wanted =
      kind == ICalItemKind::kAppointment ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
  // Overrides are collected for events only; tasks map one record per component.
  const Overrides overrides =
      kind == ICalItemKind::kAppointment ? OverridesByUid(tree->get(), wanted) : Overrides();
  int ordinal = 0;
  // ordinal counts only components of the wanted kind, in file order, as FindTask counts them
  // later.
  for (icalcomponent* component : ItemComponents(tree->get(), wanted)) {
    parsed.records.push_back(MapRecord(kind, component, file, ordinal++, tree, overrides));
  }
  return parsed;
}

}  // namespace velloran
