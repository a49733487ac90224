#include "processor/debuglog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "core/plaintext.h"
#include "platform/system/atomicfile.h"

namespace velloran {
namespace {

// Appends `text` (whole lines) to the open file. A write that fails part-way
// (a full disk) is cut back, so that the file still ends with a whole line.
// Returns 0 or the errno of the failed write.
// `size` is the file's size before the append, as this log last left it.
int AppendWholeLines(const TFileDescriptor& fd, std::string_view text, off_t size) {
  const int error = WriteFully(fd.get(), text);
  if (error != 0) (void)!::ftruncate(fd.get(), size);
  return error;
}

// What a crash writes, published by the log that keeps its lines on crash:
// only plain values a signal handler may read.
struct CrashRescue {
  std::atomic<const TDebugLog*> owner{nullptr};
  std::atomic<int> fd{-1};
  std::atomic<const char*> text{nullptr};
  std::atomic<size_t> length{0};
};
CrashRescue g_rescue;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

extern "C" void WriteWaitingLinesOnCrash(int signal_number) {
  const int fd = g_rescue.fd.load();
  const char* text = g_rescue.text.load();
  size_t length = g_rescue.length.load();
  while (fd >= 0 && text != nullptr && length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written <= 0) break;
    text += written;
    length -= static_cast<size_t>(written);
  }
  // The handler was reset to the default action on entry: the signal, raised
  // again, ends the process as it would have.
  ::raise(signal_number);
}

}  // namespace

TDebugLog::TDebugLog(std::filesystem::path folder, const Clock& clock,
                     std::function<bool()> stop_requested)
    : folder_(std::move(folder)),
      log_file_(folder_ / kDebugLogName),
      clock_(clock),
      stop_requested_(std::move(stop_requested)) {}

TDebugLog::~TDebugLog() {
  const TDebugLog* self = this;
  if (g_rescue.owner.compare_exchange_strong(self, nullptr)) {
    g_rescue.length.store(0);
    g_rescue.fd.store(-1);
  }
}

void TDebugLog::KeepLinesOnCrash() {
  g_rescue.owner.store(this);
  PublishForCrash();
  for (const int signal_number : kCrashSignals) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    // A sanitizer's or debugger's handler stays in charge.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction rescue {};
    rescue.sa_handler = WriteWaitingLinesOnCrash;
    sigemptyset(&rescue.sa_mask);
    rescue.sa_flags = SA_RESETHAND;
    ::sigaction(signal_number, &rescue, nullptr);
  }
}

void TDebugLog::PublishForCrash() {
  if (g_rescue.owner.load() != this) return;
  // Nothing is readable while the text may move.
  g_rescue.length.store(0);
  g_rescue.fd.store(file_.valid() ? file_.get() : -1);
  const std::string_view unwritten = Unwritten();
  g_rescue.text.store(unwritten.data());
  g_rescue.length.store(unwritten.size());
}

std::vector<std::string> TDebugLog::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(line_count_);
  for (size_t at = 0; at < text_.size();) {
    const size_t end = text_.find("\r\n", at);
    lines.emplace_back(text_, at, end - at);
    at = end + 2;
  }
  return lines;
}

void TDebugLog::PushLine(std::string_view stamp, std::string_view message) {
  const bool rescued = g_rescue.owner.load(std::memory_order_relaxed) == this;
  // Blanking never makes a message longer.
  const size_t needed = text_.size() + stamp.size() + 2 + message.size() + 2;
  const bool moves = needed > text_.capacity();
  if (moves) {
    if (rescued) g_rescue.length.store(0);
    text_.reserve(std::max({needed, text_.capacity() * 2, kLogFlushBytes + kLogFlushBytes / 2}));
  }
  if (!stamp.empty()) {
    text_ += stamp;
    text_ += ": ";
  }
  AppendBlankingControlCharacters(text_, message);
  text_ += "\r\n";
  ++line_count_;
  if (moves) {
    PublishForCrash();
  } else if (rescued) {
    // The text stayed in place and only grew: the bytes published before
    // are unchanged, and the new ones are in place before they are counted.
    g_rescue.length.store(text_.size() - unwritten_from_, std::memory_order_release);
  }
}

