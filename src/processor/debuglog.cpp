#include "processor/debuglog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/plaintext.h"
#include "platform/system/atomicfile.h"
#include "platform/system/filedescriptor.h"

namespace velloran {
namespace {

std::string JoinLines(const std::deque<std::string>& lines, size_t from) {
  std::string text;
  for (size_t i = from; i < lines.size(); ++i) {
    text += lines[i];
    text += "\r\n";
  }
  return text;
}

// Appends `text` (whole lines) to the open file. A write that fails part-way
// (a full disk) is cut back, so that the file still ends with a whole line.
// Returns 0 or the errno of the failed write.
int AppendWholeLines(const TFileDescriptor& fd, const std::string& text) {
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return errno;
  const int error = WriteFully(fd.get(), text);
  if (error != 0) (void)!::ftruncate(fd.get(), before.st_size);
  return error;
}

}  // namespace

TDebugLog::TDebugLog(std::filesystem::path folder, const Clock& clock,
                     std::function<bool()> stop_requested)
    : folder_(std::move(folder)), clock_(clock), stop_requested_(std::move(stop_requested)) {}

void TDebugLog::WriteLog(const std::string& message) {
  if (!DebugOn()) return;
  try {
    lines_.push_back(DateTimeText(clock_.Now()) + ": " + BlankControlCharacters(message));
    if (lines_.size() > kLogSaveThreshold) {
      try {
        Save();
      } catch (const std::exception& e) {
        lines_.push_back("Debug Error:" + BlankControlCharacters(e.what()));
      }
    }
    if (lines_.size() > kLogRotateThreshold) TrimAndRotate();
  } catch (...) {
    // The log never stops the processor.
  }
}

void TDebugLog::AppendDirect(const std::string& line) {
  lines_.push_back(BlankControlCharacters(line));
}

void TDebugLog::TrimAndRotate() {
  while (lines_.size() > kLogKeepLines && !(stop_requested_ && stop_requested_())) {
    lines_.pop_front();
  }
  file_synced_ = false;
  // Failures pass silently: a rename that fails leaves DEBUG.LOG in place to
  // be rewritten whole by the next save.
  ::unlink(BackupFile().c_str());
  ::rename(LogFile().c_str(), BackupFile().c_str());
}

void TDebugLog::Save() {
  if (file_synced_ && lines_in_file_ <= lines_.size() && FileStillOurs()) {
    AppendNewLines();
  } else {
    RewriteWhole();
  }
}

void TDebugLog::SaveIgnoringErrors() {
  try {
    Save();
  } catch (...) {
  }
}

bool TDebugLog::StampFile(FileStamp& stamp) const {
  struct stat st {};
  if (::lstat(LogFile().c_str(), &st) != 0) return false;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool TDebugLog::FileStillOurs() const {
  FileStamp now;
  return StampFile(now) && now == last_written_;
}

void TDebugLog::RewriteWhole() {
  file_synced_ = false;
  const std::string text = JoinLines(lines_, 0);
  try {
    WriteFileAtomically(LogFile(), text, 0600);
  } catch (const EFileWriteError& e) {
    throw std::runtime_error(e.what());
  }
  bytes_written_ += text.size();
  lines_in_file_ = lines_.size();
  file_synced_ = StampFile(last_written_);
}

void TDebugLog::AppendToFile() { AppendNewLines(); }

void TDebugLog::AppendNewLines() {
  const std::string text = JoinLines(lines_, lines_in_file_);
  if (text.empty()) return;
  file_synced_ = false;
  TFileDescriptor fd;
  int error = OpenRegularFile(LogFile(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, fd);
  if (error == 0) error = AppendWholeLines(fd, text);
  if (error == 0) error = fd.Close();
  if (error != 0) {
    throw std::runtime_error("Cannot write " + LogFile().string() + ": " + FileErrorText(error));
  }
  bytes_written_ += text.size();
  lines_in_file_ = lines_.size();
  file_synced_ = StampFile(last_written_);
}

}  // namespace velloran
