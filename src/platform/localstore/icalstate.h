// What an iCalendar source keeps between reads: the last listing of its
// folder and the parse of each file, or the parse of its single file, and
// what a watch marked since (changemarks.h). The collections of
// icalsource.cpp read through it; what it checks when is stated in
// icalsource.h.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/localstore/changemarks.h"
#include "platform/localstore/icalitems.h"
#include "platform/localstore/itemsource.h"
#include "platform/localstore/storefiles.h"

namespace velloran {

// What a source keeps of one file of its folder.
struct ParsedFile : ICalFile {
  // The file could not be read: its one error record stands for it until it
  // is read again, at its next use.
  bool unreadable = false;
  // The folder listing that last found the file.
  unsigned long listing = 0;
  // A watch marked the file as changed since it was last stat'ed.
  bool marked = false;
  // The folder entry is, or may be, a symbolic link, whose target changes
  // unseen by a watch of the folder: always stat'ed.
  bool maybe_link = true;
};

// Which file, and which of its items, each index of a folder source stands
// for. Built from a listing and the files' parses, never changed afterwards.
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
  // When the folder holds more item files than a source reads: one
  // unreadable item after the others, which says so.
  RecordPtr beyond_limit;
};
using FolderIndexPtr = std::shared_ptr<const FolderIndex>;

// The items of a single-file source as the file was when they were fetched.
using RecordList = std::shared_ptr<const std::vector<RecordPtr>>;

class ICalState {
 public:
  // `marks` may be null (no watch). At most `max_files` item files of a
  // folder are read, the first in name order.
  ICalState(std::filesystem::path path, ICalItemKind kind, SourceContext context,
            std::shared_ptr<ChangeMarks> marks, std::size_t max_files);

  // What the source holds now: a folder's index or a single file's records.
  // Raises EOleException naming the path when the source is missing, is
  // neither a folder nor a file, cannot be listed, or is a single file that
  // cannot be read or is not iCalendar.
  std::variant<FolderIndexPtr, RecordList> Now();

  // The item `ordinal` of file `file_number` of `index` as the file is now,
  // parsed again when it changed; null when the file is gone, is no longer a
  // regular file or now holds fewer items; an error record when it cannot
  // be read.
  RecordPtr CurrentRecord(const FolderIndex& index, std::uint32_t file_number,
                          std::uint32_t ordinal);

  const std::filesystem::path& path() const { return path_; }

 private:
  enum class Shape { kUnknown, kFolder, kFile };
  using Monotonic = FolderListingCheck::Monotonic;

  void Reset(Shape shape);
  void TakeMarks();
  bool ListingStands(Monotonic now) const;
  FolderIndexPtr CurrentIndex();
  FolderIndexPtr FolderIndexNow(const struct stat& status,
                                std::chrono::system_clock::time_point began, Monotonic now);
  RecordList FileRecordsNow(const FileStamp& stamp);
  void Relist();
  bool KeepCurrent(const OpenFolder& folder, const FolderEntry& entry);
  ParsedFile* Trusted(const FolderIndex& index, std::uint32_t file_number);
  ParsedFile* UpToDate(const std::string& name, const FileStamp& stamp);
  ParsedFile& KeepUnreadable(const std::string& name, const FileError& error);
  ParsedFile& Keep(const std::string& name, ParsedFile parsed);
  void RebuildIndex(std::vector<std::string> files);
  std::optional<ICalFile> Parse(const std::filesystem::path& file, const FileStamp& stamp);

  const std::filesystem::path path_;
  const ICalItemKind kind_;
  const SourceContext context_;
  // Marked by a watch of the folder; null: none.
  const std::shared_ptr<ChangeMarks> marks_;
  const std::size_t max_files_;
  std::mutex mutex_;
  Shape shape_ = Shape::kUnknown;

  // A folder source: its last listing, the parses of its files by name and
  // the index built from both. The index is rebuilt without listing the
  // folder again when a file read again turned out to hold another number
  // of items.
  FolderListingCheck listing_check_;
  std::unordered_map<std::string, ParsedFile> files_;
  FolderIndexPtr index_;
  bool index_stale_ = false;
  unsigned long listing_ = 0;
  RecordPtr beyond_limit_;
  // The last listing, and every stat of a file since, were made while a
  // watch vouched for the folder at the path, and every mark since was
  // taken: the listing and every unmarked file are trusted without a stat.
  bool watched_ = false;
  // A watch marked the folder's entries as changed: the next Now() lists it.
  bool relist_due_ = false;
  // When the source's path was last stat'ed.
  Monotonic path_checked_at_{};

  // A single-file source: the file's parse.
  std::optional<ICalFile> whole_file_;
  RecordList whole_file_records_;
};

}  // namespace velloran
