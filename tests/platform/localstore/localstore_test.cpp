// The local store as a whole: where its sources are, the connection, the
// cache of parsed files and the errors of missing or broken sources.
#include "platform/localstore/localstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/outlook/application.h"
#include "storetestkit.h"
#include "support/outlook/oleerror.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

// The calendar holds one event that uses LF line endings. The subject serves as both its UID and
// its SUMMARY, and the start is fixed.
std::string EventFile(const std::string& subject) {
  return Calendar("BEGIN:VEVENT\nUID:" + subject + "\nSUMMARY:" + subject +
                  "\nDTSTART:20260115T090000\nEND:VEVENT");
}

using testkit::OleError;

// With HOME set and XDG_DATA_HOME unset, all three sources fall back to
// HOME/.local/share/velloran/<name>, and each one is flagged as a default.
TEST(LocalStorePaths, DefaultsLieUnderTheDataHome) {
  ScopedEnv home("HOME", std::string("/home/ann"));
  {
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    const LocalStorePaths paths = ResolveLocalStorePaths(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(paths.calendar, "/home/ann/.local/share/velloran/calendar");
    EXPECT_EQ(paths.tasks, "/home/ann/.local/share/velloran/tasks");
    EXPECT_EQ(paths.inbox, "/home/ann/.local/share/velloran/inbox");
    EXPECT_TRUE(paths.calendar_is_default && paths.tasks_is_default && paths.inbox_is_default);
  }
  {
    ScopedEnv data("XDG_DATA_HOME", std::string("/data"));
    // The empty string given for tasks is treated like no value, so the default under
    // XDG_DATA_HOME is used.
    EXPECT_EQ(ResolveLocalStorePaths(std::nullopt, "", std::nullopt).tasks, "/data/velloran/tasks");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", std::string("relative/data"));  // not absolute: ignored
    EXPECT_EQ(ResolveLocalStorePaths(std::nullopt, std::nullopt, std::nullopt).inbox,
              "/home/ann/.local/share/velloran/inbox");
  }
}

// A leading "~/" or a bare "~" expands to HOME. An absolute path stays as it is, and because all
// three values were configured, none of them is flagged as a default.
TEST(LocalStorePaths, ConfiguredValuesWithTildeExpanded) {
  ScopedEnv home("HOME", std::string("/home/ann"));
  const LocalStorePaths paths = ResolveLocalStorePaths(std::string("~/cal/calendar.ics"),
                                                       std::string("/srv/tasks"), std::string("~"));
  EXPECT_EQ(paths.calendar, "/home/ann/cal/calendar.ics");
  EXPECT_EQ(paths.tasks, "/srv/tasks");
  EXPECT_EQ(paths.inbox, "/home/ann");
  EXPECT_FALSE(paths.calendar_is_default || paths.tasks_is_default || paths.inbox_is_default);
  // "~name" expands to that user's home directory. A tilde that is not at the start of the path is
  // left alone.
  EXPECT_EQ(ExpandHome("~root/x"), "/root/x");
  EXPECT_EQ(ExpandHome("a~b"), "a~b");
}

// Relative values are resolved against HOME, not against the working directory. A leading "./" is
// kept in the path exactly as it was written.
TEST(LocalStorePaths, RelativeValuesAreTakenFromTheHomeFolder) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  const LocalStorePaths paths = ResolveLocalStorePaths(
      std::string("Calendars/work"), std::string("tasks.ics"), std::string("./Mail/inbox"));
  EXPECT_EQ(paths.calendar, home / "Calendars/work");
  EXPECT_EQ(paths.tasks, home / "tasks.ics");
  EXPECT_EQ(paths.inbox, home / "./Mail/inbox");

  // Present, it is read; absent, it is reported as missing, naming where it was looked for.
  std::filesystem::create_directories(home / "Calendars/work");
  WriteFileBytes(home / "Calendars/work/a.ics", EventFile("Standup"));
  LocalStore store(paths);
  auto mapi = store.Open()->GetNamespace("MAPI");
  EXPECT_EQ(mapi->GetDefaultFolder(kFolderCalendar)->Items()->Item(1)->Subject(), "Standup");
  // The tasks file does not exist, and the error from Items() gives its full resolved path.
  EXPECT_NE(OleError([&] {
              mapi->GetDefaultFolder(kFolderTasks)->Items();
            }).find((home / "tasks.ics").string()),
            std::string::npos);
}

