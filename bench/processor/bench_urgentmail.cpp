// Timed program: the urgent e-mail watch over a Maildir of 20,000 messages
// of which 200 are unread (50 of those urgent), through the local store:
// the first run (folders listed, unread messages read) and later runs
// (nothing changed). Reports the time, the messages parsed and the files
// opened per run; fails when a read message was parsed or an urgent one
// was not forwarded exactly once.
//
// Usage: bench_urgentmail [messages] [unread]   (defaults 20000 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "opencounter.h"
#include "platform/localstore/localstore.h"
#include "processor/urgentmail.h"
#include "support/steprig.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

constexpr int kLaterRuns = 5;

void WriteMessage(const std::filesystem::path& file, int i, bool urgent) {
  std::ofstream out(file, std::ios::binary);
  out << "Received: from relay.example.org by mx.example.org; Mon, 14 Dec 2026 09:00:00 +0000\n"
      << "From: sender" << i << "@example.org\n"
      << "To: me@example.org\n"
      << (urgent ? "Importance: high\n" : "") << "Subject: Message number " << i
      << " about the quarterly plan\n"
      << "Message-ID: <" << i << "@example.org>\n\n"
      << "Body of message " << i << ".\n";
}

// `unread` messages in new/, the others read in cur/; every fourth unread
// one urgent.
void WriteMaildir(const std::filesystem::path& inbox, int messages, int unread) {
  for (const char* sub : {"new", "cur", "tmp"}) std::filesystem::create_directories(inbox / sub);
  for (int i = 0; i < messages; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "1765700%05d.M%d.bench", i, i);
    // Unread ones spread over the whole inbox.
    const bool is_unread = i % (messages / unread) == 0 && i / (messages / unread) < unread;
    if (is_unread) {
      WriteMessage(inbox / "new" / name, i, (i / (messages / unread)) % 4 == 0);
    } else {
      WriteMessage(inbox / "cur" / (std::string(name) + ":2,S"), i, i % 7 == 0);
    }
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Run(int messages, int unread) {
  testkit::TempDir dir;
  LocalStorePaths paths;
  paths.calendar = dir / "calendar";
  paths.tasks = dir / "tasks";
  paths.inbox = dir / "inbox";
  WriteMaildir(paths.inbox, messages, unread);
  // Listings of a folder changed a moment ago are not trusted; an inbox
  // that has been quiet for a while is the case that matters.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  auto store = std::make_shared<LocalStore>(paths);
  // The day the messages were received.
  testkit::StepRig rig(EncodeDate(2026, 12, 14) + EncodeTime(10, 0),
                       MakeLocalStoreConnector(store));
  TEmailList forwarded;
  TUrgentMailWatch watch(rig.context, rig.connection, forwarded);

  long opened = bench::FilesOpened();
  auto start = std::chrono::steady_clock::now();
  watch.ScanUrgentEmail(rig.Sender());
  const double first_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long first_parsed = store->FilesParsed();
  const long first_opened = bench::FilesOpened() - opened;
  const size_t first_sent = rig.sent.size();

  std::vector<double> later_ms;
  opened = bench::FilesOpened();
  for (int run = 0; run < kLaterRuns; ++run) {
    rig.clock.Advance(16 * kOneMinute);
    start = std::chrono::steady_clock::now();
    watch.ScanUrgentEmail(rig.Sender());
    later_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  const long later_parsed = store->FilesParsed() - first_parsed;
  const double later_opened = static_cast<double>(bench::FilesOpened() - opened) / kLaterRuns;

  const int urgent = (unread + 3) / 4;
  std::printf("inbox messages:          %d (%d unread, %d of them urgent)\n", messages, unread,
              urgent);
  std::printf(
      "first run:               %.1f ms, %ld messages parsed, %ld files opened, %zu "
      "forwarded\n",
      first_ms, first_parsed, first_opened, first_sent);
  std::printf(
      "later runs:              %.1f ms median, %ld messages parsed, %.1f files opened "
      "a run\n",
      Median(later_ms), later_parsed, later_opened);
  if (first_parsed != unread || later_parsed != 0 || first_sent != static_cast<size_t>(urgent) ||
      rig.sent.size() != first_sent) {
    std::fprintf(stderr, "FAILED: read messages parsed, or urgent ones not forwarded once\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace velloran

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  const int unread = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, messages) : 200;
  return velloran::Run(messages, unread);
}
