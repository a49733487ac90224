#include "calendargen.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace velloran::bench {
namespace {

const char* const kRules[] = {
    "FREQ=DAILY",
    "FREQ=DAILY;COUNT=30",
    "FREQ=WEEKLY;BYDAY=MO,WE,FR",
    "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU;UNTIL=20271231T000000Z",
    "FREQ=MONTHLY;BYMONTHDAY=15",
    "FREQ=MONTHLY;BYDAY=2TH",
    "FREQ=YEARLY;BYMONTH=6;BYMONTHDAY=1",
    "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;UNTIL=20261231T170000Z",
};

// The VTIMEZONE a calendar program writes into every file whose times carry
// a TZID (as Thunderbird and Evolution do).
const char* const kBerlinZone =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nX-LIC-LOCATION:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
    "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n";

std::string When(int i) {
  char when[32];
  std::snprintf(when, sizeof when, "2026%02d%02dT%02d%02d00", 1 + i % 12, 1 + i % 28, 7 + i % 10,
                (i % 4) * 15);
  return when;
}

// A fifth of the files carry a TZID and its VTIMEZONE, one in fifteen is an
// all-day event, the rest are UTC or floating times. File 53 of each hundred
// is none of these (nor recurring): it is the one moved near today.
bool Zoned(int i) { return i % 5 == 1; }
bool AllDay(int i) { return i % 15 == 7; }
bool NearToday(int i) { return i % 100 == 53; }

// Today or tomorrow (alternately) at a floating time between 08:00 and
// 19:45.
std::string NearWhen(int i, const CivilDay& today) {
  std::tm day{};
  day.tm_year = today.year - 1900;
  day.tm_mon = today.month - 1;
  day.tm_mday = today.day + (i / 100) % 2;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  std::mktime(&day);  // carries a day past the month's end over
  char when[32];
  std::snprintf(when, sizeof when, "%04d%02d%02dT%02d%02d00", day.tm_year + 1900, day.tm_mon + 1,
                day.tm_mday, 8 + (i / 200) % 12, ((i / 100) % 4) * 15);
  return when;
}

std::string StartLine(int i, const std::optional<CivilDay>& today) {
  if (today && NearToday(i)) return "DTSTART:" + NearWhen(i, *today);
  if (AllDay(i)) return "DTSTART;VALUE=DATE:" + When(i).substr(0, 8);
  if (Zoned(i)) return "DTSTART;TZID=Europe/Berlin:" + When(i);
  return "DTSTART:" + When(i) + (i % 2 == 0 ? "Z" : "");
}

}  // namespace

CivilDay LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string CalendarEventText(int i, const std::optional<CivilDay>& today) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velloran//Bench//EN\r\n";
  if (Zoned(i)) text += kBerlinZone;
  const std::string uid = "UID:event-" + std::to_string(i) + "@bench\r\n";
  text += "BEGIN:VEVENT\r\n" + uid;
  text += "SUMMARY:Meeting number " + std::to_string(i) + " about the quarterly plan\r\n";
  text += "LOCATION:Room " + std::to_string(i % 40) + "\r\n";
  text += "DESCRIPTION:Agenda: review\\, decide\\, assign. Bring the numbers.\r\n";
  text += StartLine(i, today) + "\r\n";
  if (today && NearToday(i)) text += "DURATION:PT45M\r\n";
  const bool recurring = i % 10 == 0 && !AllDay(i);
  if (recurring) text += std::string("RRULE:") + kRules[(i / 10) % 8] + "\r\n";
  if (i % 2 == 0) {
    text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT10M\r\n";
    text += "END:VALARM\r\n";
  }
  text += "END:VEVENT\r\n";
  // Half the series carry exceptions: a cancelled day and a moved one.
  if (recurring && i % 20 == 0) {
    // A week after the first occurrence, or before it late in the month.
    const std::string start = When(i);
    const int day = std::stoi(start.substr(6, 2));
    char week_later[16];
    std::snprintf(week_later, sizeof week_later, "%02d", day <= 21 ? day + 7 : day - 7);
    text.insert(text.rfind("END:VEVENT"),
                "EXDATE:" + start.substr(0, 6) + week_later + start.substr(8) + "Z\r\n");
    text += "BEGIN:VEVENT\r\n" + uid + "SUMMARY:Moved meeting " + std::to_string(i) + "\r\n";
    text += "RECURRENCE-ID:" + When(i) + "Z\r\n";
    text += "DTSTART:" + When(i + 3) + "Z\r\nEND:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

std::string CalendarFileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "event-%05d.ics", index);
  return name;
}

void WriteCalendar(const std::filesystem::path& folder, int files,
                   const std::optional<CivilDay>& today) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    std::ofstream out(folder / CalendarFileName(i), std::ios::binary);
    out << CalendarEventText(i, today);
    if (!out.flush())
      throw std::runtime_error("cannot write " + (folder / CalendarFileName(i)).string());
  }
}

}  // namespace velloran::bench