// SplitSourceUser takes the user part out of the authority and percent-decodes it, for example %40
// becomes '@' and %20 becomes a space. An '@' after the host, or a value that is not a URL, has no
// user.
TEST(LocalStorePaths, AServersUserNameComesApartFromItsUrlAndGoesBack) {
  struct Case {
    const char* configured;
    const char* url;
    const char* user;
  };
  const Case cases[] = {
      {"https://alice@cloud.example.org/dav/", "https://cloud.example.org/dav/", "alice"},
      {"https://me%40example.org@cloud.example.org:8443/dav/",
       "https://cloud.example.org:8443/dav/", "me@example.org"},
      {"imaps://al%20ice@imap.example.org/INBOX", "imaps://imap.example.org/INBOX", "al ice"},
      {"https://cloud.example.org/dav/a@b/", "https://cloud.example.org/dav/a@b/", ""},
      {"~/calendar", "~/calendar", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    const SourceUrlUser split = SplitSourceUser(c.configured);
    EXPECT_EQ(split.url, c.url);
    EXPECT_EQ(split.user, c.user);
    // WithSourceUser puts the user back, encoded again. The result must match the configured text
    // exactly, including its escapes.
    EXPECT_EQ(WithSourceUser(split.url, split.user), c.configured) << "back as it was";
  }
  // A user that is given replaces the one already in the URL. An empty user leaves the existing
  // one in place.
  EXPECT_EQ(WithSourceUser("https://bob@cloud.example.org/dav/", "alice"),
            "https://alice@cloud.example.org/dav/");
  EXPECT_EQ(WithSourceUser("https://bob@cloud.example.org/dav/", ""),
            "https://bob@cloud.example.org/dav/");
  EXPECT_EQ(WithSourceUser("https://cloud.example.org/", "a:b/c"),
            "https://a%3Ab%2Fc@cloud.example.org/")
      << "what would end the user part is encoded";
}

// XDG_DATA_HOME points at the temporary folder, so the default sources land under dir/velloran.
// The calendar is set to a configured path that does not exist.
TEST(LocalStoreConnection, CreatesMissingDefaultsButNotConfiguredSources) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  LocalStorePaths paths = ResolveLocalStorePaths(std::nullopt, std::nullopt, std::nullopt);
  paths.calendar = dir / "configured";  // as if configured
  paths.calendar_is_default = false;
  LocalStore store(paths);
  auto mapi = store.Open()->GetNamespace("MAPI");

  // By the time the namespace has been fetched, the default tasks folder exists, and the inbox has
  // the maildir folders new, cur and tmp.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "velloran/tasks"));
  for (const char* sub : {"new", "cur", "tmp"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir / "velloran/inbox" / sub)) << sub;
  }
  // With the bits masked to perms::all, only the owner's read, write and execute may remain. That
  // is mode 0700.
  EXPECT_EQ(
      (std::filesystem::status(dir / "velloran/tasks").permissions() & std::filesystem::perms::all),
      std::filesystem::perms::owner_all);
  // A configured source that is missing is never created; only the defaults are. The new, empty
  // folders then read as zero items and zero unread.
  EXPECT_FALSE(std::filesystem::exists(dir / "configured"));
  EXPECT_EQ(mapi->GetDefaultFolder(kFolderTasks)->Items()->Count(), 0);
  EXPECT_EQ(mapi->GetDefaultFolder(kFolderInbox)->UnReadItemCount(), 0);
}

