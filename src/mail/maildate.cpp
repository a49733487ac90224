/*
 * Formats a local time as mail Date text. It gives a day name, the day without padding, the month
 * name and the year, then hh:mm:ss and a signed hhmm offset from UTC. It raises
 * EFailedToRetreiveTimeZoneInfo when no offset is known.
 */
#include "mail/maildate.h"

#include <cstdio>
#include <cstdlib>

#include "mail/mailerrors.h"
#include "platform/system/timezone.h"

namespace velloran {
namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string OffsetText(int minutes_east) {
  // The sign is chosen separately and the magnitude is split into hours and minutes. For example,
  // -330 gives "-0530", 60 gives "+0100" and 0 gives "+0000".
  const int magnitude = std::abs(minutes_east);
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d%02d", minutes_east >= 0 ? '+' : '-', magnitude / 60,
                magnitude % 60);
  return text;
}

}  // namespace

std::string FormatMailDate(TDateTime local) {
  const auto offset = UtcOffsetMinutes(local);
  if (!offset) throw EFailedToRetreiveTimeZoneInfo();
  const DateParts date = DecodeDate(local);
  const TimeParts time = DecodeTime(local);
  char text[64];
  // The index assumes DayOfWeek counts 1 for Sunday through 7 for Saturday, matching kDayNames.
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %s",
                kDayNames[DayOfWeek(EncodeDate(date.year, date.month, date.day)) - 1], date.day,
                kMonthNames[date.month - 1], date.year, time.hour, time.minute, time.second,
                OffsetText(*offset).c_str());
  return text;
}

}  // namespace velloran
