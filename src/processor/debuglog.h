// The processor's diagnostic log: lines kept in memory and written to
// DEBUG.LOG in the program's folder, with one older generation kept as
// backup_DEBUG.LOG.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "platform/system/filedescriptor.h"

namespace velloran {

inline constexpr const char* kDebugLogName = "DEBUG.LOG";
inline constexpr const char* kDebugBackupName = "backup_DEBUG.LOG";

// Above this many lines every logged line saves the file.
inline constexpr size_t kLogSaveThreshold = 250;
// Above this many lines the list is trimmed and the file rotated.
inline constexpr size_t kLogRotateThreshold = 15000;
// Lines kept by the trim.
inline constexpr size_t kLogKeepLines = 500;
// Inside a batch, lines above the save threshold wait, and are written at
// once when this many bytes wait.
inline constexpr size_t kLogFlushBytes = 64 * 1024;

class TDebugLog {
 public:
  // `stop_requested` ends a trim early when the processor is asked to stop.
  TDebugLog(std::filesystem::path folder, const Clock& clock,
            std::function<bool()> stop_requested = {});
  ~TDebugLog();
  TDebugLog(const TDebugLog&) = delete;
  TDebugLog& operator=(const TDebugLog&) = delete;

  // When logging is on: appends "<date> <time>: <message>". While the list
  // holds more than 250 lines each line is also written to DEBUG.LOG: at
  // once, or inside a batch (see Batch) when the batch ends or 64 KiB of
  // lines wait (a failed write appends "Debug Error:" and the reason, and
  // the next line tries again). When the file would hold more than 15000
  // lines (the lines of an earlier run kept in it counted) it saves, trims
  // the list to 500 and moves DEBUG.LOG to backup_DEBUG.LOG. Never raises.
  // Control characters of the message (a line break in a calendar's
  // summary, ESC) become blanks, so every message stays one line of plain
  // text.
  void WriteLog(const std::string& message);

  // As WriteLog, whatever DebugOn says: for the few lines every log must
  // hold.
  void WriteNote(const std::string& message);

  // Appends a line without a time stamp, whatever DebugOn says; its control
  // characters become blanks.
  void AppendDirect(const std::string& line);

  // While a Batch lives, the lines logged wait and are written together
  // when the outermost batch ends (a pass of the processor is one batch,
  // so that its many lines cost one write). Batches nest.
  class Batch {
   public:
    explicit Batch(TDebugLog& log);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    TDebugLog& log_;
  };

  // While a WriteThrough lives, even inside a batch, what waits is written
  // at once and so is every line logged: a send can wait on its server for
  // long, and the log then shows where it hangs.
  class WriteThrough {
   public:
    explicit WriteThrough(TDebugLog& log);
    ~WriteThrough();
    WriteThrough(const WriteThrough&) = delete;
    WriteThrough& operator=(const WriteThrough&) = delete;

   private:
    TDebugLog& log_;
  };

  // From now until this log is destroyed or another log takes over, a
  // crash of the process (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) first
  // writes the lines waiting in a batch to the open DEBUG.LOG, so
  // that the lines leading up to it are kept. Signals that already have a
  // handler of their own keep it.
  void KeepLinesOnCrash();

  // Writes the list to DEBUG.LOG (each line ending CR LF). The file stays
  // open for appending while it is the one this log last wrote, and then
  // only the new lines are written. The first save of a run appends after
  // the lines of the run before (a torn last line of that run is cut back to
  // its last whole line); a file changed behind the log, or one gone after a
  // rotation, is rewritten whole through a temporary file and a rename. The
  // file is opened without following a link, and only when it is a regular
  // file; an append that fails part-way (a full disk) is cut back to the
  // last whole line.
  // Raises std::runtime_error with the reason when it fails.
  void Save();
  // Save, ignoring any failure.
  void SaveIgnoringErrors();

  // Appends the lines not written yet to DEBUG.LOG, creating it (mode 0600)
  // when absent, and never rewrites what is there: for a short-lived log
  // beside the processor's (the test message of --send-test). Raises
  // std::runtime_error with the reason when it fails.
  void AppendToFile();

  void SetDebugOn(bool on) { debug_on_.store(on); }
  bool DebugOn() const { return debug_on_.load(); }

  // The lines of the list, without their line ends.
  std::vector<std::string> Lines() const;
  const std::filesystem::path& LogFile() const { return log_file_; }
  std::filesystem::path BackupFile() const { return folder_ / kDebugBackupName; }

  // Bytes written to disk since creation (for measuring the cost of logging).
  uint64_t BytesWritten() const { return bytes_written_; }

 private:
  struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    bool operator==(const FileStamp&) const = default;
  };

  // Adds a line to the list: `stamp` and ": " when there is a stamp, then
  // `message` with its control characters blanked. The line waits to be
  // written.
  void PushLine(std::string_view stamp, std::string_view message);
  // Save, or on failure a "Debug Error:" line and another try at the next
  // line.
  void SaveOrNote();
  // Writes the lines that wait, if any are due. Never raises.
  void WriteWaiting();
  // Lines wait inside a batch, unless written through.
  bool LinesWait() const { return batches_ > 0 && write_through_ == 0; }
  // The lines not written yet: the end of text_.
  std::string_view Unwritten() const { return std::string_view(text_).substr(unwritten_from_); }
  // The written lines no longer wait.
  void ClearUnwritten();
  // Tells the crash handler what waits and where it goes.
  void PublishForCrash();
  bool RotationDue() const;
  void TrimAndRotate();
  void RewriteWhole();
  // Opens the previous run's file for appending; false when there is none.
  bool AdoptEarlierFile();
  void AppendNewLines();
  bool FileStillOurs() const;
  void CloseFile();
  // "<date> <time>" of a line logged now; the text of one second serves
  // every line of that second.
  const std::string& TimeStamp();

  std::filesystem::path folder_;
  std::filesystem::path log_file_;
  // The second (since the epoch of TDateTime) `stamp_text_` was made for;
  // none when it is not kept.
  std::optional<int64_t> stamp_second_;
  std::string stamp_text_;
  const Clock& clock_;
  std::function<bool()> stop_requested_;
  std::atomic<bool> debug_on_{false};
  // The list: its lines one after the other, each ending CR LF, and how many
  // there are. Kept as one text, so that a line costs no allocation of its
  // own.
  std::string text_;
  size_t line_count_ = 0;
  // Where the lines not written yet begin in text_: what the next append
  // writes.
  size_t unwritten_from_ = 0;
  // A line above the save threshold waits to be written.
  bool save_due_ = false;
  // Open batches and write-throughs.
  int batches_ = 0;
  int write_through_ = 0;

  // The open DEBUG.LOG while it is the file this log last wrote, with the
  // identity and size it had after that write.
  TFileDescriptor file_;
  FileStamp last_written_;
  // Lines of the list (from the front) that the open file already holds.
  size_t lines_in_file_ = 0;
  // Lines of an earlier run in front of this run's lines in the file.
  size_t earlier_lines_ = 0;
  // False until the first save of this run: that one appends to the file
  // an earlier run left.
  bool saved_before_ = false;
  uint64_t bytes_written_ = 0;
};

}  // namespace velloran
