#include "platform/localstore/icalstate.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>

namespace velloran {
namespace {

// How long a watched folder source trusts that its path still leads to the
// watched folder (a link re-pointed, a folder moved into its place) before
// it stats the path again.
constexpr std::chrono::seconds kSourcePathRecheck{1};

EOleException CannotOpen(ICalItemKind kind, const std::string& detail) {
  return EOleException(std::string("Cannot open the ") + SourceName(kind) + " " + detail);
}

bool IsItemFileName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() <= 4) return false;
  std::string extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".ics";
}

// The unreadable item that stands for the files of a folder beyond the
// number a source reads.
RecordPtr BeyondLimitRecord(ICalItemKind kind, const std::filesystem::path& folder,
                            std::size_t max_files) {
  auto record = std::make_shared<ICalRecord>();
  const std::string limit = std::to_string(max_files);
  record->content = std::string("Cannot read all of the ") + SourceName(kind) + " " +
                    folder.string() + ": the folder holds more than " + limit +
                    " .ics files; only the first " + limit + " in name order are read";
  return record;
}

}  // namespace

ICalState::ICalState(std::filesystem::path path, ICalItemKind kind, SourceContext context,
                     std::shared_ptr<ChangeMarks> marks, std::size_t max_files)
    : path_(std::move(path)),
      kind_(kind),
      context_(std::move(context)),
      marks_(std::move(marks)),
      max_files_(max_files) {}

std::variant<FolderIndexPtr, RecordList> ICalState::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  TakeMarks();
  const Monotonic now = context_.monotonic_clock();
  if (ListingStands(now)) return CurrentIndex();
  const std::chrono::system_clock::time_point began = context_.wall_clock();
  struct stat status {};
  try {
    status = StatPath(path_);
  } catch (const FileError& e) {
    listing_check_.Forget();
    watched_ = false;
    throw CannotOpen(kind_, e.what());
  }
  path_checked_at_ = now;
  if (S_ISDIR(status.st_mode)) return FolderIndexNow(status, began, now);
  if (S_ISREG(status.st_mode)) return FileRecordsNow(StampOf(status));
  listing_check_.Forget();
  watched_ = false;
  throw CannotOpen(kind_, path_.string() + ": neither a folder nor a file");
}

// Takes what the watch marked. While the source trusts nothing (no watch,
// or everything marked before) the marks tell it nothing: it stats anyway,
// and the listing that makes it trust the watch again stats every file.
void ICalState::TakeMarks() {
  if (marks_ == nullptr || !marks_->Pending()) return;
  const ChangeMarks::Taken taken = marks_->Take();
  if (!watched_) return;
  if (taken.everything) {
    watched_ = false;
    return;
  }
  relist_due_ = relist_due_ || taken.entries;
  for (const std::string& name : taken.names) {
    if (const auto kept = files_.find(name); kept != files_.end()) kept->second.marked = true;
  }
}

// True when the last listing serves without a stat of the folder: the watch
// vouches for it, no entry of the folder changed since, and the path was
// stat'ed within the last second (so that a path led elsewhere is seen).
bool ICalState::ListingStands(Monotonic now) const {
  return watched_ && !relist_due_ && shape_ == Shape::kFolder && index_ != nullptr &&
         now - path_checked_at_ < kSourcePathRecheck;
}

FolderIndexPtr ICalState::CurrentIndex() {
  if (index_stale_) RebuildIndex(index_->files);
  return index_;
}

// Drops what was kept when the source turns from a folder into a file or back.
void ICalState::Reset(Shape shape) {
  shape_ = shape;
  listing_check_.Forget();
  files_.clear();
  index_.reset();
  index_stale_ = false;
  beyond_limit_.reset();
  watched_ = false;
  relist_due_ = false;
  whole_file_.reset();
  whole_file_records_.reset();
}

// The folder, whose status was read just now, is listed again when its
// entries changed; under a watch that vouches for it, also when the last
// listing was not made under that watch.
FolderIndexPtr ICalState::FolderIndexNow(const struct stat& status,
                                         std::chrono::system_clock::time_point began,
                                         Monotonic now) {
  if (shape_ != Shape::kFolder) Reset(Shape::kFolder);
  const bool vouched =
      marks_ != nullptr && marks_->Vouches(static_cast<std::uint64_t>(status.st_dev),
                                           static_cast<std::uint64_t>(status.st_ino));
  const bool stands =
      index_ != nullptr && !relist_due_ && (vouched ? watched_ : listing_check_.Holds(status, now));
  if (stands) {
    watched_ = vouched;
    return CurrentIndex();
  }
  watched_ = false;
  try {
    Relist();
  } catch (...) {
    listing_check_.Forget();
    throw;
  }
  listing_check_.Listed(status, began, now);
  relist_due_ = false;
  watched_ = vouched;
  return index_;
}

