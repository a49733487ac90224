// The inbox on an IMAP server (dovecot started here on 127.0.0.1): the
// unread messages of the last day with their headers, nothing marked read
// on the server, over TLS from the first byte, with STARTTLS, and a
// refused password.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/localstore/imapinbox.h"
#include "platform/localstore/localstore.h"
#include "storetestkit.h"
#include "support/mail/pop3testserver.h"
#include "support/mail/testcertificates.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

// A message received now (its Received header dated now, in UTC).
std::string Mail(const std::string& subject, const std::string& importance) {
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return std::string("Received: from relay by mx; ") + date +
         "\r\nFrom: ops@example.org\r\nTo: notifier@example.org\r\nSubject: " + subject +
         "\r\nImportance: " + importance + "\r\n\r\nBody\r\n";
}

struct Security {
  const char* name;
  Pop3Tls tls;
  const char* scheme;
};

class ImapSource : public ::testing::TestWithParam<Security> {
 protected:
  void SetUp() override {
    Pop3TestServerOptions options;
    options.imap = true;
    options.tls = GetParam().tls;
    server_ = std::make_unique<Pop3TestServer>(options);
  }

  std::unique_ptr<LocalStore> Store(const std::string& password) {
    LocalStorePaths paths = StoreIn(dir_);
    paths.inbox_remote =
        RemoteCollection{std::string(GetParam().scheme) +
                             "://notifier@127.0.0.1:" + std::to_string(server_->port()) + "/INBOX",
                         password, SharedTestCertificates().CAFile()};
    return std::make_unique<LocalStore>(paths);
  }

  // Flags of the mailbox's messages as the server keeps them.
  std::string FlagsOnServer() const {
    std::string flags;
    for (const char* sub : {"new", "cur"}) {
      for (const auto& entry :
           std::filesystem::directory_iterator(server_->MailboxFolder() / sub)) {
        const std::string name = entry.path().filename().string();
        const std::size_t info = name.find(":2,");
        flags +=
            std::string(sub) + ":" + (info == std::string::npos ? "" : name.substr(info + 3)) + " ";
      }
    }
    return flags;
  }

  TempDir dir_;
  std::unique_ptr<Pop3TestServer> server_;
};

TEST_P(ImapSource, SeesTheUnreadMailsOfTheDayAndMarksNothingRead) {
  server_->Deliver("1.urgent", Mail("Server down", "high"));
  server_->Deliver("2.plain", Mail("Lunch?", "normal"));
  // Delivered three days ago: not of the last day.
  server_->Deliver("0.old", Mail("Old news", "high"));
  SetModified(server_->MailboxFolder() / "new" / "0.old", std::time(nullptr) - 3 * 86400);
  auto store = Store("s3cret");
  auto app = store->Open();
  EXPECT_EQ(app->SourcesProblem(), "");
  const auto notices = app->RefreshSources(true);
  EXPECT_TRUE(notices.empty()) << notices.front();
  auto inbox = app->GetNamespace("MAPI")->GetDefaultFolder(kFolderInbox);
  EXPECT_EQ(inbox->UnReadItemCount(), 2);
  auto items = inbox->Items();
  ASSERT_EQ(items->Count(), 2);
  std::map<std::string, int> importance;
  for (int i = 1; i <= 2; ++i) {
    auto item = items->Item(i);
    EXPECT_TRUE(item->UnRead());
    EXPECT_GT(item->ReceivedTime(), FromSystemTime(std::chrono::system_clock::now()) - 1.0);
    importance[item->Subject()] = item->Importance();
  }
  EXPECT_EQ(importance, (std::map<std::string, int>{{"Lunch?", 1}, {"Server down", 2}}));
  EXPECT_EQ(FlagsOnServer().find('S'), std::string::npos) << FlagsOnServer();

  // A message read elsewhere leaves the inbox at the next sync, one
  // delivered since joins it.
  for (const char* sub : {"new", "cur"}) {
    for (const auto& entry : std::filesystem::directory_iterator(server_->MailboxFolder() / sub)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("2.plain", 0) != 0) continue;
      std::filesystem::rename(entry.path(), server_->MailboxFolder() / "cur" /
                                                (name.substr(0, name.find(':')) + ":2,S"));
    }
  }
  server_->Deliver("3.later", Mail("Later", "high"));
  app->RefreshSources(true);
  items = app->GetNamespace("MAPI")->GetDefaultFolder(kFolderInbox)->Items();
  std::set<std::string> subjects;
  for (int i = 1; i <= items->Count(); ++i) subjects.insert(items->Item(i)->Subject());
  EXPECT_EQ(subjects, (std::set<std::string>{"Later", "Server down"}));
}

TEST_P(ImapSource, AWrongPasswordIsSaidOnceAndNothingIsRead) {
  server_->Deliver("1.urgent", Mail("Server down", "high"));
  auto store = Store("not the password");
  auto app = store->Open();
  const auto notices = app->RefreshSources(true);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("refused"), std::string::npos) << notices[0];
  EXPECT_EQ(notices[0].find("not the password"), std::string::npos);
  EXPECT_TRUE(app->RefreshSources(true).empty()) << "said once";
  EXPECT_EQ(app->GetNamespace("MAPI")->GetDefaultFolder(kFolderInbox)->Items()->Count(), 0);
}

TEST_P(ImapSource, ANewMessageIsToldOfThroughIdleUntilTheWatchStops) {
  auto store = Store("s3cret");
  auto app = store->Open();
  std::mutex mutex;
  std::condition_variable told;
  unsigned changes = 0;
  app->WatchChanges([&](unsigned change) {
    std::lock_guard lock(mutex);
    changes |= change;
    told.notify_all();
  });
  // The watch's connection is in IDLE once dovecot has logged it in; a
  // message delivered before that is not told of, so deliver until told.
  std::unique_lock lock(mutex);
  for (int i = 0; i < 20 && (changes & kInboxChanged) == 0; ++i) {
    lock.unlock();
    server_->Deliver(std::to_string(i) + ".new", Mail("New " + std::to_string(i), "high"));
    lock.lock();
    told.wait_for(lock, std::chrono::seconds(1), [&] { return (changes & kInboxChanged) != 0; });
  }
  EXPECT_NE(changes & kInboxChanged, 0u);
  lock.unlock();
  // Quit ends the IDLE connection (its wait is interrupted, not waited out).
  app->Quit();
}

INSTANTIATE_TEST_SUITE_P(Connections, ImapSource,
                         ::testing::Values(Security{"Plain", Pop3Tls::kNone, "imap"},
                                           Security{"StartTls", Pop3Tls::kStls, "imap"},
                                           Security{"ImplicitTls", Pop3Tls::kImplicit, "imaps"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran::testkit
