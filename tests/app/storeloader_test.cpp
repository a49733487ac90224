// Loading the store module: the module itself answers for the local store,
// and a missing or broken one is an error naming the file(s) tried.
#include "app/storeloader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::TempDir;
using testkit::WriteFileBytes;

std::string LoadError(const std::vector<std::filesystem::path>& candidates) {
  try {
    LoadStoreModule(candidates);
  } catch (const EStoreModule& e) {
    return e.what();
  }
  return "";
}

constexpr const char* kEvent =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:%s\r\n"
    "DTSTART:20261214T090000Z\r\nSUMMARY:Planning\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

TEST(StoreModule, TheModuleReadsTheStoreThroughItsOwnCode) {
  TempDir dir;
  for (const char* uid : {"a", "b"}) {
    std::string text = kEvent;
    text.replace(text.find("%s"), 2, uid);
    WriteFileBytes(dir / (std::string(uid) + ".ics"), text);
  }
  const LocalStoreEntries& loaded = LoadStoreModule({dir / "missing.so", VELLORAN_STORE_MODULE});
  // Its own copy of the code, not the one this test links in.
  EXPECT_NE(&loaded, velloran_store_entries());
  const SourceCount events = loaded.count_events(dir.path(), false);
  EXPECT_EQ(events.count, 2);
  EXPECT_EQ(events.text, "2 events");

  // A connection through the module's connector reads the same calendar;
  // its error reaches this side as the automation error.
  LocalStorePaths paths;
  paths.calendar = dir.path();
  paths.tasks = dir / "tasks";
  paths.inbox = dir / "inbox";
  paths.tasks_is_default = true;
  paths.inbox_is_default = true;
  const auto application = loaded.make_connector(paths)();
  const auto calendar = application->GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar);
  EXPECT_EQ(calendar->Items()->Count(), 2);
  EXPECT_THROW(application->GetNamespace("OTHER"), EOleException);
}

TEST(StoreModule, NoModuleNamesEveryPlaceLookedAt) {
  TempDir dir;
  EXPECT_EQ(LoadError({dir / "a.so", dir / "b.so"}),
            "the store module is not installed (looked for " + (dir / "a.so").string() + ", " +
                (dir / "b.so").string() + ")");
}

TEST(StoreModule, ABrokenModuleFoundFirstIsReportedWithTheLoadersError) {
  TempDir dir;
  WriteFileBytes(dir / "velloran-store.so", "not an ELF file");
  const std::string error = LoadError({dir / "velloran-store.so", VELLORAN_STORE_MODULE});
  EXPECT_EQ(
      error.rfind("cannot load the store module " + (dir / "velloran-store.so").string() + ": ", 0),
      0u)
      << error;
  EXPECT_NE(error.find("file too short"), std::string::npos) << error;
}

}  // namespace
}  // namespace velloran
