/*
 * Serves calendar or task items from iCalendar data at a path that is either one file or a folder
 * of .ics files. ICalSource::Items stats the path under a mutex and reparses only the files whose
 * FileStamp differs from the cached one. Each VEVENT or VTODO component is mapped into a shared
 * ICalRecord, and ICalItems hands out AppointmentItem or TaskItem views on those records. A record
 * that failed to map carries an error text, which is raised only when that item is read.
 * TaskItem::SkipRecurrence edits the task's file on disk and then updates the shared record in
 * place.
 */
#include "platform/outlook/icalsource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/outlook/icalmapping.h"
#include "platform/outlook/icaltext.h"
#include "platform/outlook/storefiles.h"

namespace velloran {
namespace {

// One item of a source file, mapped once when the file was parsed.
struct ICalRecord {
  std::filesystem::path file;
  std::string uid;
  int ordinal = 0;  // position among the file's items
  // Not empty: the item cannot be read and reading it raises this text.
  std::string error;
  // Map fills only the member that matches the source's kind; the other keeps its defaults.
  AppointmentData appointment;
  TaskData task;
};
using RecordPtr = std::shared_ptr<ICalRecord>;

const char* SourceName(ICalItemKind kind) {
  return kind == ICalItemKind::kAppointment ? "calendar" : "task list";
}

EOleException CannotOpen(ICalItemKind kind, const std::string& detail) {
  return EOleException(std::string("Cannot open the ") + SourceName(kind) + " " + detail);
}

RecordPtr ErrorRecord(ICalItemKind kind, const std::filesystem::path& file, const std::string& uid,
                      const std::string& reason) {
  auto record = std::make_shared<ICalRecord>();
  record->file = file;
  record->uid = uid;
  // Example: for a calendar, file /c/x.ics, UID a1 and the reason bad DTSTART, the text is "Cannot
  // read the calendar item /c/x.ics (UID a1): bad DTSTART"; an empty UID leaves out the
  // parenthesis.
  record->error = std::string("Cannot read the ") + SourceName(kind) + " item " + file.string() +
                  (uid.empty() ? "" : " (UID " + uid + ")") + ": " + reason;
  return record;
}

bool IsItemFileName(const std::string& name) {
  // Hidden names and names of four characters or fewer are rejected, so a file named only ".ics"
  // never counts.
  if (name.empty() || name[0] == '.' || name.size() <= 4) return false;
  // Only the last four characters are lowercased and compared, so "Work.ICS" is accepted and
  // "notes.ics.bak" is not.
  std::string extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".ics";
}

// --- items -------------------------------------------------------------------

class ICalPattern final : public RecurrencePattern {
 public:
  explicit ICalPattern(RecordPtr record) : record_(std::move(record)) {}
  int RecurrenceType() override { return p().recurrence_type; }
  int DayOfWeekMask() override { return p().day_of_week_mask; }
  int DayOfMonth() override { return p().day_of_month; }
  int MonthOfYear() override { return p().month_of_year; }
  int Interval() override { return p().interval; }
  int Occurrences() override { return p().occurrences; }
  bool NoEndDate() override { return p().no_end_date; }
  TDateTime PatternStartDate() override { return p().pattern_start_date; }
  TDateTime PatternEndDate() override { return p().pattern_end_date; }
  TDateTime StartTime() override { return p().start_time; }

 private:
  // The view reads the shared record on every call, and its pointer keeps the record alive after
  // the items collection is gone.
  const PatternData& p() const { return record_->appointment.pattern; }
  RecordPtr record_;
};

class AppointmentItem final : public OutlookItem {
 public:
  explicit AppointmentItem(RecordPtr record) : record_(std::move(record)) {}
  std::string Subject() override { return data().subject; }
  TDateTime Start() override { return data().start; }
  std::string Location() override { return data().location; }
  std::string Body() override { return data().body; }
  bool IsRecurring() override { return data().is_recurring; }
  int ReminderMinutesBeforeStart() override { return data().reminder_minutes_before_start; }

  std::shared_ptr<RecurrencePattern> GetRecurrencePattern() override {
    // An appointment without recurrence, or one whose rule the mapping marked as not expressible,
    // raises instead of giving a pattern; the second message quotes the rule text.
    if (!data().is_recurring) {
      throw EOleException("The appointment \"" + data().subject + "\" does not recur.");
    }
    if (!data().pattern.expressible) {
      throw EOleException("The recurrence of the appointment in " + record_->file.string() +
                          " cannot be expressed as a pattern: " + data().pattern.rule_text);
    }
    return std::make_shared<ICalPattern>(record_);
  }

