#include "platform/localstore/storepaths.h"

#include "platform/system/folders.h"

namespace velloran {
namespace {

// A configured path: "~" expanded, and a relative one taken from the home
// folder, as the user's other programs take such paths.
std::filesystem::path FromConfigured(const std::string& configured) {
  std::filesystem::path path = ExpandHome(configured);
  if (path.is_relative()) path = HomeFolder() / path;
  return path;
}

std::filesystem::path Choose(const std::optional<std::string>& configured,
                             const std::filesystem::path& fallback, bool& is_default) {
  is_default = !configured.has_value() || configured->empty();
  return is_default ? fallback : FromConfigured(*configured);
}

}  // namespace

LocalStorePaths ResolveLocalStorePaths(const std::optional<std::string>& calendar,
                                       const std::optional<std::string>& tasks,
                                       const std::optional<std::string>& inbox) {
  const std::filesystem::path base = DataFolder();
  LocalStorePaths paths;
  paths.calendar = Choose(calendar, base / "calendar", paths.calendar_is_default);
  paths.tasks = Choose(tasks, base / "tasks", paths.tasks_is_default);
  paths.inbox = Choose(inbox, base / "inbox", paths.inbox_is_default);
  return paths;
}

}  // namespace velloran
