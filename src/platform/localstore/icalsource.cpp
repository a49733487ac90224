#include "platform/localstore/icalsource.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/localstore/changejournal.h"
#include "platform/localstore/icaledit.h"
#include "platform/localstore/icalmapping.h"
#include "platform/localstore/icalseries.h"
#include "platform/localstore/icaltext.h"
#include "platform/localstore/inputlimits.h"
#include "platform/localstore/storefiles.h"

namespace velloran {
namespace {

using Epoch = ChangeJournal::Epoch;

// How long a watched folder source trusts that its path still leads to the
// watched folder (a link re-pointed, a folder moved into its place) before
// it stats the path again.
constexpr std::chrono::seconds kSourcePathRecheck{1};

// What an appointment reports, mapped once when its file was parsed.
struct AppointmentRecord : AppointmentFields {
  // A recurring appointment's pattern; null for one that does not recur.
  std::unique_ptr<PatternData> pattern;
  // A recurring appointment's occurrences.
  std::shared_ptr<const EventSeries> series;
};

struct TaskRecord {
  // Finds the task again in its file when it is advanced.
  std::string uid;
  TaskData task;
};

// One item of a source file. Kept for every item of a calendar, so it holds
// only what the item reports: the file's path is the source's (or its
// folder's and the file's name), given to the item when it is fetched.
struct ICalRecord {
  int ordinal = 0;  // position among the file's items
  // Given once, when the file's item was mapped: a new parse gives new
  // numbers.
  std::uint64_t revision = 0;
  // The text an unreadable item raises when read, or what the item reports.
  std::variant<std::string, AppointmentRecord, TaskRecord> content;
};
using RecordPtr = std::shared_ptr<ICalRecord>;

// What a file that is not iCalendar as a whole is reported with.
constexpr char kNotICalendar[] = "not an iCalendar file";

const char* SourceName(ICalItemKind kind) {
  return kind == ICalItemKind::kAppointment ? "calendar" : "task list";
}

EOleException CannotOpen(ICalItemKind kind, const std::string& detail) {
  return EOleException(std::string("Cannot open the ") + SourceName(kind) + " " + detail);
}

std::uint64_t NewRevision() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

RecordPtr ErrorRecord(ICalItemKind kind, const std::filesystem::path& file, const std::string& uid,
                      const std::string& reason) {
  auto record = std::make_shared<ICalRecord>();
  record->content = std::string("Cannot read the ") + SourceName(kind) + " item " + file.string() +
                    (uid.empty() ? "" : " (UID " + uid + ")") + ": " + reason;
  return record;
}

bool IsItemFileName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() <= 4) return false;
  std::string extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".ics";
}

// --- items -------------------------------------------------------------------

class AppointmentItem final : public OutlookItem {
 public:
  AppointmentItem(RecordPtr record, std::filesystem::path file)
      : record_(std::move(record)), file_(std::move(file)) {}
  std::string Subject() override { return data().subject; }
  TDateTime Start() override { return data().start; }
  std::string Location() override { return data().location; }
  std::string Body() override { return data().body; }
  bool IsRecurring() override { return data().is_recurring; }
  int ReminderMinutesBeforeStart() override { return data().reminder_minutes_before_start; }

  std::shared_ptr<RecurrencePattern> GetRecurrencePattern() override {
    if (!data().is_recurring) {
      throw EOleException("The appointment \"" + data().subject + "\" does not recur.");
    }
    PatternData& pattern = *data().pattern;
    if (!pattern.expressible) {
      throw EOleException("The recurrence of the appointment in " + file_.string() +
                          " cannot be expressed as a pattern: " + pattern.rule_text);
    }
    if (pattern.end_pending && data().series != nullptr) {
      try {
        data().series->CompletePatternEnd(pattern);
      } catch (const StoreItemError& e) {
        throw EOleException("Cannot read the calendar item " + file_.string() + ": " + e.what());
      }
    }
    return std::make_shared<TPatternRecord>(pattern);
  }

