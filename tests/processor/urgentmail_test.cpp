// The urgent e-mail watch over the fake store and over a Maildir.
#include "processor/urgentmail.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/localstore/inputlimits.h"
#include "platform/localstore/localstore.h"
#include "platform/localstore/storetestkit.h"
#include "support/casename.h"
#include "support/outlook/fakeoutlook.h"
#include "support/steprig.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using testkit::FakeItem;
using testkit::MakeMail;
using testkit::StepRig;

const TDateTime kNow = 46370.0 + EncodeTime(10, 0);

class UrgentMail : public ::testing::Test {
 protected:
  UrgentMail() : rig(kNow), watch(rig.context, rig.connection, list) {}
  std::vector<std::shared_ptr<FakeItem>>& Inbox() { return rig.store.Folder(kFolderInbox); }
  void Run() { watch.ScanUrgentEmail(rig.Sender()); }
  void Later(TDateTime by) { rig.clock.Advance(by); }

  StepRig rig;
  TEmailList list;
  TUrgentMailWatch watch;
};

struct MailCase {
  const char* name;
  TDateTime received_ago;
  int importance;
  bool unread;
  bool forwarded;
};

class UrgentMailCases : public UrgentMail, public ::testing::WithParamInterface<MailCase> {};

TEST_P(UrgentMailCases, UnreadHighImportanceMailOfTheLastDayIsForwarded) {
  const MailCase& c = GetParam();
  Inbox() = {MakeMail("Server down", kNow - c.received_ago, c.importance, c.unread)};
  Run();
  if (c.forwarded) {
    EXPECT_EQ(rig.sent, std::vector<std::string>{"Urgent Email:Server down"});
    EXPECT_EQ(rig.notices[0].RetryUntil, kNow - c.received_ago + 1.0)
        << "tried again until the mail is a day old";
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Object(0)->FirstSeen, kNow);
  } else {
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(list.Count(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrgentMailCases,
    ::testing::Values(MailCase{"Received23HoursAgo", 23 * kOneHour, 2, true, true},
                      MailCase{"ReceivedExactlyADayAgo", 1.0, 2, true, true},
                      MailCase{"Received25HoursAgo", 25 * kOneHour, 2, true, false},
                      MailCase{"NormalImportance", kOneHour, 1, true, false},
                      MailCase{"LowImportance", kOneHour, 0, true, false},
                      MailCase{"AlreadyRead", kOneHour, 2, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UrgentMail, SubjectsDifferingInCaseOrBeyond255CharactersGiveOneNotice) {
  const std::string long_subject = std::string(255, 'x') + " part one";
  Inbox() = {MakeMail("Server Down", kNow), MakeMail("server down", kNow),
             MakeMail(long_subject, kNow), MakeMail(std::string(255, 'X') + " part two", kNow)};
  Run();
  EXPECT_EQ(rig.sent,
            (std::vector<std::string>{"Urgent Email:Server Down", "Urgent Email:" + long_subject}))
      << "the notice carries the whole subject";
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(UrgentMail, ASubjectIsForgottenOnlyAtTheFirstRunMoreThanADayAfterItsForward) {
  Inbox() = {MakeMail("Build failed", kNow - kOneHour)};
  Run();
  ASSERT_EQ(rig.sent.size(), 1u);

  // The same subject again 20 hours later: remembered.
  Later(20 * kOneHour);
  Inbox().push_back(MakeMail("Build failed", rig.clock.Now() - kOneMinute));
  Run();
  EXPECT_EQ(rig.sent.size(), 1u);

  // A day and a minute after the forward: the run walks first and then
  // forgets, so it does not forward yet ...
  Later(4 * kOneHour + kOneMinute);
  Run();
  EXPECT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(list.Count(), 0);

  // ... the next one does.
  Later(16 * kOneMinute);
  Run();
  EXPECT_EQ(rig.sent.size(), 2u);
}

TEST_F(UrgentMail, OneRunEveryFifteenMinutes) {
  Inbox() = {MakeMail("First", kNow)};
  Run();
  Inbox().push_back(MakeMail("Second", kNow));
  Later(14 * kOneMinute);
  Run();
  EXPECT_EQ(rig.sent.size(), 1u);
  Later(2 * kOneMinute);
  Run();
  EXPECT_EQ(rig.sent.size(), 2u);
}

TEST_F(UrgentMail, AnInboxWithoutUnreadMailIsNotWalked) {
  auto unreadable = MakeMail("read", kNow, 2, false);
  unreadable->fail_with = "must not be fetched";
  Inbox() = {unreadable};
  EXPECT_NO_THROW(Run());
  EXPECT_TRUE(rig.sent.empty());
}

TEST_F(UrgentMail, AStopRequestEndsTheWalk) {
  Inbox() = {MakeMail("a", kNow), MakeMail("b", kNow)};
  rig.stop = true;
  Run();
  EXPECT_TRUE(rig.sent.empty());
}

// --- a Maildir --------------------------------------------------------------

TEST(UrgentMaildir, OnlyTheUnreadMessagesAreParsed) {
  testkit::TempDir dir;
  const LocalStorePaths paths = testkit::StoreIn(dir);
  for (int i = 0; i < 40; ++i) {
    testkit::WriteFileBytes(paths.inbox / "cur" / ("17670000" + std::to_string(10 + i) + ".h:2,S"),
                            "Importance: high\nSubject: read " + std::to_string(i) + "\n\nx\n");
  }
  testkit::WriteFileBytes(paths.inbox / "new" / "1767100001.h",
                          "Importance: high\nSubject: Disk full\n\nx\n");
  testkit::WriteFileBytes(paths.inbox / "new" / "1767100002.h", "Subject: Lunch?\n\nx\n");
  auto store = std::make_shared<LocalStore>(paths);
  StepRig rig(FromTimeT(std::time(nullptr)), MakeLocalStoreConnector(store));
  TEmailList list;
  TUrgentMailWatch watch(rig.context, rig.connection, list);

  watch.ScanUrgentEmail(rig.Sender());

  EXPECT_EQ(rig.sent, std::vector<std::string>{"Urgent Email:Disk full"});
  EXPECT_EQ(store->FilesParsed(), 2);
}

// A message over the header limit, and one with no blank line at all, are
// each one unreadable message: logged once however many walks meet them,
// read no more while unchanged, and the walk goes on to the urgent mail
// after them.
TEST(UrgentMaildir, AMessageOverALimitIsPassedOverAndLoggedOnce) {
  testkit::TempDir dir;
  const LocalStorePaths paths = testkit::StoreIn(dir);
  std::string filler;
  while (filler.size() <= kMaxMailHeaderBytes) filler += "X-Filler: " + std::string(60, 'f') + "\n";
  testkit::WriteFileBytes(paths.inbox / "new" / "1767100001.big",
                          "Importance: high\nSubject: big\n" + filler + "\nbody\n");
  testkit::WriteFileBytes(paths.inbox / "new" / "1767100002.flat",
                          "Importance: high\n" + std::string(2 << 20, 'x'));
  testkit::WriteFileBytes(paths.inbox / "new" / "1767100003.h",
                          "Importance: high\nSubject: Disk full\n\nx\n");
  auto store = std::make_shared<LocalStore>(paths);
  StepRig rig(FromTimeT(std::time(nullptr)), MakeLocalStoreConnector(store));
  TEmailList list;
  TUrgentMailWatch watch(rig.context, rig.connection, list);

  watch.ScanUrgentEmail(rig.Sender());
  EXPECT_EQ(rig.sent, std::vector<std::string>{"Urgent Email:Disk full"});
  const std::vector<std::string> errors = rig.MessagesStartingWith("Error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("1767100001.big: its header is larger than 1 MiB"), std::string::npos)
      << errors[0];
  EXPECT_NE(errors[1].find("1767100002.flat: its header is larger than 1 MiB"), std::string::npos)
      << errors[1];
  const long parsed = store->FilesParsed();

  rig.clock.Advance(kMailScanPeriod + kOneMinute);
  watch.ScanUrgentEmail(rig.Sender());
  EXPECT_EQ(rig.MessagesStartingWith("Error").size(), 2u) << "logged once";
  EXPECT_EQ(store->FilesParsed(), parsed) << "unchanged messages are not read again";
  EXPECT_EQ(rig.sent.size(), 1u);
}

}  // namespace
}  // namespace velloran
