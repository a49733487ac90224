// Line-level edits of iCalendar text. Writing a file back through libical
// would drop what it does not keep (unknown parameters, lines it could not
// parse) and reflow the rest; an edit here replaces only the lines it
// changes, every other byte (folding and line ends included) stays as the
// user's program wrote it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// A new value for the first property of a name in a component: `value`
// gets the old value (unfolded) and gives the new one. The property's name
// and parameters are kept as written.
struct PropertyEdit {
  std::string property;
  std::function<std::string(const std::string& old_value)> value;
};

// Which component to edit: the item component `name` ("VTODO") standing at
// the top or directly inside a VCALENDAR and having no RECURRENCE-ID, the
// one at `ordinal` (0-based, in file order) when its UID is `uid`, else the
// first whose UID is `uid`; with an empty `uid`, the one at `ordinal`.
struct ComponentAddress {
  std::string name;
  std::string uid;
  int ordinal = 0;
};

// The text with the edits made in the addressed component (its own
// properties, not those of components inside it, such as alarms). New lines
// are folded at 75 octets and end like the line they replace. Nothing when
// the component or one of the properties is not there.
std::optional<std::string> EditComponent(const std::string& text, const ComponentAddress& address,
                                         const std::vector<PropertyEdit>& edits);

// An RRULE value with the number of its COUNT part replaced.
std::string WithCount(const std::string& rule, int count);

// The iCalendar text as the parser is to get it, checked in one pass of
// linear time: raises EInputLimitError (inputlimits.h) when the text is
// larger than kMaxICalFileBytes, holds a content line longer than
// kMaxICalLineBytes once unfolded, nests components deeper than
// kMaxICalNesting or begins more than kMaxICalComponents of them. Lines end
// at LF (a CR before it belongs to the line break); a line that begins with
// a blank or a tab continues the one before. Physical lines longer than
// kParseFoldLength are folded, so that the parser, whose time grows with the
// square of a physical line's length, reads the same content in linear
// time; nothing else changes.
std::string ICalendarForParsing(std::string_view text);

// The physical line length above which ICalendarForParsing folds.
inline constexpr std::size_t kParseFoldLength = 4096;

}  // namespace velloran