  bool ExpandsRecurrence() override { return data().series != nullptr; }

  std::optional<AppointmentOccurrence> OccurrenceIn(TDateTime from, TDateTime to) override {
    if (data().series == nullptr) {
      throw EOleException("The appointment \"" + data().subject + "\" does not recur.");
    }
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
    if (!advance) return false;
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
      moved_task = MapTask(moved);
    } catch (const StoreItemError& e) {
      throw CannotAdvance(e.what());
    }
    try {
      if (rewrite_) {
        rewrite_(file_, *edited);
      } else {
        RewriteFile(file_, *edited);
      }
    } catch (const FileError& e) {
      throw EOleException("Cannot advance the task: " + std::string(e.what()));
    }
    task() = std::move(moved_task);
    return true;
  }

 private:
  EOleException CannotAdvance(const std::string& reason) const {
    return EOleException("Cannot advance the task in " + file_.string() + ": " + reason);
  }

  ICalTree Parsed(const std::string& text) const {
    try {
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

// The item a record stands for, read from `file`; raises an unreadable
// item's error.
std::shared_ptr<OutlookItem> MakeItem(const RecordPtr& record, std::filesystem::path file,
                                      const FileRewriter& rewrite) {
  if (const std::string* error = std::get_if<std::string>(&record->content)) {
    throw EOleException(*error);
  }
  if (std::holds_alternative<AppointmentRecord>(record->content)) {
    return std::make_shared<AppointmentItem>(record, std::move(file));
  }
  return std::make_shared<TaskItem>(record, std::move(file), rewrite);
}

// A readable record's revision; nothing for an unreadable one or none.
std::optional<std::uint64_t> RevisionOf(const RecordPtr& record) {
  if (record == nullptr || std::holds_alternative<std::string>(record->content))
    return std::nullopt;
  return record->revision;
}

// Collection revisions are unique in the process: a source made anew (the
// store connected again) never gives a number an earlier one gave.
std::uint64_t NewCollectionRevision() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

void RequireIndex(int index, int count) {
  if (index < 1 || index > count) throw EOleException("Array index out of bounds.");
}

using RecordList = std::shared_ptr<const std::vector<RecordPtr>>;

// The items of a single-file source as the file was when they were fetched.
class FileItems final : public OutlookItems {
 public:
  FileItems(std::filesystem::path file, RecordList records, FileRewriter rewrite)
      : file_(std::move(file)), records_(std::move(records)), rewrite_(std::move(rewrite)) {}

  int Count() override { return static_cast<int>(records_->size()); }

  std::shared_ptr<OutlookItem> Item(int index) override {
    RequireIndex(index, Count());
    return MakeItem((*records_)[static_cast<std::size_t>(index - 1)], file_, rewrite_);
  }

  std::optional<std::uint64_t> ItemRevision(int index) override {
    RequireIndex(index, Count());
    return RevisionOf((*records_)[static_cast<std::size_t>(index - 1)]);
  }

 private:
  std::filesystem::path file_;
  RecordList records_;
  FileRewriter rewrite_;
};

// Which file, and which of its items, each index of a folder source stands
// for. Built from a listing and the files' parses, never changed afterwards.
struct ParsedFile;
struct FolderIndex {
  struct Entry {
    std::uint32_t file;
    std::uint32_t ordinal;
  };
  std::vector<std::string> files;  // the listed item files, in name order
  // Each file's parse, kept by the source; good only while this index is
  // the source's current one (the parses are dropped only by the listing
  // that replaces it).
  std::vector<ParsedFile*> parsed;
  std::vector<Entry> entries;
  // Every file was read and is known to be no link: no change to it goes
  // unseen by a watch of the folder.
  bool watch_sees_all = true;
};
using FolderIndexPtr = std::shared_ptr<const FolderIndex>;

// --- the source ----------------------------------------------------------------

// What one parse of a file gave.
struct ParsedFile {
  FileStamp stamp;
  std::vector<RecordPtr> records;
  // The file as a whole is not iCalendar.
  bool not_icalendar = false;
  // The file could not be read: its one error record stands for it until it
  // is read again, at its next use.
  bool unreadable = false;
  // The folder listing that last found the file.
  unsigned long listing = 0;
  // The journal's epoch in which a stat last showed the file as parsed; a
  // file verified in the current epoch and not named by the journal since
  // is read without a stat.
  Epoch verified = ChangeJournal::kNoEpoch;
  // The folder entry is, or may be, a symbolic link, whose target changes
  // unseen by a watch of the folder: always stat'ed.
  bool maybe_link = true;
};

// The overrides of single occurrences in a file, by UID.
using Overrides = std::unordered_map<std::string, std::vector<icalcomponent*>>;

// A source's state, shared by the source and the collections it gave out.
class FolderItems;

class ICalState : public std::enable_shared_from_this<ICalState> {
 public:
  ICalState(std::filesystem::path path, ICalItemKind kind, SourceContext context,
            std::shared_ptr<ChangeJournal> journal)
      : path_(std::move(path)),
        kind_(kind),
        context_(std::move(context)),
        journal_(std::move(journal)) {}

  std::shared_ptr<OutlookItems> Items();
  const std::filesystem::path& path() const { return path_; }
  const SourceContext& context() const { return context_; }

  // The item `ordinal` of file `file_number` of `index` as the file is now, parsed
  // again when it changed; null when the file is gone, is no longer a
  // regular file or now holds fewer items; an error record when it cannot
  // be read.
  RecordPtr CurrentRecord(const FolderIndex& index, std::uint32_t file_number,
                          std::uint32_t ordinal);
  // OutlookItems::CollectionRevision of a collection with `index`: given
  // while `index` is the current one, the folder is watched, and the watch
  // sees every change to its files; the number moves on with every new
  // index, epoch and report of the watch.
  std::optional<std::uint64_t> CollectionRevision(const FolderIndex& index);
  // Lets go of the collection kept for reuse (which holds this state): the
  // source is going.
  void ForgetKeptItems();

 private:
  enum class Shape { kUnknown, kFolder, kFile };

  void Reset(Shape shape);
  Epoch TrustedEpoch() const;
  bool ListingStands(bool& entries_changed);
  FolderIndexPtr CurrentIndex();
  FolderIndexPtr FolderIndexNow(const struct stat& status,
                                std::chrono::system_clock::time_point began,
                                FolderListingCheck::Monotonic began_monotonic, Epoch epoch_before,
                                bool entries_changed);
  RecordList FileRecordsNow(const FileStamp& stamp);
  void Relist(Epoch epoch);
  bool KeepCurrent(const OpenFolder& folder, const FolderEntry& entry, Epoch epoch);
  ParsedFile* UpToDate(const std::string& name, const FileStamp& stamp);
  // Notes that a stat in `epoch` showed the file as parsed.
  void MarkVerified(ParsedFile& parsed, Epoch epoch);
  // Counts the files of the current listing not verified in `epoch`.
  void CountUnverified(Epoch epoch);
  ParsedFile& KeepUnreadable(const std::string& name, const FileError& error);
  ParsedFile& Keep(const std::string& name, ParsedFile parsed);
  void RebuildIndex(std::vector<std::string> files);
  std::optional<ParsedFile> Parse(const std::filesystem::path& file, const FileStamp& stamp);
  RecordPtr Map(icalcomponent* component, const std::filesystem::path& file, int ordinal,
                const std::shared_ptr<const ICalTree>& tree, const Overrides& overrides);

  const std::filesystem::path path_;
  const ICalItemKind kind_;
  const SourceContext context_;
  // Told by a watch of the folder what changed; null: none.
  const std::shared_ptr<ChangeJournal> journal_;
  std::mutex mutex_;
  Shape shape_ = Shape::kUnknown;

  // A folder source: its last listing, the parses of its files by name and
  // the index built from both. The index is rebuilt without listing the
  // folder again when a file read by Item turned out to hold another number
  // of items.
  FolderListingCheck listing_check_;
  std::unordered_map<std::string, ParsedFile> files_;
  FolderIndexPtr index_;
  bool index_stale_ = false;
  unsigned long listing_ = 0;
  // The journal's epoch of the last listing, when the watched folder was
  // the one listed; while it lasts, neither the folder nor its files are
  // stat'ed for changes the journal would have named.
  Epoch listing_epoch_ = ChangeJournal::kNoEpoch;
  // When the source's path was last stat'ed.
  FolderListingCheck::Monotonic path_checked_at_{};

  // Files of the current listing not verified in the listing's epoch: a
  // listing taken over into a new epoch trusts its files only once each was
  // stat'ed in it.
  std::size_t unverified_ = 0;
  // The collection revision, and the epoch and count of the journal's
  // reports it was given for.
  std::uint64_t collection_revision_ = 0;
  Epoch revision_epoch_ = ChangeJournal::kNoEpoch;
  std::uint64_t revision_reports_ = 0;

  // The collection of the current index, given again while the index
  // stands (a scan asks for the collection once per item).
  std::shared_ptr<FolderItems> kept_items_;

  // A single-file source: the file's parse.
  std::optional<ParsedFile> whole_file_;
  RecordList whole_file_records_;
};

// The items of a folder source as of one listing. Count comes from the
// listing; Item reads the item's file as it is now.
class FolderItems final : public OutlookItems {
 public:
  FolderItems(std::shared_ptr<ICalState> state, FolderIndexPtr index)
      : state_(std::move(state)), index_(std::move(index)) {}

  int Count() override { return static_cast<int>(index_->entries.size()); }

  std::shared_ptr<OutlookItem> Item(int index) override {
    RequireIndex(index, Count());
    const FolderIndex::Entry& entry = index_->entries[static_cast<std::size_t>(index - 1)];
    RecordPtr record = state_->CurrentRecord(*index_, entry.file, entry.ordinal);
    if (record == nullptr) return nullptr;
    return MakeItem(record, state_->path() / index_->files[entry.file],
                    state_->context().rewrite_file);
  }

  std::optional<std::uint64_t> ItemRevision(int index) override {
    RequireIndex(index, Count());
    const FolderIndex::Entry& entry = index_->entries[static_cast<std::size_t>(index - 1)];
    return RevisionOf(state_->CurrentRecord(*index_, entry.file, entry.ordinal));
  }

  std::optional<std::uint64_t> CollectionRevision() override {
    return state_->CollectionRevision(*index_);
  }

  bool HasIndex(const FolderIndex& index) const { return index_.get() == &index; }

 private:
  ICalItemKind kind_;
  std::shared_ptr<ICalState> state_;
  FolderIndexPtr index_;
};

std::shared_ptr<OutlookItems> ICalState::Items() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool entries_changed = false;
  if (ListingStands(entries_changed)) {
    FolderIndexPtr index = CurrentIndex();
    if (kept_items_ == nullptr || !kept_items_->HasIndex(*index)) {
      kept_items_ = std::make_shared<FolderItems>(shared_from_this(), std::move(index));
    }
    return kept_items_;
  }
  const Epoch epoch_before = journal_ ? journal_->CurrentEpoch() : ChangeJournal::kNoEpoch;
  const std::chrono::system_clock::time_point began = context_.wall_clock();
  const FolderListingCheck::Monotonic began_monotonic = context_.monotonic_clock();
  struct stat status {};
  try {
    status = StatPath(path_);
  } catch (const FileError& e) {
    listing_check_.Forget();
    listing_epoch_ = ChangeJournal::kNoEpoch;
    throw CannotOpen(kind_, e.what());
  }
  path_checked_at_ = began_monotonic;
  if (S_ISDIR(status.st_mode)) {
    return std::make_shared<FolderItems>(
        shared_from_this(),
        FolderIndexNow(status, began, began_monotonic, epoch_before, entries_changed));
  }
  if (S_ISREG(status.st_mode)) {
    return std::make_shared<FileItems>(path_, FileRecordsNow(StampOf(status)),
                                       context_.rewrite_file);
  }
  listing_check_.Forget();
  throw CannotOpen(kind_, path_.string() + ": neither a folder nor a file");
}

// The journal's epoch when the last listing was made in it; else none.
Epoch ICalState::TrustedEpoch() const {
  if (journal_ == nullptr || listing_epoch_ == ChangeJournal::kNoEpoch) {
    return ChangeJournal::kNoEpoch;
  }
  const Epoch epoch = journal_->CurrentEpoch();
  return epoch == listing_epoch_ ? epoch : ChangeJournal::kNoEpoch;
}

// True when the last listing serves without a stat of the folder: it was
// made in the journal's current epoch, the path was stat'ed recently, and
// no entry of the folder changed since. `entries_changed` tells the caller
// that the journal named a changed entry, which a new listing must see.
bool ICalState::ListingStands(bool& entries_changed) {
  if (shape_ != Shape::kFolder || index_ == nullptr) return false;
  if (TrustedEpoch() == ChangeJournal::kNoEpoch) return false;
  if (context_.monotonic_clock() - path_checked_at_ >= kSourcePathRecheck) return false;
  entries_changed = journal_->TakeEntriesChanged();
  return !entries_changed;
}

FolderIndexPtr ICalState::CurrentIndex() {
  if (index_stale_) RebuildIndex(index_->files);
  return index_;
}

RecordPtr ICalState::CurrentRecord(const FolderIndex& index, std::uint32_t file_number,
                                   std::uint32_t ordinal) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string& name = index.files[file_number];
  const Epoch epoch = TrustedEpoch();
  if (epoch != ChangeJournal::kNoEpoch) {
    // The current index points at the kept parses; an older one finds them
    // by name.
    ParsedFile* kept = nullptr;
    if (&index == index_.get()) {
      kept = index.parsed[file_number];
    } else if (const auto found = files_.find(name); found != files_.end()) {
      kept = &found->second;
    }
    // The journal is told of the name before the stat that verifies it.
    const bool named = journal_->TakeFile(name);
    if (!named && kept != nullptr && kept->verified == epoch && !kept->unreadable &&
        !kept->maybe_link) {
      const std::vector<RecordPtr>& records = kept->records;
      return ordinal < records.size() ? records[ordinal] : nullptr;
    }
  }
  const std::filesystem::path file = path_ / name;
  struct stat status {};
  try {
    status = StatPath(file);
  } catch (const FileError& e) {
    if (e.Missing()) return nullptr;
    return KeepUnreadable(name, e).records.front();
  }
  if (!S_ISREG(status.st_mode)) return nullptr;
  ParsedFile* parsed = UpToDate(name, StampOf(status));
  if (parsed == nullptr) return nullptr;
  MarkVerified(*parsed, epoch);
  if (ordinal >= parsed->records.size()) return nullptr;
  return parsed->records[ordinal];
}

