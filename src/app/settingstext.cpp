/*
 * Turns NAME=VALUE text into a change of a SettingsEdit (the settings values plus the store paths)
 * and shows any settable value as text. One table, Setters(), pairs each settable name with an
 * apply function that parses the text and writes one field, and a show function that formats that
 * field. FindSetter looks names up without regard to case, and SettableNames hands out the names
 * in table order. ApplySettingText parses into a copy of the edit and commits it only when parsing
 * succeeds, so a rejected value leaves the caller's edit as it was. Parse failures are
 * ESettingText, rethrown with the setting's name and the quoted value in front.
 */
#include "app/settingstext.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/recipient.h"
#include "app/settings.h"
#include "core/plaintext.h"
#include "mail/mailaddress.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

// --- small text helpers -----------------------------------------------

std::string Lower(std::string_view text) {
  // Each byte goes through unsigned char so that bytes above 0x7F reach std::tolower as
  // non-negative values, as it requires.
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  // Only spaces and tabs are trimmed; line breaks and other control bytes stay, so the checks that
  // look for them still see them.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Letters and digits only, lower case: "AT&T Wireless" -> "attwireless".
std::string Squeezed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Makes comparisons ignore case, spacing and punctuation: "Twice Per Day" and "twice-per-day"
    // both become "twiceperday".
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

bool HasControlCharacter(std::string_view text) {
  // Tab, CR and LF count as control characters, and so does DEL; bytes of 0x80 and above (UTF-8
  // sequences) do not.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// A value as an error quotes it: one line, a long one cut (at a
// character's first byte).
std::string Quoted(std::string_view value) {
  constexpr std::size_t kShownBytes = 80;
  // At most 80 bytes are shown; anything longer is cut and marked with "...".
  if (value.size() <= kShownBytes) return BlankControlCharacters(value);
  std::size_t cut = kShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return BlankControlCharacters(value.substr(0, cut)) + "...";
}

std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a leading minus but no plus or blanks, and ptr != end rejects trailing text,
  // so "7am" and " 7" fail here. A value outside int's range gives result_out_of_range, which
  // yields nothing.
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// --- value forms --------------------------------------------------------

bool ParseSwitch(std::string_view text) {
  // Trimmed and lower-cased first, so " Yes " is on; any word outside the two lists throws.
  const std::string word = Lower(Trim(text));
  if (word == "on" || word == "yes" || word == "true" || word == "1") return true;
  if (word == "off" || word == "no" || word == "false" || word == "0") return false;
  throw ESettingText("a switch is on or off");
}

// "07:00", "7:30:15", "7am", "7:30 pm": the time of day, date part zero.
TDateTime ParseTimeOfDay(std::string_view text) {
  const char* kForm = "a time of day is written as 07:00, 19:30 or 7:30 pm";
  std::string rest = Lower(Trim(text));
  std::optional<bool> afternoon;
  for (const char* suffix : {"am", "a.m.", "pm", "p.m."}) {
    const std::string_view s(suffix);
    // The text must be longer than the suffix, so a bare "pm" is not stripped to nothing. With
    // "7:30 pm", rest becomes "7:30" and afternoon is true.
    if (rest.size() > s.size() && rest.compare(rest.size() - s.size(), s.size(), s) == 0) {
      afternoon = s.front() == 'p';
      rest = std::string(Trim(std::string_view(rest).substr(0, rest.size() - s.size())));
      break;
    }
  }
  std::vector<std::string_view> pieces;
  // Splits on every colon: "7:30:15" gives {"7","30","15"}. A trailing colon leaves an empty
  // piece, which WholeNumber rejects.
  for (size_t at = 0;;) {
    const size_t colon = rest.find(':', at);
    pieces.push_back(
        std::string_view(rest).substr(at, colon == std::string::npos ? colon : colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  // A lone number counts as a time only with am/pm, so "7am" is 07:00 but plain "7" throws.
  if (pieces.size() > 3 || (pieces.size() == 1 && !afternoon)) throw ESettingText(kForm);
  int parts[3] = {0, 0, 0};
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::optional<int> number = WholeNumber(pieces[i]);
    // The hour takes one or two digits, while minutes and seconds take exactly two, so "7:5" is
    // refused and "07:05" is taken. "-1" fits the width and is refused by the sign test.
    const bool width_fits = i == 0 ? pieces[i].size() <= 2 : pieces[i].size() == 2;
    if (!number || !width_fits || *number < 0) throw ESettingText(kForm);
    parts[i] = *number;
  }
  int hour = parts[0];
  if (afternoon) {
    if (hour < 1 || hour > 12) throw ESettingText(kForm);
    // Converts the 12-hour clock: 12 am gives 0, 12 pm gives 12, and 7 pm gives 7 % 12 + 12 = 19.
    hour = hour % 12 + (*afternoon ? 12 : 0);
  }
  // Without am/pm the hour must lie in 0 to 23, so "24:00" throws.
  if (hour > 23 || parts[1] > 59 || parts[2] > 59) throw ESettingText(kForm);
  return EncodeTime(hour, parts[1], parts[2]);
}

uint8_t ParseCarrier(std::string_view text) {
  const std::string_view given = Trim(text);
  // A number is taken only from 0 to kCarrierCount - 1. An out-of-range number does not fall back
  // to name matching; it goes to the error.
  if (const std::optional<int> number = WholeNumber(given)) {
    if (*number >= 0 && *number < kCarrierCount) return static_cast<uint8_t>(*number);
  } else {
    const std::string wanted = Squeezed(given);
    // The empty test skips matching for text that squeezes to nothing, such as "--". The first
    // carrier whose full name or first word matches is chosen.
    for (int service = 0; service < kCarrierCount && !wanted.empty(); ++service) {
      const std::string name = CarrierPlainName(service);
      const std::string first_word = name.substr(0, name.find(' '));
      if (wanted == Squeezed(name) || wanted == Squeezed(first_word)) {
        return static_cast<uint8_t>(service);
      }
    }
  }
  // The error names every carrier with its number, "0 Name, 1 Name, …", using the same
  // CarrierPlainName the matching uses.
  std::string choices;
  for (int service = 0; service < kCarrierCount; ++service) {
    choices +=
        (service == 0 ? "" : ", ") + std::to_string(service) + " " + CarrierPlainName(service);
  }
  throw ESettingText("the carrier is one of " + choices);
}

struct PeriodName {
  int32_t period;
  const char* name;
};
// RemindPeriodText indexes the first four entries by period, so they must stay at positions 0 to 3
// in period order. The last four are extra spellings that only ParseRemindPeriod accepts.
constexpr std::array<PeriodName, 8> kPeriodNames = {{
    {0, "Every Hour"},
    {1, "Twice Per Day"},
    {2, "Daily"},
    {3, "Every Week"},
    {0, "hourly"},
    {1, "twice a day"},
    {2, "every day"},
    {3, "weekly"},
}};

int32_t ParseRemindPeriod(std::string_view text) {
  const std::string_view given = Trim(text);
  if (const std::optional<int> number = WholeNumber(given)) {
    // Unlike the carrier, an out-of-range number falls through to the name search, which no digits
    // match: "4" throws.
    if (*number >= 0 && *number <= 3) return *number;
  }
  const std::string wanted = Squeezed(given);
  for (const PeriodName& p : kPeriodNames) {
    // Several names lead to one period: "Every Week" and "weekly" both give 3.
    if (!wanted.empty() && wanted == Squeezed(p.name)) return p.period;
  }
  throw ESettingText(
      "the period is 0 \"Every Hour\", 1 \"Twice Per Day\", 2 \"Daily\" or 3 \"Every Week\"");
}

// Ten digits, area code first: "(555) 123-4567", "+1 555 123 4567".
std::string ParsePhoneNumber(std::string_view text) {
  std::string digits;
  for (const char c : Trim(text)) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (std::string_view(" ()-.+/").find(c) == std::string_view::npos) {
      throw ESettingText("a phone number is ten digits, area code first");
    }
  }
  // "+1 555 123 4567" gives the digits "15551234567"; the leading country code 1 is dropped,
  // leaving "5551234567". Empty input stays empty and clears Pin.
  if (digits.size() == 11 && digits.front() == '1') digits.erase(0, 1);
  if (!digits.empty() && digits.size() != 10) {
    throw ESettingText("a phone number is ten digits, area code first");
  }
  return digits;
}

// One address as the send takes it (AddressFault), or empty.
std::string ParseAddress(std::string_view text) {
  const std::string_view given = Trim(text);
  // Empty clears the address. Otherwise AddressFault's text, when it returns one, ends the error
  // message.
  if (given.empty()) return std::string(given);
  if (const std::optional<std::string> fault = AddressFault(given)) {
    throw ESettingText("an address is one name@domain, and this one " + *fault);
  }
  return std::string(given);
}

std::string ParseHost(std::string_view text) {
  const std::string_view given = Trim(text);
  // Only the character set is checked, not the shape; ':' and the brackets let an address such as
  // [::1] through. all_of holds on empty text, so an empty host is taken and clears the field.
  const bool fits = std::all_of(given.begin(), given.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view(".-_:[]").find(c) != std::string_view::npos;
  });
  if (!fits) throw ESettingText("a host name is written like mail.example.org");
  return std::string(given);
}

std::string ParseLine(std::string_view text) {
  // Not trimmed, so surrounding spaces are kept; a tab is rejected as a control character.
  if (HasControlCharacter(text)) throw ESettingText("the text must be one line");
  return std::string(text);
}

int32_t ParseInteger(std::string_view text) {
  // Takes any int, negative values included; anything beyond int's range fails.
  const std::optional<int> number = WholeNumber(Trim(text));
  if (!number) throw ESettingText("a whole number is expected");
  return *number;
}

// A server's port: 1 to 65535, or 0 for the usual port of its security.
int32_t ParsePort(std::string_view text) {
  const std::optional<int> number = WholeNumber(Trim(text));
  // 0 is allowed and means the usual port of the security.
  if (!number || *number < 0 || *number > 65535) {
    throw ESettingText("a port is 1 to 65535, or 0 for the usual port of the security");
  }
  return *number;
}

struct SecurityName {
  int32_t security;
  const char* name;
};

// `upgrade` is the name of the switch to TLS on an open connection: STARTTLS
// for SMTP, STLS for POP3 (either is taken for both).
int32_t ParseSecurity(std::string_view text, const char* upgrade) {
  // Squeezing makes "Implicit TLS" match "implicittls" and "START-TLS" match "starttls". Both
  // upgrade names are taken for either protocol; `upgrade` only words the error.
  const std::string given = Squeezed(Trim(text));
  static constexpr SecurityName kNames[] = {
      {0, "0"},    {0, "plain"}, {0, "none"}, {1, "1"},   {1, "starttls"},
      {1, "stls"}, {2, "2"},     {2, "tls"},  {2, "ssl"}, {2, "implicittls"},
  };
  for (const SecurityName& name : kNames) {
    if (given == name.name) return name.security;
  }
  throw ESettingText(std::string("the security is plain, ") + upgrade + " or tls (0, 1 or 2)");
}

// "classic" (the texts as the state files keep them) or "readable".
TNoticeStyle ParseNoticeStyle(std::string_view text) {
  // Names are matched without regard to case, after trimming.
  if (const std::optional<TNoticeStyle> style = NoticeStyleNamed(Trim(text))) return *style;
  throw ESettingText("the style is classic or readable");
}

enum class SourceKind { kICalendar, kMaildir };

// A store path as it is kept: "~" as given, a relative path made absolute;
// empty for the default. The source must be there and be of its kind.
std::string ParseSourcePath(std::string_view text, SourceKind kind) {
  const std::string given(Trim(text));
  // Empty keeps the default.
  if (given.empty()) return given;
  // Remote calendar and IMAP sources are kept as given once their checkers return no problem text;
  // no file check follows for them.
  if (kind == SourceKind::kICalendar && IsRemoteSource(given)) {
    const std::string problem = RemoteSourceProblem(given);
    if (!problem.empty()) throw ESettingText(problem);
    return given;
  }
  if (kind == SourceKind::kMaildir && IsImapSource(given)) {
    const std::string problem = ImapSourceProblem(given);
    if (!problem.empty()) throw ESettingText(problem);
    return given;
  }
  if (HasControlCharacter(given)) throw ESettingText("the path must be one line");
  // A path starting with "~" is kept unexpanded. Any other path is made absolute against the
  // working directory and normalized: "cal/../work.ics" run from /home/u becomes
  // "/home/u/work.ics". The existence checks use the expanded form.
  const std::string kept =
      given.front() == '~' ? given : std::filesystem::absolute(given).lexically_normal().string();
  const std::filesystem::path path = ExpandHome(kept);
  std::error_code error;
  // With the error_code overload a failed lookup does not throw; its status makes exists() false,
  // so it is reported as "does not exist".
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    throw ESettingText(path.string() + " does not exist");
  }
  if (kind == SourceKind::kMaildir) {
    // A Maildir needs both cur/ and new/; tmp/ is not checked. A lookup error counts as "not a
    // folder".
    if (!std::filesystem::is_directory(path / "cur", error) ||
        !std::filesystem::is_directory(path / "new", error)) {
      throw ESettingText(path.string() + " is not a Maildir (a folder with cur/ and new/)");
    }
  } else if (!std::filesystem::is_directory(status) && !std::filesystem::is_regular_file(status)) {
    throw ESettingText(path.string() + " is neither a folder of .ics files nor an .ics file");
  }
  return kept;
}

// --- the names ----------------------------------------------------------

using Apply = void (*)(std::string_view value, SettingsEdit& edit);
using Show = std::string (*)(const SettingsEdit& edit);

struct Setter {
  SettableName name;
  Apply apply;
  Show show;
};

// Each template turns a pointer to a member into a plain function, so the table stores ordinary
// function pointers. The capture-free lambdas in the table convert to the same types.
template <bool TSettingsValues::*Field>
void SetSwitch(std::string_view value, SettingsEdit& edit) {
  edit.values.*Field = ParseSwitch(value);
}
template <TDateTime TSettingsValues::*Field>
void SetTime(std::string_view value, SettingsEdit& edit) {
  edit.values.*Field = ParseTimeOfDay(value);
}
template <int32_t TSettingsValues::*Field>
void SetInteger(std::string_view value, SettingsEdit& edit) {
  edit.values.*Field = ParseInteger(value);
}
template <std::string TSettingsValues::*Field, std::string (*Parse)(std::string_view)>
void SetText(std::string_view value, SettingsEdit& edit) {
  edit.values.*Field = Parse(value);
}
// Source paths go into edit.store, not edit.values.
template <std::optional<std::string> StoreSettings::*Field, SourceKind Kind>
void SetSource(std::string_view value, SettingsEdit& edit) {
  edit.store.*Field = ParseSourcePath(value, Kind);
}

template <bool TSettingsValues::*Field>
std::string ShowSwitch(const SettingsEdit& edit) {
  return SwitchText(edit.values.*Field);
}
template <TDateTime TSettingsValues::*Field>
std::string ShowTime(const SettingsEdit& edit) {
  return TimeOfDayText(edit.values.*Field);
}
template <int32_t TSettingsValues::*Field>
std::string ShowInteger(const SettingsEdit& edit) {
  return std::to_string(edit.values.*Field);
}
template <std::string TSettingsValues::*Field>
std::string ShowText(const SettingsEdit& edit) {
  return edit.values.*Field;
}
template <std::optional<std::string> StoreSettings::*Field>
std::string ShowSource(const SettingsEdit& edit) {
  const std::optional<std::string>& value = edit.store.*Field;
  // An absent path and an empty path both show as "(default)".
  return value && !value->empty() ? *value : "(default)";
}
std::string PortText(int32_t port) {
  return port == 0 ? std::string("0 (the usual port)") : std::to_string(port);
}
std::string SecurityText(int32_t security, const char* upgrade) {
  // A value outside 0 to 2 is shown with its number instead of failing, since a stored value need
  // not have come through ParseSecurity.
  switch (security) {
    case 0:
      return "plain (0)";
    case 1:
      return std::string(upgrade) + " (1)";
    case 2:
      return "TLS (2)";
    default:
      return "unknown (" + std::to_string(security) + ")";
  }
}

std::string ShowCarrier(const SettingsEdit& edit) { return CarrierText(edit.values.Service); }
std::string ShowPeriod(const SettingsEdit& edit) {
  return RemindPeriodText(edit.values.TaskRemindPeriod);
}

constexpr const char* kSwitch = "on or off";
constexpr const char* kTime = "a time of day, as 07:00";
constexpr const char* kHostName = "a host name";
constexpr const char* kAddressForm = "an address, name@domain";

// Table order is the order SettableNames reports. The static is built once, on the first call.
// Pass has no entry; ApplySettingText refuses it by name before any lookup.
const std::vector<Setter>& Setters() {
  using V = TSettingsValues;
  static const std::vector<Setter> setters = {
      {{"MeetingNotify", kSwitch}, SetSwitch<&V::MeetingNotify>, ShowSwitch<&V::MeetingNotify>},
      {{"MorningNotify", kSwitch}, SetSwitch<&V::MorningNotify>, ShowSwitch<&V::MorningNotify>},
      {{"EveningNotify", kSwitch}, SetSwitch<&V::EveningNotify>, ShowSwitch<&V::EveningNotify>},
      {{"TaskNotify", kSwitch}, SetSwitch<&V::TaskNotify>, ShowSwitch<&V::TaskNotify>},
      {{"TaskPreNotify", kSwitch}, SetSwitch<&V::TaskPreNotify>, ShowSwitch<&V::TaskPreNotify>},
      {{"TaskReminder", kSwitch}, SetSwitch<&V::TaskReminder>, ShowSwitch<&V::TaskReminder>},
      {{"UrgentEmail", kSwitch}, SetSwitch<&V::UrgentEmail>, ShowSwitch<&V::UrgentEmail>},
      {{"Top", "a whole number (pixels)"}, SetInteger<&V::Top>, ShowInteger<&V::Top>},
      {{"Left", "a whole number (pixels)"}, SetInteger<&V::Left>, ShowInteger<&V::Left>},
      {{"TaskRemindPeriod", "every hour, twice per day, daily or every week"},
       [](std::string_view value, SettingsEdit& edit) {
         edit.values.TaskRemindPeriod = ParseRemindPeriod(value);
       },
       ShowPeriod},
      {{"Pin", "the phone's ten digits"}, SetText<&V::Pin, ParsePhoneNumber>, ShowText<&V::Pin>},
      {{"EarlyTime", kTime}, SetTime<&V::EarlyTime>, ShowTime<&V::EarlyTime>},
      {{"LateTime", kTime}, SetTime<&V::LateTime>, ShowTime<&V::LateTime>},
      {{"Service", "the carrier's name or number (0 to 8)"},
       [](std::string_view value, SettingsEdit& edit) {
         edit.values.Service = ParseCarrier(value);
       },
       ShowCarrier},
      {{"CustomAddr", kHostName}, SetText<&V::CustomAddr, ParseHost>, ShowText<&V::CustomAddr>},
      {{"CustomEmail", kAddressForm},
       SetText<&V::CustomEmail, ParseAddress>,
       ShowText<&V::CustomEmail>},
      {{"Server", kHostName}, SetText<&V::Server, ParseHost>, ShowText<&V::Server>},
      {{"UserName", "a text"}, SetText<&V::UserName, ParseLine>, ShowText<&V::UserName>},
      {{"MustSignIn", kSwitch}, SetSwitch<&V::MustSignIn>, ShowSwitch<&V::MustSignIn>},
      {{"Pop3Signin", kSwitch}, SetSwitch<&V::Pop3Signin>, ShowSwitch<&V::Pop3Signin>},
      {{"Pop3Server", kHostName}, SetText<&V::Pop3Server, ParseHost>, ShowText<&V::Pop3Server>},
      {{"FromEmail", kAddressForm}, SetText<&V::FromEmail, ParseAddress>, ShowText<&V::FromEmail>},
      {{"Port", "the SMTP server's port, 0 for the usual one"},
       [](std::string_view value, SettingsEdit& edit) { edit.values.Port = ParsePort(value); },
       [](const SettingsEdit& edit) { return PortText(edit.values.Port); }},
      {{"Security", "plain, starttls or tls"},
       [](std::string_view value, SettingsEdit& edit) {
         edit.values.Security = ParseSecurity(value, "starttls");
       },
       [](const SettingsEdit& edit) { return SecurityText(edit.values.Security, "STARTTLS"); }},
      {{"Pop3Port", "the POP3 server's port, 0 for the usual one"},
       [](std::string_view value, SettingsEdit& edit) { edit.values.Pop3Port = ParsePort(value); },
       [](const SettingsEdit& edit) { return PortText(edit.values.Pop3Port); }},
      {{"Pop3Security", "plain, stls or tls"},
       [](std::string_view value, SettingsEdit& edit) {
         edit.values.Pop3Security = ParseSecurity(value, "stls");
       },
       [](const SettingsEdit& edit) { return SecurityText(edit.values.Pop3Security, "STLS"); }},
      {{"NoticeStyle", "classic or readable"},
       [](std::string_view value, SettingsEdit& edit) {
         edit.values.NoticeStyle = ParseNoticeStyle(value);
       },
       [](const SettingsEdit& edit) {
         return std::string(NoticeStyleName(edit.values.NoticeStyle));
       }},
      {{kStoreCalendar,
        "a folder of .ics files, one .ics file or a CalDAV collection's https:// URL"},
       SetSource<&StoreSettings::calendar, SourceKind::kICalendar>,
       ShowSource<&StoreSettings::calendar>},
      {{kStoreTasks, "a folder of .ics files, one .ics file or a CalDAV collection's https:// URL"},
       SetSource<&StoreSettings::tasks, SourceKind::kICalendar>,
       ShowSource<&StoreSettings::tasks>},
      {{kStoreInbox, "a Maildir folder or an imaps:// URL"},
       SetSource<&StoreSettings::inbox, SourceKind::kMaildir>,
       ShowSource<&StoreSettings::inbox>},
  };
  return setters;
}

const Setter* FindSetter(std::string_view name) {
  // A linear search that lower-cases both sides, so "earlytime" finds "EarlyTime".
  const std::string wanted = Lower(name);
  for (const Setter& setter : Setters()) {
    if (Lower(setter.name.name) == wanted) return &setter;
  }
  return nullptr;
}

}  // namespace

