/*
 * Tests how the notification list is saved and kept up to date: the binary state file of
 * fixed-size records, the plain-text note snapshot, adding or refreshing offered entries, pruning
 * entries that have gone unseen, and the text built for a meeting notice. Fixture bytes are built
 * by hand from a 4-byte header and 273-byte records, so reads and writes are checked byte for byte
 * without relying on the code under test. Each test fills a TNotifyList through Put, which keys
 * each entry by its text, and then writes, reads or changes it inside a fresh TempDir. Load
 * results are checked both as returned StateFileLoad values and as EStateFileError messages.
 */
#include "notify/notifylist.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/shortstring.h"
#include "stateloadcase.h"
#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::CheckStateFileLoad;
using testkit::LoadCase;
using testkit::PrintTo;

namespace fs = std::filesystem;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

// --- fixture bytes, laid out by hand --------------------------------------

const std::string kHeader("\x15\x00\x00\x00", 4);
// Little-endian IEEE 754 doubles.
const std::string k45000_25("\x00\x00\x00\x00\x08\xf9\xe5\x40", 8);
// Each of these constants is one 8-byte date field of a record. The names give the value each one
// holds, and the tests compare them with the doubles passed to Item.
const std::string k45000_0("\x00\x00\x00\x00\x00\xf9\xe5\x40", 8);
const std::string k2_0("\x00\x00\x00\x00\x00\x00\x00\x40", 8);
const std::string k1_5("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8);
// kNaN fills a date field that the reader has to reject, as the ImpossibleDateLeftOut case shows.
const std::string kNaN("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8);

// A 256-byte text field: length byte, the text, then `fill` up to 255 bytes.
std::string TextField(const std::string& text, char fill = '\0') {
  // The length byte comes first and is followed by 255 bytes, so the field is 256 bytes long for
  // any text of up to 255 bytes. For example, "beta" gives 1 length byte, 4 text bytes and 251
  // fill bytes.
  std::string field(1, static_cast<char>(text.size()));
  field += text;
  field.append(255 - text.size(), fill);
  return field;
}

std::string Record(const std::string& text, const std::string& start, const std::string& notify_at,
                   char notified, char fill = '\0') {
  // A record is the 256-byte text field, two 8-byte dates and one notified byte: 256 + 8 + 8 + 1 =
  // 273, the record size used by the load cases below.
  return TextField(text, fill) + start + notify_at + std::string(1, notified);
}

std::unique_ptr<TEventItem> Item(const std::string& text, TDateTime start, TDateTime notify_at,
                                 bool notified = false, TDateTime last_seen = 0.0) {
  // LastSeen defaults to 0.0, which is what an entry read back from the file holds. The last
  // member is left as std::nullopt.
  return std::make_unique<TEventItem>(
      TEventItem{text, start, notify_at, notified, last_seen, std::nullopt});
}

void Put(TNotifyList& list, std::unique_ptr<TEventItem> item) {
  // The key is taken from the item before Add is called, so it does not depend on what Add does
  // with the pointer it is handed.
  const std::string key = item->Text;
  // A fatal assertion inside a void helper returns only from the helper. The calling test keeps
  // running, and its later checks still report.
  ASSERT_TRUE(list.Add(key, item));
}

std::vector<std::string> Keys(const TNotifyList& list) {
  std::vector<std::string> keys;
  // Keys are read by index, so the vector shows the list's own order. Tests compare it to check
  // that entries are kept ordered by text, whatever order they were put in.
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list.Key(i));
  return keys;
}

// --- NOTIFY.CLD -----------------------------------------------------------

TEST(NotifyFile, WritesTheRecordLayoutByteForByte) {
  TempDir dir;
  TNotifyList list;
  // beta is put first, yet the file must hold Alpha first: records follow the list's order, which
  // ignores case.
  Put(list, Item("beta", 2.0, 1.5, false, 46000.0));
  Put(list, Item("Alpha", 45000.25, 45000.0, true, 46000.0));

  WriteNotifyFile(dir / "NOTIFY.CLD", list);

  // Notified true is written as the byte 1 and false as 0. LastSeen has no place in a record.
  const std::string expected =
      kHeader + Record("Alpha", k45000_25, k45000_0, '\x01') + Record("beta", k2_0, k1_5, '\x00');
  // This guards the hand-built fixture itself: a 4-byte header plus two records of 273 bytes each.
  ASSERT_EQ(expected.size(), 4u + 2 * 273);
  EXPECT_EQ(ReadFileBytes(dir / "NOTIFY.CLD"), expected);
}

TEST(NotifyFile, SavingAnEmptyListLeavesTheHeaderAlone) {
  TempDir dir;
  // The file starts with an old record. Writing an empty list has to cut the file down to the
  // header alone, not leave that record behind.
  WriteFileBytes(dir / "NOTIFY.CLD", kHeader + Record("old", k2_0, k1_5, 0));
  WriteNotifyFile(dir / "NOTIFY.CLD", TNotifyList());
  EXPECT_EQ(ReadFileBytes(dir / "NOTIFY.CLD"), kHeader);
}

TEST(NotifyFile, ReadsRecordsIgnoringUnusedTextBytes) {
  TempDir dir;
  const std::string odd_text = "caf\xC3\xA9 \xFF\xFE";  // a bad UTF-8 tail is kept as it is
  // The fill bytes after each text and a notified byte of 7 show two things: the reader uses only
  // as many text bytes as the length byte says, and it treats any nonzero notified byte as true.
  WriteFileBytes(dir / "NOTIFY.CLD", kHeader + Record("Alpha", k45000_25, k45000_0, '\x07', 'x') +
                                         Record(odd_text, k2_0, k1_5, '\x00', '\xAA'));
  TNotifyList list;

  EXPECT_EQ(ReadNotifyFile(dir / "NOTIFY.CLD", list), StateFileLoad::kLoaded);

  ASSERT_EQ(list.Count(), 2);
  // Find matches without regard to case, so "alpha" finds the entry stored as "Alpha".
  const TEventItem& alpha = *list.Object(list.Find("alpha"));
  EXPECT_EQ(alpha.Text, "Alpha");
  EXPECT_EQ(alpha.Start, 45000.25);
  EXPECT_EQ(alpha.NotifyAt, 45000.0);
  EXPECT_TRUE(alpha.Notified) << "any nonzero byte reads as true";
  // LastSeen is not stored, so a loaded entry starts at 0.0. The prune test treats that value as
  // long unseen.
  EXPECT_EQ(alpha.LastSeen, 0.0);
  const TEventItem& odd = *list.Object(list.Find(odd_text));
  EXPECT_EQ(odd.Text, odd_text);
  EXPECT_FALSE(odd.Notified);
}

class NotifyFileLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(NotifyFileLoad, LoadsWhatCanBeReadAndReportsTheRest) {
  // Each LoadCase is passed to the shared CheckStateFileLoad helper, together with the file name
  // and the reader under test.
  CheckStateFileLoad<TNotifyList>(GetParam(), "NOTIFY.CLD", ReadNotifyFile);
}

// Two good records that several cases reuse. Record numbers in the expected messages count from 1,
// starting after the header.
const std::string kTwoRecords =
    Record("one", k2_0, k1_5, 0) + Record("two", k45000_25, k45000_0, 1);

// The third field of a case says whether the file is created at all: NoFile and EmptyFile both
// have empty bytes, but one gives kMissing and the other a cut-short header. ForeignHeader differs
// from kHeader only in its first byte. A cut record keeps the records before it: OneByteMissing
// drops the last of 546 record bytes, so record 2 has 272 of 273 bytes and only "one" loads. A
// record with an impossible date is left out, and reading goes on past it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyFileLoad,
    ::testing::Values(
        LoadCase{"NoFile", "", false, StateFileLoad::kMissing, nullptr, {}},
        LoadCase{"HeaderOnly", kHeader, true, StateFileLoad::kLoaded, nullptr, {}},
        LoadCase{"EmptyFile", "", true, {}, "header is cut short (0 of 4 bytes)", {}},
        LoadCase{"HeaderCutShort", std::string("\x15\x00", 2), true, {}, "header is cut short", {}},
        LoadCase{"ForeignHeader",
                 std::string("\x16\x00\x00\x00", 4) + kTwoRecords,
                 true,
                 StateFileLoad::kForeignHeader,
                 nullptr,
                 {}},
        LoadCase{"LastRecordCutShort",
                 kHeader + kTwoRecords + Record("three", k2_0, k1_5, 0).substr(0, 100),
                 true,
                 {},
                 "record 3 is cut short (100 of 273 bytes)",
                 {"one", "two"}},
        LoadCase{"OneByteMissing",
                 kHeader + kTwoRecords.substr(0, 2 * 273 - 1),
                 true,
                 {},
                 "record 2 is cut short (272 of 273 bytes)",
                 {"one"}},
        LoadCase{"ImpossibleDateLeftOut",
                 kHeader + Record("bad", kNaN, k1_5, 0) + kTwoRecords,
                 true,
                 {},
                 "1 record with an impossible date left out",
                 {"one", "two"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Opened without blocking: anything but a regular file is reported at once,
// and the processor's start goes on.
class NotifyFilePathHolds : public ::testing::TestWithParam<const char*> {};

TEST_P(NotifyFilePathHolds, NotARegularFileIsReportedNotWaitedOn) {
  TempDir dir;
  const fs::path file = dir / "NOTIFY.CLD";
  const std::string kind = GetParam();
  // Fifo moves the FIFO onto the file name. LinkToAFifo keeps it as "fifo" and points a relative
  // symlink at it, so following the link still reaches a FIFO.
  if (kind == "Fifo" || kind == "LinkToAFifo") {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    if (kind == "Fifo") fs::rename(dir / "fifo", file);
    if (kind == "LinkToAFifo") fs::create_symlink("fifo", file);
  } else {
    // Folder puts a directory where the file should be.
    fs::create_directory(file);
  }
  TNotifyList list;
  try {
    // The return value is ignored here, because returning at all without an exception fails the
    // test.
    ReadNotifyFile(file, list);
    ADD_FAILURE() << "read";
  } catch (const EStateFileError& e) {
    // The message quotes the path and then gives the reason after a period.
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + file.string() + "\". not a regular file");
  }
}

INSTANTIATE_TEST_SUITE_P(StateFile, NotifyFilePathHolds,
                         ::testing::Values("Fifo", "LinkToAFifo", "Folder"));

TEST(NotifyFile, KeepsTheFirstOfTwoRecordsDifferingInCase) {
  TempDir dir;
  // The two texts are equal when case is ignored. The first record read wins, so the second one's
  // start and notified byte are dropped.
  WriteFileBytes(dir / "NOTIFY.CLD", kHeader + Record("Meeting", k2_0, k1_5, 1) +
                                         Record("MEETING", k45000_25, k1_5, 0));
  TNotifyList list;
  ReadNotifyFile(dir / "NOTIFY.CLD", list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Object(0)->Text, "Meeting");
  EXPECT_EQ(list.Object(0)->Start, 2.0);
  EXPECT_TRUE(list.Object(0)->Notified);
}

TEST(NotifyFile, SaveThenLoadRestoresEveryStoredFieldInOrder) {
  TempDir dir;
  TNotifyList saved;
  // The 300-character text goes through ToShortString first, because the round trip below needs it
  // to fit in one record's text field.
  const std::string longest = ToShortString(std::string(300, 'z'));
  const std::string accented = "\xC3\x89t\xC3\xA9 review";
  // These values test the stored doubles: many decimal places, a negative start, a tiny reminder
  // and an empty text at zero. All are compared for exact equality, so the file has to keep all 8
  // bytes of each date unchanged.
  Put(saved, Item(longest, 46083.123456789, 46083.1, true, 5.0));
  Put(saved, Item(accented, -1.75, 1e-9, false, 5.0));
  Put(saved, Item("", 0.0, 0.0, true, 5.0));
  WriteNotifyFile(dir / "NOTIFY.CLD", saved);

  TNotifyList loaded;
  ASSERT_EQ(ReadNotifyFile(dir / "NOTIFY.CLD", loaded), StateFileLoad::kLoaded);

  // Matching keys in the same order show that the loaded list is ordered the same way as the saved
  // one.
  ASSERT_EQ(Keys(loaded), Keys(saved));
  for (int i = 0; i < saved.Count(); ++i) {
    EXPECT_EQ(loaded.Object(i)->Text, saved.Object(i)->Text);
    EXPECT_EQ(loaded.Object(i)->Start, saved.Object(i)->Start);
    EXPECT_EQ(loaded.Object(i)->NotifyAt, saved.Object(i)->NotifyAt);
    EXPECT_EQ(loaded.Object(i)->Notified, saved.Object(i)->Notified);
    // LastSeen was saved as 5.0 but is not stored, so it comes back as 0.0.
    EXPECT_EQ(loaded.Object(i)->LastSeen, 0.0);
  }
}

TEST(NotifyFile, AFileLockedByAnotherReaderIsReportedAndLeftAlone) {
  TempDir dir;
  const fs::path file = dir / "NOTIFY.CLD";
  WriteFileBytes(file, kHeader + kTwoRecords);
  const int holder = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  // An exclusive flock taken on a separate descriptor makes the file look held by someone else.
  // flock locks belong to the open file description, so the lock conflicts even within this same
  // process.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  TNotifyList list;

  try {
    ReadNotifyFile(file, list);
    ADD_FAILURE() << "no error raised";
  } catch (const EStateFileError& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another process"), std::string::npos);
  }
  ::close(holder);
  // The failed read leaves the list empty.
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(ReadNotifyFile(file, list), StateFileLoad::kLoaded) << "the lock went with its holder";
}

// --- failed saves ---------------------------------------------------------

std::vector<std::string> FolderEntries(const fs::path& folder) {
  // Names are sorted so that comparisons do not depend on directory iteration order. The
  // failed-save tests use this to show that no extra file was left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One entry named "new", which differs from kHeader + kTwoRecords, so any save from it that went
// through would change the old file.
TNotifyList OneEntryList() {
  TNotifyList list;
  Put(list, Item("new", 2.0, 1.5));
  return list;
}

TEST(NotifyFileSave, AnUnwritableFolderLeavesTheOldFileIntact) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  TempDir dir;
  const fs::path folder = dir / "state";
  fs::create_directory(folder);
  const std::string old_bytes = kHeader + kTwoRecords;
  WriteFileBytes(folder / "NOTIFY.CLD", old_bytes);
  // Read and search only: no file can be created, renamed or removed in the folder, while the
  // existing file stays readable.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_THROW(WriteNotifyFile(folder / "NOTIFY.CLD", OneEntryList()), EStateFileError);
  // The snapshot writer is held to the same rule as the state file writer.
  EXPECT_THROW(WriteNoteSnapshot(folder / "Test-Note.NST", OneEntryList()), EStateFileError);

  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(ReadFileBytes(folder / "NOTIFY.CLD"), old_bytes);
  // A single entry shows that neither failed save left a temporary file or a snapshot behind.
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"NOTIFY.CLD"});
}

TEST(NotifyFileSave, AFailedRenameRemovesTheNewFileAndKeepsWhatWasThere) {
  TempDir dir;
  // A folder standing where the file should go cannot be replaced by a file.
  fs::create_directory(dir / "NOTIFY.CLD");
  // The file inside the folder lets the test show that the folder's contents survive the failed
  // save.
  WriteFileBytes(dir / "NOTIFY.CLD" / "inside", "kept");

  try {
    WriteNotifyFile(dir / "NOTIFY.CLD", OneEntryList());
    ADD_FAILURE() << "no error raised";
  } catch (const EStateFileError& e) {
    // The error names the target path.
    EXPECT_NE(std::string(e.what()).find((dir / "NOTIFY.CLD").string()), std::string::npos);
  }
  // Only the folder remains, so the file written before the failed rename has been removed.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"NOTIFY.CLD"});
  EXPECT_EQ(ReadFileBytes(dir / "NOTIFY.CLD" / "inside"), "kept");
}

TEST(NotifyFileSave, AMissingFolderIsReported) {
  TempDir dir;
  EXPECT_THROW(WriteNotifyFile(dir / "absent" / "NOTIFY.CLD", OneEntryList()), EStateFileError);
}

TEST(NotifyFileSave, AnUnchangedListLeavesTheFileUntouchedAndAChangedOneReplacesIt) {
  TempDir dir;
  const fs::path file = dir / "NOTIFY.CLD";
  WriteNotifyFile(file, OneEntryList());
  struct stat first {};
  ASSERT_EQ(::stat(file.c_str(), &first), 0);
  WriteNotifyFile(file, OneEntryList());
  struct stat second {};
  ASSERT_EQ(::stat(file.c_str(), &second), 0);
  // The same inode shows that the second save did not put a new file in place of the old one.
  EXPECT_EQ(second.st_ino, first.st_ino) << "the same content is not written again";

  // An empty list is a change, so a new file with a new inode takes the old file's place.
  WriteNotifyFile(file, TNotifyList());
  struct stat third {};
  ASSERT_EQ(::stat(file.c_str(), &third), 0);
  EXPECT_NE(third.st_ino, first.st_ino);
  EXPECT_EQ(ReadFileBytes(file), kHeader);
}

// A save that finds the same number of entries still writes a change to any
// field of one of them, and reads back what the list holds.
TEST(NotifyFileSave, AChangeToOneFieldOfAnEntryIsWritten) {
  // apply is a plain function pointer; each captureless lambda below converts to it.
  struct Change {
    const char* what;
    void (*apply)(TEventItem& entry);
  };
  // The cases cover every stored field, including a text of the same length and a reminder moved
  // by the smallest step a double allows. Any check looser than the exact stored bytes would miss
  // one of them.
  const Change changes[] = {
      {"notified", [](TEventItem& e) { e.Notified = true; }},
      {"reminder moved", [](TEventItem& e) { e.NotifyAt += 1.0 / 24.0; }},
      {"start moved", [](TEventItem& e) { e.Start += 1.0; }},
      {"text", [](TEventItem& e) { e.Text = "renamed"; }},
      {"text of the same length", [](TEventItem& e) { e.Text = "secont"; }},
      {"reminder by its last bit",
       [](TEventItem& e) { e.NotifyAt = std::nextafter(e.NotifyAt, 10.0); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    TempDir dir;
    const fs::path file = dir / "NOTIFY.CLD";
    TNotifyList list;
    Put(list, Item("first", 2.0, 1.5));
    Put(list, Item("second", 3.0, 2.5));
    // Two saves first bring the writer to its unchanged-list state, as in the inode test above, so
    // the third save is the one that has to notice the change.
    WriteNotifyFile(file, list);
    WriteNotifyFile(file, list);
    // Index 1 is "second", because "first" sorts ahead of it.
    change.apply(*list.Object(1));
    WriteNotifyFile(file, list);

    TNotifyList read;
    ReadNotifyFile(file, read);
    ASSERT_EQ(read.Count(), 2);
    const TEventItem& saved = *read.Object(1);
    // The file is compared with the changed entry still held in memory.
    const TEventItem& wanted = *list.Object(1);
    EXPECT_EQ(saved.Text, wanted.Text);
    EXPECT_EQ(saved.Start, wanted.Start);
    EXPECT_EQ(saved.NotifyAt, wanted.NotifyAt);
    EXPECT_EQ(saved.Notified, wanted.Notified);
  }
}

// The save remembers what it wrote, so an unchanged list costs no read;
// a file changed behind it in place, to the same size, is still restored.
TEST(NotifyFileSave, AFileChangedInPlaceToTheSameSizeIsWrittenAgain) {
  TempDir dir;
  const fs::path file = dir / "NOTIFY.CLD";
  WriteNotifyFile(file, OneEntryList());
  WriteNotifyFile(file, OneEntryList());
  const std::string saved = ReadFileBytes(file);
  {
    // This writes 3 bytes in place through a separate stream. The size and inode stay the same, so
    // neither of them shows the change.
    std::fstream other(file, std::ios::in | std::ios::out | std::ios::binary);
    other.seekp(10);
    other.write("XYZ", 3);
  }
  ASSERT_NE(ReadFileBytes(file), saved);
  // The list is the same as the one last saved, yet the save restores the saved bytes, so its
  // check for an unchanged list looks beyond the file's size.
  WriteNotifyFile(file, OneEntryList());
  EXPECT_EQ(ReadFileBytes(file), saved);
}

// --- the snapshot ---------------------------------------------------------

TEST(NoteSnapshot, ReplacesTheFileWithOneTextALineInListOrder) {
  TempDir dir;
  // Older, longer content must not survive past the new text.
  WriteFileBytes(dir / "Test-Note.NST", "an older and much longer content\r\n");
  TNotifyList list;
  Put(list, Item("b", 0, 0));
  Put(list, Item("A", 0, 0));

  WriteNoteSnapshot(dir / "Test-Note.NST", list);
  // Each line ends in CR LF, and lines follow list order, so A comes before b even though b was
  // put first.
  EXPECT_EQ(ReadFileBytes(dir / "Test-Note.NST"), "A\r\nb\r\n");

  WriteNoteSnapshot(dir / "Test-Note.NST", TNotifyList());
  // An empty list leaves zero bytes in the file.
  EXPECT_EQ(ReadFileBytes(dir / "Test-Note.NST"), "");
}

TEST(NoteSnapshot, ATextWithLineBreaksOrEscapesStaysOneLine) {
  TempDir dir;
  TNotifyList list;
  Put(list, Item("9:00:00 AM@loc::Review\r\nsecond line\x1b[2J\x07", 0, 0));
  Put(list, Item("B", 0, 0));
  WriteNoteSnapshot(dir / "Test-Note.NST", list);
  // CR and LF each become a space, as do the ESC and BEL control bytes. The printable characters
  // after ESC, "[2J", are kept.
  EXPECT_EQ(ReadFileBytes(dir / "Test-Note.NST"),
            "9:00:00 AM@loc::Review  second line [2J \r\nB\r\n");
}

// --- add or refresh, prune ------------------------------------------------

struct LogRecorder {
  std::vector<std::string> lines;
  // The callback captures this, so the recorder must outlive every use of it. Each test keeps its
  // recorder on the stack for the whole test.
  std::function<void(const std::string&)> Call() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

TEST(NotifyList, AddOrRefreshAddsNewTextsAndKeepsOrRearmsKnownOnes) {
  constexpr TDateTime kNow = 46083.5;
  LogRecorder log;
  TNotifyList list;
  Put(list, Item("a first", 1.0, 1.0, true, 1.0));
  Put(list, Item("z last", 1.0, 1.0, true, 1.0));

  // New text: inserted in order, stamped, logged.
  EXPECT_EQ(AddOrRefreshNotification(list, Item("Standup", 46083.6, 46083.59), kNow, log.Call()),
            NotificationOffer::kAdded);
  // Standup falls between "a first" and "z last" when case is ignored.
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"a first", "Standup", "z last"}));
  // The log line is "Added" followed directly by the text.
  EXPECT_EQ(log.lines, std::vector<std::string>{"AddedStandup"});
  EXPECT_EQ(list.Object(1)->LastSeen, kNow);
  // This is set by hand, so the next offer can show that a later reminder does not rearm the
  // entry.
  list.Object(1)->Notified = true;

  // Same text ignoring case, reminder moved later: the known entry stays,
  // still notified, with its earlier time; only LastSeen moves.
  EXPECT_EQ(
      AddOrRefreshNotification(list, Item("STANDUP", 46083.6, 46083.595), kNow + 0.01, log.Call()),
      NotificationOffer::kKept);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Object(1)->Text, "Standup");
  // The stored 46083.59 stays, because the offered 46083.595 is later.
  EXPECT_EQ(list.Object(1)->NotifyAt, 46083.59);
  EXPECT_TRUE(list.Object(1)->Notified);
  EXPECT_EQ(list.Object(1)->LastSeen, kNow + 0.01);

  // Reminder moved earlier: the offered entry takes the same place, armed.
  EXPECT_EQ(
      AddOrRefreshNotification(list, Item("standup", 46083.6, 46083.58), kNow + 0.02, log.Call()),
      NotificationOffer::kReplaced);
  ASSERT_EQ(list.Count(), 3);
  // The offered entry replaces the stored one, so the text now has the offered case and Notified
  // is false again.
  EXPECT_EQ(list.Object(1)->Text, "standup");
  EXPECT_EQ(list.Object(1)->NotifyAt, 46083.58);
  EXPECT_FALSE(list.Object(1)->Notified);
  EXPECT_EQ(list.Object(1)->LastSeen, kNow + 0.02);
  // Find still locates the entry at the same index, ignoring case.
  EXPECT_EQ(list.Find("STANDUP"), 1);
  EXPECT_EQ(log.lines.size(), 1u) << "only a new entry is logged";
}

