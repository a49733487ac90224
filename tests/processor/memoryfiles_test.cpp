// The processor's state files over whole runs: loaded at start in their
// order, saved after each pass and at shutdown, failures in the status line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "notify/emaillist.h"
#include "notify/tasklist.h"
#include "support/casename.h"
#include "support/processorrun.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::ProcessorRun;
using testkit::ReadFileBytes;
using testkit::WriteFileBytes;

// Every state file built here starts with these four bytes, and a saved file is checked to start
// with them again; the unreadable cases use a different start or none.
const std::string kHeader("\x15\x00\x00\x00", 4);

// A TASK.CLD record as an earlier version may have left it: odd bytes
// after the text, every field set.
std::string OldTaskRecord(const std::string& text) {
  // One length byte, then the text; the byte holds the length only for texts of up to 255
  // characters, and the resize below cuts anything past byte 256.
  std::string record(1, static_cast<char>(text.size()));
  record += text;
  while (record.size() < 256) record += "\x7f\x01";
  record.resize(256);
  // Five 8-byte fields follow the 256-byte text block, at bytes 256 to 295; the impossible-date
  // case below swaps the first of them.
  for (int field = 0; field < 5; ++field)
    record += std::string("\x00\x00\x00\x00\x40\xa4\xe6\x40", 8);
  // Then two bytes, one more 8-byte field and a last byte, so each record is 256 + 40 + 2 + 8 + 1
  // = 307 bytes.
  record += std::string("\x01\x00", 2);
  record += std::string("\x00\x00\x00\x00\x4c\xa4\xe6\x40", 8);
  record += std::string(1, '\x00');
  return record;
}

// A mail record: length byte and text, padded with 'Z' to 256 bytes, then one 8-byte field, 264
// bytes in all; the save must carry the filler through unchanged.
std::string OldEmailRecord(const std::string& text) {
  std::string record(1, static_cast<char>(text.size()));
  record += text;
  record.resize(256, 'Z');
  return record + std::string("\x00\x00\x00\x00\x50\xa4\xe6\x40", 8);
}

class MemoryFiles : public ProcessorRun {
 protected:
  // The task and mail switches off: nothing but the loads and saves touches
  // the memories.
  void QuietSettings() {
    TSettingsValues s = testkit::WindowSettings();
    s.TaskNotify = s.TaskPreNotify = s.TaskReminder = s.UrgentEmail = false;
    host_.SetSettings(s);
  }
};

TEST_F(MemoryFiles, FilesOfAnEarlierVersionLoadAndAreSavedBackUnchanged) {
  QuietSettings();
  const std::string tasks = kHeader + OldTaskRecord("Alpha:1/1/26") + OldTaskRecord("beta:1/2/26");
  const std::string emails = kHeader + OldEmailRecord("Server down");
  WriteFileBytes(dir_ / "TASK.CLD", tasks);
  WriteFileBytes(dir_ / "EMAIL.CLD", emails);

  Run([](TOutlookProcessor& p, int) {
    EXPECT_EQ(p.TaskList().Count(), 2);
    EXPECT_EQ(p.EmailList().Count(), 1);
    p.StopProcessor();
  });

  // Equality byte for byte shows the shutdown save writes back the filler and every field as read,
  // not a rebuilt record.
  EXPECT_EQ(ReadFileBytes(dir_ / "TASK.CLD"), tasks);
  EXPECT_EQ(ReadFileBytes(dir_ / "EMAIL.CLD"), emails);
}

