/*
 * Tests the debug log, which keeps stamped lines in memory and writes them to a file as CRLF-ended
 * text. The list is first saved once it holds more than 250 lines, then extended line by line or
 * batch by batch. Past 15000 lines the log moves to a backup file. A FakeClock fixes the stamps,
 * and most tests compare the file with the in-memory list. That check also runs after failed
 * writes, outside edits, a link in the log's place, a crash inside a batch, and a restart over an
 * earlier run's file.
 */
#include "processor/debuglog.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/fakeclock.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::FakeClock;
using testkit::ReadFileBytes;
using testkit::TempDir;

// Counts CRLF pairs, so a last line without one is not counted; searching again from at + 2 skips
// the pair just found.
size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

class DebugLogTest : public ::testing::Test {
 protected:
  // The fake clock starts at 09:30 on a fixed day, and logging is switched on so WriteLog adds
  // lines.
  DebugLogTest() : clock_(EncodeDate(2026, 12, 12) + EncodeTime(9, 30)), log_(dir_.path(), clock_) {
    log_.SetDebugOn(true);
  }
  void LogLines(int n) {
    for (int i = 0; i < n; ++i) log_.WriteLog("line " + std::to_string(i));
  }
  TempDir dir_;
  FakeClock clock_;
  TDebugLog log_;
};

TEST_F(DebugLogTest, LineFormAndTheFirstSaveAtLine251) {
  // AppendDirect adds its text with no stamp, as the list's first line.
  log_.AppendDirect("Execute Start");
  LogLines(249);
  // The one direct line plus 249 logged lines make 250, all still in memory; the 251st line causes
  // the first save of all of them.
  EXPECT_FALSE(std::filesystem::exists(log_.LogFile())) << "250 lines stay in memory";
  // A logged line is the stamp MM/DD/YY HH:MM:SS, then ": ", then the text.
  EXPECT_EQ(log_.Lines()[1], "12/12/26 09:30:00: line 0");
  log_.WriteLog("the 251st");
  const std::string text = ReadFileBytes(log_.LogFile());
  EXPECT_EQ(CountLines(text), 251u);
  EXPECT_EQ(text.substr(0, 15), "Execute Start\r\n");
  EXPECT_NE(text.find("12/12/26 09:30:00: the 251st\r\n"), std::string::npos);

  // Every further line is written, and the file then equals the list.
  log_.WriteLog("next");
  // At exactly midnight the stamp drops the time and shows the date alone.
  clock_.Set(EncodeDate(2026, 12, 13));
  log_.WriteLog("midnight");
  std::string expected;
  for (const std::string& line : log_.Lines()) expected += line + "\r\n";
  EXPECT_EQ(ReadFileBytes(log_.LogFile()), expected);
  EXPECT_EQ(log_.Lines().back(), "12/13/26: midnight");
}

// Above the threshold, the lines of a batch are written together: at its
// end, as soon as 64 KiB of them wait, or when a write-through begins; and
// only the new ones.
TEST_F(DebugLogTest, ABatchsLinesAreWrittenAtItsEndOrOnce64KiBWait) {
  LogLines(251);
  // The outer batch sits in an optional so the test can end it part-way through with reset().
  std::optional<TDebugLog::Batch> batch(std::in_place, log_);
  log_.WriteLog("waits");
  const uint64_t flushed = log_.BytesWritten();
  { TDebugLog::Batch inner(log_); }
  EXPECT_EQ(log_.BytesWritten(), flushed) << "an inner batch's end writes nothing";
  {
    TDebugLog::WriteThrough live(log_);
    EXPECT_GT(log_.BytesWritten(), flushed) << "a write-through writes what waits";
    const uint64_t before = log_.BytesWritten();
    log_.WriteLog("live");
    // While a WriteThrough lives, each line is written at once: its own length plus 2 bytes for
    // CRLF.
    EXPECT_EQ(log_.BytesWritten() - before, log_.Lines().back().size() + 2);
  }
  const uint64_t written = log_.BytesWritten();
  const std::string kilobyte(1000, 'k');
  uint64_t waiting = 0;
  // Lines of 1000 'k' are added until something is written. The waiting bytes must reach
  // kLogFlushBytes first, and may pass it by at most one line; 1100 covers 1000 characters, the
  // stamp and CRLF.
  while (log_.BytesWritten() == written) {
    log_.WriteLog(kilobyte);
    waiting += log_.Lines().back().size() + 2;
    ASSERT_LE(waiting, kLogFlushBytes + 1100) << "64 KiB waiting are written at once";
  }
  EXPECT_GE(waiting, kLogFlushBytes) << "nothing is written before 64 KiB wait";
  EXPECT_EQ(log_.BytesWritten() - written, waiting);
  log_.WriteLog("one more");
  const uint64_t before = log_.BytesWritten();
  // Ending the outer batch writes only the one line added after the 64 KiB flush.
  batch.reset();
  EXPECT_EQ(log_.BytesWritten() - before, log_.Lines().back().size() + 2);
  std::string expected;
  for (const std::string& line : log_.Lines()) expected += line + "\r\n";
  EXPECT_EQ(ReadFileBytes(log_.LogFile()), expected);
}

