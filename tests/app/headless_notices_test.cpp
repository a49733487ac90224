// The headless program end to end: the user's calendar, task list and inbox
// on disk, the stored settings, a real SMTP server on the SMTP port and a
// clock the test moves pass by pass. Every kind of notice reaches the
// server once, at its time, and a restart sends none of them again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "app/commandline.h"
#include "app/recipient.h"
#include "app/settings.h"
#include "app/stoppingwaiter.h"
#include "app/storekey.h"
#include "notify/emaillist.h"
#include "notify/notifylist.h"
#include "notify/tasklist.h"
#include "platform/localstore/storetestkit.h"
#include "processor/waiter.h"
#include "support/caldav/caldavserver.h"
#include "support/fakeclock.h"
#include "support/mail/pop3testserver.h"
#include "support/mail/smtptestserver.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::WriteFileBytes;

constexpr int kSmtpPort = 25;
// Monday 2026-12-14, in UTC for the whole test.
const TDateTime kDay = EncodeDate(2026, 12, 14);

std::string Subject(const testkit::ReceivedMessage& message) {
  const std::string& data = message.data;
  const size_t at = data.find("Subject: ");
  if (at == std::string::npos) return "";
  return data.substr(at + 9, data.find("\r\n", at) - at - 9);
}

using testkit::StoppingWaiter;

class HeadlessNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::CanListenOnPort(kSmtpPort)) GTEST_SKIP() << "port 25 cannot be listened on here";
    testkit::SmtpTestServerOptions options;
    options.port = kSmtpPort;
    options.allow_anonymous = true;
    server_ = std::make_unique<testkit::SmtpTestServer>(options);
    StoreSettings();
    StoreUserData();
  }

  void StoreSettings(TNoticeStyle style = TNoticeStyle::nsClassic, bool morning = false) {
    TSettings settings;
    settings.SetNoticeStyle(style);
    settings.SetMorningNotify(morning);
    settings.SetService(4);
    settings.SetPin("5551234567");
    settings.SetServer("127.0.0.1");
    settings.SetFromEmail("agent@example.org");
    settings.SetMeetingNotify(true);
    settings.SetTaskNotify(true);
    settings.SetTaskPreNotify(true);
    settings.SetUrgentEmail(true);
    settings.SetTaskRemindPeriod(2);
    settings.SetEarlyTime(EncodeTime(7, 0));
    settings.SetLateTime(EncodeTime(19, 0));
    TRegistry store(home_ / ".config" / "velloran" / "user.reg");
    settings.SaveSettings(store);
    recipient_ = RecipientAddress(settings.Values());
  }

  // A meeting at 10:00 with a 15-minute alarm, a task due tomorrow and an
  // urgent unread mail received at 09:20, where the store looks by default.
  void StoreUserData() {
    const auto data = home_ / ".local" / "share" / "velloran";
    for (const char* folder : {"calendar", "tasks", "inbox/new", "inbox/cur", "inbox/tmp"}) {
      std::filesystem::create_directories(data / folder);
    }
    WriteFileBytes(data / "calendar" / "planning.ics",
                   testkit::Calendar("BEGIN:VEVENT\nUID:planning\nDTSTART:20261214T100000Z\n"
                                     "SUMMARY:Planning\nLOCATION:Room 4\n"
                                     "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM\n"
                                     "END:VEVENT"));
    WriteFileBytes(data / "tasks" / "report.ics",
                   testkit::Calendar("BEGIN:VTODO\nUID:report\nSUMMARY:Submit report\n"
                                     "DUE;VALUE=DATE:20261215\nEND:VTODO"));
    WriteFileBytes(data / "inbox" / "new" / "1765700000.M1.host",
                   "Received: from relay by mx; Mon, 14 Dec 2026 09:20:00 +0000\n"
                   "From: ops@example.org\nImportance: high\nSubject: Server down\n\n"
                   "The build server is down.\n");
  }

  // Runs the headless program from `start` until the wait after pass
  // `passes`, then stops it. Records how many messages the server had at
  // each wait.
  int Run(TDateTime start, int passes) {
    testkit::FakeClock clock(start);
    StoppingWaiter waiter(clock, passes, [&](int) {
      delivered_at_[clock.Now()] = server_->Messages().size();
      return false;
    });
    HeadlessOptions options;
    options.clock = &clock;
    options.waiter = &waiter;
    options.load_pause = std::chrono::milliseconds(0);
    // In this process a processor left behind would end the tests too.
    options.stop_limit.reset();
    return RunHeadless(out_, err_, options);
  }

  std::filesystem::path State(const char* name) const {
    return home_ / ".local" / "state" / "velloran" / name;
  }

  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv state_env_{"XDG_STATE_HOME", std::nullopt};
  ScopedEnv data_env_{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv cache_env_{"XDG_CACHE_HOME", std::nullopt};
  ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", (home_ / "run").string()};
  ScopedEnv tz_env_{"TZ", std::string("UTC")};
  std::unique_ptr<testkit::SmtpTestServer> server_;
  std::string recipient_;
  std::ostringstream out_;
  std::ostringstream err_;
  // Messages at the server, by the time of each wait.
  std::map<TDateTime, size_t> delivered_at_;
};