TEST_F(MemoryFiles, UnreadableFilesAreReportedInLoadOrderAndTheRunGoesOn) {
  QuietSettings();
  // TASK.CLD has one whole record plus three stray bytes, NOTIFY.CLD stops inside its header, and
  // EMAIL.CLD has five bytes, less than one 264-byte record.
  WriteFileBytes(dir_ / "TASK.CLD", kHeader + OldTaskRecord("kept:1/1/26") + "cut");
  WriteFileBytes(dir_ / "NOTIFY.CLD", std::string("\x15", 1));
  WriteFileBytes(dir_ / "EMAIL.CLD", kHeader + "short");

  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });

  const auto status = host_.StatusTexts();
  // The first three status lines are the load reports, and their order is the order the processor
  // loads the files.
  ASSERT_GE(status.size(), 3u);
  EXPECT_THAT(status[0], HasSubstr("TASK.CLD"));
  EXPECT_THAT(status[1], HasSubstr("NOTIFY.CLD"));
  EXPECT_THAT(status[2], HasSubstr("EMAIL.CLD"));
  EXPECT_THAT(Messages(), ::testing::Contains("Start Loop"));
  TTaskList saved;
  // The shutdown save rewrote TASK.CLD from the list loaded before the cut, so the record survives
  // and the stray bytes do not.
  ReadTaskFile(dir_ / "TASK.CLD", saved);
  ASSERT_EQ(saved.Count(), 1) << "the whole record read before the cut is kept";
  EXPECT_EQ(saved.Key(0), "kept:1/1/26");
}

TEST_F(MemoryFiles, AFailedSaveIsReportedForEachFileAndTheOldFileStays) {
  QuietSettings();
  // Folders standing where the files go cannot be replaced by files.
  std::filesystem::create_directory(dir_ / "TASK.CLD");
  std::filesystem::create_directory(dir_ / "EMAIL.CLD");
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  // The loads find directories, and the pass's save and the shutdown save both fail on them,
  // giving three reports per file; NOTIFY.CLD has no blocker and is written.
  int task_reports = 0;
  int email_reports = 0;
  for (const std::string& s : host_.StatusTexts()) {
    task_reports += s.find("TASK.CLD") != std::string::npos;
    email_reports += s.find("EMAIL.CLD") != std::string::npos;
  }
  EXPECT_EQ(task_reports, 3) << "the load, the pass's save and the shutdown's";
  EXPECT_EQ(email_reports, 3);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "TASK.CLD"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "NOTIFY.CLD"));
}

// The scans' finds are saved right after the scans; a forwarded mail, whose
// send does not count as a notice of the pass, at the next pass.
TEST_F(MemoryFiles, ATaskAndAnUrgentMailFoundInAPassAreOnDiskByTheNext) {
  TSettingsValues s = testkit::WindowSettings();
  s.TaskNotify = s.TaskPreNotify = false;  // no notice goes out in this pass
  host_.SetSettings(s);
  store_.Folder(kFolderTasks) = {testkit::MakeTask("Report", DateOf(clock_.Now()) + 1.0)};
  store_.Folder(kFolderInbox) = {testkit::MakeMail("Disk full", clock_.Now() - kOneHour)};
  Run([this](TOutlookProcessor& p, int n) {
    TTaskList tasks;
    ReadTaskFile(dir_ / "TASK.CLD", tasks);
    EXPECT_EQ(tasks.Count(), 1);
    TEmailList emails;
    ReadEmailFile(dir_ / "EMAIL.CLD", emails);
    // At the first wait TASK.CLD already holds the task while EMAIL.CLD is still empty; the
    // forwarded mail is on disk by the second wait.
    EXPECT_EQ(emails.Count(), n == 1 ? 0 : 1);
    if (n == 2) p.StopProcessor();
  });
  EXPECT_THAT(host_.StatusTexts(), ::testing::Contains("Urgent Email:Disk full"));
  EXPECT_THAT(host_.StatusTexts(), ::testing::Contains("Checking for New Tasks..."));
}

// A file the run cannot read whole is never thrown away by the next save:
// a later version's NOTIFY.CLD once became an empty list after one pass.
struct UnreadableCase {
  // name becomes the test's suffix through the name generator below; file is the state file under
  // test, and bytes are written to it before the run.
  const char* name;
  const char* file;
  std::string bytes;
};
using testkit::PrintTo;