const std::vector<SettableName>& SettableNames() {
  // Copies the names once, on first use, from the same table FindSetter searches.
  static const std::vector<SettableName> names = [] {
    std::vector<SettableName> out;
    for (const Setter& setter : Setters()) out.push_back(setter.name);
    return out;
  }();
  return names;
}

std::string ApplySettingText(std::string_view assignment, SettingsEdit& edit) {
  // The first '=' splits the text, so the value may contain '=': "UserName=a=b" sets "a=b". The
  // name is trimmed; the value is passed untrimmed, and every parser except ParseLine trims it
  // itself.
  const size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    throw ESettingText("\"" + Quoted(assignment) + "\" is not NAME=VALUE");
  }
  const std::string name(Trim(assignment.substr(0, equals)));
  const std::string_view value = assignment.substr(equals + 1);
  // Checked before the lookup, trimmed and without regard to case, so " PASS =x" is refused as
  // well.
  if (Lower(name) == "pass") {
    throw ESettingText(
        "Pass is set with velloran --set-password (a password on the command line can be read "
        "by every user of this machine)");
  }
  const Setter* setter = FindSetter(name);
  if (setter == nullptr) {
    throw ESettingText("There is no setting called \"" + Quoted(name) +
                       "\" (velloran --help lists the names)");
  }
  // Parsing writes into a copy. On an ESettingText the edit is untouched and the message becomes,
  // for example, EarlyTime cannot be "25:00": followed by the parser's text. Any other exception
  // passes through unwrapped and also leaves the edit as it was.
  SettingsEdit changed = edit;
  try {
    setter->apply(value, changed);
  } catch (const ESettingText& e) {
    throw ESettingText(std::string(setter->name.name) + " cannot be \"" + Quoted(value) +
                       "\": " + e.what());
  }
  edit = std::move(changed);
  // Returns the table's spelling of the name: "earlytime=7am" returns "EarlyTime".
  return setter->name.name;
}

