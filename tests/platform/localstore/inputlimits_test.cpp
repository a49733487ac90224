// Calendars, task lists and mail that are not the user's own: files beyond
// the input limits are unreadable items with a clear error, never a crash,
// a parse without end or an open that blocks.
#include "platform/localstore/inputlimits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/localstore/icalmapping.h"
#include "platform/localstore/icalsource.h"
#include "platform/localstore/icaltext.h"
#include "storetestkit.h"
#include "support/casename.h"
#include "support/outlook/oleerror.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

// The subject is used as both the UID and the SUMMARY, so a test can check an item by its subject.
// The event has a fixed start. Any inner text goes just before END:VEVENT, which places nested
// components inside the event.
std::string Event(const std::string& subject, const std::string& inner = "") {
  return "BEGIN:VEVENT\r\nUID:" + subject + "\r\nSUMMARY:" + subject +
         "\r\nDTSTART:20260115T090000\r\n" + inner + "END:VEVENT\r\n";
}

// The VCALENDAR that wraps the components is itself a level of nesting. In NestedAlarms the
// calendar and the event together add two levels on top of the alarms.
std::string Wrapped(const std::string& components) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + components + "END:VCALENDAR\r\n";
}

// Reserving the full size first avoids reallocating on every append when times runs into the tens
// of thousands. A count of zero gives an empty string.
std::string Repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Alarms nested `depth` deep inside an event: 780 KB at 60000 once crashed
// every start.
std::string NestedAlarms(std::size_t depth) {
  // All BEGINs come first and all ENDs after them, so each alarm sits inside the one before it. A
  // depth of d gives d + 2 levels once the calendar and the event are counted.
  return Wrapped(
      Event("Nested", Repeated("BEGIN:VALARM\r\n", depth) + Repeated("END:VALARM\r\n", depth)));
}

using testkit::OleError;

// write builds the hostile file at the path it is given. reason is a piece of text that the item's
// error must contain.
struct HostileCase {
  const char* name;
  std::function<void(const std::filesystem::path& file)> write;
  const char* reason;
};
using testkit::PrintTo;

class HostileCalendarFile : public ::testing::TestWithParam<HostileCase> {};

// The hostile file, b.ics, sorts between two valid files. It must become exactly one item, the one
// in the middle, while the items on either side are still read.
TEST_P(HostileCalendarFile, IsOneUnreadableItemNamingTheLimitAndTheOthersRead) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", Wrapped(Event("Before")));
  GetParam().write(paths.calendar / "b.ics");
  WriteFileBytes(paths.calendar / "c.ics", Wrapped(Event("After")));
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderCalendar);
  ASSERT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Item(1)->Subject(), "Before");
  // Only Item(2) is asked for, so the error comes from that one file and not from the whole
  // folder. The checks below need the message to name both the file's path and the limit that was
  // passed.
  const std::string error = OleError([&] { items->Item(2); });
  EXPECT_NE(error.find((paths.calendar / "b.ics").string()), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_EQ(items->Item(3)->Subject(), "After");
}

// When the hostile file is the whole calendar source, the source still lists one item instead of
// failing outright, and reading that item gives the reason.
TEST_P(HostileCalendarFile, AsASingleFileSourceItIsOneUnreadableItemToo) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  paths.calendar = dir / "calendar.ics";
  GetParam().write(paths.calendar);
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderCalendar);
  ASSERT_EQ(items->Count(), 1);
  EXPECT_NE(OleError([&] { items->Item(1); }).find(GetParam().reason), std::string::npos);
}