TEST_F(HeadlessNotices, EveryNoticeGoesOutOnceAtItsTimeAndNotAgainAfterARestart) {
  ::testing::internal::CaptureStderr();
  // Passes at 09:30, 09:32, ... 09:44.
  EXPECT_EQ(Run(kDay + EncodeTime(9, 30), 8), 0) << err_.str();
  const std::string debugger = ::testing::internal::GetCapturedStderr();

  const std::string meeting = "10:00:00@loc:Room 4:Planning ";
  const std::string task = "Submit report:" + ShortDateText(kDay + 1);
  auto messages = server_->Messages();
  ASSERT_EQ(messages.size(), 3u) << out_.str() << err_.str();
  std::vector<std::string> subjects;
  for (const auto& m : messages) {
    subjects.push_back(Subject(m));
    EXPECT_THAT(m.rcpt_to, ElementsAre(recipient_));
  }
  // The pre-due notice of the task and the forward of the mail at the first
  // pass in the window; the meeting's reminder at the pass whose next two
  // minutes hold 09:45, and not before.
  EXPECT_THAT(subjects,
              ElementsAre(task, "Urgent Email:Server down", "10:00:00@loc:Room 4:Planning"));
  EXPECT_EQ(delivered_at_.begin()->second, 2u);
  std::vector<size_t> counts;
  for (const auto& [when, count] : delivered_at_) counts.push_back(count);
  EXPECT_THAT(counts, ElementsAre(2, 2, 2, 2, 2, 2, 2, 3));
  EXPECT_THAT(debugger, HasSubstr("Event:" + meeting + ":Notificed\n"));
  EXPECT_THAT(debugger, HasSubstr("Event:" + task + ":Notificed\n"));
  EXPECT_THAT(out_.str(), HasSubstr(meeting + "\n"));

  // What the run remembers on disk.
  TNotifyList reminders;
  ReadNotifyFile(State("NOTIFY.CLD"), reminders);
  ASSERT_EQ(reminders.Count(), 1);
  EXPECT_TRUE(reminders.Object(0)->Notified);
  TTaskList tasks;
  ASSERT_EQ(ReadTaskFile(State("TASK.CLD"), tasks), StateFileLoad::kLoaded);
  ASSERT_EQ(tasks.Count(), 1);
  EXPECT_TRUE(tasks.Object(0)->PreNotified);
  EXPECT_FALSE(tasks.Object(0)->Notified) << "the reminder notice is due tomorrow";
  TEmailList emails;
  ASSERT_EQ(ReadEmailFile(State("EMAIL.CLD"), emails), StateFileLoad::kLoaded);
  ASSERT_EQ(emails.Count(), 1);
  EXPECT_EQ(emails.Key(0), "Server down");

  // A restart 30 seconds after the reminder's time: the reminder is not yet
  // a minute late, so only what was remembered keeps it from going again.
  delivered_at_.clear();
  EXPECT_EQ(Run(kDay + EncodeTime(9, 45, 30), 2), 0) << err_.str();
  EXPECT_EQ(server_->Messages().size(), 3u);
}

TEST_F(HeadlessNotices, ReadableNoticesReachThePhoneWhileTheStateFilesKeepTheClassicTexts) {
  StoreSettings(TNoticeStyle::nsReadable, /*morning=*/true);
  // The first hour of the window: the morning notice, the task's pre-due
  // notice and the urgent mail's forward.
  EXPECT_EQ(Run(kDay + EncodeTime(7, 10), 1), 0) << err_.str();
  std::vector<std::string> subjects;
  for (const auto& m : server_->Messages()) subjects.push_back(Subject(m));
  EXPECT_THAT(subjects,
              ::testing::UnorderedElementsAre("First meeting today: Planning 10:00, Room 4",
                                              "Task due tomorrow: Submit report",
                                              "Urgent mail from ops@example.org: Server down"));

  // Started again later: the meeting's reminder, its entry read back from
  // NOTIFY.CLD and found again in the calendar.
  EXPECT_EQ(Run(kDay + EncodeTime(9, 30), 8), 0) << err_.str();
  const auto messages = server_->Messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(Subject(messages[3]), "Planning 10:00 today, Room 4");
  EXPECT_THAT(out_.str(), HasSubstr("Planning 10:00 today, Room 4\n")) << "the status line";

  TNotifyList reminders;
  ReadNotifyFile(State("NOTIFY.CLD"), reminders);
  ASSERT_EQ(reminders.Count(), 1);
  EXPECT_EQ(reminders.Key(0), "10:00:00@loc:Room 4:Planning ");
  EXPECT_TRUE(reminders.Object(0)->Notified);
  TTaskList tasks;
  ASSERT_EQ(ReadTaskFile(State("TASK.CLD"), tasks), StateFileLoad::kLoaded);
  ASSERT_EQ(tasks.Count(), 1);
  EXPECT_EQ(tasks.Key(0), "Submit report:" + ShortDateText(kDay + 1));
  TEmailList emails;
  ASSERT_EQ(ReadEmailFile(State("EMAIL.CLD"), emails), StateFileLoad::kLoaded);
  ASSERT_EQ(emails.Count(), 1);
  EXPECT_EQ(emails.Key(0), "Server down");
}