 private:
  const AppointmentData& data() const { return record_->appointment; }
  RecordPtr record_;
};

// The task component an item stands for, in a fresh parse of its file.
icalcomponent* FindTask(icalcomponent* root, const ICalRecord& record) {
  // With no UID, the ordinal alone picks the task. With a UID, the task at the recorded ordinal is
  // used while its UID still matches; otherwise the first task with that UID anywhere in the file,
  // so a moved task is still found. Null when nothing matches.
  const std::vector<icalcomponent*> todos = ItemComponents(root, ICAL_VTODO_COMPONENT);
  if (record.uid.empty()) {
    return record.ordinal < static_cast<int>(todos.size()) ? todos[record.ordinal] : nullptr;
  }
  if (record.ordinal < static_cast<int>(todos.size()) &&
      ComponentUid(todos[record.ordinal]) == record.uid) {
    return todos[record.ordinal];
  }
  for (icalcomponent* todo : todos) {
    if (ComponentUid(todo) == record.uid) return todo;
  }
  return nullptr;
}

class TaskItem final : public OutlookItem {
 public:
  explicit TaskItem(RecordPtr record) : record_(std::move(record)) {}
  std::string Subject() override { return record_->task.subject; }
  bool IsRecurring() override { return record_->task.is_recurring; }
  bool Complete() override { return record_->task.complete; }
  bool ReminderSet() override { return record_->task.reminder_set; }
  TDateTime StartDate() override { return record_->task.start_date; }
  TDateTime DueDate() override { return record_->task.due_date; }
  TDateTime ReminderTime() override { return record_->task.reminder_time; }

  bool SkipRecurrence() override {
    // The file is read afresh rather than taken from the cached record, so the edit applies to the
    // text as it is on disk now.
    const std::string text = ReadTaskFile();
    ICalTree tree = ParseICalendar(text);
    // An unparsable file and a task that is gone both end in the same error.
    icalcomponent* todo = tree == nullptr ? nullptr : FindTask(tree.get(), *record_);
    if (todo == nullptr) throw CannotAdvance("the task is no longer in the file");
    std::optional<TaskAdvance> advance;
    try {
      advance = NextTaskOccurrence(todo);
    } catch (const StoreItemError& e) {
      throw CannotAdvance(e.what());
    }
    // A series with no next occurrence gives false and leaves the file untouched.
    if (!advance) return false;
    // The address is the VTODO's UID and ordinal; EditComponent gives nothing when it cannot
    // locate the component's lines.
    const std::optional<std::string> edited = EditComponent(text, Address(), Edits(*advance));
    if (!edited) throw CannotAdvance("the task's lines were not found in the file");
    // The edited text is parsed and mapped before anything is written, so a text that would lose
    // or break the task never reaches the disk.
    TaskData moved = Reread(*edited);
    try {
      WriteFileAtomically(record_->file, *edited);
    } catch (const FileError& e) {
      throw EOleException("Cannot advance the task: " + std::string(e.what()));
    }
    // The shared record is updated only after the write succeeds, so every view on it sees the new
    // dates; after any failure it keeps the old data.
    record_->task = std::move(moved);
    return true;
  }

 private:
  EOleException CannotAdvance(const std::string& reason) const {
    return EOleException("Cannot advance the task in " + record_->file.string() + ": " + reason);
  }

  std::string ReadTaskFile() const {
    try {
      return ReadWholeFile(record_->file);
    } catch (const FileError& e) {
      throw EOleException("Cannot advance the task: " + std::string(e.what()));
    }
  }

  ComponentAddress Address() const { return {"VTODO", record_->uid, record_->ordinal}; }

  static std::vector<PropertyEdit> Edits(const TaskAdvance& advance) {
    std::vector<PropertyEdit> edits;
    // Each edit maps the old property value to a new one: set_to ignores the old value, while the
    // RRULE edit keeps the rule and only replaces its count through WithCount.
    const auto set_to = [](std::string value) {
      return [value = std::move(value)](const std::string&) { return value; };
    };
    // Only the properties the advance supplies are edited; the others keep their lines unchanged.
    if (advance.start) edits.push_back({"DTSTART", set_to(*advance.start)});
    if (advance.due) edits.push_back({"DUE", set_to(*advance.due)});
    if (advance.count) {
      const int count = *advance.count;
      edits.push_back(
          {"RRULE", [count](const std::string& rule) { return WithCount(rule, count); }});
    }
    return edits;
  }

