// A folder source whose watch marks what changed: what it read under the
// watch is read again without a stat until the watch marks it, and
// everything the watch cannot vouch for is still stat'ed.
#include "platform/localstore/changemarks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/localstore/icalsource.h"
#include "platform/localstore/storewatch.h"
#include "storetestkit.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

using namespace std::chrono_literals;

std::string Event(const std::string& subject) {
  return Calendar("BEGIN:VEVENT\nUID:" + subject + "\nSUMMARY:" + subject +
                  "\nDTSTART:20260115T090000Z\nEND:VEVENT");
}

struct stat StatOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

TEST(ChangeMarks, AWatchVouchesForItsOwnFolderWhileItLives) {
  ChangeMarks marks;
  EXPECT_FALSE(marks.Vouches(1, 2)) << "no watch";
  marks.WatchStarted(1, 2);
  EXPECT_TRUE(marks.Vouches(1, 2));
  EXPECT_FALSE(marks.Vouches(1, 3)) << "another folder";
  EXPECT_FALSE(marks.Vouches(9, 2)) << "another device";
  marks.WatchStarted(1, 2);  // a second connection's watch
  marks.WatchEnded();
  EXPECT_TRUE(marks.Vouches(1, 2)) << "one watch is left";
  marks.WatchEnded();
  EXPECT_FALSE(marks.Vouches(1, 2));
}

// Each mark is taken once: what is marked after a take waits for the next.
TEST(ChangeMarks, TakingClearsTheMarksAndALaterChangeIsMarkedAgain) {
  ChangeMarks marks;
  EXPECT_FALSE(marks.Pending());
  marks.WatchStarted(1, 2);
  EXPECT_TRUE(marks.Pending());
  ChangeMarks::Taken taken = marks.Take();
  EXPECT_TRUE(taken.everything) << "a watch that starts vouches for nothing read before";
  EXPECT_FALSE(marks.Pending());

  marks.Changed("a.ics", false);
  marks.Changed("b.ics", true);
  taken = marks.Take();
  EXPECT_FALSE(taken.everything);
  EXPECT_TRUE(taken.entries);
  EXPECT_EQ(taken.names, (std::unordered_set<std::string>{"a.ics", "b.ics"}));

  marks.Changed("a.ics", false);
  taken = marks.Take();
  EXPECT_FALSE(taken.entries);
  EXPECT_EQ(taken.names, (std::unordered_set<std::string>{"a.ics"}));
  EXPECT_TRUE(marks.Take().names.empty());

  for (void (*lost)(ChangeMarks&) :
       {+[](ChangeMarks& m) { m.EverythingChanged(); }, +[](ChangeMarks& m) { m.WatchEnded(); }}) {
    marks.Changed("a.ics", false);
    lost(marks);
    taken = marks.Take();
    EXPECT_TRUE(taken.everything && taken.entries);
    EXPECT_TRUE(taken.names.empty()) << "every file is stat'ed anyway";
  }
}

TEST(ChangeMarks, TooManyMarkedNamesBecomeEverything) {
  ChangeMarks marks;
  for (std::size_t i = 0; i <= ChangeMarks::kMostNames; ++i) {
    marks.Changed(std::to_string(i) + ".ics", false);
  }
  const ChangeMarks::Taken taken = marks.Take();
  EXPECT_TRUE(taken.everything);
  EXPECT_TRUE(taken.names.empty());
}

// A calendar folder read through a source whose marks the test sets as a
// watch would: the watch "starts" when the test says so.
class MarkedCalendar {
 public:
  explicit MarkedCalendar(std::filesystem::path folder)
      : folder_(std::move(folder)),
        source_(MakeICalSource(
            folder_, ICalItemKind::kAppointment,
            SourceContext{parsed_, listed_, HourFromNow().Function(), monotonic_.Function()},
            marks_)) {}

