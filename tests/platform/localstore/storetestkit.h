// Helpers of the local store tests: a fixed time zone, environment values,
// iCalendar and mail files written into temporary folders.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/localstore/localstore.h"
#include "support/tempdir.h"

namespace velloran::testkit {

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
    ::tzset();
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Local time is New York's while a test using this fixture runs (EST is
// UTC-5 in January, EDT UTC-4 in July).
class NewYorkTime : public ::testing::Test {
 private:
  ScopedEnv tz_{"TZ", std::string("America/New_York")};
};

// A VCALENDAR holding the given component lines (one per line, "\n"
// separated), with CRLF line ends as iCalendar wants them.
inline std::string Calendar(const std::string& lines) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velloran//Tests//EN\r\n";
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    if (end > start) text += lines.substr(start, end - start) + "\r\n";
    start = end + 1;
  }
  return text + "END:VCALENDAR\r\n";
}

// Gives a file a modification time (seconds since the epoch).
inline void SetModified(const std::filesystem::path& file, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// A wall clock for a store's folder listing checks, set by the test. Set
// well after a folder's times, it makes every listing of the folder trusted;
// a test then ages the folder (AgeFolder) before a listing whose folder it
// changes next, so that the change gives the folder other times even within
// one tick of the file system's clock, as the passing of time does outside
// tests.
class ManualWallClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  explicit ManualWallClock(TimePoint now) : now_(std::make_shared<TimePoint>(now)) {}
  WallClock Function() const {
    return [now = now_] { return *now; };
  }
  void Set(TimePoint now) { *now_ = now; }

 private:
  std::shared_ptr<TimePoint> now_;
};

// The store's monotonic clock, moved by the test.
class ManualMonotonicClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  ManualMonotonicClock() : now_(std::make_shared<TimePoint>(std::chrono::steady_clock::now())) {}
  MonotonicClock Function() const {
    return [now = now_] { return *now; };
  }
  void Advance(std::chrono::milliseconds by) { *now_ += by; }

 private:
  std::shared_ptr<TimePoint> now_;
};

// An hour from now: every listing counts as taken long after the folder's
// last change.
inline ManualWallClock HourFromNow() {
  return ManualWallClock(std::chrono::system_clock::now() + std::chrono::hours(1));
}

// Gives a folder a modification time long past, as if it had not changed
// since 2026-01-01.
inline void AgeFolder(const std::filesystem::path& folder) { SetModified(folder, 1767225600); }

// Paths of a store whose three sources live in a temporary folder: a
// calendar folder, a task folder and a Maildir, all created.
inline LocalStorePaths StoreIn(const TempDir& dir) {
  LocalStorePaths paths;
  paths.calendar = dir / "calendar";
  paths.tasks = dir / "tasks";
  paths.inbox = dir / "inbox";
  std::filesystem::create_directories(paths.calendar);
  std::filesystem::create_directories(paths.tasks);
  for (const char* sub : {"new", "cur", "tmp"})
    std::filesystem::create_directories(paths.inbox / sub);
  return paths;
}

// The items of a default folder of a freshly opened connection.
inline std::shared_ptr<OutlookItems> FolderItems(LocalStore& store, int folder) {
  return store.Open()->GetNamespace("MAPI")->GetDefaultFolder(folder)->Items();
}

}  // namespace velloran::testkit