  // The task as the edited text gives it: checked before the text is written.
  TaskData Reread(const std::string& edited) const {
    ICalTree tree = ParseICalendar(edited);
    icalcomponent* todo = tree == nullptr ? nullptr : FindTask(tree.get(), *record_);
    if (todo == nullptr) throw CannotAdvance("the edited file would not hold the task");
    try {
      return MapTask(todo);
    } catch (const StoreItemError& e) {
      throw CannotAdvance(e.what());
    }
  }

  RecordPtr record_;
};

class ICalItems final : public OutlookItems {
 public:
  ICalItems(ICalItemKind kind, std::vector<RecordPtr> records)
      : kind_(kind), records_(std::move(records)) {}

  int Count() override { return static_cast<int>(records_.size()); }

  std::shared_ptr<OutlookItem> Item(int index) override {
    // Indexes are 1-based: with 3 records, 1 to 3 are valid and 0 or 4 raise.
    if (index < 1 || index > Count()) throw EOleException("Array index out of bounds.");
    const RecordPtr& record = records_[static_cast<std::size_t>(index - 1)];
    // An item that could not be mapped raises its saved text only here, so the other items stay
    // readable.
    if (!record->error.empty()) throw EOleException(record->error);
    if (kind_ == ICalItemKind::kAppointment) return std::make_shared<AppointmentItem>(record);
    return std::make_shared<TaskItem>(record);
  }

 private:
  ICalItemKind kind_;
  std::vector<RecordPtr> records_;
};

// --- the source ----------------------------------------------------------------

// What one parse of a file gave.
struct ParsedFile {
  FileStamp stamp;
  std::vector<RecordPtr> records;
  // Not empty: the file as a whole is not iCalendar.
  std::string failure;
  // The folder listing that last found the file.
  unsigned long listing = 0;
};

class ICalSource final : public ItemSource {
 public:
  ICalSource(std::filesystem::path path, ICalItemKind kind,
             std::shared_ptr<ParseCounter> files_parsed)
      : path_(std::move(path)), kind_(kind), files_parsed_(std::move(files_parsed)) {}

  std::shared_ptr<OutlookItems> Items() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refresh runs under the lock because it changes cache_ and listing_. The collection gets its
    // own vector of record pointers, so later refreshes do not alter it.
    return std::make_shared<ICalItems>(kind_, Refresh());
  }

 private:
  std::vector<RecordPtr> Refresh() {
    struct stat status {};
    try {
      status = StatPath(path_);
    } catch (const FileError& e) {
      throw CannotOpen(kind_, e.what());
    }
    // A folder is listed; a regular file is served alone; anything else cannot be opened.
    if (S_ISDIR(status.st_mode)) return RefreshFolder();
    if (S_ISREG(status.st_mode)) return RefreshSingleFile(StampOf(status));
    throw CannotOpen(kind_, path_.string() + ": neither a folder nor a file");
  }

  std::vector<RecordPtr> RefreshSingleFile(const FileStamp& stamp) {
    const std::string name = path_.filename().string();
    auto cached = cache_.find(name);
    // An unchanged stamp serves the cached records without reading the file.
    if (cached == cache_.end() || !(cached->second.stamp == stamp)) {
      std::optional<ParsedFile> parsed;
      try {
        parsed = Parse(path_, stamp);
      } catch (const FileError& e) {
        throw CannotOpen(kind_, e.what());
      }
      // A file that vanished between the stat and the read is reported as missing rather than as
      // an empty source.
      if (!parsed.has_value()) throw CannotOpen(kind_, FileError(path_, ENOENT).what());
      // The cache is cleared first, so in this mode it holds at most this one file's entry.
      cache_.clear();
      cached = cache_.emplace(name, std::move(*parsed)).first;
    }
    // A whole-file failure stops a single-file source from opening, whereas in a folder it becomes
    // only an error record among the items.
    if (!cached->second.failure.empty()) {
      throw CannotOpen(kind_, path_.string() + ": " + cached->second.failure);
    }
    return cached->second.records;
  }

  std::vector<RecordPtr> RefreshFolder() {
    std::optional<OpenFolder> folder;
    std::vector<std::string> names;
    try {
      folder.emplace(path_);
      names = folder->Names();
    } catch (const FileError& e) {
      throw CannotOpen(kind_, e.what());
    }
    // Non-item names are dropped, and sorting gives the stable order Items promises: with a.ics
    // and b.ics, all of a.ics's items come first, each file's items in component order.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return !IsItemFileName(n); }),
                names.end());
    std::sort(names.begin(), names.end());

