/*
 * Builds the texts of the readable notice style from calendar, task and mail facts. The public
 * functions compose the private helpers: Clean turns a field into one trimmed line, WhatAndWhen
 * joins subject, time, day and the all-day mark, and WithPlace appends the location and cuts the
 * result with ToShortString. Days come from ReadableDayText, which compares calendar dates with
 * `now`. Times come from strftime, using the locale's format with its seconds removed.
 */
#include "notify/readablenotice.h"

#include <langinfo.h>

#include <cstdio>
#include <ctime>

#include "core/plaintext.h"
#include "core/shortstring.h"

namespace velloran {
namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement is never scanned again: "%T"
  // becomes "%H:%M:%S" only once.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The locale's time format (what %X gives) with its seconds taken out.
std::string TimeFormatWithoutSeconds() {
  std::string format = nl_langinfo(T_FMT);
  // %T and %r are spelled out first so that the seconds inside them can be removed below; a %r
  // spelled "%I:%M:%S %p" ends as "%I:%M %p".
  ReplaceAll(format, "%T", "%H:%M:%S");
  ReplaceAll(format, "%r", nl_langinfo(T_FMT_AMPM));
  // ":%S" and ".%S" are tried before the bare "%S" so that the separator goes with the seconds:
  // "%H:%M:%S" becomes "%H:%M".
  for (const char* seconds : {":%S", ".%S", "%S"}) ReplaceAll(format, seconds, "");
  return format.empty() ? std::string("%H:%M") : format;
}

std::string Format(TDateTime value, const std::string& format) {
  const std::tm tm = ToLocalTm(value);
  char buffer[128];
  // strftime returns 0 when the text does not fit in the 128 bytes, and that gives an empty
  // string.
  const size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
  return std::string(buffer, n);
}

// One line, without blanks at its ends.
std::string Clean(std::string_view text) {
  std::string out = BlankControlCharacters(text);
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string WithPlace(std::string text, const std::string& location) {
  if (!location.empty()) text += ", " + location;
  // The location is added before the cut, so a long subject can cut the location short or push it
  // off.
  return ToShortString(text);
}

// "Budget review 10:30" or "Budget review (all day)".
std::string WhatAndWhen(const TMeetingFacts& facts, TDateTime start, const std::string& day) {
  std::string subject = Clean(facts.Subject);
  if (subject.empty()) subject = "Meeting";
  std::string text = subject;
  if (!facts.AllDay) text += " " + ReadableTimeText(start);
  if (!day.empty()) text += " " + day;
  if (facts.AllDay) text += " (all day)";
  return text;
}

}  // namespace

std::string ReadableTimeText(TDateTime time) { return Format(time, TimeFormatWithoutSeconds()); }

std::string ReadableDayText(TDateTime day, TDateTime now) {
  const TDateTime offset = DateOf(day) - DateOf(now);
  if (offset == 0) return "today";
  if (offset == 1) return "tomorrow";
  if (offset == -1) return "yesterday";
  // The day number comes from to_string, so it has no leading zero: "Mon 7 Dec", not "Mon 07 Dec".
  return Format(day, "%a ") + std::to_string(DecodeDate(day).day) + Format(day, " %b");
}

std::string ReadableMeetingText(const TMeetingFacts& facts, TDateTime start, TDateTime now) {
  return WithPlace(WhatAndWhen(facts, start, ReadableDayText(start, now)), Clean(facts.Location));
}

std::string ReadableFirstMeetingText(const TMeetingFacts& facts, TDateTime start, TDateTime now) {
  // The day already stands at the front here, so WhatAndWhen gets an empty day and adds only the
  // time or "(all day)".
  return WithPlace(
      "First meeting " + ReadableDayText(start, now) + ": " + WhatAndWhen(facts, start, ""),
      Clean(facts.Location));
}

std::string ReadableTaskText(std::string_view subject, TDateTime due_day, TDateTime now) {
  const std::string what = Clean(subject);
  const auto told = [&what](std::string lead) {
    return ToShortString(what.empty() ? lead : lead + ": " + what);
  };
  // A due day at or after kNoDate means the task has no due date.
  if (due_day >= kNoDate) return told("Task");
  const TDateTime offset = DateOf(due_day) - DateOf(now);
  if (offset < 0) return told("Task overdue since " + ReadableDayText(due_day, now));
  // Offsets 0 and 1 give "due today" and "due tomorrow"; from 2 days on, the date follows the
  // subject, as in "Task: Pay rent, due Fri 11 Dec".
  if (offset <= 1) return told("Task due " + ReadableDayText(due_day, now));
  return ToShortString((what.empty() ? std::string("Task") : "Task: " + what) + ", due " +
                       ReadableDayText(due_day, now));
}

std::string TaskSubjectOf(const TTaskEvent& task) {
  const std::string& text = task.Text;
  const std::string date_part = ":" + ShortDateText(task.DueDay);
  if (text.size() >= date_part.size() &&
      text.compare(text.size() - date_part.size(), date_part.size(), date_part) == 0) {
    return text.substr(0, text.size() - date_part.size());
  }
  // A text cut inside its date: what follows its last ":" begins the date.
  const size_t colon = text.rfind(':');
  // Only a text at least kShortStringMax long can have been cut. Its tail from the last colon must
  // equal the start of date_part, for example ":" followed by the date's first characters.
  if (colon != std::string::npos && text.size() >= kShortStringMax &&
      date_part.compare(0, text.size() - colon, text, colon) == 0) {
    return text.substr(0, colon);
  }
  return text;
}

std::string ReadableUrgentMailText(std::string_view sender, std::string_view subject) {
  const std::string who = Clean(sender);
  const std::string what = Clean(subject);
  return ToShortString(
      (who.empty() ? std::string("Urgent mail: ") : "Urgent mail from " + who + ": ") +
      (what.empty() ? std::string("(no subject)") : what));
}

}  // namespace velloran
