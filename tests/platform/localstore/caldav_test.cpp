// Collections on CalDAV servers: the same cases against Radicale and
// Xandikos (started here on 127.0.0.1), each through sync-collection and
// through a PROPFIND listing, read through the local store as the scans read
// it; Radicale over HTTPS with certificates of the tests' CA, trusted as the
// program trusts the mail server's (SSL_CERT_FILE); and replies that are
// not CalDAV from a scripted server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "platform/localstore/caldavsync.h"
#include "platform/localstore/localstore.h"
#include "storetestkit.h"
#include "support/caldav/caldavserver.h"
#include "support/mail/scriptedserver.h"
#include "support/mail/testcertificates.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

// Only uid and summary vary. Putting the same file again with a new summary therefore stands for
// one event changed on the server, not a new one.
std::string Event(const std::string& uid, const std::string& summary) {
  return Calendar("BEGIN:VEVENT\nUID:" + uid +
                  "\nDTSTAMP:20260101T000000Z\nDTSTART:20300105T100000Z\n"
                  "DTEND:20300105T110000Z\nSUMMARY:" +
                  summary + "\nEND:VEVENT");
}

// A daily task due 2026-01-05 10:00, with no Z, so it is a floating time. Each skipped recurrence
// moves DUE one day on, which the tests read as 20260106 and then 20260107.
std::string RecurringTask(const std::string& uid) {
  return Calendar("BEGIN:VTODO\nUID:" + uid +
                  "\nDTSTAMP:20260101T000000Z\nSUMMARY:Water plants\n"
                  "DTSTART:20260105T090000\nDUE:20260105T100000\nRRULE:FREQ=DAILY\nEND:VTODO");
}

// A monotonic clock the test moves.
struct ManualMonotonic {
  // Held through a shared_ptr so that each function returned by Function reads the same time point
  // that Advance moves, even after the store has kept a copy.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  MonotonicClock Function() const {
    // Captures the pointer by value, so the returned clock stays valid even if this
    // ManualMonotonic is copied.
    return [now = now] { return *now; };
  }
  void Advance(std::chrono::milliseconds by) { *now += by; }
};

// Each server kind runs once with sync-collection and once with a PROPFIND listing, so every case
// covers both ways of finding changes.
struct ServerCase {
  CalDavServerKind kind;
  bool sync_collection;
};

