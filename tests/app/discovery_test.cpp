// Finding the user's calendar, tasks and inbox on small fixture homes.
#include "app/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "app/fixturehome.h"
#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testkit::PrintTo;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

namespace fs = std::filesystem;

using testkit::HomeFiles;
using testkit::MakeHome;
using testkit::PlacesOf;

// Fixed default paths that exist in no test home, so the "nothing found" log lines below can be
// matched as exact text; they must stay in step with the three kDefault*Log strings.
const LocalStorePaths kDefaults = [] {
  LocalStorePaths paths;
  paths.calendar = "/defaults/calendar";
  paths.tasks = "/defaults/tasks";
  paths.inbox = "/defaults/inbox";
  return paths;
}();

// One parameter case: the files to make in a fresh home, then for the calendar, the tasks and the
// inbox the expected path relative to the home and a fragment of its log line. The name also
// becomes the test's name through the instantiation's name generator, so it must be a valid test
// name.
struct Home {
  const char* name;
  HomeFiles files;
  // Expected paths below the home ("" for nothing found) and a part of
  // each log line.
  std::string calendar, calendar_log;
  std::string tasks, tasks_log;
  std::string inbox, inbox_log;
};

class DiscoveryOnHome : public ::testing::TestWithParam<Home> {};

// Builds the home, runs DiscoverSources once on it with the fixed defaults, and checks each of the
// three found sources on its own under its label, so one failing source does not hide the others.
TEST_P(DiscoveryOnHome, FindsWhatTheUserKeeps) {
  const TempDir home;
  MakeHome(home.path(), GetParam().files);
  const DiscoveredSources found = DiscoverSources(PlacesOf(home.path()), kDefaults);
  // An empty expected path means discovery must return no path (the default is then only named in
  // the log); otherwise the path must equal the home joined with the expected relative path.
  const auto check = [&](const FoundSource& source, const std::string& expected,
                         const std::string& log, const char* label) {
    SCOPED_TRACE(label);
    if (expected.empty()) {
      // The streamed message is built only when the expectation fails, that is when a path is
      // there, so the dereference always has a value.
      EXPECT_FALSE(source.path.has_value()) << source.path->string();
    } else {
      // An ASSERT inside the lambda returns from the lambda only, so a missing path skips the
      // remaining checks for this source but the other sources are still checked.
      ASSERT_TRUE(source.path.has_value()) << source.log_line;
      EXPECT_EQ(*source.path, home.path() / expected);
    }
    // Every log line starts with its label and ": ", whatever was found, whether something was
    // found or the default is used.
    EXPECT_THAT(source.log_line, StartsWith(std::string(label) + ": "));
    EXPECT_THAT(source.log_line, HasSubstr(log));
  };
  check(found.calendar, GetParam().calendar, GetParam().calendar_log, "Calendar");
  check(found.tasks, GetParam().tasks, GetParam().tasks_log, "Tasks");
  check(found.inbox, GetParam().inbox, GetParam().inbox_log, "Inbox");
}

// The log fragment when nothing is found; each embeds the matching path of kDefaults.
const char* kDefaultCalendarLog = "nothing found, the default /defaults/calendar is used";
const char* kDefaultTasksLog = "nothing found, the default /defaults/tasks is used";
const char* kDefaultInboxLog = "nothing found, the default /defaults/inbox is used";

