// The inbox as a Maildir: unread marks, importance, subjects, received times
// and the cache of parsed messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/localstore/localstore.h"
#include "storetestkit.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

class MaildirTest : public NewYorkTime {
 protected:
  // Writes a message file (headers, a blank line, a body) into new/ or cur/.
  std::filesystem::path Deliver(const std::string& where, const std::string& headers) {
    const std::filesystem::path file = paths_.inbox / where;
    WriteFileBytes(file, headers + "\nFrom: a@example.org\n\nBody text.\n");
    return file;
  }

  std::shared_ptr<OutlookFolder> Inbox() {
    return store_.Open()->GetNamespace("MAPI")->GetDefaultFolder(kFolderInbox);
  }

  TempDir dir_;
  LocalStorePaths paths_ = StoreIn(dir_);
  LocalStore store_{paths_};
};

TEST_F(MaildirTest, NewSeenAndUrgentMessages) {
  Deliver("new/1767000001.M1.host", "Subject: Plain hello");
  Deliver("cur/1767000002.M2.host:2,S", "Importance: high\nSubject: Seen urgent");
  Deliver("cur/1767000003.M3.host:2,F",
          "X-Priority: 1 (Highest)\nSubject: =?UTF-8?Q?Caf=C3=A9_ouvert?=");
  Deliver("cur/1767000004.M4.host:2,RS", "Priority: non-urgent\nSubject: Newsletter");
  auto inbox = Inbox();
  auto items = inbox->Items();
  EXPECT_EQ(inbox->UnReadItemCount(), 2);
  ASSERT_EQ(items->Count(), 4);
  EXPECT_EQ(store_.FilesParsed(), 0);  // counts come from the file names

  struct Expected {
    const char* subject;
    bool unread;
    int importance;
  } expected[] = {{"Plain hello", true, 1},
                  {"Seen urgent", false, 2},
                  {"Caf\xC3\xA9 ouvert", true, 2},
                  {"Newsletter", false, 0}};
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    auto mail = items->Item(i);
    EXPECT_EQ(mail->Subject(), expected[i - 1].subject);
    EXPECT_EQ(mail->UnRead(), expected[i - 1].unread);
    EXPECT_EQ(mail->Importance(), expected[i - 1].importance);
    EXPECT_THROW(mail->Start(), EOleException);  // an appointment's member
  }
}

TEST_F(MaildirTest, ImportanceHeaders) {
  struct Case {
    const char* headers;
    int importance;
  } cases[] = {
      {"Importance: high", 2},
      {"Importance: High", 2},
      {"Priority: urgent", 2},
      {"X-Priority: 1", 2},
      {"X-Priority: 2 (High)", 2},
      {"X-MSMail-Priority: High", 2},
      {"Importance: low", 0},
      {"Priority: non-urgent", 0},
      {"X-Priority: 4", 0},
      {"X-Priority: 5 (Lowest)", 0},
      {"X-MSMail-Priority: Low", 0},
      {"X-Priority: 3 (Normal)", 1},
      {"Importance: normal", 1},
      {"Subject: none", 1},
      {"Importance: low\nX-Priority: 1", 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    Deliver("new/" + std::to_string(1767000100 + n++) + ".host", c.headers);
  }
  auto items = Inbox()->Items();
  ASSERT_EQ(items->Count(), n);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].headers);
    EXPECT_EQ(items->Item(i + 1)->Importance(), cases[i].importance);
  }
}

TEST_F(MaildirTest, SubjectsDecodedToUtf8) {
  struct Case {
    const char* header;
    const char* subject;
  } cases[] = {
      {"=?UTF-8?Q?Caf=C3=A9_ouvert?=", "Caf\xC3\xA9 ouvert"},
      {"=?ISO-8859-1?Q?Gr=FC=DFe?= aus Wien",
       "Gr\xC3\xBC\xC3\x9F"
       "e aus Wien"},
      {"=?UTF-8?B?5Lya6K2w?=", "\xE4\xBC\x9A\xE8\xAD\xB0"},
      {"A long\n subject", "A long subject"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Deliver("new/" + std::to_string(1767000200 + n++) + ".host",
            std::string("Subject: ") + c.header);
  }
  auto items = Inbox()->Items();
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].header);
    EXPECT_EQ(items->Item(i + 1)->Subject(), cases[i].subject);
  }
}

TEST_F(MaildirTest, SenderNameIsTheFirstSendersNameElseItsAddress) {
  struct Case {
    const char* headers;
    const char* sender;
  } cases[] = {
      {"From: Ann Lee <ann@example.org>", "Ann Lee"},
      {"From: \"Lee, Ann\" <ann@example.org>, bob@example.org", "Lee, Ann"},
      {"From: ops@example.org", "ops@example.org"},
      {"From: =?UTF-8?Q?Ren=C3=A9?= <rene@example.org>", "Ren\xC3\xA9"},
      // Only the fixture's own From, after the others.
      {"Subject: no sender of its own", "a@example.org"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Deliver("new/" + std::to_string(1767000250 + n++) + ".host", c.headers);
  }
  WriteFileBytes(paths_.inbox / "new" / "1767000259.host", "Subject: anonymous\n\nBody.\n");
  auto items = Inbox()->Items();
  ASSERT_EQ(items->Count(), n + 1);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].headers);
    EXPECT_EQ(items->Item(i + 1)->SenderName(), cases[i].sender);
  }
  EXPECT_EQ(items->Item(n + 1)->SenderName(), "") << "no From at all";
}

