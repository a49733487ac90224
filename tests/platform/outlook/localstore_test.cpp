// The local store as a whole: where its sources are, the connection, the
// cache of parsed files and the errors of missing or broken sources.
#include "platform/outlook/localstore.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/outlook/application.h"
#include "storetestkit.h"
#include "support/tempdir.h"

namespace velloran::testing {
namespace {

// One VEVENT with the subject as both UID and SUMMARY, wrapped by Calendar. The DTSTART matters:
// an event without one makes its item fail.
std::string EventFile(const std::string& subject) {
  return Calendar("BEGIN:VEVENT\nUID:" + subject + "\nSUMMARY:" + subject +
                  "\nDTSTART:20260115T090000\nEND:VEVENT");
}

// What an EOleException raised by `call` says; fails the test when none is raised.
template <class Call>
std::string OleError(Call call) {
  try {
    call();
  } catch (const EOleException& e) {
    return e.what();
  }
  // FAIL() cannot be used in a function that returns a value, so the failure is added and an empty
  // text returned. A caller's find() on it then gives npos, so its own check fails as well.
  ADD_FAILURE() << "no EOleException";
  return {};
}

TEST(LocalStorePaths, DefaultsLieUnderTheDataHome) {
  // HOME is fixed so the expected default paths can be spelled out.
  ScopedEnv home("HOME", std::string("/home/ann"));
  {
    // With XDG_DATA_HOME unset, each source defaults to HOME/.local/share/velloran/ plus its name,
    // and all three flags report a default.
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    const LocalStorePaths paths = ResolveLocalStorePaths(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(paths.calendar, "/home/ann/.local/share/velloran/calendar");
    EXPECT_EQ(paths.tasks, "/home/ann/.local/share/velloran/tasks");
    EXPECT_EQ(paths.inbox, "/home/ann/.local/share/velloran/inbox");
    EXPECT_TRUE(paths.calendar_is_default && paths.tasks_is_default && paths.inbox_is_default);
  }
  {
    ScopedEnv data("XDG_DATA_HOME", std::string("/data"));
    // An empty configured value counts as unset, so tasks takes the default under the set data
    // home.
    EXPECT_EQ(ResolveLocalStorePaths(std::nullopt, "", std::nullopt).tasks, "/data/velloran/tasks");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", std::string("relative/data"));  // not absolute: ignored
    EXPECT_EQ(ResolveLocalStorePaths(std::nullopt, std::nullopt, std::nullopt).inbox,
              "/home/ann/.local/share/velloran/inbox");
  }
}

TEST(LocalStorePaths, ConfiguredValuesWithTildeExpanded) {
  ScopedEnv home("HOME", std::string("/home/ann"));
  // A leading "~" is replaced by HOME, and a bare "~" becomes HOME itself.
  const LocalStorePaths paths = ResolveLocalStorePaths(std::string("~/cal/calendar.ics"),
                                                       std::string("/srv/tasks"), std::string("~"));
  EXPECT_EQ(paths.calendar, "/home/ann/cal/calendar.ics");
  EXPECT_EQ(paths.tasks, "/srv/tasks");
  EXPECT_EQ(paths.inbox, "/home/ann");
  EXPECT_FALSE(paths.calendar_is_default || paths.tasks_is_default || paths.inbox_is_default);
  // "~name" takes that user's home directory. A tilde inside the path is left alone.
  EXPECT_EQ(ExpandHome("~root/x"), "/root/x");
  EXPECT_EQ(ExpandHome("a~b"), "a~b");
}

TEST(LocalStoreConnection, CreatesMissingDefaultsButNotConfiguredSources) {
  TempDir dir;
  // The data home points into the temporary directory, so any created defaults land there.
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  LocalStorePaths paths = ResolveLocalStorePaths(std::nullopt, std::nullopt, std::nullopt);
  // A configured source that does not exist stays missing after Open.
  paths.calendar = dir / "configured";  // as if configured
  paths.calendar_is_default = false;
  LocalStore store(paths);
  // Opening the store and its namespace creates the default sources that are missing: tasks as a
  // directory, and inbox with the maildir subdirectories new, cur and tmp.
  auto mapi = store.Open()->GetNamespace("MAPI");

  EXPECT_TRUE(std::filesystem::is_directory(dir / "velloran/tasks"));
  for (const char* sub : {"new", "cur", "tmp"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir / "velloran/inbox" / sub)) << sub;
  }
  // Created directories are open to the owner only: rwx for the owner, nothing for group or
  // others.
  EXPECT_EQ(
      (std::filesystem::status(dir / "velloran/tasks").permissions() & std::filesystem::perms::all),
      std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(dir / "configured"));
  // Fresh sources are empty: no tasks and no unread mail.
  EXPECT_EQ(mapi->GetDefaultFolder(kFolderTasks)->Items()->Count(), 0);
  EXPECT_EQ(mapi->GetDefaultFolder(kFolderInbox)->UnReadItemCount(), 0);
}

TEST(LocalStoreConnection, NamespaceFoldersAndQuit) {
  TempDir dir;
  LocalStore store(StoreIn(dir));
  auto app = store.Open();
  // Any namespace name other than the one used below is refused.
  EXPECT_THROW(app->GetNamespace("OTHER"), EOleException);
  auto mapi = app->GetNamespace("MAPI");
  for (int folder : {kFolderCalendar, kFolderTasks, kFolderInbox}) {
    EXPECT_NE(mapi->GetDefaultFolder(folder), nullptr) << folder;
  }
  // An unknown folder number gives nullptr, not an exception.
  EXPECT_EQ(mapi->GetDefaultFolder(5), nullptr);
  auto calendar = mapi->GetDefaultFolder(kFolderCalendar);

  // After Quit every object from this connection throws, including the folder taken before it.
  app->Quit();
  EXPECT_THROW(app->GetNamespace("MAPI"), EOleException);
  EXPECT_THROW(mapi->GetDefaultFolder(kFolderCalendar), EOleException);
  EXPECT_THROW(calendar->Items(), EOleException);
}

TEST(LocalStoreConnection, RelativePathIsRefused) {
  LocalStorePaths paths;
  paths.calendar = "calendar";
  paths.tasks = "/t";
  paths.inbox = "/i";
  LocalStore store(paths);
  // The error quotes the offending relative path.
  EXPECT_NE(OleError([&] { store.Open(); }).find("\"calendar\""), std::string::npos);
}

TEST(LocalStoreConnection, ConnectorServesTheProcessorsConnection) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "a.ics", EventFile("Standup"));
  // The store is held by shared_ptr so the connector can hand the same store, and its cache, to
  // each new connection.
  auto store = std::make_shared<LocalStore>(paths);
  TOutlookApplication outlook(MakeLocalStoreConnector(store));

