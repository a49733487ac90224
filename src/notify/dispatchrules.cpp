/*
 * Maps a TaskRemindPeriod setting to the days between past-due reminders, one day being 1.0.
 */
#include "notify/dispatchrules.h"

namespace velloran {

std::optional<TDateTime> RemindPeriod(int32_t setting) {
  switch (setting) {
    case 0:
      return kOneHour;
    case 1:
      return 0.5;
    case 2:
      return 1.0;
    case 3:
      return 7.0;
    default:
      return std::nullopt;
  }
}

}  // namespace velloran