TEST(LocalStoreConnection, NamespaceFoldersAndQuit) {
  TempDir dir;
  LocalStore store(StoreIn(dir));
  auto app = store.Open();
  // "MAPI" is the only namespace accepted. Any other name throws.
  EXPECT_THROW(app->GetNamespace("OTHER"), EOleException);
  auto mapi = app->GetNamespace("MAPI");
  for (int folder : {kFolderCalendar, kFolderTasks, kFolderInbox}) {
    EXPECT_NE(mapi->GetDefaultFolder(folder), nullptr) << folder;
  }
  // Only the three known folder numbers give a folder. 5 gives null instead of throwing.
  EXPECT_EQ(mapi->GetDefaultFolder(5), nullptr);
  auto calendar = mapi->GetDefaultFolder(kFolderCalendar);

  // After Quit, every object fetched earlier throws when used: the application, the namespace and
  // the folder.
  app->Quit();
  EXPECT_THROW(app->GetNamespace("MAPI"), EOleException);
  EXPECT_THROW(mapi->GetDefaultFolder(kFolderCalendar), EOleException);
  EXPECT_THROW(calendar->Items(), EOleException);
}

// The tasks and inbox paths are absolute but do not exist. The refusal at Open names the relative
// calendar path in quotes.
TEST(LocalStoreConnection, RelativePathIsRefused) {
  LocalStorePaths paths;
  paths.calendar = "calendar";
  paths.tasks = "/t";
  paths.inbox = "/i";
  LocalStore store(paths);
  EXPECT_NE(OleError([&] { store.Open(); }).find("\"calendar\""), std::string::npos);
}

// The store is shared, so it outlives each connection that the connector opens. Its cache of
// parsed files therefore carries over from one connection to the next.
TEST(LocalStoreConnection, ConnectorServesTheProcessorsConnection) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", EventFile("Standup"));
  auto store = std::make_shared<LocalStore>(paths);
  TOutlookApplication outlook(MakeLocalStoreConnector(store));

  auto items = outlook.GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar)->Items();
  EXPECT_EQ(items->Item(1)->Subject(), "Standup");
  // A new connection after a disconnect reuses what the first one parsed.
  outlook.Disconnect();
  items = outlook.GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar)->Items();
  EXPECT_EQ(items->Item(1)->Subject(), "Standup");
  // Both connections read a.ics, but it was parsed only once.
  EXPECT_EQ(store->FilesParsed(), 1);
}

// Each folder kind is tested on its own fresh store, with all three paths pointing at nothing. The
// expected error must name the path of the folder under test.
TEST(LocalStoreSources, MissingSourceNamesItsPath) {
  for (int folder : {kFolderCalendar, kFolderTasks, kFolderInbox}) {
    SCOPED_TRACE(folder);
    TempDir dir;
    LocalStorePaths paths = StoreIn(dir);
    paths.calendar = dir / "gone-calendar";
    paths.tasks = dir / "gone-tasks.ics";
    paths.inbox = dir / "gone-inbox";
    LocalStore store(paths);
    auto source = store.Open()->GetNamespace("MAPI")->GetDefaultFolder(folder);
    const std::string expected = (folder == kFolderCalendar ? paths.calendar
                                  : folder == kFolderTasks  ? paths.tasks
                                                            : paths.inbox)
                                     .string();
    EXPECT_NE(OleError([&] { source->Items(); }).find(expected), std::string::npos);
    // For the inbox, asking for the unread count fails with the same path as listing its items.
    if (folder == kFolderInbox) {
      EXPECT_NE(OleError([&] { source->UnReadItemCount(); }).find(expected), std::string::npos);
    }
  }
}

// A maildir without cur cannot be read as a whole, and the error names the missing cur folder.
TEST(LocalStoreSources, MaildirWithoutCurIsUnreadable) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  std::filesystem::remove(paths.inbox / "cur");
  LocalStore store(paths);
  EXPECT_NE(
      OleError([&] { FolderItems(store, kFolderInbox); }).find((paths.inbox / "cur").string()),
      std::string::npos);
}

