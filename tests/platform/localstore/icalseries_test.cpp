// Recurring events answered by the local store with their real occurrences,
// checked against libical's own expansion of the same file over a year.
#include "platform/localstore/icalseries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/localstore/localstore.h"
#include "storetestkit.h"
#include "support/casename.h"
#include "support/outlook/libicalexpansion.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

using testkit::PrintTo;

// One second as a fraction of a day (86400 seconds). It serves as the half-width of probe ranges
// and, divided by ten, as the tolerance.
constexpr TDateTime kSecond = 1.0 / 86400.0;

// Builds a local date-time from a date plus a time of day; hour and minute default to midnight.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute);
}

// The zone an Outlook-made calendar writes for Central Europe, under its own name.
const char kOutlookZone[] =
    "BEGIN:VTIMEZONE\nTZID:W. Europe Standard Time\n"
    "BEGIN:STANDARD\nDTSTART:16010101T030000\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\n"
    "BEGIN:DAYLIGHT\nDTSTART:16010101T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\nEND:VTIMEZONE\n";

// --- the table ----------------------------------------------------------------

struct SeriesCase {
  // Also serves as the test's name through the naming lambda in INSTANTIATE_TEST_SUITE_P, so it
  // must be a valid gtest parameter name.
  const char* name;
  // The series' lines after its UID and SUMMARY.
  std::string lines;
  // Components after the series: overriding instances (UID s1).
  std::string instances;
  // Components before the series (time zones).
  std::string zones;
  // Local starts the series must have, and starts it must not have.
  std::vector<TDateTime> must;
  std::vector<TDateTime> must_not;
};

// Time zones come first, then the series with UID s1, then its overrides, all wrapped by Calendar.
// The same text is given to libical and to the store.
std::string CalendarText(const SeriesCase& c) {
  return Calendar(c.zones + "BEGIN:VEVENT\nUID:s1\nSUMMARY:Series\n" + c.lines + "\nEND:VEVENT\n" +
                  c.instances);
}

// An override shares the series' UID s1; the lines passed in carry its RECURRENCE-ID and changes.
std::string Instance(const std::string& lines) {
  return "BEGIN:VEVENT\nUID:s1\n" + lines + "\nEND:VEVENT\n";
}

// Local time is New York's: it changes to daylight-saving time on 8 March
// 2026 and back on 1 November, Central Europe on 29 March and 25 October.
class SeriesTest : public NewYorkTime, public ::testing::WithParamInterface<SeriesCase> {
 protected:
  // Takes text that is already wrapped, writes it as the only calendar file, and rebuilds the
  // store. It then checks that the single item recurs and that the store expands it, not only maps
  // it to a pattern.
  std::shared_ptr<OutlookItem> Stored(const std::string& text) {
    WriteFileBytes(paths_.calendar / "series.ics", text);
    store_ = std::make_unique<LocalStore>(paths_);
    auto item = FolderItems(*store_, kFolderCalendar)->Item(1);
    EXPECT_TRUE(item->IsRecurring());
    EXPECT_TRUE(item->ExpandsRecurrence());
    return item;
  }

  TempDir dir_;
  LocalStorePaths paths_ = StoreIn(dir_);
  std::unique_ptr<LocalStore> store_;
};

TEST_P(SeriesTest, HasTheOccurrencesItMustHave) {
  const SeriesCase& c = GetParam();
  const std::string text = CalendarText(c);
  // The reference expansion runs to 5 January 2027, past the latest range end used below (a start
  // before 1 January plus two days). binary_search and lower_bound assume the list is in ascending
  // order.
  const std::vector<TDateTime> reference = LibicalOccurrences(text, At(2027, 1, 5));
  auto item = Stored(text);
  for (const TDateTime start : c.must) {
    SCOPED_TRACE(DateTimeText(start));
    // binary_search compares exactly, so each listed start must equal libical's value, not merely
    // come close.
    EXPECT_TRUE(std::binary_search(reference.begin(), reference.end(), start)) << "libical";
    // A window of one second either side of the start asks the store for that one occurrence.
    const auto found = item->OccurrenceIn(start - kSecond, start + kSecond);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(found->start, start, kSecond / 10);
  }
  for (const TDateTime start : c.must_not) {
    SCOPED_TRACE(DateTimeText(start));
    EXPECT_FALSE(std::binary_search(reference.begin(), reference.end(), start)) << "libical";
    const auto found = item->OccurrenceIn(start - kSecond, start + kSecond);
    EXPECT_FALSE(found.has_value()) << DateTimeText(found->start);
  }
}

