// Time-zone definitions checked before libical works them out, and the
// items that use a refused one.
#include "platform/localstore/zonecheck.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/localstore/icalmapping.h"
#include "platform/localstore/localstore.h"
#include "storetestkit.h"
#include "support/casename.h"
#include "support/outlook/oleerror.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

// A VTIMEZONE "Evil" whose two observances start at `start` and repeat by
// the given rules ("" for none).
std::string Zone(const std::string& standard_rule, const std::string& daylight_rule = "",
                 const std::string& start = "16010101T020000") {
  // Builds one observance block. Both observances share the same DTSTART, and the RRULE line is
  // left out entirely when the rule text is empty.
  const auto observance = [&start](const char* kind, const char* from, const char* to,
                                   const std::string& rule) {
    return std::string("BEGIN:") + kind + "\nDTSTART:" + start + "\nTZOFFSETFROM:" + from +
           "\nTZOFFSETTO:" + to + "\n" + (rule.empty() ? "" : "RRULE:" + rule + "\n") +
           "END:" + kind + "\n";
  };
  // STANDARD moves the offset from +0200 to +0100 and DAYLIGHT moves it back. With the default
  // empty daylight_rule, the DAYLIGHT observance has no RRULE at all.
  return "BEGIN:VTIMEZONE\nTZID:Evil\n" + observance("STANDARD", "+0200", "+0100", standard_rule) +
         observance("DAYLIGHT", "+0100", "+0200", daylight_rule) + "END:VTIMEZONE\n";
}

// The fault the check finds in the first VTIMEZONE of `calendar_lines`.
std::optional<std::string> FaultOf(const std::string& calendar_lines) {
  // Calendar wraps the given lines into a whole calendar before libical parses them. The checks
  // below are non-fatal, so a failed parse is reported but the function carries on.
  ICalTree tree = ParseICalendar(Calendar(calendar_lines));
  EXPECT_NE(tree, nullptr);
  icalcomponent* zone = icalcomponent_get_first_component(tree.get(), ICAL_VTIMEZONE_COMPONENT);
  EXPECT_NE(zone, nullptr);
  // An empty optional means the zone is taken; otherwise the optional holds the text that
  // describes why it was refused.
  return ZoneDefinitionFault(zone);
}

struct ZoneCase {
  const char* name;
  std::string calendar;
  const char* fault;  // part of the fault; nullptr: taken
};
using testkit::PrintTo;

// Concatenates piece `times` times, so Repeated("ab", 3) gives "ababab"; zero or a negative count
// gives "".
std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class ZoneDefinitions : public ::testing::TestWithParam<ZoneCase> {};

// gtest builds the streamed message only when an assertion fails, so *fault is read only when the
// optional holds a value.
TEST_P(ZoneDefinitions, AreTakenOnlyWhenTheirChangesAreBounded) {
  const ZoneCase& c = GetParam();
  const std::optional<std::string> fault = FaultOf(c.calendar);
  if (c.fault == nullptr) {
    EXPECT_FALSE(fault.has_value()) << *fault;
  } else {
    ASSERT_TRUE(fault.has_value());
    // The expected fault text only has to appear somewhere inside the full message, not match it
    // exactly.
    EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
  }
}

// In RRULE terms these are the last Sunday of October and the last Sunday of March, each once a
// year.
const char kLastSunday[] = "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU";
const char kSpring[] = "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU";