void TDebugLog::ClearUnwritten() {
  unwritten_from_ = text_.size();
  PublishForCrash();
}

const std::string& TDebugLog::TimeStamp() {
  // A stamp shows whole seconds: the clock's last tick is near enough.
  const TDateTime now = clock_.Now();
  int64_t days = 0;
  int64_t ms = 0;
  SplitMilliseconds(now, days, ms);
  // Midnight to the millisecond shows the date alone: never kept.
  const std::optional<int64_t> second =
      ms == 0 ? std::nullopt : std::optional<int64_t>(days * 86400 + ms / 1000);
  if (!second || second != stamp_second_) {
    stamp_text_ = DateTimeText(now);
    stamp_second_ = second;
  }
  return stamp_text_;
}

void TDebugLog::WriteLog(const std::string& message) {
  if (DebugOn()) WriteNote(message);
}

void TDebugLog::WriteNote(const std::string& message) {
  try {
    PushLine(TimeStamp(), message);
    if (line_count_ > kLogSaveThreshold) save_due_ = true;
    // The line that brings the file to its rotation is saved before the file
    // moves to the backup name.
    if (RotationDue() || (save_due_ && (!LinesWait() || Unwritten().size() >= kLogFlushBytes))) {
      SaveOrNote();
    }
    if (RotationDue()) TrimAndRotate();
  } catch (...) {
    // The log never stops the processor.
  }
}

void TDebugLog::AppendDirect(const std::string& line) { PushLine({}, line); }

void TDebugLog::WriteWaiting() {
  try {
    if (save_due_) SaveOrNote();
  } catch (...) {
  }
}

TDebugLog::Batch::Batch(TDebugLog& log) : log_(log) { ++log_.batches_; }

TDebugLog::Batch::~Batch() {
  if (--log_.batches_ == 0) log_.WriteWaiting();
}

TDebugLog::WriteThrough::WriteThrough(TDebugLog& log) : log_(log) {
  ++log_.write_through_;
  log_.WriteWaiting();
}

TDebugLog::WriteThrough::~WriteThrough() { --log_.write_through_; }

void TDebugLog::SaveOrNote() {
  try {
    Save();
  } catch (const std::exception& e) {
    PushLine({}, std::string("Debug Error:") + e.what());
    save_due_ = true;
  }
}

void TDebugLog::TrimAndRotate() {
  if (!(stop_requested_ && stop_requested_()) && line_count_ > kLogKeepLines) {
    // The start of the first line kept: after the line end that has as many
    // lines behind it as are kept.
    size_t cut = text_.size();
    for (size_t kept = 0; kept <= kLogKeepLines; ++kept) cut = text_.rfind('\n', cut - 1);
    ++cut;
    if (g_rescue.owner.load() == this) g_rescue.length.store(0);
    text_.erase(0, cut);
    unwritten_from_ = unwritten_from_ > cut ? unwritten_from_ - cut : 0;
    line_count_ = kLogKeepLines;
  }
  CloseFile();
  earlier_lines_ = 0;
  // Failures pass silently: a rename that fails leaves DEBUG.LOG in place to
  // be rewritten whole by the next save.
  ::unlink(BackupFile().c_str());
  ::rename(LogFile().c_str(), BackupFile().c_str());
}

bool TDebugLog::RotationDue() const { return earlier_lines_ + line_count_ > kLogRotateThreshold; }