// info.param.name becomes the suffix of each test's name, so every case name has to be a valid
// gtest name.
INSTANTIATE_TEST_SUITE_P(
    Limits, HostileCalendarFile,
    ::testing::Values(
        HostileCase{"TensOfThousandsOfNestedAlarms",
                    [](const std::filesystem::path& f) { WriteFileBytes(f, NestedAlarms(60000)); },
                    "nests components more than 64 deep"},
        HostileCase{"NestingOneBeyondTheLimit",
                    [](const std::filesystem::path& f) {
                      // The calendar and the event count: two plus 63 alarms.
                      WriteFileBytes(f, NestedAlarms(kMaxICalNesting - 1));
                    },
                    "nests components more than 64 deep"},
        HostileCase{"MoreComponentsThanTheLimit",
                    [](const std::filesystem::path& f) {
                      // There are kMaxICalComponents X-C components, and the enclosing calendar
                      // makes one component more. The lines end in a bare LF.
                      WriteFileBytes(f,
                                     Wrapped(Repeated("BEGIN:X-C\nEND:X-C\n", kMaxICalComponents)));
                    },
                    "more than 200000 components"},
        HostileCase{"ALineLongerThanTheLimitOnceUnfolded",
                    [](const std::filesystem::path& f) {
                      // Each physical line holds 74 x's and is followed by a CRLF and a space.
                      // Unfolding removes the CRLF and the space, so each piece adds 74 bytes.
                      // Because floor(L / 74) * 74 ≤ L, one extra piece is enough to push the
                      // unfolded line past L, and no physical line is long.
                      const std::string folded =
                          Repeated(std::string(74, 'x') + "\r\n ", kMaxICalLineBytes / 74 + 1);
                      WriteFileBytes(f, Wrapped(Event("Long", "DESCRIPTION:" + folded + "\r\n")));
                    },
                    "a line longer than 16 MiB"},
        HostileCase{"AFileLargerThanTheLimit",
                    [](const std::filesystem::path& f) {
                      // The file starts as a valid small calendar. truncate then extends it with
                      // zero bytes to one byte more than the limit, so the only thing wrong with
                      // it is its size.
                      WriteFileBytes(f, Wrapped(Event("Big")));
                      // Sparse: no disk is used for the size.
                      ASSERT_EQ(::truncate(f.c_str(), kMaxICalFileBytes + 1), 0);
                    },
                    "the file is larger than 64 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

// kMaxICalNesting - 2 alarms plus the calendar and the event reach exactly kMaxICalNesting levels.
// This case is one level short of NestingOneBeyondTheLimit, and it must still be read.
TEST(ICalInputLimits, TheDeepestRealNestingAndTheLimitItselfAreRead) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", NestedAlarms(kMaxICalNesting - 2));
  LocalStore store(paths);
  EXPECT_EQ(FolderItems(store, kFolderCalendar)->Item(1)->Subject(), "Nested");
}

// The parser's time grows with the square of a physical line's length; the
// text it gets holds no physical line longer than kParseFoldLength and
// means the same.
// A folder of more .ics files than a source reads: the first ones in name
// order are read, and one unreadable item after them says so; once the
// folder is back within the limit, the item is gone.
TEST(ICalInputLimits, AFolderOverTheFileLimitReadsTheFirstFilesAndSaysSo) {
  // The files are written out of name order so the test can check that the source sorts them.
  // notes.txt does not count toward the limit.
  TempDir dir;
  const std::filesystem::path folder = dir / "calendar";
  std::filesystem::create_directories(folder);
  for (const char* name : {"d", "b", "a", "c"}) {
    WriteFileBytes(folder / (std::string(name) + ".ics"), Wrapped(Event(name)));
  }
  WriteFileBytes(folder / "notes.txt", "not an item file");
  ManualMonotonicClock monotonic;
  // The two counters start at zero. The last argument, 3, is the file limit, as the message
  // expected below shows.
  const std::unique_ptr<ItemSource> source = MakeICalSource(
      folder, ICalItemKind::kAppointment,
      SourceContext{std::make_shared<ParseCounter>(0), std::make_shared<ListingCounter>(0),
                    HourFromNow().Function(), monotonic.Function()},
      nullptr, 3);
  auto items = source->Items();
  ASSERT_EQ(items->Count(), 4);
  // i = 1, 2, 3 gives the subjects 'a', 'b' and 'c', the first three files in name order.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(items->Item(i)->Subject(), std::string(1, 'a' + i - 1));
  EXPECT_EQ(OleError([&] { items->Item(4); }),
            "Cannot read all of the calendar " + folder.string() +
                ": the folder holds more than 3 .ics files; only the first 3 in name order are "
                "read");
  // The extra item that reports the limit has no revision.
  EXPECT_EQ(items->ItemRevision(4), std::nullopt);

  // Once b.ics is removed, three .ics files are left, which is within the limit. The next Items()
  // therefore has no error item, and d becomes the third item.
  std::filesystem::remove(folder / "b.ics");
  AgeFolder(folder);
  items = source->Items();
  ASSERT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Item(3)->Subject(), "d");
}

// value grows word by word until it is at least three fold lengths long. This forces several folds
// inside a single property line.
TEST(ICalendarForParsing, LongPhysicalLinesAreFoldedAndMeanTheSame) {
  std::string value;
  for (int i = 0; value.size() < 3 * kParseFoldLength; ++i)
    value += "word" + std::to_string(i) + " ";
  // The value ends in bytes outside ASCII, and the round trip below must return them intact.
  value += "\xc3\xa9t\xc3\xa9";
  // Both CRLF and bare LF line endings must be folded and still mean the same.
  for (const char* ending : {"\r\n", "\n"}) {
    std::string text = "BEGIN:VCALENDAR" + std::string(ending) + "BEGIN:VEVENT" + ending + "UID:x" +
                       ending + "DTSTART:20260115T090000" + ending + "DESCRIPTION:" + value +
                       ending + "END:VEVENT" + ending + "END:VCALENDAR" + ending;
    const std::string prepared = ICalendarForParsing(text);
    std::size_t longest = 0;
    // Each physical line runs up to the next '\n', or to the end of the text. Its length does not
    // count the '\n'.
    for (std::size_t start = 0; start < prepared.size();) {
      const std::size_t end = std::min(prepared.find('\n', start), prepared.size());
      longest = std::max(longest, end - start);
      start = end + 1;
    }
    EXPECT_LE(longest, kParseFoldLength + 2) << "with a continuation's blank and a CR";
    // The raw text is parsed, not the prepared text. An equal DESCRIPTION shows that the folds the
    // parse added were removed again without changing a byte.
    ICalTree tree = ParseICalendar(text);
    ASSERT_NE(tree, nullptr);
    icalcomponent* event = icalcomponent_get_first_component(tree.get(), ICAL_VEVENT_COMPONENT);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(std::string(icalcomponent_get_description(event)), value);
  }
}

// The last line has no line break at all, and the text must still come back byte for byte.
TEST(ICalendarForParsing, ShortLinesPassUnchanged) {
  const std::string text = Wrapped(Event("Plain")) + "trailing line without a break";
  EXPECT_EQ(ICalendarForParsing(text), text);
}

// --- files that are not regular files ---------------------------------------

TEST(NotARegularFile, AFifoInACalendarFolderIsSkippedNotWaitedOn) {
  // Opening a FIFO for reading blocks until a writer appears. The folder listing therefore has to
  // skip b.ics instead of reading it, which leaves one item.
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", Wrapped(Event("Real")));
  ASSERT_EQ(::mkfifo((paths.calendar / "b.ics").c_str(), 0600), 0);
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderCalendar);
  ASSERT_EQ(items->Count(), 1);
  EXPECT_EQ(items->Item(1)->Subject(), "Real");
}

