// A folder source told by a journal what changed: what it verified under a
// watch is read without a stat until the journal names it, and everything
// the watch cannot see is still stat'ed.
#include "platform/localstore/changejournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

// A calendar folder read through a source whose journal the test feeds as a
// watch would: the watch "starts" when the test says so.
class JournaledCalendar {
 public:
  explicit JournaledCalendar(std::filesystem::path folder)
      : folder_(std::move(folder)),
        source_(MakeICalSource(
            folder_, ICalItemKind::kAppointment,
            SourceContext{std::make_shared<ParseCounter>(0), std::make_shared<ListingCounter>(0),
                          HourFromNow().Function(), monotonic_.Function()},
            journal_)) {}

  void StartWatch() {
    struct stat status {};
    ASSERT_EQ(::stat(folder_.c_str(), &status), 0);
    journal_->WatchStarted(status.st_dev, status.st_ino);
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

  ChangeJournal& journal() { return *journal_; }
  ManualMonotonicClock& monotonic() { return monotonic_; }

 private:
  std::filesystem::path folder_;
  ManualMonotonicClock monotonic_;
  std::shared_ptr<ChangeJournal> journal_ = std::make_shared<ChangeJournal>();
  std::unique_ptr<ItemSource> source_;
};

class JournaledFolder : public ::testing::Test {
 protected:
  JournaledFolder() {
    std::filesystem::create_directories(folder_);
    WriteFileBytes(folder_ / "a.ics", Event("A1"));
    WriteFileBytes(folder_ / "b.ics", Event("B1"));
  }
  TempDir dir_;
  std::filesystem::path folder_ = dir_ / "calendar";
};

TEST_F(JournaledFolder, WhatWasVerifiedUnderTheWatchIsTrustedUntilTheJournalNamesIt) {
  JournaledCalendar calendar(folder_);
  calendar.StartWatch();
  calendar.ReadAll();
  WriteFileBytes(folder_ / "a.ics", Event("A2 edited"));
  // Not stat'ed: the journal has not named the file yet.
  EXPECT_EQ(calendar.Subject(1), "A1");
  calendar.journal().Changed("a.ics", false);
  EXPECT_EQ(calendar.Subject(1), "A2 edited");
  EXPECT_EQ(calendar.Subject(2), "B1");

  WriteFileBytes(folder_ / "c.ics", Event("C1"));
  EXPECT_EQ(calendar.Count(), 2) << "the folder is not stat'ed either";
  calendar.journal().Changed("c.ics", true);
  EXPECT_EQ(calendar.Count(), 3);
  EXPECT_EQ(calendar.Subject(3), "C1");

  std::filesystem::remove(folder_ / "b.ics");
  calendar.journal().Changed("b.ics", true);
  EXPECT_EQ(calendar.Count(), 2);
  EXPECT_EQ(calendar.Subject(2), "C1");
}

// A collection fetched before the folder was listed again still reads each
// of its files as it is now: a file gone since is gone for it too.
TEST_F(JournaledFolder, ACollectionFromAnEarlierListingReadsItsFilesAsTheyAreNow) {
  JournaledCalendar calendar(folder_);
  calendar.StartWatch();
  calendar.ReadAll();
  const std::shared_ptr<OutlookItems> earlier = calendar.Items();
  std::filesystem::remove(folder_ / "b.ics");
  WriteFileBytes(folder_ / "c.ics", Event("C1"));
  calendar.journal().Changed("b.ics", true);
  calendar.journal().Changed("c.ics", true);
  ASSERT_EQ(calendar.Count(), 2);  // listed again
  EXPECT_EQ(calendar.Subject(2), "C1");

  ASSERT_EQ(earlier->Count(), 2);
  EXPECT_EQ(earlier->Item(1)->Subject(), "A1");
  EXPECT_EQ(earlier->Item(2), nullptr);
}

// Each brings a calendar to the moment before a.ics is edited in place
// without the journal hearing of it; the edit must still be read.
struct UntrustedCase {
  const char* name;
  void (*run_up)(JournaledCalendar& calendar, const std::filesystem::path& folder);
};

class EditTheWatchCannotVouchFor : public JournaledFolder,
                                   public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(EditTheWatchCannotVouchFor, IsReadAtTheNextItem) {
  JournaledCalendar calendar(folder_);
  GetParam().run_up(calendar, folder_);
  const std::optional<std::uint64_t> before = calendar.Items()->CollectionRevision();
  // Through a link the file it leads to is edited.
  WriteFileBytes(std::filesystem::canonical(folder_ / "a.ics"), Event("A2 edited"));
  EXPECT_EQ(calendar.Subject(1), "A2 edited");
  // Nor does the collection vouch for what a reader saw before the edit.
  const std::optional<std::uint64_t> after = calendar.Items()->CollectionRevision();
  EXPECT_TRUE(!after || after != before);
}

// The collection's revision stays while the watch reports nothing, and moves
// on with every report: an edit, a new file, lost events.
TEST_F(JournaledFolder, TheCollectionRevisionMovesOnWithEveryReportOfTheWatch) {
  JournaledCalendar calendar(folder_);
  EXPECT_EQ(calendar.Items()->CollectionRevision(), std::nullopt) << "no watch";
  calendar.StartWatch();
  calendar.ReadAll();
  const std::optional<std::uint64_t> first = calendar.Items()->CollectionRevision();
  ASSERT_TRUE(first.has_value());
  calendar.ReadAll();
  EXPECT_EQ(calendar.Items()->CollectionRevision(), first);

  std::vector<std::optional<std::uint64_t>> seen = {first};
  const auto expect_new = [&](const char* what) {
    const std::optional<std::uint64_t> now = calendar.Items()->CollectionRevision();
    ASSERT_TRUE(now.has_value()) << what;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), now), 0) << what;
    seen.push_back(now);
    EXPECT_EQ(calendar.Items()->CollectionRevision(), now) << what << ", asked again";
  };
  WriteFileBytes(folder_ / "a.ics", Event("A2 edited"));
  calendar.journal().Changed("a.ics", false);
  expect_new("an edit");
  WriteFileBytes(folder_ / "c.ics", Event("C1"));
  calendar.journal().Changed("c.ics", true);
  expect_new("a new file");
  calendar.journal().EverythingChanged();
  calendar.ReadAll();
  expect_new("events lost, the folder listed again");

  const std::shared_ptr<OutlookItems> earlier = calendar.Items();
  std::filesystem::remove(folder_ / "c.ics");
  calendar.journal().Changed("c.ics", true);
  ASSERT_EQ(calendar.Count(), 2);
  EXPECT_EQ(earlier->CollectionRevision(), std::nullopt) << "an earlier listing's collection";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditTheWatchCannotVouchFor,
    ::testing::Values(UntrustedCase{"NoWatch", [](JournaledCalendar& c,
                                                  const std::filesystem::path&) { c.ReadAll(); }},
                      UntrustedCase{"ReadBeforeTheWatchStarted",
                                    [](JournaledCalendar& c, const std::filesystem::path&) {
                                      c.ReadAll();
                                      c.StartWatch();
                                    }},
                      UntrustedCase{"WatchEnded",
                                    [](JournaledCalendar& c, const std::filesystem::path&) {
                                      c.StartWatch();
                                      c.ReadAll();
                                      c.journal().WatchEnded();
                                    }},
                      UntrustedCase{"EventsLost",
                                    [](JournaledCalendar& c, const std::filesystem::path&) {
                                      c.StartWatch();
                                      c.ReadAll();
                                      c.journal().EverythingChanged();
                                    }},
                      UntrustedCase{
                          "EntryIsALink",
                          [](JournaledCalendar& c, const std::filesystem::path& folder) {
                            const std::filesystem::path elsewhere = folder.parent_path() / "shared";
                            std::filesystem::create_directories(elsewhere);
                            std::filesystem::rename(folder / "a.ics", elsewhere / "a.ics");
                            std::filesystem::create_symlink(elsewhere / "a.ics", folder / "a.ics");
                            c.StartWatch();
                            c.ReadAll();
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JournaledFolder, APathLedToAnotherFolderIsSeenWithinASecond) {
  const std::filesystem::path other = dir_ / "other";
  std::filesystem::create_directories(other);
  WriteFileBytes(other / "a.ics", Event("Other A"));
  const std::filesystem::path link = dir_ / "linked";
  std::filesystem::create_symlink(folder_, link);
  JournaledCalendar calendar(link);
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

// The real watch feeding the store's journal.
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

TEST(StoreWatchJournal, EditsAndRemovalsAreReadOnceTheWatchReportsThem) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", Event("A1"));
  LocalStore store(paths);
  auto app = store.Open();
  Reported reported;
  app->WatchChanges(reported.Handler());
  auto calendar = app->GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar);
  ASSERT_EQ(calendar->Items()->Item(1)->Subject(), "A1");

  // An edit in place: under the watch, only the journal makes the source look.
  WriteFileBytes(paths.calendar / "a.ics", Event("A2"));
  ASSERT_TRUE(reported.WaitForCall(1));
  EXPECT_EQ(calendar->Items()->Item(1)->Subject(), "A2");

  std::filesystem::remove_all(paths.calendar);
  ASSERT_TRUE(reported.WaitForCall(2));
  EXPECT_THROW(calendar->Items(), EOleException);
}

}  // namespace
}  // namespace velloran::testkit
