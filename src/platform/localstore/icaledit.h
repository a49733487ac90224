// The check that makes a line-level edit of a user's iCalendar file safe to
// write: libical reads the text before and after the edit, and the edit must
// have changed exactly the values it meant to, in exactly the component it
// meant to. The line editor and libical can disagree about where a
// component begins (a component outside any VCALENDAR, "BEGIN:VTODO " with
// a trailing blank, a malformed parameter); the check refuses such an edit
// instead of writing another item's lines.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>
#include <vector>

namespace velloran {

// One value the edit sets: the first property of `kind` in the component,
// whose new value reads as `value` (iCalendar text) when it is given.
struct ExpectedValue {
  icalproperty_kind kind;
  std::optional<std::string> value;
};

// True when `after_root` (a parse of the edited text) is `before_root` (a
// parse of the text before) with only the values of `expected` changed, and
// those only in `after_item` (the component standing for `before_item`):
// each value reads as expected, and once the new values are put into
// `before_item`, both parses give the same iCalendar text, every other
// component, property and parameter included. Changes `before_item`.
bool EditChangedOnly(icalcomponent* before_root, icalcomponent* before_item,
                     icalcomponent* after_root, icalcomponent* after_item,
                     const std::vector<ExpectedValue>& expected);

}  // namespace velloran
