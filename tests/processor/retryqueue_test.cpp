// The notices kept to be tried again: which are tried, when they are given
// up, and what survives a restart in RETRY.CLD.
#include "processor/retryqueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notify/retryfile.h"
#include "support/steprig.h"

namespace velloran {
namespace {

using testkit::StepRig;

const TDateTime kNow = 46370.0 + EncodeTime(10, 0);

// The readable form is the text with "readable " in front, so tests can tell the two fields apart.
TNotice Notice(NoticeKind kind, const std::string& text, TDateTime until) {
  return TNotice{kind, text, "readable " + text, until};
}

// The queue is built on the rig's context and temporary directory, so its RETRY.CLD lives there,
// and a second queue on the same path reads what this one saved.
struct RetryRig {
  StepRig rig{kNow};
  TRetryQueue queue{rig.context, rig.dir.path()};
  std::vector<std::string> tried;

  // Tries the kept notices; each outcome in turn from `outcomes`.
  void Retry(std::vector<SendOutcome> outcomes, std::function<bool(NoticeKind)> wanted = {}) {
    // Outcomes are handed out in order; once they run out, every further notice counts as sent.
    // Without `wanted`, every kind is tried.
    size_t next = 0;
    queue.RetryDue(
        wanted ? wanted : [](NoticeKind) { return true; },
        [&](const TNotice& notice) {
          tried.push_back(notice.Text);
          return next < outcomes.size() ? outcomes[next++] : SendOutcome::kSent;
        });
  }
  std::vector<std::string> Kept() const {
    std::vector<std::string> texts;
    for (const TNotice& notice : queue.Notices()) texts.push_back(notice.Text);
    return texts;
  }
};

TEST(RetryQueue, KeptNoticesAreTriedAtTheNextRoundAndGoOnceSent) {
  RetryRig r;
  r.queue.Keep(Notice(NoticeKind::kMeeting, "Planning", kNow + kOneHour));
  r.queue.Keep(Notice(NoticeKind::kTask, "Report", kNow + kOneHour));
  r.Retry({SendOutcome::kSent, SendOutcome::kSent});
  EXPECT_EQ(r.tried, (std::vector<std::string>{"Planning", "Report"}));
  EXPECT_TRUE(r.queue.Notices().empty());
  EXPECT_FALSE(r.rig.MessagesStartingWith("Retry Later:Planning").empty());
  EXPECT_FALSE(r.rig.MessagesStartingWith("Retry:Planning").empty());
}

TEST(RetryQueue, WhatEachRoundDoesWithAKeptNotice) {
  RetryRig r;
  r.queue.Keep(Notice(NoticeKind::kMeeting, "past", kNow));  // its time is up: not kept
  EXPECT_TRUE(r.queue.Notices().empty());
  r.queue.Keep(Notice(NoticeKind::kMeeting, "ending", kNow + kOneMinute));
  r.queue.Keep(Notice(NoticeKind::kUrgent, "switched off", kNow + kOneHour));
  r.queue.Keep(Notice(NoticeKind::kTask, "refused", kNow + kOneHour));
  r.queue.Keep(Notice(NoticeKind::kTask, "still away", kNow + kOneHour));
  r.queue.Keep(Notice(NoticeKind::kTask, "after", kNow + kOneHour));
  r.rig.clock.Advance(kOneMinute);

  // At kNow + 1 minute, "ending" has reached its time and is given up untried. The urgent notice
  // is not wanted this round and stays. "refused" is dropped. "still away" fails for now and
  // stays, and the round stops there, leaving "after" untried but kept in place.
  r.Retry({SendOutcome::kRefused, SendOutcome::kFailedForNow},
          [](NoticeKind kind) { return kind != NoticeKind::kUrgent; });

  EXPECT_EQ(r.tried, (std::vector<std::string>{"refused", "still away"}))
      << "after a passing failure the rest wait for the next round";
  EXPECT_EQ(r.Kept(), (std::vector<std::string>{"switched off", "still away", "after"}));
  EXPECT_FALSE(r.rig.MessagesStartingWith("Retry Given Up:ending").empty());
  EXPECT_FALSE(r.rig.MessagesStartingWith("Retry Refused:refused").empty());
}

TEST(RetryQueue, TheSameNoticeIsKeptOnceWithTheLaterTime) {
  RetryRig r;
  r.queue.Keep(Notice(NoticeKind::kTask, "Report", kNow + kOneHour));
  r.queue.Keep(Notice(NoticeKind::kMeeting, "Report", kNow + kOneHour));
  // Text and kind together name a notice. A second task "Report" only raises the kept time to two
  // hours, while the meeting "Report" stays a separate entry.
  r.queue.Keep(Notice(NoticeKind::kTask, "Report", kNow + 2 * kOneHour));
  ASSERT_EQ(r.queue.Notices().size(), 2u) << "another kind is another notice";
  EXPECT_EQ(r.queue.Notices()[0].RetryUntil, kNow + 2 * kOneHour);
}

TEST(RetryQueue, KeptNoticesSurviveARestartWholeAndInOrder) {
  RetryRig r;
  // 2000 characters with a CRLF and colons check that the file keeps long texts and their
  // separators whole.
  const std::string long_subject = "Urgent Email:" + std::string(2000, 'x') + "\r\nend";
  r.queue.Keep(Notice(NoticeKind::kUrgent, long_subject, kNow + 1.0));
  // The colons and trailing space of this text must also come back unchanged.
  r.queue.Keep(Notice(NoticeKind::kEvening, "Tommorrows:9:00:00@loc::Plan ", kNow + kOneHour));

  TRetryQueue again(r.rig.context, r.rig.dir.path());
  again.Load();
  ASSERT_EQ(again.Notices().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const TNotice& kept = r.queue.Notices()[i];
    const TNotice& read = again.Notices()[i];
    EXPECT_EQ(read.Kind, kept.Kind);
    EXPECT_EQ(read.Text, kept.Text);
    EXPECT_EQ(read.Readable, kept.Readable);
    EXPECT_EQ(read.RetryUntil, kept.RetryUntil);
  }

  // With no outcomes given, every notice counts as sent, so the queue empties and rewrites its
  // file.
  r.Retry({});
  TRetryQueue emptied(r.rig.context, r.rig.dir.path());
  emptied.Load();
  EXPECT_TRUE(emptied.Notices().empty()) << "sent notices are gone from the file too";
}

TEST(RetryQueue, AnUnreadableFileIsKeptAsideAndNotSavedOver) {
  RetryRig r;
  const auto file = r.rig.dir.path() / kRetryFileName;
  // The header and a record that names no kind of notice.
  testkit::WriteFileBytes(file, std::string("\x15\0\0\0\x09", 5) + std::string(16, '\0'));
  // The unreadable file is moved aside under a .unreadable name and logged. The queue starts
  // empty, and the next Keep writes a fresh file that reads back with its one notice.
  r.queue.Load();
  EXPECT_TRUE(r.queue.Notices().empty());
  EXPECT_TRUE(std::filesystem::exists(r.rig.dir.path() / "RETRY.CLD.unreadable"));
  EXPECT_FALSE(r.rig.MessagesStartingWith("Read error in").empty());
  r.queue.Keep(Notice(NoticeKind::kMeeting, "Planning", kNow + kOneHour));
  std::vector<TNotice> read;
  EXPECT_EQ(ReadRetryFile(file, read), StateFileLoad::kLoaded);
  EXPECT_EQ(read.size(), 1u);
}

}  // namespace
}  // namespace velloran