// The meeting scan's question (from an hour ago to two days ahead), asked
// every 7 hours through 2026, so at every hour of the day and across both
// daylight-saving changes of both zones, gets the first of libical's
// occurrences in that range.
TEST_P(SeriesTest, AnswersAsLibicalExpandsItOverAYear) {
  const std::string text = CalendarText(GetParam());
  const std::vector<TDateTime> reference = LibicalOccurrences(text, At(2027, 1, 5));
  auto item = Stored(text);
  int answered = 0;
  // Stepping by 7 hours, which has no factor in common with 24, visits every hour of the day once
  // per week. Over 2026 that is about 1250 queries.
  for (TDateTime now = At(2026, 1, 1); now < At(2027, 1, 1); now += 7 * kOneHour) {
    const TDateTime from = now - kOneHour;
    const TDateTime to = now + 2.0;
    // lower_bound gives libical's first occurrence at or after `from`.
    const auto expected = std::lower_bound(reference.begin(), reference.end(), from);
    const auto found = item->OccurrenceIn(from, to);
    // When libical has nothing from `from` to `to`, the store must answer nothing. `*expected >
    // to` keeps an occurrence exactly at `to`, so both ends of the range count.
    if (expected == reference.end() || *expected > to) {
      ASSERT_FALSE(found.has_value()) << DateTimeText(now) << ": " << DateTimeText(found->start);
      continue;
    }
    ASSERT_TRUE(found.has_value()) << DateTimeText(now) << ": " << DateTimeText(*expected);
    ASSERT_NEAR(found->start, *expected, kSecond / 10)
        << DateTimeText(now) << ": " << DateTimeText(found->start) << " instead of "
        << DateTimeText(*expected);
    ++answered;
  }
  // At least one query must have found an occurrence, so a series with no occurrences in 2026
  // cannot pass the year test by default.
  EXPECT_GT(answered, 0);
}

