// Time-zone definitions: any bytes as iCalendar, and every VTIMEZONE in it,
// wherever it stands, checked; each definition the check takes is worked
// out by libical and converted at the years the store may ask for (from an
// Outlook zone's 1601 to far past the last year converted). Nothing may
// crash, hang, or take time or memory without bound: the check is what
// keeps a rule that never ends from reaching libical.
#include <libical/ical.h>

#include "fuzz/fuzzsupport.h"
#include "platform/localstore/icalmapping.h"
#include "platform/localstore/inputlimits.h"
#include "platform/localstore/zonecheck.h"

namespace velloran::fuzz {
namespace {

void WorkOut(icalcomponent* definition) {
  if (ZoneDefinitionFault(definition)) return;
  icaltimezone* zone = icaltimezone_new();
  if (zone == nullptr) return;
  icalcomponent* copy = icalcomponent_new_clone(definition);
  if (icaltimezone_set_component(zone, copy) == 0) {
    icalcomponent_free(copy);
    icaltimezone_free(zone, 1);
    return;
  }
  for (const int year : {1601, 1970, 2026, kLastConvertedYear, 2600, 9999}) {
    icaltimetype time = icaltime_null_time();
    time.year = year;
    time.month = 3;
    time.day = 29;
    time.hour = 2;
    time.minute = 30;
    (void)ZonedSeconds(time, zone);
  }
  icaltimezone_free(zone, 1);
}

void VisitZones(icalcomponent* component) {
  if (icalcomponent_isa(component) == ICAL_VTIMEZONE_COMPONENT) WorkOut(component);
  for (icalcomponent* inner = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
       inner != nullptr; inner = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
    VisitZones(inner);
  }
}

}  // namespace
}  // namespace velloran::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velloran;
  ICalTree tree;
  try {
    tree = ParseICalendar(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const EInputLimitError&) {
    return 0;
  }
  if (tree != nullptr) fuzz::VisitZones(tree.get());
  return 0;
}