  auto items = outlook.GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar)->Items();
  EXPECT_EQ(items->Item(1)->Subject(), "Standup");
  // A new connection after a disconnect reuses what the first one parsed.
  outlook.Disconnect();
  items = outlook.GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar)->Items();
  EXPECT_EQ(items->Item(1)->Subject(), "Standup");
  // Only one parse happened across two connections, so the cache belongs to the store, not to the
  // connection.
  EXPECT_EQ(store->FilesParsed(), 1);
}

TEST(LocalStoreSources, MissingSourceNamesItsPath) {
  for (int folder : {kFolderCalendar, kFolderTasks, kFolderInbox}) {
    SCOPED_TRACE(folder);
    // Each folder gets a fresh directory, so every round starts from the same state.
    TempDir dir;
    LocalStorePaths paths = StoreIn(dir);
    paths.calendar = dir / "gone-calendar";
    paths.tasks = dir / "gone-tasks.ics";
    paths.inbox = dir / "gone-inbox";
    LocalStore store(paths);
    // Getting the folder succeeds. The missing source shows only when its items or unread count
    // are requested, and the error names its path.
    auto source = store.Open()->GetNamespace("MAPI")->GetDefaultFolder(folder);
    const std::string expected = (folder == kFolderCalendar ? paths.calendar
                                  : folder == kFolderTasks  ? paths.tasks
                                                            : paths.inbox)
                                     .string();
    EXPECT_NE(OleError([&] { source->Items(); }).find(expected), std::string::npos);
    if (folder == kFolderInbox) {
      EXPECT_NE(OleError([&] { source->UnReadItemCount(); }).find(expected), std::string::npos);
    }
  }
}