RecordList ICalState::FileRecordsNow(const FileStamp& stamp) {
  if (shape_ != Shape::kFile) Reset(Shape::kFile);
  if (!whole_file_.has_value() || !(whole_file_->stamp == stamp)) {
    std::optional<ICalFile> parsed;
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
// forgets the files no longer there. Of a folder holding more item files
// than the source reads, the first in name order are read.
void ICalState::Relist() {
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
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  beyond_limit_.reset();
  if (entries.size() > max_files_) {
    entries.resize(max_files_);
    beyond_limit_ = BeyondLimitRecord(kind_, path_, max_files_);
  }

  ++listing_;
  std::vector<std::string> files;
  files.reserve(entries.size());
  for (FolderEntry& entry : entries) {
    if (KeepCurrent(*folder, entry)) files.push_back(std::move(entry.name));
  }
  // The old index points at parses about to go.
  index_.reset();
  std::erase_if(files_, [this](const auto& entry) { return entry.second.listing != listing_; });
  RebuildIndex(std::move(files));
}

// Brings one listed file's parse up to date and marks it as found by this
// listing; false when the file is gone or is not a regular file.
bool ICalState::KeepCurrent(const OpenFolder& folder, const FolderEntry& entry) {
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
  parsed->marked = false;
  parsed->maybe_link = entry.maybe_link;
  return true;
}

RecordPtr ICalState::CurrentRecord(const FolderIndex& index, std::uint32_t file_number,
                                   std::uint32_t ordinal) {
  std::lock_guard<std::mutex> lock(mutex_);
  TakeMarks();
  if (const ParsedFile* kept = Trusted(index, file_number)) {
    return ordinal < kept->records.size() ? kept->records[ordinal] : nullptr;
  }
  const std::string& name = index.files[file_number];
  struct stat status {};
  try {
    status = StatPath(path_ / name);
  } catch (const FileError& e) {
    if (e.Missing()) return nullptr;
    return KeepUnreadable(name, e).records.front();
  }
  if (!S_ISREG(status.st_mode)) return nullptr;
  ParsedFile* parsed = UpToDate(name, StampOf(status));
  if (parsed == nullptr) return nullptr;
  parsed->marked = false;
  if (ordinal >= parsed->records.size()) return nullptr;
  return parsed->records[ordinal];
}

// The kept parse of a file of `index` when the watch vouches for it as it
// is now: read under the watch and not marked since, no link, and readable.
// Null when the file must be stat'ed.
ParsedFile* ICalState::Trusted(const FolderIndex& index, std::uint32_t file_number) {
  if (!watched_) return nullptr;
  // The current index points at the kept parses; an older one finds them
  // by name.
  ParsedFile* kept = nullptr;
  if (&index == index_.get()) {
    kept = index.parsed[file_number];
  } else if (const auto found = files_.find(index.files[file_number]); found != files_.end()) {
    kept = &found->second;
  }
  if (kept == nullptr || kept->marked || kept->unreadable || kept->maybe_link) return nullptr;
  return kept;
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
    std::optional<ICalFile> parsed = Parse(path_ / name, stamp);
    if (!parsed.has_value()) return nullptr;
    return &Keep(name, ParsedFile{std::move(*parsed)});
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
  parsed.marked = kept->second.marked;
  parsed.maybe_link = kept->second.maybe_link;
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
    const std::size_t count = parsed == files_.end() ? 0 : parsed->second.records.size();
    for (std::uint32_t ordinal = 0; ordinal < count; ++ordinal) {
      index->entries.push_back({file, ordinal});
    }
  }
  index->beyond_limit = beyond_limit_;
  index_ = std::move(index);
  index_stale_ = false;
}

std::optional<ICalFile> ICalState::Parse(const std::filesystem::path& file,
                                         const FileStamp& stamp) {
  ++*context_.files_parsed;
  return ReadICalFile(kind_, file, stamp);
}

}  // namespace velloran