// The limits show up as worked numbers. COUNT=100000 goes over the cap of 1000. An open-ended rule
// starting in year 1 spans more than 3000 years, but the same rules ended in 1400 are taken. 1001
// RDATE lines go over 1000, and 501 observances go over 500. A fifth Sunday of February only falls
// in some leap years, so 1000 of them reach well past 3000 years.
INSTANTIATE_TEST_SUITE_P(
    Rules, ZoneDefinitions,
    ::testing::Values(
        // What calendar programs write.
        ZoneCase{"OutlookFrom1601", Zone(kLastSunday, kSpring), nullptr},
        ZoneCase{"WithHourAndMinute",
                 Zone(kLastSunday, std::string(kSpring) + ";BYHOUR=2;BYMINUTE=0"), nullptr},
        ZoneCase{"WeekdayWithSetPosition",
                 Zone(kLastSunday, "FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYSETPOS=2"), nullptr},
        ZoneCase{"SundayAmongSevenDays",
                 Zone("FREQ=YEARLY;BYMONTH=10;BYDAY=SU;BYMONTHDAY=8,9,10,11,12,13,14",
                      "FREQ=YEARLY;BYMONTH=3;BYDAY=FR;BYMONTHDAY=23,24,25,26,27,28,29"),
                 nullptr},
        ZoneCase{"FixedDays", Zone("FREQ=YEARLY;BYMONTH=9;BYMONTHDAY=22", "FREQ=YEARLY"), nullptr},
        ZoneCase{"NoRuleAtAll", Zone("", ""), nullptr},
        ZoneCase{"EndedRuleOnSomeYears",
                 Zone(kLastSunday,
                      "FREQ=YEARLY;UNTIL=19990101T000000Z;BYMONTH=10;BYDAY=SU;BYMONTHDAY=3,8",
                      "19790101T020000"),
                 nullptr},
        ZoneCase{"FifthSundayUntilAnEnd",
                 Zone(kLastSunday, "FREQ=YEARLY;UNTIL=16500101T000000Z;BYMONTH=2;BYDAY=5SU"),
                 nullptr},
        // Rules of every other frequency.
        ZoneCase{"Secondly", Zone(kLastSunday, "FREQ=SECONDLY"),
                 "its DAYLIGHT rule repeats SECONDLY, not yearly"},
        ZoneCase{"Minutely", Zone("FREQ=MINUTELY;INTERVAL=5"), "repeats MINUTELY, not yearly"},
        ZoneCase{"Hourly", Zone("FREQ=HOURLY"), "repeats HOURLY, not yearly"},
        ZoneCase{"Daily", Zone("FREQ=DAILY;BYMONTH=3"), "repeats DAILY, not yearly"},
        ZoneCase{"Weekly", Zone(kLastSunday, "FREQ=WEEKLY;BYDAY=SU"), "repeats WEEKLY, not yearly"},
        ZoneCase{"Monthly", Zone("FREQ=MONTHLY;BYDAY=-1SU"), "repeats MONTHLY, not yearly"},
        ZoneCase{"EveryOtherYear", Zone(std::string(kLastSunday) + ";INTERVAL=2"),
                 "repeats every 2 years, not yearly"},
        // Yearly, but not a change of offset.
        ZoneCase{"SeveralHours",
                 Zone("FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;BYHOUR=0,1,2,3;BYMINUTE=0,30"),
                 "gives BYMINUTE 2 values"},
        ZoneCase{"TwoMonths", Zone("FREQ=YEARLY;BYMONTH=3,10;BYDAY=-1SU"),
                 "gives BYMONTH 2 values"},
        ZoneCase{"YearDays", Zone("FREQ=YEARLY;BYYEARDAY=80"), "gives BYYEARDAY 1 value"},
        ZoneCase{"EverySundayOfMarch", Zone("FREQ=YEARLY;BYMONTH=3;BYDAY=SU"),
                 "every such weekday of the month"},
        ZoneCase{"DayWithoutMonth", Zone("FREQ=YEARLY;BYDAY=-1SU"), "no month (BYMONTH)"},
        ZoneCase{"ThirtiethOfFebruary", Zone("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"),
                 "never gives a date"},
        ZoneCase{"SixthSunday", Zone("FREQ=YEARLY;COUNT=3;BYMONTH=3;BYDAY=6SU"),
                 "never gives a date"},
        ZoneCase{"MondayOnFebruary30",
                 Zone("FREQ=YEARLY;UNTIL=19000101T000000Z;BYMONTH=2;BYDAY=MO;BYMONTHDAY=30,31"),
                 "never gives a date"},
        ZoneCase{"OpenEndedLeapDay", Zone("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29"),
                 "does not change the offset every year"},
        ZoneCase{"OpenEndedOnSomeYears", Zone("FREQ=YEARLY;BYMONTH=10;BYDAY=SU;BYMONTHDAY=3,8"),
                 "does not change the offset every year"},
        ZoneCase{"FiveSundaysAYear", Zone("FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYMONTHDAY=1,8,15,22,29"),
                 "more than 4 times a year"},
        // Bounded lists and spans.
        ZoneCase{"HugeCount", Zone("FREQ=YEARLY;COUNT=100000;BYMONTH=3;BYDAY=-1SU"),
                 "repeats 100000 times (COUNT is at most 1000)"},
        ZoneCase{"RulesFromYearOne", Zone(kLastSunday, kSpring, "00010101T000000"),
                 "its rules cover more than 3000 years"},
        ZoneCase{"RareRuleOverManyYears",
                 Zone(kLastSunday, "FREQ=YEARLY;COUNT=1000;BYMONTH=2;BYDAY=5SU", "20000101T000000"),
                 "its rules cover more than 3000 years"},
        ZoneCase{"EndedRulesFromYearOne",
                 Zone(std::string(kLastSunday) + ";UNTIL=14000101T000000Z",
                      std::string(kSpring) + ";UNTIL=14000101T000000Z", "00010101T000000"),
                 nullptr},
        ZoneCase{"TooManyDates",
                 "BEGIN:VTIMEZONE\nTZID:Evil\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
                 "TZOFFSETFROM:+0100\nTZOFFSETTO:+0100\n" +
                     Repeated("RDATE:19800101T000000\n", 1001) + "END:STANDARD\nEND:VTIMEZONE\n",
                 "more than 1000 dates (RDATE)"},
        ZoneCase{"TooManyObservances",
                 "BEGIN:VTIMEZONE\nTZID:Evil\n" +
                     Repeated("BEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0100\n"
                              "TZOFFSETTO:+0100\nEND:STANDARD\n",
                              501) +
                     "END:VTIMEZONE\n",
                 "more than 500 observances"}),
    [](const auto& info) { return std::string(info.param.name); });