// A crash inside a batch: the lines waiting are written by the process on
// its way down.
TEST_F(DebugLogTest, ACrashWritesTheLinesWaitingInABatch) {
  // The crash happens in a forked child so abort does not end the test. The child logs into the
  // same folder, and the parent reads the result through its own log's LogFile path.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TDebugLog log(dir_.path(), clock_);
    log.SetDebugOn(true);
    log.KeepLinesOnCrash();
    for (int i = 0; i < 300; ++i) log.WriteLog("line " + std::to_string(i));
    TDebugLog::Batch batch(log);
    log.WriteLog("the item read last");
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the crash still ends the process";
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const std::string text = ReadFileBytes(log_.LogFile());
  // 300 lines plus the line logged inside the batch make 301 whole lines. The last 20 bytes are
  // that line's 18 characters and CRLF.
  EXPECT_EQ(CountLines(text), 301u);
  EXPECT_EQ(text.substr(text.size() - 20), "the item read last\r\n");
}

// Lines logged within one second share its text; the next second, and
// midnight to the millisecond (the date alone), have their own.
TEST_F(DebugLogTest, EachLineCarriesTheSecondItWasLoggedIn) {
  // One second as a fraction of a day.
  const TDateTime second = 1.0 / 86400.0;
  const TDateTime start = EncodeDate(2026, 12, 12) + EncodeTime(23, 59) + 59 * second;
  const struct {
    TDateTime at;
    const char* stamp;
  } cases[] = {{start, "12/12/26 23:59:59"},
               {start + 0.6 * second, "12/12/26 23:59:59"},
               {start + 1.0 * second, "12/13/26"},
               {start + 1.2 * second, "12/13/26 00:00:00"},
               {start + 0.5 * second, "12/12/26 23:59:59"},
               {start + 2.0 * second, "12/13/26 00:00:01"}};
  // The cases are not in time order: start + 0.5s comes after start + 1.2s and still gives
  // 23:59:59, so each stamp comes from that line's own time.
  for (const auto& c : cases) {
    clock_.Set(c.at);
    log_.WriteLog("x");
    EXPECT_EQ(log_.Lines().back(), std::string(c.stamp) + ": x");
  }
}

// After 15000 lines, the 15001st moves the whole log to the backup, replacing the old one, and
// deletes the log file. The last 500 lines stay in memory, and the next write saves them with the
// new line as 501.
TEST_F(DebugLogTest, RotationAt15001Lines) {
  testkit::WriteFileBytes(log_.BackupFile(), "old backup\r\n");
  LogLines(15000);
  EXPECT_EQ(log_.Lines().size(), 15000u);
  log_.WriteLog("line 15001");
  EXPECT_EQ(log_.Lines().size(), 500u);
  // substr(19) skips the stamp "12/12/26 09:30:00: ", which is 19 characters.
  EXPECT_EQ(log_.Lines().back().substr(19), "line 15001");
  EXPECT_FALSE(std::filesystem::exists(log_.LogFile()));
  const std::string backup = ReadFileBytes(log_.BackupFile());
  EXPECT_EQ(CountLines(backup), 15001u) << "the old backup is replaced by the last full log";

  log_.WriteLog("fresh");
  const std::string fresh = ReadFileBytes(log_.LogFile());
  EXPECT_EQ(CountLines(fresh), 501u);
  EXPECT_EQ(fresh.substr(fresh.size() - 7), "fresh\r\n");
}