// A calendar with more meetings in range than the list holds: the list
// takes no new entry once full, still refreshes and rearms those it holds,
// and takes new ones again once entries have gone.
TEST(NotifyList, AFullListRefusesNewEntriesAndKeepsRefreshingItsOwn) {
  constexpr TDateTime kNow = 46083.5;
  LogRecorder log;
  TNotifyList list;
  // Each distinct text is added until the list holds kMaxPendingMeetings entries.
  for (int i = 0; i < kMaxPendingMeetings; ++i) {
    ASSERT_EQ(AddOrRefreshNotification(list, Item("meeting " + std::to_string(i), 46084.0, 46084.0),
                                       kNow, log.Call()),
              NotificationOffer::kAdded);
  }
  EXPECT_EQ(AddOrRefreshNotification(list, Item("one more", 46084.0, 46084.0), kNow, log.Call()),
            NotificationOffer::kRefused);
  EXPECT_EQ(list.Count(), kMaxPendingMeetings);
  EXPECT_LT(list.Find("one more"), 0);
  EXPECT_EQ(log.lines.size(), static_cast<std::size_t>(kMaxPendingMeetings))
      << "a refusal is not logged entry by entry";

  // A known text is still replaced when its reminder moves earlier, from 46084.0 to 46083.9, even
  // while the list is full.
  EXPECT_EQ(
      AddOrRefreshNotification(list, Item("MEETING 7", 46084.0, 46083.9), kNow + 0.1, log.Call()),
      NotificationOffer::kReplaced);
  EXPECT_EQ(list.Object(list.Find("meeting 7"))->LastSeen, kNow + 0.1);

  // Deleting one entry makes room, so the text refused earlier is now added.
  list.Delete(0);
  EXPECT_EQ(AddOrRefreshNotification(list, Item("one more", 46084.0, 46084.0), kNow, log.Call()),
            NotificationOffer::kAdded);
}