    // Each listing gets a new number. Entries reached in this pass are stamped with it, and the
    // sweep after the loop removes the rest.
    ++listing_;
    std::vector<RecordPtr> records;
    records.reserve(names.size());
    for (const std::string& name : names) AppendCurrent(*folder, name, records);
    // Unstamped entries belong to files that are gone, no longer end in .ics, are no longer
    // regular, or could not be read this time.
    std::erase_if(cache_, [this](const auto& entry) { return entry.second.listing != listing_; });
    return records;
  }

  // Appends the records of one folder file, parsed again only when it
  // changed; none when the file is gone or is not a regular file. A file
  // that cannot be read gives an error record and is not kept (the next
  // listing tries again).
  void AppendCurrent(const OpenFolder& folder, const std::string& name,
                     std::vector<RecordPtr>& records) {
    try {
      const struct stat status = folder.StatEntry(name);
      // Subfolders and other non-regular entries add nothing.
      if (!S_ISREG(status.st_mode)) return;
      const FileStamp stamp = StampOf(status);
      auto cached = cache_.find(name);
      if (cached == cache_.end() || !(cached->second.stamp == stamp)) {
        std::optional<ParsedFile> parsed = Parse(path_ / name, stamp);
        if (!parsed.has_value()) return;
        // Replaces the stale entry of a changed file, or adds one for a new file.
        cached = cache_.insert_or_assign(name, std::move(*parsed)).first;
      }
      cached->second.listing = listing_;
      records.insert(records.end(), cached->second.records.begin(), cached->second.records.end());
    } catch (const FileError& e) {
      // A file that disappeared during the listing is left out silently; any other file error
      // gives one error record with no UID.
      if (e.Missing()) return;
      records.push_back(ErrorRecord(kind_, path_ / name, "", e.what()));
    }
  }

  // Reads and maps one file; nothing when it vanished before it could be
  // read. Raises FileError when it cannot be read.
  std::optional<ParsedFile> Parse(const std::filesystem::path& file, const FileStamp& stamp) {
    // The count rises before the read, so a file that vanishes still counts as parsed.
    ++*files_parsed_;
    std::string text;
    try {
      text = ReadWholeFile(file);
    } catch (const FileError& e) {
      // Only a missing file gives nothing; any other read error goes to the caller, which turns it
      // into its own error.
      if (e.Missing()) return std::nullopt;
      throw;
    }
    ParsedFile parsed;
    parsed.stamp = stamp;
    ICalTree tree = ParseICalendar(text);
    // The failure is cached like any parse, so an unparsable file is not read again until its
    // stamp changes.
    if (tree == nullptr) {
      parsed.failure = "not an iCalendar file";
      parsed.records.push_back(ErrorRecord(kind_, file, "", parsed.failure));
      return parsed;
    }
    const icalcomponent_kind wanted =
        kind_ == ICalItemKind::kAppointment ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
    // Only components of the wanted kind are numbered, which matches the ordinal FindTask later
    // uses to look among the tasks.
    int ordinal = 0;
    for (icalcomponent* component : ItemComponents(tree.get(), wanted)) {
      parsed.records.push_back(Map(component, file, ordinal++));
    }
    return parsed;
  }

  RecordPtr Map(icalcomponent* component, const std::filesystem::path& file, int ordinal) {
    // The UID is read before mapping, so an error record can still name it.
    const std::string uid = ComponentUid(component);
    try {
      auto record = std::make_shared<ICalRecord>();
      record->file = file;
      record->uid = uid;
      record->ordinal = ordinal;
      if (kind_ == ICalItemKind::kAppointment) {
        record->appointment = MapAppointment(component);
      } else {
        record->task = MapTask(component);
      }
      return record;
    } catch (const StoreItemError& e) {
      // A mapping failure affects only this one item; the file's other items still map.
      return ErrorRecord(kind_, file, uid, e.what());
    }
  }

  const std::filesystem::path path_;
  const ICalItemKind kind_;
  std::shared_ptr<ParseCounter> files_parsed_;
  std::mutex mutex_;
  // Keyed by file name alone; in folder mode every name is inside path_.
  std::unordered_map<std::string, ParsedFile> cache_;  // by file name
  // Raised once per folder listing to tell which cache entries the latest pass reached.
  unsigned long listing_ = 0;
};

}  // namespace

std::unique_ptr<ItemSource> MakeICalSource(std::filesystem::path path, ICalItemKind kind,
                                           std::shared_ptr<ParseCounter> files_parsed) {
  return std::make_unique<ICalSource>(std::move(path), kind, std::move(files_parsed));
}

}  // namespace velloran