// b.ics is not iCalendar, and c.ics has an event with no DTSTART. Each of them becomes one
// unreadable item in its place, and the items next to them are still read.
TEST(LocalStoreSources, BrokenFileFailsOnlyItsOwnItem) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", EventFile("First"));
  WriteFileBytes(paths.calendar / "b.ics", "this is not a calendar\n");
  WriteFileBytes(paths.calendar / "c.ics",
                 Calendar("BEGIN:VEVENT\nUID:c\nSUMMARY:No start\nEND:VEVENT"));
  WriteFileBytes(paths.calendar / "d.ics", EventFile("Last"));
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderCalendar);
  ASSERT_EQ(items->Count(), 4);
  EXPECT_EQ(items->Item(1)->Subject(), "First");
  EXPECT_NE(OleError([&] { items->Item(2); }).find("b.ics"), std::string::npos);
  EXPECT_NE(OleError([&] { items->Item(3); }).find("c.ics"), std::string::npos);
  EXPECT_EQ(items->Item(4)->Subject(), "Last");
  // Item numbers run from 1 to Count(). 0 and Count() + 1 throw instead of giving null.
  EXPECT_THROW(items->Item(5), EOleException);
  EXPECT_THROW(items->Item(0), EOleException);
}

// An item's revision is read without making the item: the item's own, a
// new one once its file changed, nothing for an item that cannot be read.
TEST(LocalStoreSources, ItemRevisionIsTheItemsOwnAndFollowsItsFile) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", EventFile("a"));
  WriteFileBytes(paths.calendar / "b.ics", "this is not a calendar\n");
  AgeFolder(paths.calendar);
  // The store gets a wall clock set one hour ahead.
  LocalStore store(paths, HourFromNow().Function());
  auto items = FolderItems(store, kFolderCalendar);
  ASSERT_EQ(items->Count(), 2);
  // ItemRevision(1) must equal the item's own Revision() and must stay the same on repeated calls.
  // The unreadable b.ics has no revision, and an index past Count() throws.
  const std::optional<std::uint64_t> first = items->ItemRevision(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(items->Item(1)->Revision(), first);
  EXPECT_EQ(items->ItemRevision(1), first);
  EXPECT_EQ(items->ItemRevision(2), std::nullopt);
  EXPECT_THROW(items->ItemRevision(3), EOleException);

  // The same collection reports a new revision after the file is rewritten, without a new Items()
  // call, and the new revision matches the new item.
  WriteFileBytes(paths.calendar / "a.ics", EventFile("a, edited"));
  const std::optional<std::uint64_t> edited = items->ItemRevision(1);
  ASSERT_TRUE(edited.has_value());
  EXPECT_NE(edited, first);
  EXPECT_EQ(items->Item(1)->Revision(), edited);
}

// A single file that is not iCalendar fails the whole source when its items are listed, unlike a
// bad file inside a folder, which becomes one item.
TEST(LocalStoreSources, SingleFileThatIsNotICalendarFailsAsASource) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  paths.calendar = dir / "calendar.ics";
  WriteFileBytes(paths.calendar, "garbage\n");
  LocalStore store(paths);
  EXPECT_NE(OleError([&] { FolderItems(store, kFolderCalendar); }).find("calendar.ics"),
            std::string::npos);
}

// The three calendars are read one after another, giving one item each, in file order.
TEST(LocalStoreSources, SingleFileHoldsManyItems) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  paths.calendar = dir / "calendar.ics";
  // Some programs append whole calendars one after the other.
  WriteFileBytes(paths.calendar, EventFile("One") + EventFile("Two") + EventFile("Three"));
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderCalendar);
  ASSERT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Item(1)->Subject(), "One");
  EXPECT_EQ(items->Item(3)->Subject(), "Three");
}