std::optional<std::uint64_t> ICalState::CollectionRevision(const FolderIndex& index) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Epoch epoch = TrustedEpoch();
  if (epoch == ChangeJournal::kNoEpoch || &index != index_.get() || index_stale_ ||
      !index.watch_sees_all || unverified_ != 0) {
    return std::nullopt;
  }
  const std::uint64_t reports = journal_->ReportCount();
  if (epoch != revision_epoch_ || reports != revision_reports_) {
    revision_epoch_ = epoch;
    revision_reports_ = reports;
    collection_revision_ = NewCollectionRevision();
  }
  return collection_revision_;
}

void ICalState::ForgetKeptItems() {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_items_.reset();
}

// Drops what was kept when the source turns from a folder into a file or back.
void ICalState::Reset(Shape shape) {
  shape_ = shape;
  listing_check_.Forget();
  listing_epoch_ = ChangeJournal::kNoEpoch;
  files_.clear();
  index_.reset();
  index_stale_ = false;
  whole_file_.reset();
  whole_file_records_.reset();
}

// `epoch_before` is the journal's epoch read before the folder's status;
// it covers the listing only when the watched folder is the one at the path.
FolderIndexPtr ICalState::FolderIndexNow(const struct stat& status,
                                         std::chrono::system_clock::time_point began,
                                         FolderListingCheck::Monotonic began_monotonic,
                                         Epoch epoch_before, bool entries_changed) {
  if (shape_ != Shape::kFolder) Reset(Shape::kFolder);
  Epoch epoch = ChangeJournal::kNoEpoch;
  if (journal_ != nullptr && epoch_before != ChangeJournal::kNoEpoch &&
      journal_->EpochOf(static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)) == epoch_before) {
    epoch = epoch_before;
  }
  if (index_ == nullptr || entries_changed || !listing_check_.Holds(status, began_monotonic)) {
    // What the journal named so far is covered by the listing's stats.
    if (epoch != ChangeJournal::kNoEpoch) journal_->TakeAll();
    try {
      Relist(epoch);
    } catch (...) {
      listing_check_.Forget();
      listing_epoch_ = ChangeJournal::kNoEpoch;
      throw;
    }
    listing_check_.Listed(status, began, began_monotonic);
    listing_epoch_ = epoch;
    return index_;
  }
  // An older listing still holds; the journal covers it from now on only
  // when the folder's stamp proves it complete.
  if (listing_check_.Trusted() && listing_epoch_ != epoch) {
    listing_epoch_ = epoch;
    CountUnverified(epoch);
  }
  return CurrentIndex();
}

