/*
 * Checks an edit by comparing the iCalendar text libical writes for two parses, after the expected
 * new values have been copied into the older parse.
 */
#include "platform/localstore/icaledit.h"

#include <cstdlib>
#include <memory>

namespace velloran {
namespace {

struct LibicalText {
  // The strings from the _r functions belong to the caller and must go back through
  // icalmemory_free_buffer.
  void operator()(char* text) const { icalmemory_free_buffer(text); }
};
using TextPtr = std::unique_ptr<char, LibicalText>;

std::string ComponentText(icalcomponent* component) {
  const TextPtr text(icalcomponent_as_ical_string_r(component));
  return text == nullptr ? std::string() : std::string(text.get());
}

std::string ValueText(const icalvalue* value) {
  const TextPtr text(icalvalue_as_ical_string_r(value));
  return text == nullptr ? std::string() : std::string(text.get());
}

}  // namespace

bool EditChangedOnly(icalcomponent* before_root, icalcomponent* before_item,
                     icalcomponent* after_root, icalcomponent* after_item,
                     const std::vector<ExpectedValue>& expected) {
  for (const ExpectedValue& want : expected) {
    icalproperty* before = icalcomponent_get_first_property(before_item, want.kind);
    icalproperty* after = icalcomponent_get_first_property(after_item, want.kind);
    // A property missing on either side fails the check; none is added or removed.
    if (before == nullptr || after == nullptr) return false;
    const icalvalue* value = icalproperty_get_value(after);
    if (value == nullptr) return false;
    if (want.value && ValueText(value) != *want.value) return false;
    // before takes ownership of the clone; the after tree is left untouched.
    icalproperty_set_value(before, icalvalue_new_clone(value));
  }
  // Compares the whole roots, so a difference anywhere, even in another component, gives false.
  return ComponentText(before_root) == ComponentText(after_root);
}

}  // namespace velloran