TEST_F(HeadlessNotices, TheTaskReminderGoesOutOnItsDueDay) {
  EXPECT_EQ(Run(kDay + EncodeTime(9, 30), 1), 0) << err_.str();
  ASSERT_EQ(server_->Messages().size(), 2u);

  // The next morning: the task's reminder notice (the meeting is past).
  EXPECT_EQ(Run(kDay + 1 + EncodeTime(7, 10), 2), 0) << err_.str();
  const auto messages = server_->Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(Subject(messages[2]), "Submit report:" + ShortDateText(kDay + 1));
}

}  // namespace
}  // namespace velloran

namespace velloran {
namespace {

// The calendar on a CalDAV server: the meeting created there is reminded
// like one on disk, its copy kept in the cache folder.
TEST_F(HeadlessNotices, AMeetingOnACalDavServerIsReminded) {
  testkit::CalDavTestServer caldav(testkit::CalDavServerKind::kRadicale, home_ / "radicale");
  const std::string url = caldav.MakeCalendar("work");
  const auto local = home_ / ".local" / "share" / "velloran" / "calendar" / "planning.ics";
  caldav.Put(url, "planning.ics", testkit::ReadFileBytes(local));
  std::filesystem::remove(local);
  {
    TRegistry store(home_ / ".config" / "velloran" / "user.reg");
    velloran::StoreSettings sources;
    sources.calendar = url;
    WriteStoreSettings(store, sources);
    WriteStorePassword(store, kStoreCalendarPass, testkit::CalDavTestServer::kPassword);
  }

  EXPECT_EQ(Run(kDay + EncodeTime(9, 30), 8), 0) << err_.str();
  std::vector<std::string> subjects;
  for (const auto& m : server_->Messages()) subjects.push_back(Subject(m));
  EXPECT_THAT(subjects, ::testing::Contains("10:00:00@loc:Room 4:Planning")) << err_.str();
  EXPECT_TRUE(std::filesystem::exists(RemoteCacheFolder("calendar", url) / "planning.ics"));
}

// The inbox on an IMAP server: the urgent mail delivered there is forwarded
// once and stays unread on the server.
TEST_F(HeadlessNotices, AnUrgentMailInAnImapInboxIsForwardedOnceAndStaysUnread) {
  testkit::Pop3TestServerOptions imap_options;
  imap_options.imap = true;
  testkit::Pop3TestServer imap(imap_options);
  const auto local =
      home_ / ".local" / "share" / "velloran" / "inbox" / "new" / "1765700000.M1.host";
  imap.Deliver("1765700000.M1.host", testkit::ReadFileBytes(local));
  std::filesystem::remove(local);
  {
    TRegistry store(home_ / ".config" / "velloran" / "user.reg");
    velloran::StoreSettings sources;
    sources.inbox =
        "imap://" + imap_options.user + "@127.0.0.1:" + std::to_string(imap.port()) + "/INBOX";
    WriteStoreSettings(store, sources);
    WriteStorePassword(store, kStoreInboxPass, imap_options.password);
  }

  EXPECT_EQ(Run(kDay + EncodeTime(9, 30), 8), 0) << err_.str();
  std::vector<std::string> subjects;
  for (const auto& m : server_->Messages()) subjects.push_back(Subject(m));
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Urgent Email:Server down"), 1)
      << err_.str();
  for (const char* sub : {"new", "cur"}) {
    for (const auto& entry : std::filesystem::directory_iterator(imap.MailboxFolder() / sub)) {
      const std::string name = entry.path().filename().string();
      const std::size_t info = name.find(":2,");
      EXPECT_TRUE(info == std::string::npos || name.find('S', info) == std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace velloran