std::string SettingValueText(std::string_view name, const SettingsEdit& edit) {
  const Setter* setter = FindSetter(name);
  // An unknown name yields an empty string, not an error.
  return setter == nullptr ? std::string() : setter->show(edit);
}

std::string SwitchText(bool on) { return on ? "on" : "off"; }

std::string TimeOfDayText(TDateTime time) {
  const TimeParts t = DecodeTime(TimeOf(time));
  char text[16];
  // Seconds are shown only when they are non-zero: 07:00:00 shows as "07:00" and 07:30:15 as
  // "07:30:15".
  if (t.second != 0) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
  }
  return text;
}

std::string CarrierText(int service) {
  const std::string name = CarrierPlainName(service);
  // A service with no name, such as 12, shows as "unknown carrier (12)".
  return (name.empty() ? std::string("unknown carrier") : name) + " (" + std::to_string(service) +
         ")";
}

std::string RemindPeriodText(int32_t period) {
  // Periods 0 to 3 use the first four table names, as in "Daily (2)". -1 is the first-run value,
  // and any other number is shown as unknown; the text reports daily for both.
  if (period >= 0 && period <= 3) {
    return std::string(kPeriodNames[static_cast<size_t>(period)].name) + " (" +
           std::to_string(period) + ")";
  }
  if (period == -1) return "not chosen yet, daily (-1)";
  return "unknown, daily (" + std::to_string(period) + ")";
}

}  // namespace velloran