// libical's own walk of every form the check takes as a yearly change gives
// a date every year, and never more than the check allows: the check's
// reading of the rules is libical's.
TEST(ZoneRuleForms, LibicalGivesTheTakenFormsADateEveryYear) {
  // Each of these forms must be taken by the check and must also give libical a date every year.
  const std::vector<std::string> rules = {
      "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU",
      "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU;BYHOUR=2;BYMINUTE=0",
      "FREQ=YEARLY;BYMONTH=4;BYDAY=SU;BYSETPOS=1",
      "FREQ=YEARLY;BYMONTH=3;BYDAY=FR;BYMONTHDAY=23,24,25,26,27,28,29",
      "FREQ=YEARLY;BYMONTH=10;BYDAY=SU;BYMONTHDAY=-7,-6,-5,-4,-3,-2,-1",
      "FREQ=YEARLY;BYMONTH=9;BYMONTHDAY=22",
      "FREQ=YEARLY"};
  for (const std::string& text : rules) {
    // Only the STANDARD observance carries the rule under test, and it starts on 1970-03-15 at
    // 02:00.
    const std::optional<std::string> fault = FaultOf(Zone(text, "", "19700315T020000"));
    EXPECT_FALSE(fault.has_value()) << text << ": " << *fault;
    // The same text is parsed by libical and then walked from the same start date.
    const icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
    icalrecur_iterator* walk =
        icalrecur_iterator_new(rule, icaltime_from_string("19700315T020000"));
    ASSERT_NE(walk, nullptr) << text;
    // One counter for each year from 2001 to 2028; slot 0 is 2001.
    std::array<int, 28> per_year{};
    // The walk stops at a null time, which marks the end of the rule, or at the first date in
    // 2029.
    for (icaltimetype next = icalrecur_iterator_next(walk);
         !icaltime_is_null_time(next) && next.year < 2029; next = icalrecur_iterator_next(walk)) {
      // Dates from 1970 to 2000 are walked through but not counted.
      if (next.year >= 2001) ++per_year[static_cast<std::size_t>(next.year - 2001)];
    }
    icalrecur_iterator_free(walk);
    for (std::size_t year = 0; year < per_year.size(); ++year) {
      // Each of the 28 years needs at least one date, and no year may have more than the check
      // allows. A last-Sunday-of-October rule, for example, gives exactly 1 date per year.
      EXPECT_GE(per_year[year], 1) << text << " in " << 2001 + year;
      EXPECT_LE(per_year[year], kMaxZoneChangesPerYear) << text << " in " << 2001 + year;
    }
  }
}

// The zones this machine's time-zone database describes, as libical writes
// them out (full histories: dozens of observances, RDATE lists, ended
// rules), are all taken.
TEST(SystemZones, EveryZoneOfTheDatabaseIsTaken) {
  std::ifstream table("/usr/share/zoneinfo/zone1970.tab");
  // On a machine without the database, the test is skipped rather than failed.
  if (!table) GTEST_SKIP() << "no time-zone database";
  int checked = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string codes, coordinates, name;
    // A line of the table holds whitespace-separated fields; the third one is the zone name.
    fields >> codes >> coordinates >> name;
    icaltimezone* zone = icaltimezone_get_builtin_timezone(name.c_str());
    // Zones that libical has no builtin definition for are skipped and not counted.
    if (zone == nullptr) continue;
    const std::optional<std::string> fault = ZoneDefinitionFault(icaltimezone_get_component(zone));
    // As above, *fault is only built into the message when the assertion fails.
    EXPECT_FALSE(fault.has_value()) << name << ": " << *fault;
    ++checked;
  }
  // Requiring more than 100 checked zones keeps the test from passing with an empty or unreadable
  // table.
  EXPECT_GT(checked, 100);
}