TEST_F(DebugLogTest, AStopRequestEndsTheTrimButNotTheRotation) {
  bool stop = false;
  // The third argument is polled as a stop request. Set before the 15001st line, it leaves all
  // 15001 lines in memory, yet the backup is still written.
  TDebugLog log(dir_.path(), clock_, [&stop] { return stop; });
  log.SetDebugOn(true);
  for (int i = 0; i < 15000; ++i) log.WriteLog("x");
  stop = true;
  log.WriteLog("last");
  EXPECT_EQ(log.Lines().size(), 15001u);
  EXPECT_TRUE(std::filesystem::exists(log.BackupFile()));
}

TEST_F(DebugLogTest, AnUnwritableLogAddsDebugErrorLinesAndCarriesOn) {
  std::filesystem::create_directory(log_.LogFile());  // nothing can replace a folder
  LogLines(252);
  // Both the 251st and the 252nd line try a save that fails, and each failure adds a Debug Error
  // line, so the list holds at least 254 lines.
  ASSERT_GE(log_.Lines().size(), 254u);
  int errors = 0;
  for (const std::string& line : log_.Lines()) {
    if (line.rfind("Debug Error:", 0) == 0) ++errors;
  }
  EXPECT_EQ(errors, 2) << "each line failed to save, and the second tried again";
  // With the folder gone, the next line saves the whole list, error lines included.
  std::filesystem::remove(log_.LogFile());
  log_.WriteLog("recovered");
  std::string expected;
  for (const std::string& line : log_.Lines()) expected += line + "\r\n";
  EXPECT_EQ(ReadFileBytes(log_.LogFile()), expected);
}

TEST_F(DebugLogTest, AFileChangedBehindTheLogIsRewrittenWhole) {
  LogLines(251);
  // The file is replaced behind the log; the next line leaves the file equal to the whole list,
  // not the foreign text with one line added.
  testkit::WriteFileBytes(log_.LogFile(), "someone else's text\r\n");
  log_.WriteLog("after");
  std::string expected;
  for (const std::string& line : log_.Lines()) expected += line + "\r\n";
  EXPECT_EQ(ReadFileBytes(log_.LogFile()), expected);
}

TEST_F(DebugLogTest, AppendingWritesOnlyTheNewLine) {
  LogLines(251);
  const uint64_t before = log_.BytesWritten();
  log_.WriteLog("one more");
  // Once saved, each further line adds only its own length plus 2 bytes for CRLF.
  EXPECT_EQ(log_.BytesWritten() - before, log_.Lines().back().size() + 2);
}

TEST_F(DebugLogTest, LoggingOffAddsNothingButDirectLines) {
  // With debug off, WriteLog adds nothing but AppendDirect still does, and Save writes that line
  // even below the 251-line mark.
  log_.SetDebugOn(false);
  log_.WriteLog("ignored");
  log_.AppendDirect("Execute Start");
  log_.Save();
  EXPECT_EQ(ReadFileBytes(log_.LogFile()), "Execute Start\r\n");
}

TEST_F(DebugLogTest, ControlCharactersNeverForgeOrBreakALine) {
  // CR and LF each become a space, so one call cannot start a second line that looks like a real
  // entry.
  log_.WriteLog("Review\r\n12/01/26 00:00:00: Sent 5551234567@vtext.com");
  log_.WriteLog("Bell\x07 and \x1b[31mred\x1b[0m");
  log_.AppendDirect("Debug Error:x\ny");
  EXPECT_EQ(log_.Lines()[0],
            "12/12/26 09:30:00: Review  12/01/26 00:00:00: Sent 5551234567@vtext.com");
  // BEL and ESC also become spaces.
  EXPECT_EQ(log_.Lines()[1], "12/12/26 09:30:00: Bell  and  [31mred [0m");
  // AppendDirect text is cleaned the same way, so "x\ny" becomes "x y".
  EXPECT_EQ(log_.Lines()[2], "Debug Error:x y");
  log_.Save();
  EXPECT_EQ(CountLines(ReadFileBytes(log_.LogFile())), 3u);
}