// a.ics holds A1, an override of A1 that shares its UID and has a RECURRENCE-ID, a VTODO and A2.
// Only A1 and A2 become calendar items, in file order.
TEST(LocalStoreSources, FolderItemsInFileNameOrderWithOtherFilesSkipped) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "b.ics", EventFile("B"));
  WriteFileBytes(paths.calendar / "a.ics",
                 Calendar("BEGIN:VEVENT\nUID:a1\nSUMMARY:A1\nDTSTART:20260115T090000\nEND:VEVENT\n"
                          "BEGIN:VEVENT\nUID:a1\nRECURRENCE-ID:20260116T090000\nSUMMARY:moved\n"
                          "DTSTART:20260116T100000\nEND:VEVENT\n"
                          "BEGIN:VTODO\nUID:todo\nSUMMARY:a task\nEND:VTODO\n"
                          "BEGIN:VEVENT\nUID:a2\nSUMMARY:A2\nDTSTART:20260115T090000\nEND:VEVENT"));
  // These are skipped: a name that does not end in .ics, a hidden file, a .txt file and a
  // directory whose name ends in .ics.
  WriteFileBytes(paths.calendar / "c.ics.tmp", EventFile("partial"));
  WriteFileBytes(paths.calendar / ".hidden.ics", EventFile("hidden"));
  WriteFileBytes(paths.calendar / "notes.txt", "x");
  std::filesystem::create_directory(paths.calendar / "sub.ics");
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderCalendar);
  ASSERT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Item(1)->Subject(), "A1");
  EXPECT_EQ(items->Item(2)->Subject(), "A2");
  EXPECT_EQ(items->Item(3)->Subject(), "B");
}

// A file is parsed again only when its size or modification time differs from the ones in the
// cache.
TEST(LocalStoreCache, OnlyChangedFilesAreParsedAgain) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  for (const char* name : {"a", "b", "c"}) {
    WriteFileBytes(paths.calendar / (std::string(name) + ".ics"), EventFile(name));
    SetModified(paths.calendar / (std::string(name) + ".ics"), 1767225600);
  }
  LocalStore store(paths);
  auto folder = store.Open()->GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar);
  auto read_all = [&] {
    auto items = folder->Items();
    std::string subjects;
    for (int i = 1; i <= items->Count(); ++i) subjects += items->Item(i)->Subject();
    return subjects;
  };
  EXPECT_EQ(read_all(), "abc");
  EXPECT_EQ(store.FilesParsed(), 3);
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(read_all(), "abc");
  // Three more full reads of unchanged files parse nothing.
  EXPECT_EQ(store.FilesParsed(), 3);

  // Same size, newer time: parsed again.
  WriteFileBytes(paths.calendar / "b.ics", EventFile("B"));
  // The new time is 60 seconds later. "B" has the same length as "b", so only the time differs,
  // and the count goes from 3 to 4.
  SetModified(paths.calendar / "b.ics", 1767225660);
  EXPECT_EQ(read_all(), "aBc");
  EXPECT_EQ(store.FilesParsed(), 4);
  // Same time, other size: parsed again.
  WriteFileBytes(paths.calendar / "c.ics", EventFile("cc"));
  // c.ics is set back to its old time, so only the size differs, and the count goes from 4 to 5.
  SetModified(paths.calendar / "c.ics", 1767225600);
  EXPECT_EQ(read_all(), "aBcc");
  EXPECT_EQ(store.FilesParsed(), 5);
  // Removed and added files.
  std::filesystem::remove(paths.calendar / "a.ics");
  WriteFileBytes(paths.calendar / "d.ics", EventFile("d"));
  // The removed a.ics costs no parse. Only d.ics is new, so the count goes from 5 to 6.
  EXPECT_EQ(read_all(), "Bccd");
  EXPECT_EQ(store.FilesParsed(), 6);
}

// The subjects of a folder's items, each read through a fresh collection as
// the meeting scan reads them.
std::string ScanSubjects(OutlookFolder& folder) {
  std::string subjects;
  for (int i = 1; folder.Items()->Count() >= i; ++i) {
    auto item = folder.Items()->Item(i);
    subjects += item == nullptr ? "-" : item->Subject();
  }
  return subjects;
}

// Each call opens a new connection to the same store.
std::shared_ptr<OutlookFolder> CalendarOf(LocalStore& store) {
  return store.Open()->GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar);
}