  void StartWatch() {
    const struct stat status = StatOf(folder_);
    marks_->WatchStarted(status.st_dev, status.st_ino);
  }
  std::string Subject(int index) {
    std::shared_ptr<OutlookItem> item = source_->Items()->Item(index);
    return item == nullptr ? "(gone)" : item->Subject();
  }
  int Count() { return source_->Items()->Count(); }
  std::shared_ptr<OutlookItems> Items() { return source_->Items(); }
  void ReadAll() {
    for (int i = 1; i <= Count(); ++i) Subject(i);
  }
  // Each item's revision, read as the meeting scan reads it: a fresh
  // collection for each.
  std::vector<std::optional<std::uint64_t>> Revisions() {
    std::vector<std::optional<std::uint64_t>> revisions;
    for (int i = 1; i <= Count(); ++i) revisions.push_back(Items()->ItemRevision(i));
    return revisions;
  }

  ChangeMarks& marks() { return *marks_; }
  ManualMonotonicClock& monotonic() { return monotonic_; }
  long Parsed() const { return parsed_->load(); }
  long Listed() const { return listed_->load(); }

 private:
  std::filesystem::path folder_;
  ManualMonotonicClock monotonic_;
  std::shared_ptr<ParseCounter> parsed_ = std::make_shared<ParseCounter>(0);
  std::shared_ptr<ListingCounter> listed_ = std::make_shared<ListingCounter>(0);
  std::shared_ptr<ChangeMarks> marks_ = std::make_shared<ChangeMarks>();
  std::unique_ptr<ItemSource> source_;
};

class MarkedFolder : public ::testing::Test {
 protected:
  MarkedFolder() {
    std::filesystem::create_directories(folder_);
    WriteFileBytes(folder_ / "a.ics", Event("A1"));
    WriteFileBytes(folder_ / "b.ics", Event("B1"));
  }
  TempDir dir_;
  std::filesystem::path folder_ = dir_ / "calendar";
};

TEST_F(MarkedFolder, WhatWasReadUnderTheWatchIsTrustedUntilTheWatchMarksIt) {
  MarkedCalendar calendar(folder_);
  calendar.StartWatch();
  calendar.ReadAll();
  WriteFileBytes(folder_ / "a.ics", Event("A2 edited"));
  // Not stat'ed: the watch has not marked the file yet.
  EXPECT_EQ(calendar.Subject(1), "A1");
  calendar.marks().Changed("a.ics", false);
  EXPECT_EQ(calendar.Subject(1), "A2 edited");
  EXPECT_EQ(calendar.Subject(2), "B1");

  WriteFileBytes(folder_ / "c.ics", Event("C1"));
  EXPECT_EQ(calendar.Count(), 2) << "the folder is not stat'ed either";
  calendar.marks().Changed("c.ics", true);
  EXPECT_EQ(calendar.Count(), 3);
  EXPECT_EQ(calendar.Subject(3), "C1");

  std::filesystem::remove(folder_ / "b.ics");
  calendar.marks().Changed("b.ics", true);
  EXPECT_EQ(calendar.Count(), 2);
  EXPECT_EQ(calendar.Subject(2), "C1");
}

// A collection fetched before a file was marked reads it afresh too.
TEST_F(MarkedFolder, AHeldCollectionReadsAMarkedFileAtItsNextItem) {
  MarkedCalendar calendar(folder_);
  calendar.StartWatch();
  calendar.ReadAll();
  const std::shared_ptr<OutlookItems> held = calendar.Items();
  WriteFileBytes(folder_ / "b.ics", Event("B2 edited"));
  calendar.marks().Changed("b.ics", false);
  EXPECT_EQ(held->Item(2)->Subject(), "B2 edited");
  EXPECT_EQ(held->Item(1)->Subject(), "A1");
}

