// Logs 15,000 lines the way the processor does and reports the bytes written
// to disk and the time taken, beside the way that rewrites the whole file
// for every logged line above 250.
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "core/clock.h"
#include "platform/system/atomicfile.h"
#include "processor/debuglog.h"
#include "support/tempdir.h"

namespace {

using velloran::DateTimeText;
using velloran::SystemClock;
using velloran::TDebugLog;

constexpr int kLines = 15000;

std::string Message(int i) {
  return "Signal Non-Rec Meeting:12/14/26 10:00:00 item " + std::to_string(i);
}

struct Result {
  double seconds = 0;
  uint64_t bytes = 0;
};

// Times kLines WriteLog calls on a TDebugLog with debugging on; the byte figure is what the log
// itself reports it wrote, not a file size.
Result LogAppending(const std::filesystem::path& folder, const SystemClock& clock) {
  TDebugLog log(folder, clock);
  log.SetDebugOn(true);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) log.WriteLog(Message(i));
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(end - start).count(), log.BytesWritten()};
}

// Keeps every line in a deque that is never trimmed, and past the threshold rewrites the whole
// file for each new line, so the first write holds threshold+1 lines, the next threshold+2, and
// the bytes grow about quadratically.
Result LogRewritingEveryLine(const std::filesystem::path& folder, const SystemClock& clock) {
  std::deque<std::string> lines;
  Result result;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) {
    lines.push_back(DateTimeText(clock.Now()) + ": " + Message(i));
    // Below or at kLogSaveThreshold lines nothing is written, and nothing is counted.
    if (lines.size() <= velloran::kLogSaveThreshold) continue;
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    velloran::WriteFileAtomically(folder / "DEBUG.LOG", text);
    // Counts the full text of every rewrite, the same measure as BytesWritten for the appending
    // log.
    result.bytes += text.size();
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace

int main() {
  const SystemClock clock;
  velloran::testkit::TempDir appending_dir;
  velloran::testkit::TempDir rewriting_dir;
  // Each way writes into its own temporary folder, so neither reads or grows the other's file.
  const Result appending = LogAppending(appending_dir.path(), clock);
  const Result rewriting = LogRewritingEveryLine(rewriting_dir.path(), clock);
  std::printf("%-28s %12s %14s\n", "15000 logged lines", "seconds", "bytes written");
  // The cast matches %llu, since uint64_t need not be unsigned long long.
  std::printf("%-28s %12.3f %14llu\n", "append when file unchanged", appending.seconds,
              static_cast<unsigned long long>(appending.bytes));
  std::printf("%-28s %12.3f %14llu\n", "rewrite whole file per line", rewriting.seconds,
              static_cast<unsigned long long>(rewriting.bytes));
  return 0;
}