void ICalState::MarkVerified(ParsedFile& parsed, Epoch epoch) {
  if (parsed.verified == epoch) return;
  parsed.verified = epoch;
  if (epoch != ChangeJournal::kNoEpoch && parsed.listing == listing_ && unverified_ > 0) {
    --unverified_;
  }
}

void ICalState::CountUnverified(Epoch epoch) {
  unverified_ = 0;
  for (const auto& [name, parsed] : files_) {
    if (parsed.listing == listing_ && parsed.verified != epoch) ++unverified_;
  }
}

RecordList ICalState::FileRecordsNow(const FileStamp& stamp) {
  if (shape_ != Shape::kFile) Reset(Shape::kFile);
  if (!whole_file_.has_value() || !(whole_file_->stamp == stamp)) {
    std::optional<ParsedFile> parsed;
    try {
      parsed = Parse(path_, stamp);
    } catch (const FileError& e) {
      throw CannotOpen(kind_, e.what());
    }
    if (!parsed.has_value()) throw CannotOpen(kind_, FileError(path_, ENOENT).what());
    whole_file_ = std::move(*parsed);
    whole_file_records_ = std::make_shared<const std::vector<RecordPtr>>(whole_file_->records);
  }
  if (whole_file_->not_icalendar) {
    throw CannotOpen(kind_, path_.string() + ": " + kNotICalendar);
  }
  return whole_file_records_;
}