// Over an unchanged watched folder, fetching the collection and reading
// each item lists and parses nothing, even once the path is stat'ed again;
// a marked file is parsed again alone, marked entries list the folder once,
// lost events list it once more without parsing unchanged files.
TEST_F(MarkedFolder, AnUnchangedWatchedFolderIsNeitherListedNorParsedAgain) {
  MarkedCalendar calendar(folder_);
  calendar.StartWatch();
  const std::vector<std::optional<std::uint64_t>> first = calendar.Revisions();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[0] && first[1]);
  calendar.ReadAll();
  EXPECT_EQ(calendar.Listed(), 1);
  EXPECT_EQ(calendar.Parsed(), 2);
  for (int pass = 0; pass < 3; ++pass) {
    calendar.monotonic().Advance(1500ms);  // the path is stat'ed again
    EXPECT_EQ(calendar.Revisions(), first);
    calendar.ReadAll();
  }
  EXPECT_EQ(calendar.Listed(), 1);
  EXPECT_EQ(calendar.Parsed(), 2);

  WriteFileBytes(folder_ / "a.ics", Event("A2 edited"));
  calendar.marks().Changed("a.ics", false);
  const std::vector<std::optional<std::uint64_t>> edited = calendar.Revisions();
  EXPECT_NE(edited[0], first[0]);
  EXPECT_EQ(edited[1], first[1]);
  calendar.ReadAll();
  EXPECT_EQ(calendar.Listed(), 1);
  EXPECT_EQ(calendar.Parsed(), 3);

  WriteFileBytes(folder_ / "c.ics", Event("C1"));
  calendar.marks().Changed("c.ics", true);
  calendar.ReadAll();
  calendar.ReadAll();
  EXPECT_EQ(calendar.Listed(), 2);
  EXPECT_EQ(calendar.Parsed(), 4);

  calendar.marks().EverythingChanged();
  calendar.ReadAll();
  calendar.ReadAll();
  EXPECT_EQ(calendar.Listed(), 3);
  EXPECT_EQ(calendar.Parsed(), 4);
}

// A collection fetched before the folder was listed again still reads each
// of its files as it is now: a file gone since is gone for it too.
TEST_F(MarkedFolder, ACollectionFromAnEarlierListingReadsItsFilesAsTheyAreNow) {
  MarkedCalendar calendar(folder_);
  calendar.StartWatch();
  calendar.ReadAll();
  const std::shared_ptr<OutlookItems> earlier = calendar.Items();
  std::filesystem::remove(folder_ / "b.ics");
  WriteFileBytes(folder_ / "c.ics", Event("C1"));
  calendar.marks().Changed("b.ics", true);
  calendar.marks().Changed("c.ics", true);
  ASSERT_EQ(calendar.Count(), 2);  // listed again
  EXPECT_EQ(calendar.Subject(2), "C1");

  ASSERT_EQ(earlier->Count(), 2);
  EXPECT_EQ(earlier->Item(1)->Subject(), "A1");
  EXPECT_EQ(earlier->Item(2), nullptr);
}

// Each brings a calendar to the moment before a.ics is edited in place
// without the watch marking it; the edit must still be read.
struct UntrustedCase {
  const char* name;
  void (*run_up)(MarkedCalendar& calendar, const std::filesystem::path& folder);
};

