// How much the local store reads of the files behind it. Calendars often
// come from subscriptions and syncs, and mail from anyone, so their content
// is not the user's own: every file is measured against these limits before
// a parser sees it, and a file over a limit is one unreadable item with an
// error that names the limit, never a crash or a parse without end. Each
// limit lies far above what real calendars and mail hold.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace velloran {

// A file beyond one of the limits below; the text says which.
class EInputLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- iCalendar (calendar and task sources) ---------------------------------

// One .ics file: a calendar of ten years keeps a few MiB.
inline constexpr std::size_t kMaxICalFileBytes = std::size_t{64} << 20;
// One content line with its continuation lines joined (an inline attachment
// is the longest real one).
inline constexpr std::size_t kMaxICalLineBytes = std::size_t{16} << 20;
// Components inside one another, the VCALENDAR counted: real files go three
// deep (calendar, event, alarm).
inline constexpr int kMaxICalNesting = 64;
// BEGIN lines in one file: events, tasks, alarms, time zones and their parts.
inline constexpr std::size_t kMaxICalComponents = 200000;
// .ics files in a folder source (one item a file).
inline constexpr std::size_t kMaxICalFilesPerSource = 100000;

// --- Maildir (the inbox) ---------------------------------------------------

// The header block of one message; only the header is ever parsed, so the
// body, and any nesting of MIME parts in it, never reaches the parser.
inline constexpr std::size_t kMaxMailHeaderBytes = std::size_t{1} << 20;

// "64 MiB", "1 MiB": a limit in bytes as the error texts give it.
std::string ByteLimitText(std::size_t bytes);

}  // namespace velloran