// Lists the folder, brings the parse of every item file up to date and
// forgets the files no longer there.
void ICalState::Relist(Epoch epoch) {
  std::optional<OpenFolder> folder;
  std::vector<FolderEntry> entries;
  try {
    folder.emplace(path_);
    entries = folder->Entries();
  } catch (const FileError& e) {
    throw CannotOpen(kind_, e.what());
  }
  ++*context_.folders_listed;
  std::erase_if(entries, [](const FolderEntry& e) { return !IsItemFileName(e.name); });
  if (entries.size() > kMaxICalFilesPerSource) {
    throw CannotOpen(kind_, path_.string() + ": the folder holds more than " +
                                std::to_string(kMaxICalFilesPerSource) + " .ics files");
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });

  ++listing_;
  std::vector<std::string> files;
  files.reserve(entries.size());
  for (FolderEntry& entry : entries) {
    if (KeepCurrent(*folder, entry, epoch)) files.push_back(std::move(entry.name));
  }
  // The old index points at parses about to go.
  index_.reset();
  std::erase_if(files_, [this](const auto& entry) { return entry.second.listing != listing_; });
  // The listing stat'ed every file it kept.
  unverified_ = epoch == ChangeJournal::kNoEpoch ? files.size() : 0;
  RebuildIndex(std::move(files));
}