// Worked offsets for the Berlin series, Mondays at 09:00. CET 09:00 is 08:00Z, which is 03:00 EST.
// On 9 March New York is already on EDT while Berlin is not, so it is 04:00. From 30 March both
// are on summer time, so 03:00. On 26 October Berlin is back on CET while New York is still on
// EDT, so 04:00. On 2 November both are on standard time, so 03:00 again.
INSTANTIATE_TEST_SUITE_P(
    Rules, SeriesTest,
    ::testing::Values(
        SeriesCase{
            "FortnightlyMondayAndWednesdayFromAWednesday",
            "DTSTART;TZID=America/New_York:20260107T100000\n"
            "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE",
            "",
            "",
            {At(2026, 1, 7, 10), At(2026, 1, 19, 10), At(2026, 1, 21, 10), At(2026, 2, 2, 10)},
            {At(2026, 1, 5, 10), At(2026, 1, 12, 10), At(2026, 1, 14, 10), At(2026, 1, 26, 10)}},
        SeriesCase{"FortnightlyWithWeeksFromSunday",
                   "DTSTART;TZID=America/New_York:20260107T100000\n"
                   "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,WE;WKST=SU",
                   "",
                   "",
                   {At(2026, 1, 7, 10), At(2026, 1, 18, 10), At(2026, 1, 21, 10)},
                   {At(2026, 1, 11, 10), At(2026, 1, 14, 10)}},
        SeriesCase{"MondayOfWeekTwenty",
                   "DTSTART;TZID=America/New_York:20250512T090000\n"
                   "RRULE:FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO",
                   "",
                   "",
                   {At(2026, 5, 11, 9)},
                   {At(2026, 5, 18, 9), At(2026, 5, 12, 9)}},
        SeriesCase{"EverySecondMonth",
                   "DTSTART;TZID=America/New_York:20260115T090000\n"
                   "RRULE:FREQ=MONTHLY;INTERVAL=2",
                   "",
                   "",
                   {At(2026, 1, 15, 9), At(2026, 3, 15, 9), At(2026, 11, 15, 9)},
                   {At(2026, 2, 15, 9), At(2026, 4, 15, 9)}},
        SeriesCase{"SecondTuesday",
                   "DTSTART;TZID=America/New_York:20260113T140000\nRRULE:FREQ=MONTHLY;BYDAY=2TU",
                   "",
                   "",
                   {At(2026, 2, 10, 14), At(2026, 3, 10, 14)},
                   {At(2026, 2, 3, 14), At(2026, 2, 17, 14)}},
        SeriesCase{"LastFriday",
                   "DTSTART;TZID=America/New_York:20260130T160000\nRRULE:FREQ=MONTHLY;BYDAY=-1FR",
                   "",
                   "",
                   {At(2026, 2, 27, 16), At(2026, 3, 27, 16)},
                   {At(2026, 3, 20, 16)}},
        SeriesCase{"LastFridayBySetPosition",
                   "DTSTART;TZID=America/New_York:20260130T160000\n"
                   "RRULE:FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1",
                   "",
                   "",
                   {At(2026, 2, 27, 16), At(2026, 3, 27, 16)},
                   {At(2026, 3, 20, 16)}},
        SeriesCase{"LastWorkdayOfTheMonth",
                   "DTSTART;TZID=America/New_York:20260130T160000\n"
                   "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
                   "",
                   "",
                   {At(2026, 2, 27, 16), At(2026, 3, 31, 16), At(2026, 5, 29, 16)},
                   {At(2026, 3, 30, 16), At(2026, 5, 31, 16)}},
        SeriesCase{"CancelledAndMovedOccurrences",
                   "DTSTART;TZID=America/New_York:20260108T090000\nRRULE:FREQ=WEEKLY\n"
                   "EXDATE;TZID=America/New_York:20260122T090000",
                   Instance("RECURRENCE-ID;TZID=America/New_York:20260129T090000\n"
                            "DTSTART;TZID=America/New_York:20260130T150000\nSUMMARY:Moved") +
                       Instance("RECURRENCE-ID:20260212T140000Z\n"
                                "DTSTART:20260212T140000Z\nSTATUS:CANCELLED"),
                   "",
                   {At(2026, 1, 15, 9), At(2026, 1, 30, 15), At(2026, 2, 5, 9), At(2026, 2, 19, 9)},
                   {At(2026, 1, 22, 9), At(2026, 1, 29, 9), At(2026, 2, 12, 9)}},
        SeriesCase{"BerlinMeetingAcrossBothChanges",
                   "DTSTART;TZID=Europe/Berlin:20260105T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO",
                   "",
                   "",
                   {At(2026, 1, 5, 3), At(2026, 3, 9, 4), At(2026, 3, 30, 3), At(2026, 10, 26, 4),
                    At(2026, 11, 2, 3)},
                   {At(2026, 3, 9, 3), At(2026, 3, 30, 4), At(2026, 10, 26, 3)}},
        SeriesCase{"ZoneOfTheFileAcrossBothChanges",
                   "DTSTART;TZID=W. Europe Standard Time:20260105T090000\n"
                   "RRULE:FREQ=WEEKLY;BYDAY=MO",
                   "",
                   kOutlookZone,
                   {At(2026, 1, 5, 3), At(2026, 3, 9, 4), At(2026, 3, 30, 3), At(2026, 10, 26, 4),
                    At(2026, 11, 2, 3)},
                   {At(2026, 3, 9, 3), At(2026, 3, 30, 4), At(2026, 10, 26, 3)}},
        SeriesCase{"UtcMeetingAcrossBothChanges",
                   "DTSTART:20260105T150000Z\nRRULE:FREQ=WEEKLY;BYDAY=MO",
                   "",
                   "",
                   {At(2026, 1, 5, 10), At(2026, 3, 9, 11), At(2026, 11, 2, 10)},
                   {At(2026, 3, 9, 10), At(2026, 11, 2, 11)}},
        SeriesCase{"LocalMeetingKeepsItsHour",
                   "DTSTART;TZID=America/New_York:20260105T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO",
                   "",
                   "",
                   {At(2026, 3, 9, 9), At(2026, 11, 2, 9)},
                   {At(2026, 3, 9, 10), At(2026, 11, 2, 8)}},
        SeriesCase{"CountEndsTheSeries",
                   "DTSTART;TZID=America/New_York:20260302T080000\nRRULE:FREQ=DAILY;COUNT=5",
                   "",
                   "",
                   {At(2026, 3, 2, 8), At(2026, 3, 6, 8)},
                   {At(2026, 3, 7, 8)}},
        SeriesCase{"UntilEndsTheSeries",
                   "DTSTART;TZID=America/New_York:20260303T090000\n"
                   "RRULE:FREQ=WEEKLY;BYDAY=TU,TH;UNTIL=20260319T130000Z",
                   "",
                   "",
                   {At(2026, 3, 3, 9), At(2026, 3, 10, 9), At(2026, 3, 19, 9)},
                   {At(2026, 3, 24, 9)}},
        SeriesCase{"EverySecondYear",
                   "DTSTART;TZID=America/New_York:20240601T120000\nRRULE:FREQ=YEARLY;INTERVAL=2",
                   "",
                   "",
                   {At(2024, 6, 1, 12), At(2026, 6, 1, 12)},
                   {At(2025, 6, 1, 12)}},
        SeriesCase{"FourthThursdayOfNovember",
                   "DTSTART;TZID=America/New_York:20221124T180000\n"
                   "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=4TH",
                   "",
                   "",
                   {At(2026, 11, 26, 18)},
                   {At(2026, 11, 19, 18)}},
        SeriesCase{
            "ExtraDates",
            "DTSTART;TZID=America/New_York:20260210T100000\n"
            "RDATE;TZID=America/New_York:20260212T110000,20260220T090000\n"
            "RDATE;VALUE=PERIOD:20260301T150000Z/PT1H",
            "",
            "",
            {At(2026, 2, 10, 10), At(2026, 2, 12, 11), At(2026, 2, 20, 9), At(2026, 3, 1, 10)},
            {At(2026, 2, 11, 10)}},
        SeriesCase{"AllDayWithACancelledDay",
                   "DTSTART;VALUE=DATE:20260105\nRRULE:FREQ=WEEKLY;BYDAY=MO,FR\n"
                   "EXDATE;VALUE=DATE:20260109",
                   "",
                   "",
                   {At(2026, 1, 5), At(2026, 1, 12), At(2026, 1, 16)},
                   {At(2026, 1, 9)}},
        SeriesCase{"FloatingWorkdays",
                   "DTSTART:20260105T083000\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR",
                   "",
                   "",
                   {At(2026, 1, 9, 8, 30), At(2026, 3, 9, 8, 30)},
                   {At(2026, 1, 10, 8, 30)}},
        SeriesCase{"EveryFiveHours",
                   "DTSTART;TZID=America/New_York:20251231T080000\nRRULE:FREQ=HOURLY;INTERVAL=5",
                   "",
                   "",
                   {At(2026, 1, 1, 4), At(2026, 1, 1, 9)},
                   {At(2026, 1, 1, 8)}},
        SeriesCase{"ThirtyFirstOfTheMonth",
                   "DTSTART;TZID=America/New_York:20260131T120000\n"
                   "RRULE:FREQ=MONTHLY;BYMONTHDAY=31",
                   "",
                   "",
                   {At(2026, 3, 31, 12)},
                   {At(2026, 4, 30, 12), At(2026, 2, 28, 12)}},
        SeriesCase{"LastDayOfTheMonth",
                   "DTSTART;TZID=America/New_York:20260131T120000\n"
                   "RRULE:FREQ=MONTHLY;BYMONTHDAY=-1",
                   "",
                   "",
                   {At(2026, 2, 28, 12), At(2026, 4, 30, 12)},
                   {At(2026, 4, 29, 12)}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what an occurrence reports ------------------------------------------------

class SeriesOccurrence : public NewYorkTime {
 protected:
  // Wraps the components with Calendar, writes them as the only calendar file, rebuilds the store
  // and returns the calendar folder's items.
  std::shared_ptr<OutlookItems> Items(const std::string& components) {
    WriteFileBytes(paths_.calendar / "series.ics", Calendar(components));
    store_ = std::make_unique<LocalStore>(paths_);
    return FolderItems(*store_, kFolderCalendar);
  }

  TempDir dir_;
  LocalStorePaths paths_ = StoreIn(dir_);
  std::unique_ptr<LocalStore> store_;
};

// A display alarm 30 minutes before the start, spliced into a series' VEVENT.
const char kAlarm30[] = "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:r\nTRIGGER:-PT30M\nEND:VALARM\n";

// A daily 09:00 series has a 30-minute alarm. The 7 January override moves to 14:00 with its own
// summary, location and 5-minute alarm. The 8 January override moves to 10:00 and says nothing
// else, so everything but its start comes from the series.
TEST_F(SeriesOccurrence, AMovedOccurrenceBringsItsOwnTextsAndReminder) {
  auto items =
      Items(std::string("BEGIN:VEVENT\nUID:s1\nSUMMARY:Standup\nLOCATION:Room 1\n"
                        "DESCRIPTION:Daily\nDTSTART;TZID=America/New_York:20260105T090000\n"
                        "RRULE:FREQ=DAILY\n") +
            kAlarm30 +
            "END:VEVENT\n"
            "BEGIN:VEVENT\nUID:s1\nRECURRENCE-ID;TZID=America/New_York:20260107T090000\n"
            "DTSTART;TZID=America/New_York:20260107T140000\nSUMMARY:Standup (moved)\n"
            "LOCATION:Room 9\nBEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:r\n"
            "TRIGGER:-PT5M\nEND:VALARM\nEND:VEVENT\n"
            "BEGIN:VEVENT\nUID:s1\nRECURRENCE-ID;TZID=America/New_York:20260108T090000\n"
            "DTSTART;TZID=America/New_York:20260108T100000\nEND:VEVENT");
  ASSERT_EQ(items->Count(), 1) << "overrides are part of their series";
  auto item = items->Item(1);

  // Each range spans one day, so it holds exactly one occurrence of the daily series.
  const auto usual = item->OccurrenceIn(At(2026, 1, 6), At(2026, 1, 6, 23));
  ASSERT_TRUE(usual.has_value());
  EXPECT_DOUBLE_EQ(usual->start, At(2026, 1, 6, 9));
  EXPECT_EQ(usual->subject, "Standup");
  EXPECT_EQ(usual->location, "Room 1");
  EXPECT_EQ(usual->body, "Daily");
  EXPECT_EQ(usual->reminder_minutes_before_start, 30);

  // The range covers 7 January from midnight, so 14:00 is found and the 09:00 slot it replaced is
  // not.
  const auto moved = item->OccurrenceIn(At(2026, 1, 7), At(2026, 1, 7, 23));
  ASSERT_TRUE(moved.has_value());
  EXPECT_DOUBLE_EQ(moved->start, At(2026, 1, 7, 14));
  EXPECT_EQ(moved->subject, "Standup (moved)");
  EXPECT_EQ(moved->location, "Room 9");
  EXPECT_EQ(moved->body, "Daily") << "what the instance does not say, the series gives";
  EXPECT_EQ(moved->reminder_minutes_before_start, 5);

  const auto later = item->OccurrenceIn(At(2026, 1, 8), At(2026, 1, 8, 23));
  ASSERT_TRUE(later.has_value());
  EXPECT_DOUBLE_EQ(later->start, At(2026, 1, 8, 10));
  EXPECT_EQ(later->subject, "Standup");
  EXPECT_EQ(later->reminder_minutes_before_start, 30);
}

// The Sunday and Monday 09:00 series starts on 4 January. The range from 10 January to 12 January
// 23:00 holds the moved occurrence (10 January 18:00) and Sunday 11 January 09:00. The earlier one
// must be returned, even though it came from the later slot.
TEST_F(SeriesOccurrence, AnOccurrenceMovedIntoTheRangeComesFirst) {
  // The 12 January occurrence moves to 10 January, before the series' own
  // occurrence on 11 January.
  auto item = Items(
                  "BEGIN:VEVENT\nUID:s1\nSUMMARY:Weekly\n"
                  "DTSTART;TZID=America/New_York:20260104T090000\nRRULE:FREQ=WEEKLY;BYDAY=SU,MO\n"
                  "END:VEVENT\n"
                  "BEGIN:VEVENT\nUID:s1\nRECURRENCE-ID;TZID=America/New_York:20260112T090000\n"
                  "DTSTART;TZID=America/New_York:20260110T180000\nSUMMARY:Early\nEND:VEVENT")
                  ->Item(1);
  const auto first = item->OccurrenceIn(At(2026, 1, 10), At(2026, 1, 12, 23));
  ASSERT_TRUE(first.has_value());
  EXPECT_DOUBLE_EQ(first->start, At(2026, 1, 10, 18));
  EXPECT_EQ(first->subject, "Early");
  // The 12 January slot was moved away, so that day has no occurrence.
  EXPECT_FALSE(item->OccurrenceIn(At(2026, 1, 12), At(2026, 1, 12, 23)).has_value());
}

// 09:00Z in January is 04:00 EST. A range that starts exactly at an occurrence, or ends exactly at
// one, finds it. The gap from one second after one occurrence to one second before the next finds
// none. A range ending at 03:00 on 5 January stops an hour before the first occurrence.
TEST_F(SeriesOccurrence, BothEndsOfTheRangeCount) {
  auto item = Items(
                  "BEGIN:VEVENT\nUID:s1\nSUMMARY:Daily\nDTSTART:20260105T090000Z\n"
                  "RRULE:FREQ=DAILY\nEND:VEVENT")
                  ->Item(1);
  const TDateTime nine = At(2026, 1, 10, 4);  // 09:00 UTC
  EXPECT_TRUE(item->OccurrenceIn(nine, nine + 0.5).has_value());
  EXPECT_TRUE(item->OccurrenceIn(nine - 0.5, nine).has_value());
  EXPECT_FALSE(item->OccurrenceIn(nine + kSecond, nine + 1.0 - kSecond).has_value());
  EXPECT_FALSE(item->OccurrenceIn(At(2025, 12, 1), At(2026, 1, 5, 3)).has_value())
      << "before the series starts";
}

// The RECURRENCE-ID points at a series whose UID is not in the file, so the instance stands alone
// as a one-off item. 15:00Z is 10:00 EST.
TEST_F(SeriesOccurrence, AnInvitationToOneOccurrenceIsAnItemOfItsOwn) {
  auto items = Items(
      "BEGIN:VEVENT\nUID:elsewhere\nRECURRENCE-ID:20260107T140000Z\n"
      "DTSTART:20260107T150000Z\nSUMMARY:Guest talk\nLOCATION:Hall\nEND:VEVENT");
  ASSERT_EQ(items->Count(), 1);
  auto item = items->Item(1);
  EXPECT_EQ(item->Subject(), "Guest talk");
  EXPECT_FALSE(item->IsRecurring());
  EXPECT_DOUBLE_EQ(item->Start(), At(2026, 1, 7, 10));
}

// A plain one-off neither expands nor answers OccurrenceIn; asking it throws EOleException. An
// event with only RDATE recurs but has no pattern. It still expands: from 8 January it finds the
// RDATE of 9 January 15:00Z, which is 10:00 EST, and passes over the 7 January start.
TEST_F(SeriesOccurrence, APatternOnlyItemAndAOneOffDoNotExpand) {
  auto items = Items(
      "BEGIN:VEVENT\nUID:a\nSUMMARY:Once\nDTSTART:20260107T150000Z\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:b\nSUMMARY:Dates\nDTSTART:20260107T150000Z\n"
      "RDATE:20260109T150000Z\nEND:VEVENT");
  auto once = items->Item(1);
  EXPECT_FALSE(once->ExpandsRecurrence());
  EXPECT_THROW(once->OccurrenceIn(At(2026, 1, 1), At(2026, 2, 1)), EOleException);
  // Extra dates alone recur, though no pattern can say so.
  auto dates = items->Item(2);
  EXPECT_TRUE(dates->IsRecurring());
  EXPECT_THROW(dates->GetRecurrencePattern(), EOleException);
  const auto second = dates->OccurrenceIn(At(2026, 1, 8), At(2026, 2, 1));
  ASSERT_TRUE(second.has_value());
  EXPECT_DOUBLE_EQ(second->start, At(2026, 1, 9, 10));
}

// An unknown zone no longer loses the series: the override is read in
// local time.
TEST_F(SeriesOccurrence, AnOverrideInAnUnknownZoneIsReadInLocalTime) {
  // The override's zone is unknown. Capturing stderr keeps the unknown-zone notice out of the test
  // output, and the captured text is then discarded.
  auto items = Items(
      "BEGIN:VEVENT\nUID:s1\nSUMMARY:Weekly\nDTSTART:20260105T150000Z\nRRULE:FREQ=WEEKLY\n"
      "END:VEVENT\n"
      "BEGIN:VEVENT\nUID:s1\nRECURRENCE-ID:20260112T150000Z\n"
      "DTSTART;TZID=Atlantis/Central:20260112T090000\nEND:VEVENT");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(items->Item(1)->Subject(), "Weekly");
  ::testing::internal::GetCapturedStderr();
}

// A zone of its own, with a fixed offset and a name made from `n`.
std::string FixedZone(const std::string& name, int hours) {
  // "+HH00" takes five characters plus the terminating NUL, and every hours value used here has
  // two digits.
  char offset[8];
  std::snprintf(offset, sizeof offset, "+%02d00", hours);
  return "BEGIN:VTIMEZONE\nTZID:" + name + "\nBEGIN:STANDARD\nDTSTART:19700101T000000\n" +
         "TZOFFSETFROM:" + offset + "\nTZOFFSETTO:" + offset + "\nEND:STANDARD\nEND:VTIMEZONE\n";
}

// A weekly series at 09:00 in the named zone; the parse is dropped once the
// series is made, so the series must hold whatever it still needs.
std::unique_ptr<EventSeries> WeeklySeriesIn(const std::string& zone_text, const std::string& tzid) {
  // The parsed tree is held as a shared pointer to const and moved into the series. Once this
  // function returns, the series is the only thing holding it.
  auto tree = std::make_shared<const ICalTree>(ParseICalendar(
      Calendar(zone_text + "BEGIN:VEVENT\nUID:w\nSUMMARY:Weekly\nDTSTART;TZID=" + tzid +
               ":20260105T090000\nRRULE:FREQ=WEEKLY;COUNT=10\nEXDATE;TZID=" + tzid +
               ":20260112T090000\nEND:VEVENT")));
  // The text holds a single VEVENT, so the first VEVENT component is the series.
  icalcomponent* event = ItemComponents(tree->get(), ICAL_VEVENT_COMPONENT).front();
  // The series is built with no overrides.
  return std::make_unique<EventSeries>(std::move(tree), event, std::vector<icalcomponent*>{},
                                       AppointmentOccurrence{0.0, "Weekly", "", "", 15, false});
}

// 09:00 at +03:00 is 06:00Z: 01:00 EST, and 02:00 EDT after 8 March. Weekly COUNT=10 from 5
// January runs to 9 March (5 January plus nine weeks). The excluded 12th still counts toward the
// 10, and the first occurrence after 6 January is the 19th. Berlin 09:00 CET is 08:00Z, which is
// 03:00 EST.
TEST_F(SeriesOccurrence, ASeriesKeepsWhatItNeedsWhetherItsZoneIsSharedOrTheFilesOwn) {
  // Made while shared zones are still kept: the zone outlives the file.
  const auto shared = WeeklySeriesIn(FixedZone("Early Zone", 3), "Early Zone");
  const auto system = WeeklySeriesIn("", "Europe/Berlin");
  // Enough other definitions that no more zones are shared.
  for (int n = 0; n < 300; ++n) {
    // Each filler series is dropped at once. The loop only feeds in 300 differently named
    // definitions, with offsets cycling from 1 to 11 hours.
    WeeklySeriesIn(FixedZone("Filler " + std::to_string(n), 1 + n % 11),
                   "Filler " + std::to_string(n));
  }
  const auto own = WeeklySeriesIn(FixedZone("Late Zone", 3), "Late Zone");
  EXPECT_FALSE(shared->KeepsFile());
  EXPECT_FALSE(system->KeepsFile());
  EXPECT_TRUE(own->KeepsFile());

  // 09:00 at +03:00 is 01:00 in New York (EST), 02:00 after 8 March (EDT);
  // the 12th is excluded.
  for (const EventSeries* series : {shared.get(), own.get()}) {
    const auto next = series->OccurrenceIn(At(2026, 1, 6), At(2026, 2, 1));
    ASSERT_TRUE(next.has_value());
    EXPECT_DOUBLE_EQ(next->start, At(2026, 1, 19, 1));
    // With end_pending set, CompletePatternEnd fills in the occurrence count and pattern end date
    // from the series itself.
    PatternData pattern;
    pattern.end_pending = true;
    series->CompletePatternEnd(pattern);
    EXPECT_EQ(pattern.occurrences, 10);
    // The last of the ten is 9 March 06:00Z, which falls after New York's change on 8 March and so
    // is 02:00 EDT.
    EXPECT_DOUBLE_EQ(pattern.pattern_end_date, At(2026, 3, 9, 2));
  }
  const auto berlin = system->OccurrenceIn(At(2026, 1, 6), At(2026, 2, 1));
  ASSERT_TRUE(berlin.has_value());
  EXPECT_DOUBLE_EQ(berlin->start, At(2026, 1, 19, 3));
}

}  // namespace
}  // namespace velloran::testkit