// Each case makes one change to an aged folder. Two scans before the change and two after it, with
// many Items() calls in all, must list the folder exactly twice: once at the start and once after
// the change.
TEST(LocalStoreListing, FolderChangesAreSeenByTheNextItems) {
  using Path = std::filesystem::path;
  struct Case {
    const char* change;
    std::function<void(const Path& calendar)> apply;
    const char* subjects;
  } cases[] = {
      {"file added", [](const Path& c) { WriteFileBytes(c / "c.ics", EventFile("c")); }, "abc"},
      {"file removed", [](const Path& c) { std::filesystem::remove(c / "a.ics"); }, "b"},
      {"file renamed", [](const Path& c) { std::filesystem::rename(c / "b.ics", c / "0.ics"); },
       "ba"},
      {"file replaced by a rename over it",
       [](const Path& c) {
         WriteFileBytes(c / ".b.ics.tmp", EventFile("b, moved"));
         std::filesystem::rename(c / ".b.ics.tmp", c / "b.ics");
       },
       "ab, moved"},
      {"folder replaced",
       [](const Path& c) {
         // Path(c) is a copy, so c still names the calendar path. The folder at that path is now a
         // different directory.
         std::filesystem::rename(c, Path(c) += ".old");
         std::filesystem::create_directory(c);
         WriteFileBytes(c / "x.ics", EventFile("x"));
       },
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TempDir dir;
    const LocalStorePaths paths = StoreIn(dir);
    WriteFileBytes(paths.calendar / "a.ics", EventFile("a"));
    WriteFileBytes(paths.calendar / "b.ics", EventFile("b"));
    AgeFolder(paths.calendar);
    LocalStore store(paths, HourFromNow().Function());
    auto calendar = CalendarOf(store);

    EXPECT_EQ(ScanSubjects(*calendar), "ab");
    EXPECT_EQ(ScanSubjects(*calendar), "ab");
    EXPECT_EQ(store.DirectoryListings(), 1);
    c.apply(paths.calendar);
    EXPECT_EQ(ScanSubjects(*calendar), c.subjects);
    EXPECT_EQ(ScanSubjects(*calendar), c.subjects);
    EXPECT_EQ(store.DirectoryListings(), 2);
  }
}

// A file rewritten in place leaves the folder's listing unchanged. The file is checked again each
// time an item is asked for.
TEST(LocalStoreListing, FileChangedInPlaceIsSeenAtItsNextItem) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", EventFile("a"));
  WriteFileBytes(paths.calendar / "b.ics", EventFile("b"));
  AgeFolder(paths.calendar);
  LocalStore store(paths, HourFromNow().Function());
  auto calendar = CalendarOf(store);
  auto held = calendar->Items();
  EXPECT_EQ(held->Item(2)->Subject(), "b");

  // Rewritten in place: the folder is unchanged, the file is not.
  WriteFileBytes(paths.calendar / "b.ics", EventFile("b, edited"));
  // The collection fetched before the edit already returns the edited subject, and the edit is
  // parsed only once for both collections.
  EXPECT_EQ(held->Item(2)->Subject(), "b, edited");
  EXPECT_EQ(calendar->Items()->Item(2)->Subject(), "b, edited");
  EXPECT_EQ(store.FilesParsed(), 3);

  // Rewritten in place without its event: the item is gone, and the next
  // collection counts one item less without listing the folder again.
  WriteFileBytes(paths.calendar / "b.ics",
                 Calendar("BEGIN:VTODO\nUID:t\nSUMMARY:a task\nEND:VTODO"));
  // The file no longer has an event, so its item in the held collection is null. A new collection
  // counts one item, still from the first listing.
  EXPECT_EQ(held->Item(2), nullptr);
  EXPECT_EQ(calendar->Items()->Count(), 1);
  EXPECT_EQ(store.DirectoryListings(), 1);

  // Removed after a collection was fetched: its item is null in that collection.
  std::filesystem::remove(paths.calendar / "a.ics");
  // A file removed after the collection was fetched gives a null item there, and a new collection
  // counts none.
  EXPECT_EQ(held->Item(1), nullptr);
  EXPECT_EQ(calendar->Items()->Count(), 0);
}

