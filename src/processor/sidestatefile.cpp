/*
 * Guards one small state file. Load runs a caller's reader; when the data cannot be read whole, it
 * moves the file aside under a free ".unreadable" name, or, when that cannot be done, turns saving
 * off for this object's life. Save runs a caller's writer only while saving is on, and turns an
 * EStateFileError into a log line and a status text.
 */
#include "processor/sidestatefile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace velloran {
namespace {

bool Exists(const std::filesystem::path& path) {
  struct stat status {};
  // lstat does not follow links, so a dangling link or any other entry at the name counts as
  // taken.
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::string QuotedPath(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

bool HoldsStoredData(const std::filesystem::path& path) {
  struct stat status {};
  // A link counts by itself, whatever it points at.
  return ::lstat(path.c_str(), &status) == 0 &&
         (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode));
}

std::optional<std::filesystem::path> FreeKeptAsideName(const std::filesystem::path& file) {
  const std::string kept_name = file.string() + ".unreadable";
  for (int generation = 1; generation <= kMostKeptAside; ++generation) {
    const std::filesystem::path kept =
        generation == 1 ? kept_name : kept_name + "-" + std::to_string(generation);
    if (!Exists(kept)) return kept;
  }
  return std::nullopt;
}

TSideStateFile::TSideStateFile(const ProcessorContext& context, std::filesystem::path file)
    : context_(context), file_(std::move(file)) {}

void TSideStateFile::Report(const std::string& text) {
  context_.WriteLog(text);
  context_.host.SetStatusText(text);
}

void TSideStateFile::Load(const std::function<StateFileLoad(const std::filesystem::path&)>& read) {
  std::string problem;
  try {
    // Any result but kForeignHeader is a good read and reports nothing; exceptions other than
    // EStateFileError pass on uncaught.
    if (read(file_) != StateFileLoad::kForeignHeader) return;
    problem = QuotedPath(file_) + " is not a state file this version of Velloran reads.";
  } catch (const EStateFileError& e) {
    problem = e.what();
  }
  if (!HoldsStoredData(file_)) {
    // A missing file leaves saving on so it can be created; a folder or FIFO in its place turns
    // saving off.
    saves_off_ = Exists(file_);
    return Report(problem);
  }
  KeepAside(problem);
}

void TSideStateFile::KeepAside(const std::string& problem) {
  const std::optional<std::filesystem::path> kept = FreeKeptAsideName(file_);
  if (!kept) {
    saves_off_ = true;
    return Report(problem + " The file is not saved over: " + std::to_string(kMostKeptAside) +
                  " unreadable copies are kept beside it already.");
  }
  Report(problem + " The file is kept as " + QuotedPath(*kept) + ".");
  // The new name is reported before the rename; when the rename fails, a second report follows and
  // saving stays off, so the unread file is not written over.
  if (std::rename(file_.c_str(), kept->c_str()) != 0) {
    const int error = errno;
    saves_off_ = true;
    Report(QuotedPath(file_) + " could not be kept aside (" + std::strerror(error) +
           ") and is not saved over.");
  }
}

void TSideStateFile::Save(const std::function<void(const std::filesystem::path&)>& write) {
  if (saves_off_) return;
  try {
    write(file_);
  } catch (const EStateFileError& e) {
    // The reason follows "Save Error" directly, with no separator.
    context_.WriteLog(std::string("Save Error") + e.what());
    context_.host.SetStatusText(e.what());
  }
}

}  // namespace velloran