TEST(NotifyList, PruneRemovesEntriesUnseenForMoreThanFourHours) {
  constexpr TDateTime kNow = 46083.5;
  LogRecorder log;
  TNotifyList list;
  // A LastSeen of 0.0, as after a load, is far older than the limit, so the entry is removed.
  Put(list, Item("loaded at start", 0, 0, false, 0.0));
  // An entry seen exactly kUnseenLifetime ago stays, while one seen a minute earlier goes, so an
  // entry is removed only when it has been unseen for longer than the limit.
  Put(list, Item("seen exactly four hours ago", 0, 0, false, kNow - kUnseenLifetime));
  Put(list,
      Item("seen four hours and a minute ago", 0, 0, false, kNow - kUnseenLifetime - kOneMinute));
  Put(list, Item("seen now", 0, 0, false, kNow));

  // The return value is the number of entries removed, and each removal logs its own line.
  EXPECT_EQ(PruneNotifications(list, kNow, log.Call()), 2);

  EXPECT_EQ(Keys(list), (std::vector<std::string>{"seen exactly four hours ago", "seen now"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Delete Notification", "Delete Notification"}));
}

// --- the notice text ------------------------------------------------------

TEST(MeetingNotice, JoinsTimeLocationSubjectAndTheStartOfTheBody) {
  // 9.5/24 of a day puts the start at half past nine.
  const TDateTime start = 46083.0 + 9.5 / 24.0;
  const std::string body(300, 'b');
  // The body is cut to its first 200 characters and comes after the time, "@loc:", the location,
  // ":", the subject and a space.
  EXPECT_EQ(MeetingNoticeText(start, "Room 4", "Budget", body),
            LongTimeText(start) + "@loc:Room 4:Budget " + std::string(200, 'b'));
  // Empty parts still leave all the separators in place.
  EXPECT_EQ(MeetingNoticeText(start, "", "", ""), LongTimeText(start) + "@loc:: ");
}

TEST(MeetingNotice, CountsBodyCharactersAndCutsTheWholeTextAt255Bytes) {
  const TDateTime start = 46083.25;
  const std::string prefix = LongTimeText(start) + "@loc:L:S ";
  const std::string e_acute = "\xC3\xA9";
  std::string body;
  // 250 two-byte characters make 500 bytes. Even cut to 200 characters, the body still has 400
  // bytes, more than fit in 255 bytes with the prefix.
  for (int i = 0; i < 250; ++i) body += e_acute;

  const std::string text = MeetingNoticeText(start, "L", "S", body);

  // The text has to end within one byte of 255. Every body character after the prefix takes two
  // bytes and none may be split, so the length is 254 or 255, depending on whether the prefix
  // length is even or odd.
  EXPECT_LE(text.size(), 255u);
  EXPECT_GE(text.size(), 254u);
  EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
  EXPECT_EQ((text.size() - prefix.size()) % 2, 0u) << "no character is split";
}

}  // namespace
}  // namespace velloran
