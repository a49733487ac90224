// The items of an iCalendar source: one .ics file read and mapped into
// records (what each of its items reports), and the object model's items
// made from those records. What the items answer is stated in
// icalsource.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/localstore/icalmapping.h"
#include "platform/localstore/icalseries.h"
#include "platform/localstore/icalsource.h"
#include "platform/localstore/storefiles.h"
#include "platform/outlook/outlook.h"

namespace velloran {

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
inline constexpr char kNotICalendar[] = "not an iCalendar file";

// "calendar" or "task list".
const char* SourceName(ICalItemKind kind);

// An unreadable item of `file`: "Cannot read the calendar item <file>
// (UID <uid>): <reason>" (no UID part when `uid` is empty).
RecordPtr ErrorRecord(ICalItemKind kind, const std::filesystem::path& file, const std::string& uid,
                      const std::string& reason);

// The item a record stands for, read from `file`; raises an unreadable
// item's error (EOleException).
std::shared_ptr<OutlookItem> MakeItem(const RecordPtr& record, std::filesystem::path file);

// A readable record's revision; nothing for an unreadable one or none.
std::optional<std::uint64_t> RevisionOf(const RecordPtr& record);

// What one read of a file gave: a record for each item of the kind, in file
// order. A file beyond an input limit, or that is not iCalendar, is one
// error record (`not_icalendar` is then set for the latter).
struct ICalFile {
  FileStamp stamp;
  std::vector<RecordPtr> records;
  bool not_icalendar = false;
};

// Reads and maps the file, whose stamp is `stamp`; nothing when it vanished
// before it could be read. Raises FileError when it cannot be read.
std::optional<ICalFile> ReadICalFile(ICalItemKind kind, const std::filesystem::path& file,
                                     const FileStamp& stamp);

}  // namespace velloran