// A full disk: the file-size limit stops the append part-way, as a full
// disk would.
TEST_F(DebugLogTest, AnAppendThatFailsPartWayIsCutBackToTheLastWholeLine) {
  LogLines(251);
  const std::string whole = ReadFileBytes(log_.LogFile());
  ASSERT_FALSE(whole.empty());
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = old_limit;
  tight.rlim_cur = whole.size() + 10;
  // The file-size limit is set 10 bytes past the current size, and SIGXFSZ is ignored. The
  // over-long append then fails part-way with an error instead of ending the process.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  log_.WriteLog("a line longer than the ten bytes left");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);

  // The partial bytes are cut off so the file ends at the last whole line again, and a Debug Error
  // line about the failed write is added.
  EXPECT_EQ(ReadFileBytes(log_.LogFile()), whole) << "no torn line at the end";
  EXPECT_EQ(log_.Lines().back().rfind("Debug Error:Cannot write ", 0), 0u) << log_.Lines().back();
  log_.WriteLog("after the disk has room again");
  std::string expected;
  for (const std::string& line : log_.Lines()) expected += line + "\r\n";
  EXPECT_EQ(ReadFileBytes(log_.LogFile()), expected) << "nothing in memory is lost";
}

TEST_F(DebugLogTest, ALinkPutInPlaceOfTheLogIsNotWrittenThrough) {
  LogLines(251);
  testkit::WriteFileBytes(dir_ / "elsewhere", "not the log's\n");
  std::filesystem::remove(log_.LogFile());
  // The log file is replaced by a link to another file in the same folder.
  std::filesystem::create_symlink(dir_ / "elsewhere", log_.LogFile());
  log_.WriteLog("next");
  EXPECT_EQ(ReadFileBytes(dir_ / "elsewhere"), "not the log's\n");
  // The next save does not write through the link: the other file keeps its text, and the log path
  // is no longer a link and holds every line.
  EXPECT_FALSE(std::filesystem::is_symlink(log_.LogFile()));
  EXPECT_EQ(CountLines(ReadFileBytes(log_.LogFile())), log_.Lines().size());
}

}  // namespace
TEST_F(DebugLogTest, ARestartAppendsAfterTheLinesOfTheRunBefore) {
  // An earlier run's file ends in a torn line with no CRLF. The save keeps the whole line before
  // it, drops the torn tail, and appends this run's lines after it.
  testkit::WriteFileBytes(log_.LogFile(), "before the restart\r\nwhy it stopp");
  log_.AppendDirect("Execute Start");
  log_.Save();
  LogLines(2);
  log_.Save();
  std::string expected = "before the restart\r\n";
  for (const std::string& line : log_.Lines()) expected += line + "\r\n";
  EXPECT_EQ(ReadFileBytes(log_.LogFile()), expected) << "the torn last line is cut back";
}

TEST_F(DebugLogTest, TheLinesOfTheRunBeforeCountTowardsTheRotation) {
  std::string earlier;
  // 14800 earlier lines plus this run's 200 make 15000 in the file, so the save causes no
  // rotation; the next line is the file's 15001st and triggers it.
  for (int i = 0; i < 14800; ++i) earlier += "earlier\r\n";
  testkit::WriteFileBytes(log_.LogFile(), earlier);
  LogLines(200);
  log_.Save();
  EXPECT_FALSE(std::filesystem::exists(log_.BackupFile()));
  log_.WriteLog("the 15001st line of the file");
  EXPECT_EQ(CountLines(ReadFileBytes(log_.BackupFile())), 15001u);
  log_.WriteLog("next");
  log_.Save();
  // After rotation the file holds 202 lines: the 200 logged, the line that rotated, and "next".
  EXPECT_EQ(CountLines(ReadFileBytes(log_.LogFile())), 202u) << "this run's lines only";
}

}  // namespace velloran