// Brings one listed file's parse up to date and marks it as found by this
// listing; false when the file is gone or is not a regular file.
bool ICalState::KeepCurrent(const OpenFolder& folder, const FolderEntry& entry, Epoch epoch) {
  ParsedFile* parsed = nullptr;
  try {
    const struct stat status = folder.StatEntry(entry.name);
    if (!S_ISREG(status.st_mode)) return false;
    parsed = UpToDate(entry.name, StampOf(status));
  } catch (const FileError& e) {
    if (e.Missing()) return false;
    parsed = &KeepUnreadable(entry.name, e);
  }
  if (parsed == nullptr) return false;
  parsed->listing = listing_;
  parsed->verified = epoch;
  parsed->maybe_link = entry.maybe_link;
  return true;
}

// The parse of a folder's file with the given stamp: the kept one when the
// file is unchanged, else a new one; null when the file vanished before it
// could be read.
ParsedFile* ICalState::UpToDate(const std::string& name, const FileStamp& stamp) {
  auto kept = files_.find(name);
  if (kept != files_.end() && !kept->second.unreadable && kept->second.stamp == stamp) {
    return &kept->second;
  }
  try {
    std::optional<ParsedFile> parsed = Parse(path_ / name, stamp);
    if (!parsed.has_value()) return nullptr;
    return &Keep(name, std::move(*parsed));
  } catch (const FileError& e) {
    if (e.Missing()) return nullptr;
    return &KeepUnreadable(name, e);
  }
}