TEST_F(MaildirTest, ReceivedTimeFromTheNewestReadableReceivedHeader) {
  Deliver("new/1767000301.host",
          "Received: from mx.example.org by mail.example.com; Tue, 06 Jan 2026 15:04:05 +0000\n"
          "Received: from relay by mx.example.org; Tue, 06 Jan 2026 14:00:00 +0000");
  Deliver("new/1767000302.host",
          "Received: from mx by mail; sometime soon\n"
          "Received: from relay by mx; Wed, 07 Jan 2026 08:30:00 -0500");
  SetModified(Deliver("new/1767000303.host", "Subject: no trace"), 1767225600);
  auto items = Inbox()->Items();
  const TDateTime tuesday = EncodeDate(2026, 1, 6) + EncodeTime(10, 4, 5);
  EXPECT_NEAR(items->Item(1)->ReceivedTime(), tuesday, 1e-8);
  EXPECT_NEAR(items->Item(2)->ReceivedTime(), EncodeDate(2026, 1, 7) + EncodeTime(8, 30), 1e-8);
  EXPECT_NEAR(items->Item(3)->ReceivedTime(), EncodeDate(2025, 12, 31) + EncodeTime(19, 0), 1e-8);
}

TEST_F(MaildirTest, MessagesParsedOnceUntilTheyChange) {
  const auto file = Deliver("new/1767000401.host", "Subject: First");
  auto inbox = Inbox();
  auto items = inbox->Items();
  EXPECT_EQ(items->Item(1)->Subject(), "First");
  EXPECT_EQ(items->Item(1)->Subject(), "First");
  EXPECT_EQ(inbox->Items()->Item(1)->Subject(), "First");
  EXPECT_EQ(store_.FilesParsed(), 1);

  // Read by a mail reader: moved to cur/ with the S flag, content untouched.
  std::filesystem::rename(file, paths_.inbox / "cur/1767000401.host:2,S");
  auto mail = inbox->Items()->Item(1);
  EXPECT_FALSE(mail->UnRead());
  EXPECT_EQ(store_.FilesParsed(), 1);

  WriteFileBytes(paths_.inbox / "cur/1767000401.host:2,S", "Subject: Edited, longer\n\nx\n");
  EXPECT_EQ(inbox->Items()->Item(1)->Subject(), "Edited, longer");
  EXPECT_EQ(store_.FilesParsed(), 2);
}

TEST_F(MaildirTest, MessageMovedOrDeletedAfterTheListing) {
  const auto moved = Deliver("new/1767000501.host", "Subject: Moved");
  const auto deleted = Deliver("new/1767000502.host", "Subject: Deleted");
  ::mkfifo((paths_.inbox / "new/1767000503.host").c_str(), 0600);
  auto items = Inbox()->Items();
  ASSERT_EQ(items->Count(), 3);
  std::filesystem::rename(moved, paths_.inbox / "cur/1767000501.host:2,S");
  std::filesystem::remove(deleted);

  auto found = items->Item(1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Subject(), "Moved");
  EXPECT_FALSE(found->UnRead());
  EXPECT_EQ(items->Item(2), nullptr);
  EXPECT_EQ(items->Item(3), nullptr);  // not a regular file: never opened
}

TEST_F(MaildirTest, FoldersListedAgainOnlyWhenTheyChange) {
  Deliver("new/1767000601.host", "Subject: One");
  AgeFolder(paths_.inbox / "new");
  AgeFolder(paths_.inbox / "cur");
  LocalStore store(paths_, HourFromNow().Function());
  auto inbox = store.Open()->GetNamespace("MAPI")->GetDefaultFolder(kFolderInbox);
  EXPECT_EQ(inbox->Items()->Count(), 1);
  EXPECT_EQ(inbox->UnReadItemCount(), 1);
  EXPECT_EQ(inbox->Items()->Item(1)->Subject(), "One");
  EXPECT_EQ(store.DirectoryListings(), 2);  // new/ and cur/ once each

  // A delivery changes new/ only.
  Deliver("new/1767000602.host", "Subject: Two");
  EXPECT_EQ(inbox->Items()->Count(), 2);
  EXPECT_EQ(inbox->UnReadItemCount(), 2);
  EXPECT_EQ(store.DirectoryListings(), 3);

  // Read by a mail reader: moved from new/ to cur/ with the S flag.
  AgeFolder(paths_.inbox / "new");
  EXPECT_EQ(inbox->UnReadItemCount(), 2);
  const long listed = store.DirectoryListings();
  std::filesystem::rename(paths_.inbox / "new/1767000601.host",
                          paths_.inbox / "cur/1767000601.host:2,S");
  EXPECT_EQ(inbox->UnReadItemCount(), 1);
  auto items = inbox->Items();
  ASSERT_EQ(items->Count(), 2);
  EXPECT_FALSE(items->Item(1)->UnRead());
  EXPECT_EQ(store.DirectoryListings(), listed + 2);
  EXPECT_EQ(store.FilesParsed(), 1);  // moving a message does not parse it again
}

}  // namespace
}  // namespace velloran::testkit
