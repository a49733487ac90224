#include "platform/localstore/icaltime.h"

#include <unicode/ucal.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/localstore/zonecheck.h"

#include "platform/system/debugoutput.h"

namespace velloran {
namespace {

icaltimezone* FindSystemZone(const std::string& tzid) {
  if (tzid == "UTC" || tzid == "GMT" || tzid == "Z") return icaltimezone_get_utc_timezone();
  if (icaltimezone* zone = icaltimezone_get_builtin_timezone_from_tzid(tzid.c_str())) return zone;
  if (icaltimezone* zone = icaltimezone_get_builtin_timezone(tzid.c_str())) return zone;
  // A zone name behind a vendor prefix, as in "/mozilla.org/20050126_1/Europe/Berlin".
  for (std::size_t slash = tzid.find('/'); slash != std::string::npos;
       slash = tzid.find('/', slash + 1)) {
    const std::string rest = tzid.substr(slash + 1);
    if (rest.empty()) break;
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone(rest.c_str())) return zone;
  }
  return nullptr;
}

// The system zone of a Windows zone name ("Eastern Standard Time", as
// Exchange and some exports write TZIDs), by CLDR's mapping that ICU
// carries (the zone of its territory "001"); null for any other name.
icaltimezone* FindWindowsZone(const std::string& tzid) {
  if (tzid.empty() || tzid.size() > 128) return nullptr;
  std::u16string windows_id;
  for (const char c : tzid) {
    if (static_cast<unsigned char>(c) > 0x7F) return nullptr;
    windows_id.push_back(static_cast<char16_t>(c));
  }
  UChar iana[128];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucal_getTimeZoneIDForWindowsID(
      reinterpret_cast<const UChar*>(windows_id.data()), static_cast<int32_t>(windows_id.size()),
      nullptr, iana, static_cast<int32_t>(std::size(iana)), &status);
  if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(std::size(iana))) {
    return nullptr;
  }
  std::string name;
  for (int32_t i = 0; i < length; ++i) name.push_back(static_cast<char>(iana[i]));
  return icaltimezone_get_builtin_timezone(name.c_str());
}

// Notes on the debugger output, once a process for each name, that a TZID
// no zone answers to is read as local time.
void NoteUnknownZone(const std::string& tzid) {
  static std::mutex mutex;
  static std::unordered_set<std::string> noted;
  std::lock_guard lock(mutex);
  if (noted.size() < 1000 && noted.insert(tzid).second) {
    OutputDebugLine("Unknown time zone \"" + tzid + "\": its times are read as local time");
  }
}

// The VTIMEZONE of `calendar` whose TZID is `tzid`, or null.
icalcomponent* ZoneDefinition(icalcomponent* calendar, const std::string& tzid) {
  for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
       c != nullptr; c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    icalproperty* id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
    if (id != nullptr && icalproperty_get_tzid(id) != nullptr &&
        tzid == icalproperty_get_tzid(id)) {
      return c;
    }
  }
  return nullptr;
}

// Zones built from VTIMEZONE definitions, one per distinct definition text.
// Working out a zone's changes is the costly part of reading a file, and
// calendar programs write the same definition into every file, so each
// zone is worked out once and shared by every file that carries it; a file
// with another definition under the same name gets a zone of its own. Every
// definition is checked first (zonecheck.h), and the verdict kept.
class DefinedZones {
 public:
  // The shared zone of `definition`, worked out to the last year it is
  // asked for; null when the definition is sound but no zone can be made
  // or kept for it. Raises StoreItemError naming `tzid` when the definition
  // is refused.
  icaltimezone* ZoneFor(icalcomponent* definition, const std::string& tzid) {
    std::string key = DefinitionText(definition);
    std::lock_guard lock(mutex_);
    if (auto found = zones_.find(key); found != zones_.end()) return found->second;
    Check(key, definition, tzid);
    // Past this many definitions a zone is no longer kept: the file's own
    // zone serves it, correct but worked out again.
    if (zones_.size() >= kMaxZones) return nullptr;
    icaltimezone* zone = icaltimezone_new();
    if (zone == nullptr) return nullptr;
    if (icaltimezone_set_component(zone, icalcomponent_new_clone(definition)) == 0) {
      icaltimezone_free(zone, 1);
      return nullptr;
    }
    WorkOutWhole(zone);
    zones_.emplace(std::move(key), zone);
    kept_.insert(zone);
    return zone;
  }

  // Raises StoreItemError naming `tzid` when `definition` is refused.
  void Check(icalcomponent* definition, const std::string& tzid) {
    const std::string key = DefinitionText(definition);
    std::lock_guard lock(mutex_);
    if (zones_.count(key) == 0) Check(key, definition, tzid);
  }

  bool Holds(const icaltimezone* zone) {
    std::lock_guard lock(mutex_);
    return kept_.count(zone) != 0;
  }

  // Works the zone out at once up to the last year it can be asked for, so
  // that no later conversion makes libical work it out again from its
  // start.
  static void WorkOutWhole(icaltimezone* zone) {
    icaltimetype last = icaltime_null_time();
    last.year = kLastConvertedYear;
    last.month = 12;
    last.day = 31;
    (void)ZonedSeconds(last, zone);
  }

 private:
  static std::string DefinitionText(icalcomponent* definition) {
    char* text = icalcomponent_as_ical_string_r(definition);
    std::string key = TextOf(text);
    std::free(text);
    return key;
  }

  // The lock is held.
  void Check(const std::string& key, icalcomponent* definition, const std::string& tzid) {
    std::optional<std::string> fault;
    if (auto known = verdicts_.find(key); known != verdicts_.end()) {
      fault = known->second;
    } else {
      fault = ZoneDefinitionFault(definition);
      // Verdicts are kept up to a bound on their texts; past it a
      // definition is checked again at each use.
      if (verdicts_.size() < kMaxVerdicts && verdict_bytes_ + key.size() <= kMaxVerdictBytes) {
        verdict_bytes_ += key.size();
        verdicts_.emplace(key, fault);
      }
    }
    if (fault) throw StoreItemError("the time zone \"" + tzid + "\" is refused: " + *fault);
  }

  static constexpr std::size_t kMaxZones = 256;
  static constexpr std::size_t kMaxVerdicts = 4096;
  static constexpr std::size_t kMaxVerdictBytes = std::size_t{16} << 20;
  std::mutex mutex_;
  // Kept for the life of the program: items read earlier point at them.
  std::unordered_map<std::string, icaltimezone*> zones_;
  std::unordered_set<const icaltimezone*> kept_;
  // What the check said of each definition text: its fault, or nothing.
  std::unordered_map<std::string, std::optional<std::string>> verdicts_;
  std::size_t verdict_bytes_ = 0;
};

DefinedZones& SharedZones() {
  static DefinedZones* const zones = new DefinedZones;
  return *zones;
}

// Checks every definition of `calendar` named `tzid`: the calendar's own
// zone of that name may stand for any of them.
void CheckDefinitions(icalcomponent* calendar, const std::string& tzid) {
  std::vector<icalcomponent*> definitions;
  for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
       c != nullptr; c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    icalproperty* id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
    if (id != nullptr && tzid == TextOf(icalproperty_get_tzid(id))) definitions.push_back(c);
  }
  for (icalcomponent* definition : definitions) SharedZones().Check(definition, tzid);
}

// The date or date-time a value holds: an RDATE's PERIOD gives its start.
icaltimetype ValueTime(const icalvalue* value) {
  switch (icalvalue_isa(value)) {
    case ICAL_DATE_VALUE: {
      icaltimetype time = icalvalue_get_date(value);
      time.is_date = 1;
      return time;
    }
    case ICAL_DATETIME_VALUE:
      return icalvalue_get_datetime(value);
    case ICAL_PERIOD_VALUE:
      return icalvalue_get_period(value).start;
    case ICAL_DATETIMEPERIOD_VALUE: {
      const icaldatetimeperiodtype both = icalvalue_get_datetimeperiod(value);
      return icaltime_is_null_time(both.time) ? both.period.start : both.time;
    }
    default:
      return icaltime_null_time();
  }
}

}  // namespace

std::string TextOf(const char* text) { return text == nullptr ? std::string() : text; }

icaltimezone* FindZone(icalcomponent* component, const std::string& tzid) {
  for (icalcomponent* c = component; c != nullptr; c = icalcomponent_get_parent(c)) {
    if (icalcomponent_isa(c) != ICAL_VCALENDAR_COMPONENT) continue;
    if (icalcomponent* definition = ZoneDefinition(c, tzid)) {
      if (icaltimezone* zone = SharedZones().ZoneFor(definition, tzid)) return zone;
    }
    if (icaltimezone* zone = icalcomponent_get_timezone(c, tzid.c_str())) {
      CheckDefinitions(c, tzid);
      DefinedZones::WorkOutWhole(zone);
      return zone;
    }
    break;
  }
  if (icaltimezone* zone = FindSystemZone(tzid)) return zone;
  if (icaltimezone* zone = FindWindowsZone(tzid)) return zone;
  // Better a meeting read in local time than a meeting lost.
  NoteUnknownZone(tzid);
  return nullptr;
}

// The zones a calendar holds itself, compared by identity.
bool OwnZoneOf(icalcomponent* calendar, const icaltimezone* zone) {
  for (icalcomponent* definition =
           icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
       definition != nullptr;
       definition = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    icalproperty* tzid = icalcomponent_get_first_property(definition, ICAL_TZID_PROPERTY);
    if (tzid == nullptr) continue;
    if (icalcomponent_get_timezone(calendar, icalproperty_get_tzid(tzid)) == zone) return true;
  }
  return false;
}

bool ZoneBelongsTo(const icaltimezone* zone, icalcomponent* root) {
  if (zone == nullptr || zone == icaltimezone_get_utc_timezone() || SharedZones().Holds(zone)) {
    return false;
  }
  if (OwnZoneOf(root, zone)) return true;
  for (icalcomponent* calendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
       calendar != nullptr;
       calendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
    if (OwnZoneOf(calendar, zone)) return true;
  }
  return false;
}

ZonedTime ReadTime(icalcomponent* component, icalproperty* property) {
  ZonedTime result;
  if (property == nullptr) return result;
  const icalvalue* value = icalproperty_get_value(property);
  if (value == nullptr) return result;
  result.time = ValueTime(value);
  if (!result.Present() || result.time.is_date) return result;
  if (icaltime_is_utc(result.time)) {
    result.zone = icaltimezone_get_utc_timezone();
  } else if (icalparameter* tzid =
                 icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
    result.zone = FindZone(component, TextOf(icalparameter_get_tzid(tzid)));
  }
  result.time.zone = result.zone;
  return result;
}

ZonedTime ReadProperty(icalcomponent* component, icalproperty_kind kind) {
  return ReadTime(component, icalcomponent_get_first_property(component, kind));
}

TDateTime ToLocal(const ZonedTime& value) {
  const icaltimetype& t = value.time;
  if (t.is_date) return EncodeDate(t.year, t.month, t.day);
  if (value.zone == nullptr) {
    return EncodeDate(t.year, t.month, t.day) + EncodeTime(t.hour, t.minute, t.second);
  }
  return FromTimeT(static_cast<std::time_t>(ZonedSeconds(t, value.zone)));
}

std::time_t ToUnixSeconds(const ZonedTime& value) {
  if (value.time.is_date || value.zone == nullptr) return ToTimeT(ToLocal(value));
  return static_cast<std::time_t>(ZonedSeconds(value.time, value.zone));
}

std::int64_t WallSeconds(icaltimetype t) {
  t.zone = nullptr;
  t.is_daylight = 0;
  return static_cast<std::int64_t>(icaltime_as_timet(t));
}

}  // namespace velloran