// When the configured single-file source is a FIFO, opening the folder fails with an error that
// names the file, instead of waiting on it.
TEST(NotARegularFile, AFifoAsTheSingleFileSourceIsAnErrorNotAWait) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  paths.tasks = dir / "tasks.ics";
  ASSERT_EQ(::mkfifo(paths.tasks.c_str(), 0600), 0);
  LocalStore store(paths);
  EXPECT_NE(OleError([&] { FolderItems(store, kFolderTasks); }).find("tasks.ics"),
            std::string::npos);
}

// --- mail ------------------------------------------------------------------------

TEST(MailInputLimits, AHeaderLargerThanTheLimitIsAnUnreadableMessage) {
  // Each filler line is 10 + 60 + 2 = 72 bytes. floor(L / 70) + 1 lines of 72 bytes each come to
  // more than L, even before the Subject line is added.
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(
      paths.inbox / "new" / "1.big",
      "Subject: big\r\n" +
          Repeated("X-Filler: " + std::string(60, 'f') + "\r\n", kMaxMailHeaderBytes / 70 + 1) +
          "\r\nbody\r\n");
  WriteFileBytes(paths.inbox / "new" / "2.small", "Subject: small\r\n\r\nbody\r\n");
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderInbox);
  ASSERT_EQ(items->Count(), 2);
  // The oversized message still counts as an item. Its error appears only when a field is read,
  // and the small message next to it is unaffected.
  const std::string error = OleError([&] { items->Item(1)->Subject(); });
  EXPECT_NE(error.find("1.big: its header is larger than 1 MiB"), std::string::npos) << error;
  EXPECT_EQ(items->Item(2)->Subject(), "small");
}

// Each part opens a multipart with a new boundary, 20000 levels deep, and none of them is ever
// closed. The Subject and Importance from the top header must still be read, and high importance
// reads as 2.
TEST(MailInputLimits, DeeplyNestedMimePartsNeverReachTheParser) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  std::string body;
  for (int level = 0; level < 20000; ++level) {
    body += "--b" + std::to_string(level) + "\r\nContent-Type: multipart/mixed; boundary=\"b" +
            std::to_string(level + 1) + "\"\r\n\r\n";
  }
  WriteFileBytes(paths.inbox / "new" / "1.nested",
                 "Subject: nested\r\nImportance: high\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n" +
                     body);
  LocalStore store(paths);
  auto message = FolderItems(store, kFolderInbox)->Item(1);
  EXPECT_EQ(message->Subject(), "nested");
  EXPECT_EQ(message->Importance(), 2);
}

// Item(1) gives null for the FIFO instead of blocking while it tries to read it.
TEST(MailInputLimits, AFifoInNewIsNoMessage) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  ASSERT_EQ(::mkfifo((paths.inbox / "new" / "1.fifo").c_str(), 0600), 0);
  LocalStore store(paths);
  EXPECT_EQ(FolderItems(store, kFolderInbox)->Item(1), nullptr);
}

}  // namespace
}  // namespace velloran::testkit