// Times of a year past the last one converted are converted 400 years
// earlier: the same offsets as libical's own conversion of the year (which
// holds up to 2582, where libical's walk of a rule ends).
TEST(ZonedSeconds, AFarYearIsConvertedAsTheSameDate400YearsEarlier) {
  ICalTree tree = ParseICalendar(Calendar(Zone(kLastSunday, kSpring)));
  // The parsed VTIMEZONE is cloned into a new zone of its own, so the zone does not borrow from
  // `tree`.
  icaltimezone* own = icaltimezone_new();
  icaltimezone_set_component(own, icalcomponent_new_clone(icalcomponent_get_first_component(
                                      tree.get(), ICAL_VTIMEZONE_COMPONENT)));
  // Each instant is checked both in the rule-built zone and in libical's builtin Europe/Berlin.
  for (icaltimezone* zone : {own, icaltimezone_get_builtin_timezone("Europe/Berlin")}) {
    // The instants fall in late March and late October of 2500, and in 2561 and 2577.
    for (const char* text : {"25000328T120000", "25000327T120000", "25001031T003000",
                             "25610101T000000", "25770701T090000"}) {
      const icaltimetype time = icaltime_from_string(text);
      EXPECT_EQ(ZonedSeconds(time, zone), icaltime_as_timet_with_zone(time, zone)) << text;
    }
  }
  // The second argument 1 frees the zone struct as well as its data.
  icaltimezone_free(own, 1);
}

using testkit::OleError;

// An item whose zone is refused is one unreadable item naming the zone; the
// items beside it, in its file and in others, read as usual.
class RefusedZone : public NewYorkTime {
 protected:
  // dir_ must be declared before paths_, because members are built in declaration order and paths_
  // is derived from dir_.
  TempDir dir_;
  LocalStorePaths paths_ = StoreIn(dir_);
};

TEST_F(RefusedZone, ItsItemIsUnreadableAndNamesTheZone) {
  // The DAYLIGHT rule is SECONDLY, so the check refuses the zone.
  const std::string evil = Zone(kLastSunday, "FREQ=SECONDLY");
  // This file holds one event in the refused zone and one UTC event beside it.
  WriteFileBytes(paths_.calendar / "a-evil.ics",
                 Calendar(evil + "BEGIN:VEVENT\nUID:evil\nSUMMARY:Trap\n"
                                 "DTSTART;TZID=Evil:20260115T090000\nEND:VEVENT\n"
                                 "BEGIN:VEVENT\nUID:beside\nSUMMARY:Beside\n"
                                 "DTSTART:20260115T090000Z\nEND:VEVENT"));
  WriteFileBytes(paths_.calendar / "b-good.ics",
                 Calendar("BEGIN:VEVENT\nUID:good\nSUMMARY:Planning\n"
                          "DTSTART:20260115T100000Z\nEND:VEVENT"));
  LocalStore store(paths_);
  auto items = FolderItems(store, kFolderCalendar);
  // Three items in all: two come from a-evil.ics and one from b-good.ics. The test expects them in
  // this order, with Item counting from 1.
  ASSERT_EQ(items->Count(), 3);
  // OleError runs the action and returns the text of the error it raises. The message must name
  // the file, the UID, the zone and the reason.
  const std::string error = OleError([&] { items->Item(1)->Subject(); });
  EXPECT_NE(error.find("a-evil.ics (UID evil): the time zone \"Evil\" is refused: its DAYLIGHT "
                       "rule repeats SECONDLY, not yearly"),
            std::string::npos)
      << error;
  EXPECT_EQ(items->Item(2)->Subject(), "Beside");
  EXPECT_EQ(items->Item(3)->Subject(), "Planning");

  // The task list reads the same zone the same way.
  WriteFileBytes(paths_.tasks / "task.ics",
                 Calendar(evil + "BEGIN:VTODO\nUID:t\nSUMMARY:Report\n"
                                 "DUE;TZID=Evil:20260115T090000\nEND:VTODO"));
  // A fresh store is opened so that the task file, written after `store` was created, gets read.
  LocalStore again(paths_);
  const std::string task_error =
      OleError([&] { FolderItems(again, kFolderTasks)->Item(1)->Subject(); });
  EXPECT_NE(task_error.find("the time zone \"Evil\" is refused"), std::string::npos) << task_error;
}

}  // namespace
}  // namespace velloran::testkit