ParsedFile& ICalState::KeepUnreadable(const std::string& name, const FileError& error) {
  ParsedFile parsed;
  parsed.unreadable = true;
  parsed.records.push_back(ErrorRecord(kind_, path_ / name, "", error.what()));
  return Keep(name, std::move(parsed));
}

// Keeps a file's new parse; the index goes stale when the file now holds
// another number of items.
ParsedFile& ICalState::Keep(const std::string& name, ParsedFile parsed) {
  auto kept = files_.find(name);
  if (kept == files_.end()) {
    index_stale_ = true;
    return files_.emplace(name, std::move(parsed)).first->second;
  }
  if (kept->second.records.size() != parsed.records.size()) index_stale_ = true;
  parsed.listing = kept->second.listing;
  parsed.maybe_link = kept->second.maybe_link;
  parsed.verified = kept->second.verified;
  kept->second = std::move(parsed);
  return kept->second;
}

void ICalState::RebuildIndex(std::vector<std::string> files) {
  auto index = std::make_shared<FolderIndex>();
  index->files = std::move(files);
  index->parsed.reserve(index->files.size());
  for (std::uint32_t file = 0; file < index->files.size(); ++file) {
    const auto parsed = files_.find(index->files[file]);
    index->parsed.push_back(parsed == files_.end() ? nullptr : &parsed->second);
    if (parsed == files_.end() || parsed->second.unreadable || parsed->second.maybe_link) {
      index->watch_sees_all = false;
    }
    const std::size_t count = parsed == files_.end() ? 0 : parsed->second.records.size();
    for (std::uint32_t ordinal = 0; ordinal < count; ++ordinal) {
      index->entries.push_back({file, ordinal});
    }
  }
  index_ = std::move(index);
  index_stale_ = false;
  // Another index: the positions may hold other items.
  collection_revision_ = NewCollectionRevision();
}