// The cases cover the search order and its rules. A khal default_calendar wins over an earlier
// entry; an inline "#" comment is dropped from a path. Missing folders and a birthdays entry are
// skipped, and a quoted "$HOME" path is expanded. A discover glob is matched by its displayname
// file. khal is searched before Evolution, and the mbsync Inbox before ~/Maildir. A Maildir needs
// both cur and new. An unreadable configuration is logged while the search goes on.
INSTANTIATE_TEST_SUITE_P(
    Homes, DiscoveryOnHome,
    ::testing::Values(
        Home{"NothingThere",
             {},
             "",
             kDefaultCalendarLog,
             "",
             kDefaultTasksLog,
             "",
             kDefaultInboxLog},
        Home{"KhalDefaultCalendar",
             {{".config/khal/config",
               "[calendars]\n"
               "  [[work]]\n    path = ~/.calendars/work/\n    color = dark red\n"
               "  [[home]]\n    path = ~/.calendars/home  # mine\n"
               "[default]\n  default_calendar = home\n"},
              {".calendars/work/", ""},
              {".calendars/home/", ""}},
             ".calendars/home",
             "khal configuration",
             "",
             kDefaultTasksLog,
             "",
             kDefaultInboxLog},
        Home{"KhalFirstCalendarThatExists",
             {{".config/khal/config",
               "[calendars]\n[[gone]]\npath = ~/.calendars/gone\n"
               "[[birthdays]]\npath = ~/.contacts\ntype = birthdays\n"
               "[[private]]\npath = \"$HOME/.calendars/private\"\n"},
              {".contacts/", ""},
              {".calendars/private/", ""}},
             ".calendars/private",
             "khal",
             "",
             kDefaultTasksLog,
             "",
             kDefaultInboxLog},
        Home{"KhalDiscoveredCollections",
             {{".config/khal/config",
               "[calendars]\n[[all]]\npath = ~/.local/share/vdirsyncer/*\ntype = discover\n"
               "[default]\ndefault_calendar = Family\n"},
              {".local/share/vdirsyncer/a1b2/", ""},
              {".local/share/vdirsyncer/c3d4/displayname", "Family\n"}},
             ".local/share/vdirsyncer/c3d4",
             "khal",
             "",
             kDefaultTasksLog,
             "",
             kDefaultInboxLog},
        Home{"KhalNamesNoFolderThatExists",
             {{".config/khal/config", "[calendars]\n[[x]]\npath = ~/nowhere\n"},
              {".local/share/evolution/calendar/system/calendar.ics", "BEGIN:VCALENDAR\n"}},
             ".local/share/evolution/calendar/system/calendar.ics",
             "names no calendar folder that exists",
             "",
             kDefaultTasksLog,
             "",
             kDefaultInboxLog},
        Home{"TodomanConfigPy",
             {{".config/todoman/config.py",
               "# todoman\npath = \"~/.calendars/*\"\ndate_format = \"%Y-%m-%d\"\n"
               "default_list = \"Errands\"\n"},
              {".calendars/aaa/", ""},
              {".calendars/errands/displayname", "Errands"}},
             "",
             kDefaultCalendarLog,
             ".calendars/errands",
             "todoman configuration",
             "",
             kDefaultInboxLog},
        Home{"TodomanOldConfigFirstList",
             {{".config/todoman/todoman.conf", "[main]\npath = ~/.tasks/*\n"},
              {".tasks/b/", ""},
              {".tasks/a/", ""}},
             "",
             kDefaultCalendarLog,
             ".tasks/a",
             "todoman",
             "",
             kDefaultInboxLog},
        Home{"EvolutionFiles",
             {{".local/share/evolution/calendar/system/calendar.ics", "BEGIN:VCALENDAR\n"},
              {".local/share/evolution/tasks/system/tasks.ics", "BEGIN:VCALENDAR\n"}},
             ".local/share/evolution/calendar/system/calendar.ics",
             "desktop's local calendar",
             ".local/share/evolution/tasks/system/tasks.ics",
             "desktop's local task list",
             "",
             kDefaultInboxLog},
        Home{"KhalBeforeEvolution",
             {{".config/khal/config", "[calendars]\n[[c]]\npath = ~/cal\n"},
              {"cal/", ""},
              {".local/share/evolution/calendar/system/calendar.ics", "BEGIN:VCALENDAR\n"}},
             "cal",
             "khal",
             "",
             kDefaultTasksLog,
             "",
             kDefaultInboxLog},
        Home{"HomeMaildir",
             {{"Maildir/cur/", ""}, {"Maildir/new/", ""}},
             "",
             kDefaultCalendarLog,
             "",
             kDefaultTasksLog,
             "Maildir",
             "Inbox: found"},
        Home{"MaildirWithoutCurIsNoMaildir",
             {{"Maildir/new/", ""}},
             "",
             kDefaultCalendarLog,
             "",
             kDefaultTasksLog,
             "",
             kDefaultInboxLog},
        Home{"MbsyncInboxBeforeHomeMaildir",
             {{".mbsyncrc",
               "IMAPAccount work\nHost imap.example.org\n\n"
               "IMAPStore work-remote\nAccount work\n\n"
               "MaildirStore work-local\nPath ~/Mail/\nInbox ~/Mail/INBOX\n"},
              {"Mail/INBOX/cur/", ""},
              {"Mail/INBOX/new/", ""},
              {"Maildir/cur/", ""},
              {"Maildir/new/", ""}},
             "",
             kDefaultCalendarLog,
             "",
             kDefaultTasksLog,
             "Mail/INBOX",
             "mbsync configuration"},
        Home{"MbsyncInboxThatIsNoMaildir",
             {{".mbsyncrc", "MaildirStore local\nInbox \"~/Mail/Inbox\"\n"},
              {"Maildir/cur/", ""},
              {"Maildir/new/", ""}},
             "",
             kDefaultCalendarLog,
             "",
             kDefaultTasksLog,
             "Maildir",
             "of the mbsync configuration"},
        // A configuration that cannot be read (here a folder where the file
        // belongs, which stops root too) is named, and the search goes on.
        Home{"UnreadableConfigurations",
             {{".config/khal/config/", ""},
              {".config/todoman/config.py/", ""},
              {".mbsyncrc/", ""},
              {".local/share/evolution/tasks/system/tasks.ics", "BEGIN:VCALENDAR\n"},
              {"Maildir/cur/", ""},
              {"Maildir/new/", ""}},
             "",
             "cannot read",
             ".local/share/evolution/tasks/system/tasks.ics",
             "cannot read",
             "Maildir",
             "cannot read"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder where khal's config file belongs makes the read fail. The calendar log must then name
// the full path followed by ": " and a reason, and still end in the default fallback.
TEST(Discovery, UnreadableConfigurationIsNamedWithItsReason) {
  const TempDir home;
  MakeHome(home.path(), {{".config/khal/config/", ""}});
  const DiscoveredSources found = DiscoverSources(PlacesOf(home.path()), kDefaults);
  EXPECT_THAT(found.calendar.log_line,
              HasSubstr("cannot read " + (home / ".config/khal/config").string() + ": "));
  EXPECT_THAT(found.calendar.log_line, HasSubstr(kDefaultCalendarLog));
}

// The home and the folder of the settings file are separate temporary folders, so the settings
// file is never part of what discovery searches.
class FirstRun : public ::testing::Test {
 protected:
  TempDir home_;
  TempDir config_;
  fs::path File() const { return config_ / "user.reg"; }
};

// The first call searches and stores; the second finds the Store key and must neither search nor
// rewrite the file.
TEST_F(FirstRun, StoresWhatWasFoundOnce) {
  MakeHome(home_.path(), {{".config/khal/config", "[calendars]\n[[c]]\npath = ~/cal\n"},
                          {"cal/", ""},
                          {"Maildir/cur/", ""},
                          {"Maildir/new/", ""}});
  TRegistry store(File());
  // Returns the log lines only when it actually searched; an empty optional means the search was
  // skipped.
  const auto lines = DiscoverSourcesOnFirstRun(store, PlacesOf(home_.path()));
  ASSERT_TRUE(lines.has_value());
  // Three lines, always in the order calendar, tasks, inbox.
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_THAT((*lines)[0], StartsWith("Calendar: found"));
  EXPECT_THAT((*lines)[1], StartsWith("Tasks: nothing found"));
  EXPECT_THAT((*lines)[2], StartsWith("Inbox: found"));
  const std::optional<StoreSettings> stored = ReadStoreSettings(store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->calendar, (home_ / "cal").string());
  // A source that was not found is stored as absent, not as the default path the log names.
  EXPECT_FALSE(stored->tasks.has_value());
  EXPECT_EQ(stored->inbox, (home_ / "Maildir").string());

  // The key now exists: a later start looks no more, even when more is there.
  fs::create_directories(home_ / "tasks");
  MakeHome(home_.path(), {{".config/todoman/config.py", "path = '~/tasks'\n"}});
  // The exact bytes are kept to prove the second call writes nothing.
  const std::string before = ReadFileBytes(File());
  EXPECT_FALSE(DiscoverSourcesOnFirstRun(store, PlacesOf(home_.path())).has_value());
  EXPECT_EQ(ReadFileBytes(File()), before);
}

// An empty home still writes the Store key, with every source absent, so a later start will not
// search again.
TEST_F(FirstRun, NothingFoundStillMarksTheSearchDone) {
  TRegistry store(File());
  const auto lines = DiscoverSourcesOnFirstRun(store, PlacesOf(home_.path()));
  ASSERT_TRUE(lines.has_value());
  const std::optional<StoreSettings> stored = ReadStoreSettings(store);
  ASSERT_TRUE(stored) << "the Store key exists";
  EXPECT_EQ(*stored, StoreSettings{});
}

// A Store key written beforehand counts as configured even with inbox unset, so the Maildir
// present in the home is not filled in and the file is left byte for byte.
TEST_F(FirstRun, ConfiguredStoreIsLeftAlone) {
  MakeHome(home_.path(), {{"Maildir/cur/", ""}, {"Maildir/new/", ""}});
  TRegistry store(File());
  WriteStoreSettings(store, StoreSettings{"/my/calendar", std::nullopt, std::nullopt});
  const std::string before = ReadFileBytes(File());
  EXPECT_FALSE(DiscoverSourcesOnFirstRun(store, PlacesOf(home_.path())).has_value());
  EXPECT_EQ(ReadFileBytes(File()), before);
}

// A settings file that cannot be parsed makes the call throw and is left exactly as it was,
// instead of being overwritten with fresh discoveries.
TEST_F(FirstRun, UnreadableStoreIsNeverReplaced) {
  WriteFileBytes(File(), "not a registry file\n");
  TRegistry store(File());
  EXPECT_THROW(DiscoverSourcesOnFirstRun(store, PlacesOf(home_.path())), ERegistryException);
  EXPECT_EQ(ReadFileBytes(File()), "not a registry file\n");
}

}  // namespace
}  // namespace velloran