void TDebugLog::Save() {
  const bool first_save = !saved_before_;
  saved_before_ = true;
  save_due_ = false;
  if (file_.valid() && lines_in_file_ <= line_count_ && FileStillOurs()) {
    AppendNewLines();
  } else if (first_save && AdoptEarlierFile()) {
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

void TDebugLog::CloseFile() {
  file_.Close();
  lines_in_file_ = 0;
  PublishForCrash();
}

bool TDebugLog::FileStillOurs() const {
  // lstat: a link put in the log's place is not the file this log wrote.
  struct stat st {};
  if (::lstat(LogFile().c_str(), &st) != 0) return false;
  return FileStamp{st.st_dev, st.st_ino, st.st_size} == last_written_;
}

namespace {

// Opens `file` for reading and appending, never following a link and only
// when it is a regular file; `st` is its status. Returns 0 or the error
// (FileErrorText).
int OpenRegularForAppend(const std::filesystem::path& file, struct stat& st, TFileDescriptor& fd,
                         bool create = false) {
  const int error =
      OpenRegularFile(file, O_RDWR | O_APPEND | O_NOFOLLOW | (create ? O_CREAT : 0), fd);
  if (error != 0) return error;
  if (::fstat(fd.get(), &st) != 0) {
    const int stat_error = errno;
    fd.Close();
    return stat_error;
  }
  return 0;
}

}  // namespace

bool TDebugLog::AdoptEarlierFile() {
  struct stat st {};
  TFileDescriptor fd;
  if (OpenRegularForAppend(LogFile(), st, fd) != 0) return false;
  // Count the earlier run's lines and find the end of its last whole one.
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  if (ReadFully(fd.get(), text.data(), text.size(), done) != 0) return false;
  text.resize(done);
  const size_t last_newline = text.rfind('\n');
  const off_t whole = last_newline == std::string::npos ? 0 : static_cast<off_t>(last_newline + 1);
  if (whole != st.st_size && ::ftruncate(fd.get(), whole) != 0) return false;
  earlier_lines_ = 0;
  for (size_t at = 0; at < static_cast<size_t>(whole); ++at) earlier_lines_ += text[at] == '\n';
  file_ = std::move(fd);
  last_written_ = FileStamp{st.st_dev, st.st_ino, whole};
  lines_in_file_ = 0;
  PublishForCrash();
  return true;
}

void TDebugLog::RewriteWhole() {
  CloseFile();
  earlier_lines_ = 0;
  try {
    WriteFileAtomically(LogFile(), text_, 0600);
  } catch (const EFileWriteError& e) {
    throw std::runtime_error(e.what());
  }
  bytes_written_ += text_.size();
  struct stat st {};
  TFileDescriptor fd;
  ClearUnwritten();
  if (OpenRegularForAppend(LogFile(), st, fd) != 0)
    return;  // the next save rewrites it whole again
  file_ = std::move(fd);
  last_written_ = FileStamp{st.st_dev, st.st_ino, st.st_size};
  lines_in_file_ = line_count_;
  PublishForCrash();
}

void TDebugLog::AppendToFile() {
  saved_before_ = true;
  if (!file_.valid() || !FileStillOurs()) {
    file_.Close();
    struct stat st {};
    TFileDescriptor fd;
    const int error = OpenRegularForAppend(LogFile(), st, fd, /*create=*/true);
    if (error != 0) {
      throw std::runtime_error("Cannot write " + LogFile().string() + ": " + FileErrorText(error));
    }
    file_ = std::move(fd);
    last_written_ = FileStamp{st.st_dev, st.st_ino, st.st_size};
    PublishForCrash();
  }
  AppendNewLines();
}

// The unwritten lines are exactly the lines after the first
// `lines_in_file_`: every line pushed since the file last took the list's
// lines.
void TDebugLog::AppendNewLines() {
  const std::string_view unwritten = Unwritten();
  if (unwritten.empty()) return;
  const int error = AppendWholeLines(file_, unwritten, last_written_.size);
  if (error != 0) {
    CloseFile();
    throw std::runtime_error("Cannot write " + LogFile().string() + ": " + FileErrorText(error));
  }
  bytes_written_ += unwritten.size();
  last_written_.size += static_cast<off_t>(unwritten.size());
  lines_in_file_ = line_count_;
  ClearUnwritten();
}

}  // namespace velloran
