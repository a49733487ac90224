// The notices in the readable style (setting NoticeStyle): worded as a
// person would write them, short enough for a phone's screen, for example
// "Budget review 10:30 today, Room 4" or "Task due tomorrow: Pay rent".
// Days are told from the moment of sending: "today", "tomorrow",
// "yesterday", else the weekday, day and month ("Wed 16 Dec", in the
// locale's names). Times are the locale's time of day without seconds.
// Every text is cut to a short string and has its control characters
// blanked; an empty subject or location is left out.
#pragma once

#include <string>
#include <string_view>

#include "core/datetime.h"
#include "notify/memoryitems.h"
#include "notify/notifylist.h"

namespace velloran {

// The time of day in the locale's long time format without its seconds:
// "10:30" (C and 24-hour locales), "10:30 AM" (12-hour ones).
std::string ReadableTimeText(TDateTime time);

// The day of `day` seen from `now`: "today", "tomorrow", "yesterday", else
// "Wed 16 Dec".
std::string ReadableDayText(TDateTime day, TDateTime now);

// A meeting reminder: "Budget review 10:30 today, Room 4"; a meeting of
// whole days "Budget review today (all day), Room 4"; no subject
// "Meeting 10:30 today".
std::string ReadableMeetingText(const TMeetingFacts& facts, TDateTime start, TDateTime now);

// The first meeting of a day: "First meeting today: Budget review 10:30,
// Room 4" (in the evening "First meeting tomorrow: ..."); a meeting of
// whole days "First meeting today: Budget review (all day), Room 4".
std::string ReadableFirstMeetingText(const TMeetingFacts& facts, TDateTime start, TDateTime now);

// A task notice, by where its due day lies from `now`: before today "Task
// overdue since Mon 7 Dec: Pay rent", today "Task due today: Pay rent",
// tomorrow "Task due tomorrow: Pay rent", later "Task: Pay rent, due Fri
// 11 Dec"; without a due date (kNoDate) "Task: Pay rent".
std::string ReadableTaskText(std::string_view subject, TDateTime due_day, TDateTime now);

// The task's subject as its Text holds it: Text without ":" and the due
// day's short date at its end (also when a long text was cut inside that
// date); the whole Text when it does not end so.
std::string TaskSubjectOf(const TTaskEvent& task);

// The forward of an urgent e-mail: "Urgent mail from Ann: Server down";
// without a sender "Urgent mail: Server down".
std::string ReadableUrgentMailText(std::string_view sender, std::string_view subject);

}  // namespace velloran
