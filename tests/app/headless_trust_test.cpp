// The headless program end to end, for notices a user can rely on: the
// user's calendar, tasks and inbox on disk, the stored settings, a real SMTP
// server (which the test can keep away or make refuse) and a clock the test
// moves pass by pass. Each table drives whole runs and reads what reached
// the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "app/commandline.h"
#include "app/recipient.h"
#include "app/settings.h"
#include "app/stoppingwaiter.h"
#include "notify/tasklist.h"
#include "platform/localstore/storetestkit.h"
#include "processor/waiter.h"
#include "support/casename.h"
#include "support/fakeclock.h"
#include "support/mail/serverprocess.h"
#include "support/mail/smtptestserver.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testkit::PrintTo;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::WriteFileBytes;

// Monday 2026-12-14, in UTC for the whole test.
const TDateTime kDay = EncodeDate(2026, 12, 14);

// The value of a header line (continuation lines left out); "" when absent.
std::string Header(const testkit::ReceivedMessage& message, const std::string& name) {
  const std::string head = "\r\n" + message.data.substr(0, message.data.find("\r\n\r\n") + 2);
  const std::string key = "\r\n" + name + ": ";
  const size_t at = head.find(key);
  if (at == std::string::npos) return "";
  const size_t value = at + key.size();
  return head.substr(value, head.find("\r\n", value) - value);
}

std::string Subject(const testkit::ReceivedMessage& message) { return Header(message, "Subject"); }

using testkit::StoppingWaiter;

class TrustedNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testkit::FreeLocalPort();
    settings_.SetService(4);
    settings_.SetPin("5551234567");
    settings_.SetServer("127.0.0.1");
    settings_.SetPort(port_);
    settings_.SetFromEmail("agent@example.org");
    settings_.SetTaskRemindPeriod(2);
    settings_.SetEarlyTime(EncodeTime(7, 0));
    settings_.SetLateTime(EncodeTime(19, 0));
    for (const char* folder : {"calendar", "tasks", "inbox/new", "inbox/cur", "inbox/tmp"}) {
      std::filesystem::create_directories(Data() / folder);
    }
  }

  // The server on the settings' port; while the file `refuse` of the home
  // exists, it refuses every recipient with the reply written there.
  void StartServer() {
    testkit::SmtpTestServerOptions options;
    options.port = port_;
    options.allow_anonymous = true;
    options.refuse_file = (home_ / "refuse").string();
    server_ = std::make_unique<testkit::SmtpTestServer>(options);
  }
  void Refuse(const std::string& reply) { WriteFileBytes(home_ / "refuse", reply + "\n"); }
  void StopRefusing() { std::filesystem::remove(home_ / "refuse"); }

  std::filesystem::path Data() const { return home_ / ".local" / "share" / "velloran"; }
  std::filesystem::path State(const char* name) const {
    return home_ / ".local" / "state" / "velloran" / name;
  }

  void AddEvent(const std::string& name, const std::string& lines) {
    WriteFileBytes(Data() / "calendar" / (name + ".ics"),
                   testkit::Calendar("BEGIN:VEVENT\nUID:" + name + "\n" + lines + "\nEND:VEVENT"));
  }
  // A meeting with a 15-minute alarm.
  void AddMeeting(const std::string& name, const std::string& dtstart,
                  const std::string& more = "") {
    AddEvent(name, "DTSTART:" + dtstart + "\nSUMMARY:" + name + "\n" + more +
                       "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM");
  }
  void AddTask(const std::string& name, const std::string& lines) {
    WriteFileBytes(Data() / "tasks" / (name + ".ics"),
                   testkit::Calendar("BEGIN:VTODO\nUID:" + name + "\nSUMMARY:" + name + "\n" +
                                     lines + "\nEND:VTODO"));
  }
  void AddUrgentMail(const std::string& subject, const std::string& received) {
    WriteFileBytes(Data() / "inbox" / "new" / ("1765700000." + subject.substr(0, 4) + ".host"),
                   "Received: from relay by mx; " + received +
                       "\nFrom: ops@example.org\nImportance: high\nSubject: " + subject +
                       "\n\nBody.\n");
  }

  // Runs the headless program with the settings as they are now from
  // `start` until the wait after pass `passes`; `at_wait` runs at each wait
  // (1, 2, ...) before the clock moves on (returning true when it changed
  // the calendar or the tasks, see StoppingWaiter). Notes how many messages
  // the server had at each wait.
  int Run(TDateTime start, int passes, std::function<bool(int)> at_wait = {}) {
    TRegistry store(home_ / ".config" / "velloran" / "user.reg");
    settings_.SaveSettings(store);
    recipient_ = RecipientAddress(settings_.Values());
    testkit::FakeClock clock(start);
    delivered_.clear();
    StoppingWaiter waiter(clock, passes, [&](int wait) {
      const bool changed = at_wait && at_wait(wait);
      delivered_.push_back(Messages().size());
      return changed;
    });
    HeadlessOptions options;
    options.clock = &clock;
    options.waiter = &waiter;
    options.load_pause = std::chrono::milliseconds(0);
    return RunHeadless(out_, err_, options);
  }

  std::vector<testkit::ReceivedMessage> Messages() const {
    return server_ ? server_->Messages() : std::vector<testkit::ReceivedMessage>{};
  }
  std::vector<std::string> Subjects() const {
    std::vector<std::string> subjects;
    for (const auto& message : Messages()) subjects.push_back(Subject(message));
    return subjects;
  }
  std::string Log() const { return testkit::ReadFileBytes(State("DEBUG.LOG")); }

  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv state_env_{"XDG_STATE_HOME", std::nullopt};
  ScopedEnv data_env_{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", (home_ / "run").string()};
  ScopedEnv tz_env_{"TZ", std::string("UTC")};
  int port_ = 0;
  TSettings settings_;
  std::unique_ptr<testkit::SmtpTestServer> server_;
  std::string recipient_;
  std::ostringstream out_;
  std::ostringstream err_;
  // Messages at the server at each wait of the last run.
  std::vector<size_t> delivered_;
};