class EditTheWatchCannotVouchFor : public MarkedFolder,
                                   public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(EditTheWatchCannotVouchFor, IsReadAtTheNextItem) {
  MarkedCalendar calendar(folder_);
  GetParam().run_up(calendar, folder_);
  // Through a link the file it leads to is edited.
  WriteFileBytes(std::filesystem::canonical(folder_ / "a.ics"), Event("A2 edited"));
  EXPECT_EQ(calendar.Subject(1), "A2 edited");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditTheWatchCannotVouchFor,
    ::testing::Values(UntrustedCase{"NoWatch", [](MarkedCalendar& c,
                                                  const std::filesystem::path&) { c.ReadAll(); }},
                      UntrustedCase{"ReadBeforeTheWatchStarted",
                                    [](MarkedCalendar& c, const std::filesystem::path&) {
                                      c.ReadAll();
                                      c.StartWatch();
                                    }},
                      UntrustedCase{"WatchEnded",
                                    [](MarkedCalendar& c, const std::filesystem::path&) {
                                      c.StartWatch();
                                      c.ReadAll();
                                      c.marks().WatchEnded();
                                    }},
                      UntrustedCase{"EventsLost",
                                    [](MarkedCalendar& c, const std::filesystem::path&) {
                                      c.StartWatch();
                                      c.ReadAll();
                                      c.marks().EverythingChanged();
                                    }},
                      UntrustedCase{
                          "EntryIsALink",
                          [](MarkedCalendar& c, const std::filesystem::path& folder) {
                            const std::filesystem::path elsewhere = folder.parent_path() / "shared";
                            std::filesystem::create_directories(elsewhere);
                            std::filesystem::rename(folder / "a.ics", elsewhere / "a.ics");
                            std::filesystem::create_symlink(elsewhere / "a.ics", folder / "a.ics");
                            c.StartWatch();
                            c.ReadAll();
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MarkedFolder, APathLedToAnotherFolderIsSeenWithinASecond) {
  const std::filesystem::path other = dir_ / "other";
  std::filesystem::create_directories(other);
  WriteFileBytes(other / "a.ics", Event("Other A"));
  const std::filesystem::path link = dir_ / "linked";
  std::filesystem::create_symlink(folder_, link);
  MarkedCalendar calendar(link);
  calendar.StartWatch();
  calendar.ReadAll();
  std::filesystem::remove(link);
  std::filesystem::create_symlink(other, link);
  EXPECT_EQ(calendar.Count(), 2) << "trusted within the second";
  calendar.monotonic().Advance(1000ms);
  EXPECT_EQ(calendar.Count(), 1);
  EXPECT_EQ(calendar.Subject(1), "Other A");
  // The watch was of the first folder: nothing of the second is trusted.
  WriteFileBytes(other / "a.ics", Event("Other A edited"));
  EXPECT_EQ(calendar.Subject(1), "Other A edited");
}

// The real watch marking the store's sources.
class Reported {
 public:
  StoreChangeHandler Handler() {
    return [this](unsigned) {
      std::lock_guard lock(mutex_);
      ++calls_;
      arrived_.notify_all();
    };
  }
  bool WaitForCall(int call) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 10s, [&] { return calls_ >= call; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int calls_ = 0;
};

TEST(StoreWatchMarks, EditsAndRemovalsAreReadOnceTheWatchReportsThem) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", Event("A1"));
  LocalStore store(paths);
  auto app = store.Open();
  Reported reported;
  app->WatchChanges(reported.Handler());
  auto calendar = app->GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar);
  ASSERT_EQ(calendar->Items()->Item(1)->Subject(), "A1");

  // An edit in place: under the watch, only the mark makes the source look.
  WriteFileBytes(paths.calendar / "a.ics", Event("A2"));
  ASSERT_TRUE(reported.WaitForCall(1));
  EXPECT_EQ(calendar->Items()->Item(1)->Subject(), "A2");

  std::filesystem::remove_all(paths.calendar);
  ASSERT_TRUE(reported.WaitForCall(2));
  EXPECT_THROW(calendar->Items(), EOleException);
}

// A folder where changes may be made unseen by inotify (a network or
// user-space file system) is watched for the changes made here, but the
// watch vouches for nothing: its source stats as without a watch.
TEST(StoreWatchMarks, AFolderWhereChangesMayGoUnseenIsNeverVouchedFor) {
  TempDir dir;
  const std::filesystem::path folder = dir / "calendar";
  std::filesystem::create_directories(folder);
  if (ChangesMayGoUnseen(folder)) GTEST_SKIP() << "the temporary folder is on such a file system";
  const struct stat status = StatOf(folder);
  for (const bool unseen : {false, true}) {
    SCOPED_TRACE(unseen);
    auto marks = std::make_shared<ChangeMarks>();
    StoreWatch watch(
        {{folder, kCalendarChanged, marks}}, [](unsigned) {}, kStoreWatchQuiet, kStoreWatchLongest,
        unseen ? +[](const std::filesystem::path&) { return true; } : &ChangesMayGoUnseen);
    ASSERT_TRUE(watch.Active());
    EXPECT_EQ(marks->Vouches(status.st_dev, status.st_ino), !unseen);
  }
}

}  // namespace
}  // namespace velloran::testkit