class UnreadableFile : public MemoryFiles, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFile, IsKeptBesideTheNewOneUnderANameThatSaysSo) {
  QuietSettings();
  const UnreadableCase& c = GetParam();
  WriteFileBytes(dir_ / c.file, c.bytes);
  // An older kept copy already holds the plain .unreadable name, so the run must pick
  // .unreadable-2 and leave the old copy as it is.
  WriteFileBytes(dir_ / (std::string(c.file) + ".unreadable"), "kept by an earlier run");
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });

  const std::filesystem::path kept = dir_ / (std::string(c.file) + ".unreadable-2");
  EXPECT_EQ(ReadFileBytes(kept), c.bytes) << "kept byte for byte";
  EXPECT_EQ(ReadFileBytes(dir_ / (std::string(c.file) + ".unreadable")), "kept by an earlier run");
  // The same sentence, with the kept path in quotes, must reach both the status line and the log.
  const std::string said = "The file is kept as \"" + kept.string() + "\".";
  EXPECT_THAT(host_.StatusTexts(), ::testing::Contains(HasSubstr(said)));
  EXPECT_THAT(Messages(), ::testing::Contains(HasSubstr(said)));
  // After the move a fresh file is saved, checked only by its first four bytes.
  EXPECT_EQ(ReadFileBytes(dir_ / c.file).substr(0, 4), kHeader) << "the new file is saved";
}

// Four cases: a different four-byte start with 300 bytes after it, a plain-text file, a mail file
// with three bytes past its one record, and a task record whose first 8-byte field, bytes 256 to
// 263, is swapped for one the name calls impossible.
INSTANTIATE_TEST_SUITE_P(
    StateFiles, UnreadableFile,
    ::testing::Values(UnreadableCase{"LaterVersionsNotifyFile", "NOTIFY.CLD",
                                     std::string("\x16\x00\x00\x00", 4) + std::string(300, 'n')},
                      UnreadableCase{"ForeignTaskFile", "TASK.CLD", "not a state file at all"},
                      UnreadableCase{"EmailFileCutShort", "EMAIL.CLD",
                                     kHeader + OldEmailRecord("x") + "cut"},
                      UnreadableCase{"TaskRecordWithAnImpossibleDate", "TASK.CLD",
                                     kHeader + OldTaskRecord("a").substr(0, 256) +
                                         std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8) +
                                         OldTaskRecord("a").substr(264)}),
    [](const auto& info) { return std::string(info.param.name); });

// A header with no entries is an empty but readable list, so nothing is renamed; an absent file is
// not renamed either.
TEST_F(MemoryFiles, AReadableFileIsNeverMovedAside) {
  QuietSettings();
  WriteFileBytes(dir_ / "NOTIFY.CLD", kHeader);
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NOTIFY.CLD.unreadable"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "TASK.CLD.unreadable")) << "a missing file neither";
}

// A window from 22:00 to 6:00 with the clock at 23:00 never opens, so the one pending entry is
// kept but never handled or sent.
TEST_F(ProcessorRun, NoNoticeWhileTheWindowIsClosed) {
  TSettingsValues s = testkit::WindowSettings();
  s.EarlyTime = EncodeTime(22, 0);
  s.LateTime = EncodeTime(6, 0);
  host_.SetSettings(s);
  clock_.Set(EncodeDate(2026, 12, 14) + EncodeTime(23, 0));
  store_.Folder(kFolderCalendar) = {testkit::MakeAppointment("Late call", clock_.Now(), 0)};
  store_.Folder(kFolderTasks) = {testkit::MakeTask("Report", clock_.Now() - 1.0)};
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  ASSERT_EQ(processor_->NotifyList().Count(), 1);
  EXPECT_FALSE(processor_->NotifyList().Object(0)->Notified);
  EXPECT_TRUE(host_.SendFailures().empty()) << "nothing was even tried";
  EXPECT_THAT(Messages(), ::testing::Not(::testing::Contains("HandleNotify cnt:1")));
}

}  // namespace
}  // namespace velloran