TEST(LocalStoreSources, MaildirWithoutCurIsUnreadable) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  // Without cur the store cannot read the inbox, and the error names the missing directory.
  std::filesystem::remove(paths.inbox / "cur");
  LocalStore store(paths);
  EXPECT_NE(
      OleError([&] { FolderItems(store, kFolderInbox); }).find((paths.inbox / "cur").string()),
      std::string::npos);
}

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
  // Count covers all four files, broken ones included. A broken file fails only when its own item
  // is fetched, and the error names that file.
  ASSERT_EQ(items->Count(), 4);
  EXPECT_EQ(items->Item(1)->Subject(), "First");
  EXPECT_NE(OleError([&] { items->Item(2); }).find("b.ics"), std::string::npos);
  EXPECT_NE(OleError([&] { items->Item(3); }).find("c.ics"), std::string::npos);
  EXPECT_EQ(items->Item(4)->Subject(), "Last");
  // Items are numbered from 1 to Count, so 0 and 5 are out of range.
  EXPECT_THROW(items->Item(5), EOleException);
  EXPECT_THROW(items->Item(0), EOleException);
}

TEST(LocalStoreSources, SingleFileThatIsNotICalendarFailsAsASource) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  paths.calendar = dir / "calendar.ics";
  // A single file that does not parse fails the whole source, unlike a broken file inside a
  // folder.
  WriteFileBytes(paths.calendar, "garbage\n");
  LocalStore store(paths);
  EXPECT_NE(OleError([&] { FolderItems(store, kFolderCalendar); }).find("calendar.ics"),
            std::string::npos);
}

TEST(LocalStoreSources, SingleFileHoldsManyItems) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  paths.calendar = dir / "calendar.ics";
  // Some programs append whole calendars one after the other.
  WriteFileBytes(paths.calendar, EventFile("One") + EventFile("Two") + EventFile("Three"));
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderCalendar);
  // Each of the concatenated calendars contributes its event.
  ASSERT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Item(1)->Subject(), "One");
  EXPECT_EQ(items->Item(3)->Subject(), "Three");
}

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
  // Only regular, non-hidden files ending in .ics are read. The .tmp file, the dot file, the text
  // file and the directory named sub.ics are all skipped.
  WriteFileBytes(paths.calendar / "c.ics.tmp", EventFile("partial"));
  WriteFileBytes(paths.calendar / ".hidden.ics", EventFile("hidden"));
  WriteFileBytes(paths.calendar / "notes.txt", "x");
  std::filesystem::create_directory(paths.calendar / "sub.ics");
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderCalendar);
  // a.ics gives two items: the RECURRENCE-ID event with UID a1 does not become an item of its own,
  // and the VTODO is not a calendar item. Files are read in name order, so a.ics comes before
  // b.ics even though it was written later.
  ASSERT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Item(1)->Subject(), "A1");
  EXPECT_EQ(items->Item(2)->Subject(), "A2");
  EXPECT_EQ(items->Item(3)->Subject(), "B");
}

TEST(LocalStoreCache, OnlyChangedFilesAreParsedAgain) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  for (const char* name : {"a", "b", "c"}) {
    WriteFileBytes(paths.calendar / (std::string(name) + ".ics"), EventFile(name));
    // All files get the same modification time, so later changes can differ in size alone or in
    // time alone.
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
  // Reading again with nothing changed parses no file.
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(read_all(), "abc");
  EXPECT_EQ(store.FilesParsed(), 3);

  // Same size, newer time: parsed again.
  WriteFileBytes(paths.calendar / "b.ics", EventFile("B"));
  // "B" is as long as "b", so b.ics keeps its size. The time, set 60 later, is the only sign of
  // the change.
  SetModified(paths.calendar / "b.ics", 1767225660);
  EXPECT_EQ(read_all(), "aBc");
  EXPECT_EQ(store.FilesParsed(), 4);
  // Same time, other size: parsed again.
  WriteFileBytes(paths.calendar / "c.ics", EventFile("cc"));
  // "cc" makes the file one byte longer while the time is set back to the old value, so the size
  // alone reveals the change.
  SetModified(paths.calendar / "c.ics", 1767225600);
  EXPECT_EQ(read_all(), "aBcc");
  EXPECT_EQ(store.FilesParsed(), 5);
  // Removed and added files.
  std::filesystem::remove(paths.calendar / "a.ics");
  WriteFileBytes(paths.calendar / "d.ics", EventFile("d"));
  // The removed file's item is gone and only the new file is parsed, six parses in all.
  EXPECT_EQ(read_all(), "Bccd");
  EXPECT_EQ(store.FilesParsed(), 6);
}

}  // namespace
}  // namespace velloran::testing