// Builds names such as the server's name followed by _SyncCollection or _Propfind, so the four
// instantiations can be told apart in the output.
std::string CaseName(const ::testing::TestParamInfo<ServerCase>& info) {
  return std::string(CalDavServerName(info.param.kind)) +
         (info.param.sync_collection ? "_SyncCollection" : "_Propfind");
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every line ends in "\n", so an empty list joins to "". The tests compare against "" to mean no
// notice was given.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class CalDavSource : public ::testing::TestWithParam<ServerCase> {
 protected:
  // Each test gets a fresh server under the test's own directory, with two collections: one for
  // the calendar, one for tasks.
  void SetUp() override {
    server_ = std::make_unique<CalDavTestServer>(GetParam().kind, dir_ / "server");
    calendar_url_ = server_->MakeCalendar("work");
    tasks_url_ = server_->MakeCalendar("chores");
  }

  // A store whose calendar and tasks are the server's collections.
  std::unique_ptr<LocalStore> Store(const std::string& password = CalDavTestServer::kPassword) {
    // Both caches sit at fixed places under dir_. A second store built later by the same test
    // therefore reads what the first one kept.
    LocalStorePaths paths = StoreIn(dir_);
    paths.calendar = dir_ / "cache" / "calendar";
    paths.tasks = dir_ / "cache" / "tasks";
    paths.calendar_remote = RemoteCollection{calendar_url_, password, {}};
    paths.tasks_remote = RemoteCollection{tasks_url_, password, {}};
    CalDavSyncOptions options;
    // Taken from the test's parameter, so the same test runs once with sync-collection and once
    // with a PROPFIND listing.
    options.use_sync_collection = GetParam().sync_collection;
    // A small batch size makes even a handful of resources need more than one fetch request.
    options.batch_size = 2;
    // The store is given the test's monotonic clock, so Advance, not real time, decides when a
    // non-forced refresh may sync again.
    return std::make_unique<LocalStore>(paths, nullptr, clock_.Function(), options);
  }

  // Items are numbered from 1 to Count. The subjects are sorted so the checks do not depend on the
  // order the server lists them in.
  std::vector<std::string> Subjects(LocalStore& store, int folder) {
    std::vector<std::string> subjects;
    auto items = FolderItems(store, folder);
    for (int i = 1; i <= items->Count(); ++i) subjects.push_back(items->Item(i)->Subject());
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  // Declared before server_, so it is destroyed after it: the server stops before its directory is
  // removed.
  TempDir dir_;
  ManualMonotonic clock_;
  std::unique_ptr<CalDavTestServer> server_;
  std::string calendar_url_;
  std::string tasks_url_;
};

TEST_P(CalDavSource, CacheFollowsWhatIsCreatedChangedAndDeletedOnTheServer) {
  server_->Put(calendar_url_, "standup.ics", Event("standup-1", "Standup"));
  server_->Put(calendar_url_, "review.ics", Event("review-1", "Review"));
  server_->Put(calendar_url_, "retro.ics", Event("retro-1", "Retro"));
  auto store = Store();
  auto app = store->Open();
  // The first forced refresh fetches everything and must give no notice.
  EXPECT_EQ(Joined(app->RefreshSources(true)), "");
  EXPECT_EQ(Subjects(*store, kFolderCalendar),
            (std::vector<std::string>{"Retro", "Review", "Standup"}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "cache" / "calendar" / "standup.ics"));

  // Nothing changed: one request for each collection.
  const long before = store->RequestsSent();
  app->RefreshSources(true);
  // Two requests means one per collection, calendar and tasks: with nothing changed, no resource
  // is fetched again.
  EXPECT_EQ(store->RequestsSent() - before, 2);

  server_->Put(calendar_url_, "standup.ics", Event("standup-1", "Standup at ten"));
  server_->Delete(calendar_url_, "review.ics");
  app->RefreshSources(true);
  EXPECT_EQ(Subjects(*store, kFolderCalendar),
            (std::vector<std::string>{"Retro", "Standup at ten"}));
  // A deletion on the server also removes the cached file, not just the item.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cache" / "calendar" / "review.ics"));

  // Another store over the same cache starts from what was kept.
  auto again = Store();
  auto app_again = again->Open();
  app_again->RefreshSources(true);
  // RequestsSent counts from zero for each store. Two requests in total means the new store
  // trusted the kept cache and did not fetch the events again.
  EXPECT_EQ(again->RequestsSent(), 2);
  EXPECT_EQ(Subjects(*again, kFolderCalendar),
            (std::vector<std::string>{"Retro", "Standup at ten"}));
}

TEST_P(CalDavSource, SyncsAtMostOnceAMinuteUnlessAskedAtOnce) {
  auto store = Store();
  auto app = store->Open();
  // Even a non-forced refresh syncs here, because nothing has been synced yet.
  app->RefreshSources(false);
  const long first = store->RequestsSent();
  EXPECT_GT(first, 0);
  clock_.Advance(std::chrono::seconds(30));
  // Thirty seconds later a non-forced refresh sends nothing. After 31 more, 61 in all, it syncs
  // again.
  app->RefreshSources(false);
  EXPECT_EQ(store->RequestsSent(), first);
  clock_.Advance(std::chrono::seconds(31));
  app->RefreshSources(false);
  EXPECT_GT(store->RequestsSent(), first);
}

TEST_P(CalDavSource, MovingARecurringTaskOnWritesItToTheServer) {
  server_->Put(tasks_url_, "plants.ics", RecurringTask("plants-1"));
  auto store = Store();
  auto app = store->Open();
  app->RefreshSources(true);
  auto task = FolderItems(*store, kFolderTasks)->Item(1);
  // Skipping a recurrence is written to the server and to the cached file, both with DUE moved one
  // day on.
  ASSERT_TRUE(task->SkipRecurrence());
  const std::string on_server = server_->Get(tasks_url_, "plants.ics");
  EXPECT_TRUE(Contains(on_server, "DUE:20260106T100000")) << on_server;
  EXPECT_TRUE(
      Contains(ReadFileBytes(dir_ / "cache" / "tasks" / "plants.ics"), "DUE:20260106T100000"));

  // The next move holds the ETag the write gave (or learns it again).
  app->RefreshSources(true);
  auto moved = FolderItems(*store, kFolderTasks)->Item(1);
  // This second skip only succeeds if the write used a current ETag. Reaching DUE 20260107 shows
  // the first write's ETag, or a refetched one, was used.
  ASSERT_TRUE(moved->SkipRecurrence());
  EXPECT_TRUE(Contains(server_->Get(tasks_url_, "plants.ics"), "DUE:20260107T100000"));
}

TEST_P(CalDavSource, ATaskChangedOnTheServerIsReadAgainNotOverwritten) {
  server_->Put(tasks_url_, "plants.ics", RecurringTask("plants-1"));
  auto store = Store();
  auto app = store->Open();
  app->RefreshSources(true);
  auto task = FolderItems(*store, kFolderTasks)->Item(1);
  // Another client changes the task after the cache read it.
  std::string changed = RecurringTask("plants-1");
  // 12 is the length of "Water plants". Only the summary changes, so the server's copy has a new
  // ETag.
  changed.replace(changed.find("Water plants"), 12, "Water the ferns");
  server_->Put(tasks_url_, "plants.ics", changed);

  // The store still holds the old ETag. The server refuses the write with HTTP 412 (Precondition
  // Failed), and the store raises it as an EOleException.
  try {
    task->SkipRecurrence();
    FAIL() << "a write over a changed task must be refused";
  } catch (const EOleException& e) {
    EXPECT_TRUE(Contains(e.what(), "412")) << e.what();
  }
  const std::string on_server = server_->Get(tasks_url_, "plants.ics");
  EXPECT_TRUE(Contains(on_server, "Water the ferns"));
  EXPECT_TRUE(Contains(on_server, "DUE:20260105T100000")) << "nothing overwritten";
  // After the refusal, the store shows the server's version instead of its own stale copy.
  EXPECT_EQ(Subjects(*store, kFolderTasks), std::vector<std::string>{"Water the ferns"});
}

TEST_P(CalDavSource, AnExpiredSyncTokenFallsBackToAFullListing) {
  server_->Put(calendar_url_, "standup.ics", Event("standup-1", "Standup"));
  auto store = Store();
  auto app = store->Open();
  app->RefreshSources(true);
  // The server forgot the token the cache holds.
  const std::filesystem::path state = RemoteSyncStateFile(dir_ / "cache" / "calendar");
  std::string text = ReadFileBytes(state);
  const std::size_t token = text.find("\ntoken\t");
  ASSERT_NE(token, std::string::npos);
  const std::size_t end = text.find('\n', token + 7);
  text.replace(token + 7, end - token - 7, "http://example.invalid/expired/1");
  WriteFileBytes(state, text);
  server_->Put(calendar_url_, "review.ics", Event("review-1", "Review"));

  auto fresh = Store();
  auto fresh_app = fresh->Open();
  EXPECT_EQ(Joined(fresh_app->RefreshSources(true)), "");
  EXPECT_EQ(Subjects(*fresh, kFolderCalendar), (std::vector<std::string>{"Review", "Standup"}));
  // The token is only checked with sync-collection: there the fallback must overwrite the unknown
  // token with a new one.
  if (GetParam().sync_collection) {
    EXPECT_FALSE(Contains(ReadFileBytes(state), "expired"));
  }
}

TEST_P(CalDavSource, ServerDownAtStartThenBack) {
  server_->Put(calendar_url_, "standup.ics", Event("standup-1", "Standup"));
  {
    auto store = Store();
    store->Open()->RefreshSources(true);
  }
  server_->Stop();
  auto store = Store();
  auto app = store->Open();
  // The notice names host and port and then a "(", after which the reason follows.
  const std::string down = Joined(app->RefreshSources(true));
  EXPECT_TRUE(Contains(
      down, "Calendar server unreachable: 127.0.0.1:" + std::to_string(server_->port()) + " ("))
      << down;
  EXPECT_EQ(Subjects(*store, kFolderCalendar), std::vector<std::string>{"Standup"});
  EXPECT_TRUE(Contains(app->SourcesProblem(), "unreachable")) << app->SourcesProblem();
  // Said once; and while it waits, no request is sent.
  EXPECT_EQ(Joined(app->RefreshSources(true)), "");
  const long sent = store->RequestsSent();
  clock_.Advance(std::chrono::seconds(30));
  // While the store waits after a failure, a non-forced refresh 30 s later sends no request at
  // all.
  EXPECT_EQ(Joined(app->RefreshSources(false)), "");
  EXPECT_EQ(store->RequestsSent(), sent);
  EXPECT_TRUE(
      Contains(ReadCalDavSyncStatus(dir_ / "cache" / "calendar").last_error, "unreachable"));

  server_->Start();
  server_->Put(calendar_url_, "review.ics", Event("review-1", "Review"));
  // Twenty minutes on, a non-forced refresh tries again. It reports the server back, picks up the
  // event added meanwhile and clears the stored error.
  clock_.Advance(std::chrono::minutes(20));
  const std::string back = Joined(app->RefreshSources(false));
  EXPECT_TRUE(Contains(back, "Calendar server back: 127.0.0.1:" + std::to_string(server_->port())))
      << back;
  EXPECT_EQ(Subjects(*store, kFolderCalendar), (std::vector<std::string>{"Review", "Standup"}));
  EXPECT_EQ(app->SourcesProblem(), "");
  const CalDavSyncStatus status = ReadCalDavSyncStatus(dir_ / "cache" / "calendar");
  EXPECT_EQ(status.last_error, "");
  EXPECT_TRUE(status.last_sync.has_value());
}

// The first store fills the cache with the right password. The second store uses a wrong one.
TEST_P(CalDavSource, AWrongPasswordIsAClearErrorAndTheCacheStays) {
  server_->Put(calendar_url_, "standup.ics", Event("standup-1", "Standup"));
  {
    auto store = Store();
    store->Open()->RefreshSources(true);
  }
  auto store = Store("not the password");
  auto app = store->Open();
  const std::string notices = Joined(app->RefreshSources(true));
  // The notice gives the 401 status and the command to set the password, but never repeats the
  // wrong password.
  EXPECT_TRUE(Contains(notices, "401")) << notices;
  EXPECT_TRUE(Contains(notices, "--set-password Calendar")) << notices;
  EXPECT_FALSE(Contains(notices, "not the password"));
  EXPECT_EQ(Subjects(*store, kFolderCalendar), std::vector<std::string>{"Standup"});
  EXPECT_EQ(Joined(app->RefreshSources(true)), "") << "said once";
  EXPECT_TRUE(Contains(app->SourcesProblem(), "401"));

  // The password mended: said once that it works again.
  auto mended = Store();
  auto mended_app = mended->Open();
  mended_app->RefreshSources(true);
  EXPECT_EQ(mended_app->SourcesProblem(), "");
}

TEST_P(CalDavSource, AFirstSyncCutOffGoesOnWhereItStopped) {
  for (int i = 0; i < 7; ++i) {
    server_->Put(calendar_url_, "e" + std::to_string(i) + ".ics",
                 Event("e" + std::to_string(i), "Event " + std::to_string(i)));
  }
  LocalStorePaths paths = StoreIn(dir_);
  paths.calendar = dir_ / "cache" / "calendar";
  CalDavSyncOptions options;
  options.use_sync_collection = GetParam().sync_collection;
  options.batch_size = 2;
  options.sync_budget = std::chrono::milliseconds(0);
  // Built directly, with a display name, the remote collection, the cache directory, a wall clock
  // and the test's monotonic clock. A budget of zero lets it list but fetch nothing.
  CalDavSync sync(
      "Calendar", RemoteCollection{calendar_url_, CalDavTestServer::kPassword, {}}, paths.calendar,
      [] { return std::chrono::system_clock::now(); }, clock_.Function(), options);
  // No time at all: the listing only, all seven still to fetch.
  sync.Sync();
  EXPECT_EQ(ReadCalDavSyncStatus(paths.calendar).still_to_fetch, 7);
  CalDavSyncOptions roomy = options;
  roomy.sync_budget = std::chrono::minutes(1);
  // A second sync over the same cache goes on from the state the first one saved, so it fetches
  // the seven resources and does not list them again from scratch.
  CalDavSync next(
      "Calendar", RemoteCollection{calendar_url_, CalDavTestServer::kPassword, {}}, paths.calendar,
      [] { return std::chrono::system_clock::now(); }, clock_.Function(), roomy);
  next.Sync();
  const CalDavSyncStatus status = ReadCalDavSyncStatus(paths.calendar);
  EXPECT_EQ(status.still_to_fetch, 0);
  EXPECT_EQ(status.resources, 7);
  // Four batches of at most two, and one listing of what changed since.
  EXPECT_EQ(next.RequestsSent(), 5);
}

TEST_P(CalDavSource, MuchToFetchIsAskedForInOneQueryThenChangesInBatches) {
  for (int i = 0; i < 7; ++i) {
    server_->Put(calendar_url_, "e" + std::to_string(i) + ".ics",
                 Event("e" + std::to_string(i), "Event " + std::to_string(i)));
  }
  const std::filesystem::path cache = dir_ / "cache" / "calendar";
  CalDavSyncOptions options;
  options.use_sync_collection = GetParam().sync_collection;
  options.batch_size = 2;
  // With 7 resources to fetch, more than 3, all of them are fetched in one query instead of in
  // batches of 2.
  options.whole_query_over = 3;
  CalDavSync sync(
      "Calendar", RemoteCollection{calendar_url_, CalDavTestServer::kPassword, {}}, cache,
      [] { return std::chrono::system_clock::now(); }, clock_.Function(), options);
  sync.Sync();
  // The listing and one query for all seven.
  EXPECT_EQ(sync.RequestsSent(), 2);
  CalDavSyncStatus status = ReadCalDavSyncStatus(cache);
  EXPECT_EQ(status.resources, 7);
  EXPECT_EQ(status.still_to_fetch, 0);
  EXPECT_TRUE(Contains(ReadFileBytes(cache / "e6.ics"), "SUMMARY:Event 6"));

  // Two changed, one gone: few enough for a batch.
  server_->Put(calendar_url_, "e1.ics", Event("e1", "Event one moved"));
  server_->Put(calendar_url_, "e7.ics", Event("e7", "Event 7"));
  server_->Delete(calendar_url_, "e2.ics");
  // Two resources to fetch, e1 and e7, fill exactly one batch of 2: one listing plus one fetch
  // gives two more requests. The resource count stays 7, one removed and one added.
  sync.Sync();
  EXPECT_EQ(sync.RequestsSent(), 2 + 2);
  status = ReadCalDavSyncStatus(cache);
  EXPECT_EQ(status.resources, 7);
  EXPECT_TRUE(Contains(ReadFileBytes(cache / "e1.ics"), "SUMMARY:Event one moved"));
  EXPECT_TRUE(std::filesystem::exists(cache / "e7.ics"));
  EXPECT_FALSE(std::filesystem::exists(cache / "e2.ics"));
}

TEST_P(CalDavSource, ASyncThatChangesNothingLeavesTheStateFileAndMarksTheTime) {
  server_->Put(calendar_url_, "standup.ics", Event("standup-1", "Standup"));
  const std::filesystem::path cache = dir_ / "cache" / "calendar";
  const std::filesystem::path state_file = RemoteSyncStateFile(cache);
  // The wall clock starts at 1,900,000,000 seconds. last_sync is read back in seconds, so each
  // five minutes adds 300.
  auto now =
      std::make_shared<std::chrono::system_clock::time_point>(std::chrono::seconds(1'900'000'000));
  CalDavSyncOptions options;
  options.use_sync_collection = GetParam().sync_collection;
  CalDavSync sync(
      "Calendar", RemoteCollection{calendar_url_, CalDavTestServer::kPassword, {}}, cache,
      [now] { return *now; }, clock_.Function(), options);
  sync.Sync();
  EXPECT_EQ(ReadCalDavSyncStatus(cache).last_sync, 1'900'000'000);
  const std::string state = ReadFileBytes(state_file);
  const auto written = std::filesystem::last_write_time(state_file);

  *now += std::chrono::minutes(5);
  sync.Sync();
  // When nothing changed, the state file keeps its bytes and its write time. last_sync still moves
  // on, so it must be kept outside this file.
  EXPECT_EQ(ReadFileBytes(state_file), state);
  EXPECT_EQ(std::filesystem::last_write_time(state_file), written);
  EXPECT_EQ(ReadCalDavSyncStatus(cache).last_sync, 1'900'000'300);

  server_->Put(calendar_url_, "review.ics", Event("review-1", "Review"));
  *now += std::chrono::minutes(5);
  sync.Sync();
  EXPECT_TRUE(Contains(ReadFileBytes(state_file), "review.ics"));
  EXPECT_EQ(ReadCalDavSyncStatus(cache).last_sync, 1'900'000'600);
  EXPECT_EQ(ReadCalDavSyncStatus(cache).resources, 2);
}

// Each test above runs four times: two server kinds, each with sync-collection and with PROPFIND.
INSTANTIATE_TEST_SUITE_P(Servers, CalDavSource,
                         ::testing::Values(ServerCase{CalDavServerKind::kRadicale, true},
                                           ServerCase{CalDavServerKind::kRadicale, false},
                                           ServerCase{CalDavServerKind::kXandikos, true},
                                           ServerCase{CalDavServerKind::kXandikos, false}),
                         CaseName);

// --- over HTTPS ------------------------------------------------------------

// Radicale over HTTPS with the tests' CA; the trust of the run is
// SSL_CERT_FILE, as for the mail server's TLS.
class CalDavOverHttps : public ::testing::Test {
 protected:
  // dir_ is declared before server_, so it already exists when server_ is built in a directory
  // under it.
  CalDavOverHttps()
      : server_(dir_ / "server", SharedTestCertificates().Files(TestCertificate::kValid),
                SharedTestCertificates().CAFile()) {
    calendar_url_ = server_.MakeCalendar("work");
  }

  std::filesystem::path Cache() const { return dir_ / "cache" / "calendar"; }

  // A sync of the calendar through a store of its own; the notices it gave.
  std::string Sync(std::vector<std::string>* subjects = nullptr) {
    // A new store on each call, sharing only the cache directory. Each call therefore sees just
    // what earlier calls left in the cache and the environment in force at that time.
    LocalStorePaths paths = StoreIn(dir_);
    paths.calendar = Cache();
    paths.calendar_remote = RemoteCollection{calendar_url_, CalDavTestServer::kPassword, {}};
    LocalStore store(paths);
    auto app = store.Open();
    const std::string notices = Joined(app->RefreshSources(true));
    if (subjects != nullptr) {
      auto items = FolderItems(store, kFolderCalendar);
      for (int i = 1; i <= items->Count(); ++i) subjects->push_back(items->Item(i)->Subject());
    }
    return notices;
  }

  TempDir dir_;
  CalDavTestServer server_;
  std::string calendar_url_;
};

TEST_F(CalDavOverHttps, SyncsWhenTheTestCaIsTrustedAsForTheMailServer) {
  ASSERT_EQ(calendar_url_.rfind("https://", 0), 0u) << calendar_url_;
  server_.Put(calendar_url_, "standup.ics", Event("standup-1", "Standup"));
  // The test CA is trusted through SSL_CERT_FILE for this scope, the same way the mail server's
  // certificate is trusted.
  const ScopedEnv trust("SSL_CERT_FILE", SharedTestCertificates().CAFile());
  std::vector<std::string> subjects;
  EXPECT_EQ(Sync(&subjects), "");
  EXPECT_EQ(subjects, std::vector<std::string>{"Standup"});
  const CalDavSyncStatus status = ReadCalDavSyncStatus(Cache());
  EXPECT_EQ(status.last_error, "");
  EXPECT_TRUE(status.last_sync.has_value());
}

// One refusal case: whether the test CA is trusted, which certificate the server presents, and the
// part of the refusal's text to look for.
struct RefusedCertificate {
  const char* name;
  bool trust_test_ca;
  TestCertificate served;
  const char* reason;  // part of the refusal's text
};

// Prints just the case's name, so gtest's messages do not dump the whole struct.
void PrintTo(const RefusedCertificate& c, std::ostream* out) { *out << c.name; }

class CalDavCertificateRefused : public CalDavOverHttps,
                                 public ::testing::WithParamInterface<RefusedCertificate> {};

TEST_P(CalDavCertificateRefused, IsAClearErrorAndTheCacheStays) {
  const RefusedCertificate& c = GetParam();
  server_.Put(calendar_url_, "standup.ics", Event("standup-1", "Standup"));
  {
    const ScopedEnv trust("SSL_CERT_FILE", SharedTestCertificates().CAFile());
    ASSERT_EQ(Sync(), "");
  }
  server_.Stop();
  // The server can only take a new certificate while it is stopped, so it is stopped, given the
  // new certificate and started again.
  server_.UseCertificate(SharedTestCertificates().Files(c.served));
  server_.Start();

  // Only UnknownAuthority passes std::nullopt instead of the CA file. A valid certificate is then
  // judged without the test CA.
  const ScopedEnv trust("SSL_CERT_FILE", c.trust_test_ca ? std::optional<std::string>(
                                                               SharedTestCertificates().CAFile())
                                                         : std::nullopt);
  std::vector<std::string> subjects;
  const std::string notices = Sync(&subjects);
  EXPECT_TRUE(Contains(notices, "the server's certificate was refused")) << notices;
  EXPECT_TRUE(Contains(notices, c.reason)) << notices;
  EXPECT_EQ(subjects, std::vector<std::string>{"Standup"}) << "the cache keeps serving";
  EXPECT_TRUE(std::filesystem::exists(Cache() / "standup.ics"));
  EXPECT_TRUE(Contains(ReadCalDavSyncStatus(Cache()).last_error, "certificate was refused"));
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, CalDavCertificateRefused,
    ::testing::Values(RefusedCertificate{"UnknownAuthority", false, TestCertificate::kValid,
                                         "unable to get local issuer certificate"},
                      RefusedCertificate{"WrongHost", true, TestCertificate::kWrongHost,
                                         "matches target host name '127.0.0.1'"},
                      RefusedCertificate{"Expired", true, TestCertificate::kExpired,
                                         "certificate has expired"},
                      RefusedCertificate{"SelfSigned", true, TestCertificate::kSelfSigned,
                                         "self-signed certificate"}),
    [](const ::testing::TestParamInfo<RefusedCertificate>& info) {
      return std::string(info.param.name);
    });

// --- replies that are not what CalDAV promises ---------------------------

struct OddReply {
  const char* name;
  std::string reply;
  const char* error;
};

// Builds a whole reply. Content-Length comes from the body's size, and Connection: close ends the
// exchange after this one reply.
std::string Http(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class OddCalDavReply : public ::testing::TestWithParam<OddReply> {};

TEST_P(OddCalDavReply, IsAnErrorNamingTheUrlAndTheCacheStays) {
  const OddReply& c = GetParam();
  // The scripted server expects one REPORT for /cal/, answers with the row's reply and closes.
  ScriptedServer server({Expect("REPORT /cal/ HTTP/1.1"), Send(c.reply), Close()});
  TempDir dir;
  const std::filesystem::path cache = dir / "calendar";
  std::filesystem::create_directories(cache);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/cal/";
  WriteFileBytes(cache / "kept.ics", Event("kept-1", "Kept"));
  // A saved state for the same URL with one resource, kept.ics, so the checks at the end can show
  // that the refused reply neither deleted the cached file nor rewrote the state.
  WriteFileBytes(RemoteSyncStateFile(cache),
                 "velloran-caldav-sync 1\nurl\t" + url +
                     "\ntoken\t\nsync-collection\tused\n"
                     "resource\t/cal/kept.ics\t/cal/kept.ics\t\"1\"\tkept.ics\n");
  CalDavSyncOptions options;
  // Bounds how long the sync waits on the scripted server.
  options.request_time_limit = std::chrono::seconds(10);
  CalDavSync sync(
      "Calendar", RemoteCollection{url, "", {}}, cache,
      [] { return std::chrono::system_clock::now(); },
      [] { return std::chrono::steady_clock::now(); }, options);
  try {
    sync.Sync();
    ADD_FAILURE() << "the reply was taken";
  } catch (const ECalDavError& e) {
    EXPECT_TRUE(Contains(e.what(), url)) << e.what();
    EXPECT_TRUE(Contains(e.what(), c.error)) << e.what();
  }
  EXPECT_TRUE(std::filesystem::exists(cache / "kept.ics"));
  EXPECT_TRUE(Contains(ReadFileBytes(RemoteSyncStateFile(cache)), "kept.ics"));
  // Called after the checks, so they run even if the scripted exchange went otherwise.
  server.Finish();
}

// A well-formed multistatus with a sync token. Its one member has an empty prop, so the missing
// ETag is the only thing wrong.
const std::string kNoEtag =
    "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/cal/a.ics</d:href>"
    "<d:propstat><d:prop/><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
    "<d:sync-token>t2</d:sync-token></d:multistatus>";
// A valid but empty multistatus that carries no sync-token.
const std::string kNoToken =
    "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"></d:multistatus>";

// Each row is one way the reply can be wrong. Each error text must name the problem, and the test
// also checks it names the URL.
INSTANTIATE_TEST_SUITE_P(
    Replies, OddCalDavReply,
    ::testing::Values(
        OddReply{"NotXml", Http("207 Multi-Status", "<d:multistatus <<"), "not XML"},
        OddReply{"NotMultistatus", Http("207 Multi-Status", "<html/>"), "not a DAV multistatus"},
        OddReply{"NoSyncToken", Http("207 Multi-Status", kNoToken), "no sync token"},
        OddReply{"MemberWithoutEtag", Http("207 Multi-Status", kNoEtag), "without an ETag"},
        OddReply{"ServerError", Http("500 Internal Server Error", ""), "HTTP 500"}),
    [](const ::testing::TestParamInfo<OddReply>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran::testkit