// Reads and maps one file; nothing when it vanished before it could be
// read. Raises FileError when it cannot be read.
std::optional<ParsedFile> ICalState::Parse(const std::filesystem::path& file,
                                           const FileStamp& stamp) {
  ++*context_.files_parsed;
  std::string text;
  try {
    text = ReadWholeFile(file, kMaxICalFileBytes);
  } catch (const FileError& e) {
    if (e.Missing()) return std::nullopt;
    if (e.error() != EFBIG) throw;
    // Too large to read: one unreadable item, as for the other limits.
    ParsedFile too_large;
    too_large.stamp = stamp;
    too_large.records.push_back(ErrorRecord(kind_, file, "", e.what()));
    return too_large;
  }
  ParsedFile parsed;
  parsed.stamp = stamp;
  ICalTree parsed_tree;
  try {
    parsed_tree = ParseICalendar(text);
  } catch (const EInputLimitError& e) {
    // One unreadable item, in a single-file source too: the limit names what
    // is wrong with the file, and the other sources go on.
    parsed.records.push_back(ErrorRecord(kind_, file, "", e.what()));
    return parsed;
  }
  if (parsed_tree == nullptr) {
    parsed.not_icalendar = true;
    parsed.records.push_back(ErrorRecord(kind_, file, "", kNotICalendar));
    return parsed;
  }
  // Kept as long as a recurring event of the file needs its components.
  const auto tree = std::make_shared<const ICalTree>(std::move(parsed_tree));
  const icalcomponent_kind wanted =
      kind_ == ICalItemKind::kAppointment ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
  const Overrides overrides =
      kind_ == ICalItemKind::kAppointment ? OverridesByUid(tree->get(), wanted) : Overrides();
  int ordinal = 0;
  for (icalcomponent* component : ItemComponents(tree->get(), wanted)) {
    parsed.records.push_back(Map(component, file, ordinal++, tree, overrides));
  }
  return parsed;
}

RecordPtr ICalState::Map(icalcomponent* component, const std::filesystem::path& file, int ordinal,
                         const std::shared_ptr<const ICalTree>& tree, const Overrides& overrides) {
  const std::string uid = ComponentUid(component);
  try {
    auto record = std::make_shared<ICalRecord>();
    record->ordinal = ordinal;
    record->revision = NewRevision();
    if (kind_ == ICalItemKind::kTask) {
      record->content = TaskRecord{uid, MapTask(component)};
      return record;
    }
    AppointmentData data = MapAppointment(component);
    AppointmentRecord appointment{std::move(static_cast<AppointmentFields&>(data)), nullptr,
                                  nullptr};
    if (appointment.is_recurring) {
      appointment.pattern = std::make_unique<PatternData>(std::move(data.pattern));
      const auto own = overrides.find(uid);
      appointment.series = std::make_shared<const EventSeries>(
          tree, component,
          own == overrides.end() || uid.empty() ? std::vector<icalcomponent*>() : own->second,
          AppointmentOccurrence{appointment.start, appointment.subject, appointment.location,
                                appointment.body, appointment.reminder_minutes_before_start});
    }
    record->content = std::move(appointment);
    return record;
  } catch (const StoreItemError& e) {
    return ErrorRecord(kind_, file, uid, e.what());
  }
}

class ICalSource final : public ItemSource {
 public:
  ICalSource(std::filesystem::path path, ICalItemKind kind, SourceContext context,
             std::shared_ptr<ChangeJournal> journal)
      : state_(std::make_shared<ICalState>(std::move(path), kind, std::move(context),
                                           std::move(journal))) {}

  ~ICalSource() override { state_->ForgetKeptItems(); }
  ICalSource(const ICalSource&) = delete;
  ICalSource& operator=(const ICalSource&) = delete;

  std::shared_ptr<OutlookItems> Items() override { return state_->Items(); }

 private:
  std::shared_ptr<ICalState> state_;
};

}  // namespace

std::unique_ptr<ItemSource> MakeICalSource(std::filesystem::path path, ICalItemKind kind,
                                           SourceContext context,
                                           std::shared_ptr<ChangeJournal> journal) {
  return std::make_unique<ICalSource>(std::move(path), kind, std::move(context),
                                      std::move(journal));
}

}  // namespace velloran
