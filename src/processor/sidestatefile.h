// One of the processor's smaller state files (RETRY.CLD, DAYNOTE.CLD), read
// and written with the care the memory files get: a file that cannot be
// read whole is kept aside, never saved over.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "notify/statefile.h"
#include "processor/processorcontext.h"

namespace velloran {

// How many unreadable generations of one state file are kept beside it.
inline constexpr int kMostKeptAside = 100;

// The first free name for `file` moved aside as unreadable:
// "<file>.unreadable", then "-2", "-3", ...; none after kMostKeptAside.
std::optional<std::filesystem::path> FreeKeptAsideName(const std::filesystem::path& file);

// True when `path` is a file of stored data (or a link to one), as opposed
// to a folder or a FIFO in its place, which holds none and is left there.
bool HoldsStoredData(const std::filesystem::path& path);

// "\"<path>\"", as the state files' messages name a file.
std::string QuotedPath(const std::filesystem::path& file);

class TSideStateFile {
 public:
  TSideStateFile(const ProcessorContext& context, std::filesystem::path file);

  // Runs `read` on the file. A file that cannot be read whole (another
  // header, a damaged record, a file another process holds locked) keeps
  // what was read, is reported in the status line and the log, and is moved
  // aside as "<name>.unreadable" ("-2", "-3", ... when that is taken) so
  // that the next save does not throw it away; one that cannot be moved
  // aside is not saved over during this run. Any other error passes on.
  void Load(const std::function<StateFileLoad(const std::filesystem::path&)>& read);

  // Runs `write` on the file, unless it is not to be saved over; a failure
  // is reported in the status line and logged ("Save Error" and the
  // reason), and leaves the old file as it was.
  void Save(const std::function<void(const std::filesystem::path&)>& write);

  const std::filesystem::path& Path() const { return file_; }

 private:
  void KeepAside(const std::string& problem);
  void Report(const std::string& text);

  const ProcessorContext& context_;
  std::filesystem::path file_;
  bool saves_off_ = false;
};

}  // namespace velloran