// --- Mail that receiving services accept -----------------------------------

struct HeaderCase {
  const char* name;
  const char* from;
  const char* domain;  // of the Message-ID
};

class MessageHeaders : public TrustedNotices, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(MessageHeaders, EveryMessageCarriesADateAndItsOwnMessageIdInTheSendersDomain) {
  const HeaderCase& c = GetParam();
  settings_.SetFromEmail(c.from);
  settings_.SetMeetingNotify(true);
  settings_.SetTaskPreNotify(true);
  settings_.SetUrgentEmail(true);
  AddMeeting("Planning", "20261214T093000Z");
  AddTask("Report", "DUE;VALUE=DATE:20261215");
  AddUrgentMail("Server down", "Mon, 14 Dec 2026 09:00:00 +0000");
  StartServer();

  EXPECT_EQ(Run(kDay + EncodeTime(9, 14), 2), 0) << err_.str();

  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 3u) << Log();
  const std::regex date(R"([A-Z][a-z]{2}, \d{1,2} [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4})");
  const std::regex message_id(std::string(R"(<[!-;=?-~]+@)") + c.domain + ">");
  std::set<std::string> ids;
  for (const auto& message : messages) {
    SCOPED_TRACE(Subject(message));
    EXPECT_TRUE(std::regex_match(Header(message, "Date"), date)) << message.data;
    const std::string id = Header(message, "Message-ID");
    EXPECT_TRUE(std::regex_match(id, message_id)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), messages.size()) << "each message has an identifier of its own";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageHeaders,
    ::testing::Values(HeaderCase{"PlainSender", "agent@example.org", "example.org"},
                      HeaderCase{"MixedCaseDomain", "Agent@Mail.Example.COM", "Mail.Example.COM"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- One message per task per pass -----------------------------------------

struct TaskPassCase {
  const char* name;
  const char* due;        // the task's DUE line
  TDateTime earlier_run;  // a run the day before (0: none)
  TDateTime run;          // the run that is counted
  bool notify, pre_notify, reminder;
};

class OneMessagePerTask : public TrustedNotices,
                          public ::testing::WithParamInterface<TaskPassCase> {};

TEST_P(OneMessagePerTask, RulesFallingDueTogetherSendTheTaskOnceAndEachRecordsIt) {
  const TaskPassCase& c = GetParam();
  settings_.SetTaskNotify(c.notify);
  settings_.SetTaskPreNotify(c.pre_notify);
  settings_.SetTaskReminder(c.reminder);
  AddTask("Pay rent", c.due);
  StartServer();
  size_t before = 0;
  if (c.earlier_run != 0) {
    EXPECT_EQ(Run(c.earlier_run, 1), 0) << err_.str();
    before = Messages().size();
  }

  EXPECT_EQ(Run(c.run, 3), 0) << err_.str();

  ASSERT_EQ(Messages().size(), before + 1) << Log();
  EXPECT_THAT(Subjects().back(), HasSubstr("Pay rent:"));
  EXPECT_EQ(delivered_.front(), before + 1) << "at the first pass";
  TTaskList tasks;
  ASSERT_EQ(ReadTaskFile(State("TASK.CLD"), tasks), StateFileLoad::kLoaded);
  ASSERT_EQ(tasks.Count(), 1);
  const TTaskEvent& task = *tasks.Object(0);
  EXPECT_EQ(task.Notified, c.notify);
  EXPECT_EQ(task.PreNotified, c.pre_notify);
  if (c.reminder) {
    EXPECT_GT(task.NextReminder, c.run) << "the past-due reminder moved on";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OneMessagePerTask,
                         ::testing::Values(
                             // Found already overdue: the reminder notice, the pre-due notice and
                             // the first past-due reminder are all due at once.
                             TaskPassCase{"OverdueTaskFoundAtStart", "DUE;VALUE=DATE:20261211", 0,
                                          kDay + EncodeTime(9, 0), true, true, true},
                             // Seen the day before: on the due morning the reminder notice and the
                             // first past-due reminder coincide.
                             TaskPassCase{"DueMorning", "DUE;VALUE=DATE:20261214",
                                          kDay - 1 + EncodeTime(18, 0), kDay + EncodeTime(7, 10),
                                          true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A failed send is tried again while it still helps ---------------------

struct RetryCase {
  const char* name;
  int server_from_wait;      // the server starts at this wait (0: before the run)
  const char* refusal;       // its reply to every recipient at first ("": none)
  int refusal_until_wait;    // the refusal ends at this wait
  size_t delivered;          // messages that arrive
  size_t delivered_at_wait;  // ... by this wait (0: none arrives)
  const char* log_line;      // a line the log holds
  const char* failure;       // the failure's text, shown to the user once
  bool kept;                 // kept to be tried again
};

class FailedSends : public TrustedNotices, public ::testing::WithParamInterface<RetryCase> {};

// The meeting at 10:00 is reminded at 09:45; passes from 09:44 every two
// minutes, the ninth at 10:00, the tenth at 10:02.
TEST_P(FailedSends, AreTriedAgainUntilTheMeetingStartsUnlessRefusedForGood) {
  const RetryCase& c = GetParam();
  settings_.SetMeetingNotify(true);
  AddMeeting("Planning", "20261214T100000Z");
  if (*c.refusal != '\0') Refuse(c.refusal);
  if (c.server_from_wait == 0) StartServer();

  EXPECT_EQ(Run(kDay + EncodeTime(9, 44), 10,
                [&](int wait) {
                  if (wait == c.server_from_wait) StartServer();
                  if (wait == c.refusal_until_wait) StopRefusing();
                  return false;
                }),
            0)
      << err_.str();

  EXPECT_EQ(Messages().size(), c.delivered) << Log();
  if (c.delivered > 0) {
    EXPECT_EQ(Subjects().front(), "10:00:00@loc::Planning");
    EXPECT_EQ(delivered_[c.delivered_at_wait - 1], c.delivered);
    EXPECT_EQ(delivered_[c.delivered_at_wait - 2], 0u);
  }
  EXPECT_THAT(Log(), HasSubstr(c.log_line));
  EXPECT_EQ(Log().find("Retry Later:") != std::string::npos, c.kept);
  // The user is told of the failure once, however often it is tried.
  const std::string errors = err_.str();
  size_t shown = 0;
  for (size_t at = errors.find(c.failure); at != std::string::npos;
       at = errors.find(c.failure, at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 1u) << errors;
}

INSTANTIATE_TEST_SUITE_P(Table, FailedSends,
                         ::testing::Values(
                             // Unreachable at the reminder's pass, back for the next one: the
                             // reminder arrives two minutes late, before the meeting.
                             RetryCase{"ServerDownForOnePass", 1, "", 0, 1, 2,
                                       "Retry:10:00:00@loc::Planning", "Connection refused", true},
                             RetryCase{"TemporaryRefusalForOnePass", 0, "451 4.3.0 Try again later",
                                       1, 1, 2, "Retry:10:00:00@loc::Planning", "451 4.3.0", true},
                             // Back only once the meeting has started: too late to help.
                             RetryCase{"ServerDownUntilTheMeetingStarted", 9, "", 0, 0, 0,
                                       "Retry Given Up:10:00:00@loc::Planning",
                                       "Connection refused", true},
                             // Refused for good: never tried again.
                             RetryCase{"PermanentRefusal", 0, "550 5.1.1 No such user", 1, 0, 0,
                                       "Send Error550 5.1.1 No such user", "550 5.1.1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrustedNotices, ANoticeWaitingToBeTriedAgainSurvivesARestart) {
  settings_.SetMeetingNotify(true);
  AddMeeting("Planning", "20261214T100000Z");
  EXPECT_EQ(Run(kDay + EncodeTime(9, 44), 1), 0) << err_.str();
  EXPECT_TRUE(std::filesystem::exists(State("RETRY.CLD")));

  StartServer();
  EXPECT_EQ(Run(kDay + EncodeTime(9, 50), 2), 0) << err_.str();
  EXPECT_THAT(Subjects(), ElementsAre("10:00:00@loc::Planning"));
  EXPECT_EQ(delivered_.front(), 1u);
}

// --- The switches mean what they say --------------------------------------

struct SwitchCase {
  const char* name;
  bool on_first;   // MeetingNotify from 09:40 to 09:50
  bool on_second;  // ... and from 10:40 to 10:46
  std::vector<std::string> reminded;
};

class MeetingSwitch : public TrustedNotices, public ::testing::WithParamInterface<SwitchCase> {};

// Meetings at 10:00 and 11:00, reminded at 09:45 and 10:45; the morning
// notice keeps the calendar read whatever MeetingNotify says.
TEST_P(MeetingSwitch, RemindersGoOutOnlyWhileItIsOnAndResumeWhenItIsOnAgain) {
  const SwitchCase& c = GetParam();
  settings_.SetMorningNotify(true);
  AddMeeting("Planning", "20261214T100000Z");
  AddMeeting("Review", "20261214T110000Z");
  StartServer();

  settings_.SetMeetingNotify(c.on_first);
  EXPECT_EQ(Run(kDay + EncodeTime(9, 40), 6), 0) << err_.str();
  settings_.SetMeetingNotify(c.on_second);
  EXPECT_EQ(Run(kDay + EncodeTime(10, 40), 4), 0) << err_.str();

  EXPECT_THAT(Subjects(), ElementsAreArray(c.reminded)) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeetingSwitch,
    ::testing::Values(
        SwitchCase{"OnThroughout", true, true, {"10:00:00@loc::Planning", "11:00:00@loc::Review"}},
        SwitchCase{"OffThenOn", false, true, {"11:00:00@loc::Review"}},
        SwitchCase{"OnThenOff", true, false, {"10:00:00@loc::Planning"}},
        SwitchCase{"OffThroughout", false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Day notices remembered across a restart --------------------------------

struct DayNoticeCase {
  const char* name;
  bool morning;         // MorningNotify, else EveningNotify
  TDateTime first_run;  // the run that sends the notice
  TDateTime restart;    // a restart the same day, in the same hour
  const char* prefix;
};

class DayNoticeRestart : public TrustedNotices,
                         public ::testing::WithParamInterface<DayNoticeCase> {};

// Meetings at 10:00 today and at 09:00 tomorrow and the day after.
TEST_P(DayNoticeRestart, ARestartTheSameDaySendsTheDaysNoticeNotAgainTheNextDayDoes) {
  const DayNoticeCase& c = GetParam();
  settings_.SetMorningNotify(c.morning);
  settings_.SetEveningNotify(!c.morning);
  AddMeeting("Planning", "20261214T100000Z");
  AddMeeting("Standup", "20261215T090000Z");
  AddMeeting("Retro", "20261216T090000Z");
  StartServer();

  EXPECT_EQ(Run(c.first_run, 1), 0) << err_.str();
  ASSERT_EQ(Messages().size(), 1u) << Log();
  EXPECT_THAT(Subjects()[0], ::testing::StartsWith(c.prefix));
  EXPECT_TRUE(std::filesystem::exists(State("DAYNOTE.CLD")));

  EXPECT_EQ(Run(c.restart, 3), 0) << err_.str();
  EXPECT_EQ(Messages().size(), 1u) << "not again the same day";

  EXPECT_EQ(Run(c.restart + 1.0, 1), 0) << err_.str();
  ASSERT_EQ(Messages().size(), 2u) << "the next day's notice";
  EXPECT_THAT(Subjects()[1], ::testing::StartsWith(c.prefix));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DayNoticeRestart,
    ::testing::Values(DayNoticeCase{"MorningRestartAt0730", true, kDay + EncodeTime(7, 10),
                                    kDay + EncodeTime(7, 30), "First:"},
                      DayNoticeCase{"EveningRestartAt1850", false, kDay + EncodeTime(18, 10),
                                    kDay + EncodeTime(18, 50), "Tommorrows:"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- First: and Tommorrows: by the meeting's start day ---------------------

struct FirstMeetingCase {
  const char* name;
  TDateTime run;      // one pass, in the first or the last hour of the window
  const char* named;  // the day notice's subject ("": none is sent)
};

class FirstMeetingDay : public TrustedNotices,
                        public ::testing::WithParamInterface<FirstMeetingCase> {};

// No meeting today; tomorrow an all-day event (reminded at 23:45 tonight),
// a stand-up at 08:50 reminded as it starts and a review at 09:00 reminded
// an hour before.
TEST_P(FirstMeetingDay, IsTheFirstMeetingStartingThatDay) {
  const FirstMeetingCase& c = GetParam();
  settings_.SetMorningNotify(true);
  settings_.SetEveningNotify(true);
  AddEvent("Offsite", "DTSTART;VALUE=DATE:20261215\nSUMMARY:Offsite");
  AddEvent("Standup",
           "DTSTART:20261215T085000Z\nSUMMARY:Standup\n"
           "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT0M\nEND:VALARM");
  AddEvent("Review",
           "DTSTART:20261215T090000Z\nSUMMARY:Review\n"
           "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT1H\nEND:VALARM");
  StartServer();

  EXPECT_EQ(Run(c.run, 1), 0) << err_.str();

  if (*c.named == '\0') {
    EXPECT_THAT(Subjects(), ::testing::IsEmpty()) << Log();
  } else {
    EXPECT_THAT(Subjects(), ElementsAre(c.named)) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstMeetingDay,
    ::testing::Values(
        // Tomorrow's all-day event is reminded tonight, yet counts for
        // tomorrow only.
        FirstMeetingCase{"MorningOfADayWithoutMeetings", kDay + EncodeTime(7, 10), ""},
        FirstMeetingCase{"EveningBeforeTheAllDayEvent", kDay + EncodeTime(18, 10),
                         "Tommorrows:00:00:00@loc::Offsite"},
        // The first to start, not the first to be reminded.
        FirstMeetingCase{"NextMorning", kDay + 1 + EncodeTime(7, 10),
                         "First:08:50:00@loc::Standup"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Task alarms honoured --------------------------------------------------

struct TaskAlarmCase {
  const char* name;
  const char* task;  // DUE and VALARM lines
  TDateTime run;     // four passes, two minutes apart; the alarm falls in the third
  bool pre_notify;
  TDateTime due_day;  // in the notice text
};

class TaskAlarms : public TrustedNotices, public ::testing::WithParamInterface<TaskAlarmCase> {};

TEST_P(TaskAlarms, ATaskIsNotifiedAtItsOwnAlarm) {
  const TaskAlarmCase& c = GetParam();
  settings_.SetTaskNotify(true);
  settings_.SetTaskPreNotify(c.pre_notify);
  AddTask("Pay rent", c.task);
  StartServer();

  EXPECT_EQ(Run(c.run, 5), 0) << err_.str();

  EXPECT_THAT(Subjects(), ElementsAre("Pay rent:" + ShortDateText(c.due_day))) << Log();
  EXPECT_EQ(delivered_[1], 0u) << "not before the alarm";
}

INSTANTIATE_TEST_SUITE_P(Table, TaskAlarms,
                         ::testing::Values(
                             // Created today, due today, its alarm at 15:00; past-due reminders
                             // off.
                             TaskAlarmCase{"AlarmAt1500Today",
                                           "DUE;VALUE=DATE:20261214\nBEGIN:VALARM\nACTION:DISPLAY\n"
                                           "TRIGGER;VALUE=DATE-TIME:20261214T150000Z\nEND:VALARM",
                                           kDay + EncodeTime(14, 56), false, kDay},
                             // Due on Thursday, its alarm on Monday at 10:00; the pre-due notice
                             // keeps to Wednesday.
                             TaskAlarmCase{"AlarmThreeDaysBeforeDue",
                                           "DUE;VALUE=DATE:20261217\nBEGIN:VALARM\nACTION:DISPLAY\n"
                                           "TRIGGER;VALUE=DATE-TIME:20261214T100000Z\nEND:VALARM",
                                           kDay + EncodeTime(9, 56), true, kDay + 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Pending entries follow the calendar ------------------------------------

struct CalendarChangeCase {
  const char* name;
  const char* event;  // the meeting as first written
  const char* now;    // as rewritten at the first wait ("": deleted; "same": unchanged)
  std::vector<std::string> reminded;
};

class CalendarChanges : public TrustedNotices,
                        public ::testing::WithParamInterface<CalendarChangeCase> {};

// Passes from 10:20 to 11:02, two minutes apart; the first morning notice
// is on too, from 07:10, for the cancelled meeting.
TEST_P(CalendarChanges, RemindersFollowTheCalendarAsItIsNow) {
  const CalendarChangeCase& c = GetParam();
  settings_.SetMeetingNotify(true);
  settings_.SetMorningNotify(true);
  AddEvent("Budget", c.event);
  StartServer();

  EXPECT_EQ(Run(kDay + EncodeTime(7, 10), 1), 0) << err_.str();
  EXPECT_EQ(Run(kDay + EncodeTime(10, 20), 22,
                [&](int wait) {
                  if (wait != 1 || std::string(c.now) == "same") return false;
                  if (*c.now == '\0') {
                    std::filesystem::remove(Data() / "calendar" / "Budget.ics");
                  } else {
                    AddEvent("Budget", c.now);
                  }
                  return true;
                }),
            0)
      << err_.str();

  EXPECT_THAT(Subjects(), ElementsAreArray(c.reminded)) << Log();
}

const char kAtEleven[] =
    "DTSTART:20261214T110000Z\nSUMMARY:Budget\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM";

INSTANTIATE_TEST_SUITE_P(
    Table, CalendarChanges,
    ::testing::Values(
        CalendarChangeCase{
            "Unchanged", kAtEleven, "same", {"First:11:00:00@loc::Budget", "11:00:00@loc::Budget"}},
        // Moved from 11:00 to 10:55 at 10:20: reminded at 10:40 only.
        CalendarChangeCase{"MovedEarlier",
                           kAtEleven,
                           "DTSTART:20261214T105500Z\nSUMMARY:Budget\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM",
                           {"First:11:00:00@loc::Budget", "10:55:00@loc::Budget"}},
        // Moved from 11:00 to 15:00 at 10:20: no reminder for 11:00.
        CalendarChangeCase{"MovedLater",
                           kAtEleven,
                           "DTSTART:20261214T150000Z\nSUMMARY:Budget\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM",
                           {"First:11:00:00@loc::Budget"}},
        CalendarChangeCase{"Deleted", kAtEleven, "", {"First:11:00:00@loc::Budget"}},
        CalendarChangeCase{"Cancelled",
                           "DTSTART:20261214T110000Z\nSUMMARY:Budget\nSTATUS:CANCELLED\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM",
                           "same",
                           {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Time zones named the Windows way ----------------------------------------

struct ZoneCase {
  const char* name;
  const char* dtstart;  // with no VTIMEZONE in the file
};

class ZoneNames : public TrustedNotices, public ::testing::WithParamInterface<ZoneCase> {};

// The machine's zone is UTC; each meeting falls at 10:00 UTC.
TEST_P(ZoneNames, AMeetingInAWindowsNamedZoneIsRemindedAtItsTime) {
  settings_.SetMeetingNotify(true);
  AddEvent("Planning", std::string(GetParam().dtstart) +
                           "\nSUMMARY:Planning\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM");
  StartServer();
  EXPECT_EQ(Run(kDay + EncodeTime(9, 40), 4), 0) << err_.str();
  EXPECT_THAT(Subjects(), ElementsAre("10:00:00@loc::Planning")) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZoneNames,
    ::testing::Values(
        ZoneCase{"EasternStandardTime", "DTSTART;TZID=Eastern Standard Time:20261214T050000"},
        ZoneCase{"WEuropeStandardTime", "DTSTART;TZID=W. Europe Standard Time:20261214T110000"},
        // Known to no table: read as local time rather than lost.
        ZoneCase{"UnknownZone", "DTSTART;TZID=Head Office Time:20261214T100000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran
