// Settings as people write them: the names `velloran --set` takes, their
// values in everyday form ("07:00", "on", "Verizon Wireless", "~/Maildir")
// and the same forms for showing them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/storekey.h"
#include "processor/settingsvalues.h"

namespace velloran {

// A configuration edited by name: the settings fields and the Store key.
struct SettingsEdit {
  TSettingsValues values;
  StoreSettings store;
};

// A setting that cannot be taken; what() names the setting (when known),
// the value given and what the setting takes.
class ESettingText : public std::runtime_error {
 public:
  explicit ESettingText(const std::string& message) : std::runtime_error(message) {}
};

// One name that `velloran --set` takes.
struct SettableName {
  const char* name;   // as stored: "EarlyTime", "Calendar"
  const char* takes;  // the value's form, for the usage text
};

// Every name `--set` takes, in the order of the settings store, the Store
// key's three last. `Pass` is not among them (see --set-password) and
// neither is `Version`.
const std::vector<SettableName>& SettableNames();

// Applies one "NAME=VALUE" to `edit`. NAME is matched ignoring case; VALUE
// is taken in its everyday form:
//   switches          on/off, yes/no, true/false, 1/0
//   EarlyTime/LateTime  a time of day: 07:00, 7:30, 19:45:30, 7am, 7:30 pm
//   Service           the carrier's number (0 to 8) or plain name, whole or
//                     its first word ("Verizon", "AT&T", "Other")
//   TaskRemindPeriod  0 to 3, or "every hour", "twice per day", "daily",
//                     "every week" (also hourly, twice a day, weekly)
//   Pin               ten digits, punctuation and a leading 1 or +1 left out
//   CustomEmail, FromEmail  one address name@domain, as the send takes it
//                     (AddressFault in mailaddress.h)
//   Server, Pop3Server, CustomAddr  a host name
//   UserName          any one-line text
//   Port, Pop3Port    1 to 65535, or 0 for the usual port of the security
//   Security, Pop3Security  plain, starttls (stls) or tls; also 0, 1, 2
//   Top, Left         a whole number
//   NoticeStyle       classic or readable
//   Calendar, Tasks   an existing folder or .ics file; Inbox an existing
//                     Maildir; "~" kept, a relative path made absolute
// An empty VALUE clears a text setting, and gives a Store path back to its
// default. Returns the setting's name as stored. Raises ESettingText when
// the name is unknown or the value cannot be taken (the text quotes what
// was given as one line, a long one cut); `edit` is then unchanged.
std::string ApplySettingText(std::string_view assignment, SettingsEdit& edit);

// The value of a settable name in the form --set takes it ("07:00", "on",
// "Sprint PCS (4)"; a Store path, or "(default)"); "" for an unknown name.
std::string SettingValueText(std::string_view name, const SettingsEdit& edit);

// The forms settings are shown in.
std::string SwitchText(bool on);               // "on", "off"
std::string TimeOfDayText(TDateTime time);     // "07:00", "07:00:30" with seconds
std::string CarrierText(int service);          // "Sprint PCS (4)"
std::string RemindPeriodText(int32_t period);  // "Daily (2)", "not chosen yet (-1)"

}  // namespace velloran