// The newest of a folder's modification and change times.
std::chrono::system_clock::time_point NewestTimeOf(const std::filesystem::path& folder) {
  // The newer of the modification and change times is chosen by comparing seconds first, then
  // nanoseconds.
  struct stat status {};
  EXPECT_EQ(::stat(folder.c_str(), &status), 0);
  const timespec newest =
      std::max(status.st_mtim, status.st_ctim, [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
      });
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(newest.tv_sec) + std::chrono::nanoseconds(newest.tv_nsec)));
}

// A listing is trusted only once the wall clock is far enough past the folder's newest time. Until
// then the folder is listed again after a while, but the unchanged file is not parsed again.
TEST(LocalStoreListing, AnUnsettledFolderIsListedOnceMoreAfterTheSettleTimeAndThenTrusted) {
  using std::chrono::milliseconds;
  // How long after the folder's last change, on the wall clock, the
  // listings are taken; the program's own clock runs on meanwhile.
  struct Case {
    milliseconds after;
    long listings;  // for Items() at 0, 1, 2, 3 and 10 seconds
  } cases[] = {
      {milliseconds(-60000), 2},  // the folder's times lie ahead of the clock
      {milliseconds(0), 2},       // within the same tick as the change
      {milliseconds(1500), 2},   {milliseconds(2500), 1}, {milliseconds(3600000), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.count());
    TempDir dir;
    const LocalStorePaths paths = StoreIn(dir);
    WriteFileBytes(paths.calendar / "a.ics", EventFile("a"));
    ManualMonotonicClock monotonic;
    // The wall clock is fixed at the folder's newest time plus after.
    LocalStore store(paths, ManualWallClock(NewestTimeOf(paths.calendar) + c.after).Function(),
                     monotonic.Function());
    auto calendar = CalendarOf(store);
    for (const int at : {0, 1, 2, 3, 10}) {
      EXPECT_EQ(calendar->Items()->Count(), 1);
      // The monotonic clock moves 1 s after each call, and 7 s after the call at 3. Calls
      // therefore fall at 0, 1, 2, 3 and 10 s.
      monotonic.Advance(milliseconds(at == 3 ? 7000 : 1000));
    }
    EXPECT_EQ(store.DirectoryListings(), c.listings);
    EXPECT_EQ(store.FilesParsed(), 1);
  }
}

TEST(LocalStoreListing, AFolderChangedWhileUnsettledIsListedAgainAtOnce) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", EventFile("a"));
  // Folder times an hour ahead of the clock, as on a skewed network folder.
  ManualWallClock clock(NewestTimeOf(paths.calendar) - std::chrono::hours(1));
  ManualMonotonicClock monotonic;
  LocalStore store(paths, clock.Function(), monotonic.Function());
  auto calendar = CalendarOf(store);
  EXPECT_EQ(calendar->Items()->Count(), 1);
  WriteFileBytes(paths.calendar / "b.ics", EventFile("b"));
  SetModified(paths.calendar, 1767225600);  // another stamp, whatever the tick
  // The folder's changed time makes the next Items() list it again at once, without waiting. The
  // call after that reuses the listing, so there are two listings in all.
  EXPECT_EQ(calendar->Items()->Count(), 2);
  EXPECT_EQ(calendar->Items()->Count(), 2);
  EXPECT_EQ(store.DirectoryListings(), 2);
}

// A single-file source is checked with stat and never listed. The rewrite changes its size, so it
// is parsed a second time.
TEST(LocalStoreListing, SingleFileIsStatedNotListed) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  paths.calendar = dir / "calendar.ics";
  WriteFileBytes(paths.calendar, EventFile("One"));
  LocalStore store(paths, HourFromNow().Function());
  auto calendar = CalendarOf(store);
  EXPECT_EQ(ScanSubjects(*calendar), "One");
  EXPECT_EQ(ScanSubjects(*calendar), "One");
  WriteFileBytes(paths.calendar, EventFile("One") + EventFile("Two"));
  EXPECT_EQ(ScanSubjects(*calendar), "OneTwo");
  EXPECT_EQ(store.FilesParsed(), 2);
  EXPECT_EQ(store.DirectoryListings(), 0);
}

}  // namespace
}  // namespace velloran::testkit
