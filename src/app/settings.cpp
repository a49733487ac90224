/*
 * Holds the program's settings in memory behind a mutex and moves them to and from the settings
 * key of a TRegistry store. LoadSettings reads the key, or on a version mismatch sets first-run
 * defaults and posts the wizard; either way it sets the baseline that later saves compare against.
 * SaveChangedSettings and TakeUpStoredSettings merge three ways: each field that differs from the
 * baseline keeps its in-memory value, and the other fields take what the store holds, so changes
 * made elsewhere survive. Switch setters report to an observer outside the lock; the other setters
 * only store.
 */
#include "app/settings.h"

#include <algorithm>
#include <cctype>

#include "app/storedsettings.h"
#include "platform/system/debugoutput.h"

namespace velloran {

namespace {

// The defaults for the day's start and end, 07:00 and 19:00, used on a first run and whenever a
// stored time cannot be used.
const TDateTime kDefaultEarlyTime = EncodeTime(7, 0);
const TDateTime kDefaultLateTime = EncodeTime(19, 0);

// A stored time that is not a number or lies outside the dates the program
// handles (a hand-written value can hold anything) is read as its default,
// and the debugger output says so.
TDateTime UsableTimeOr(TDateTime stored, const char* name, TDateTime fallback) {
  if (IsUsableDateTime(stored)) return stored;
  OutputDebugLine(std::string("Settings: ") + name + " is not a usable time; " +
                  LongTimeText(fallback) + " used");
  return fallback;
}

// The stored notice style: classic when absent, empty or unknown.
TNoticeStyle StoredNoticeStyle(const TRegistry& store) {
  if (!store.ValueExists("NoticeStyle")) return TNoticeStyle::nsClassic;
  const std::string name = store.ReadString("NoticeStyle");
  if (name.empty()) return TNoticeStyle::nsClassic;
  if (const std::optional<TNoticeStyle> style = NoticeStyleNamed(name)) return *style;
  OutputDebugLine("Settings: NoticeStyle \"" + name + "\" is no style; classic used");
  return TNoticeStyle::nsClassic;
}

}  // namespace

const char* NoticeStyleName(TNoticeStyle style) {
  return style == TNoticeStyle::nsReadable ? "readable" : "classic";
}

std::optional<TNoticeStyle> NoticeStyleNamed(std::string_view name) {
  for (const TNoticeStyle style : {TNoticeStyle::nsClassic, TNoticeStyle::nsReadable}) {
    const std::string_view known = NoticeStyleName(style);
    if (name.size() == known.size() &&
        std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
          // Only the given name is lowered and compared against the all-lowercase known names, so
          // "Readable" and "READABLE" both match, and a name of another length never does.
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return style;
    }
  }
  return std::nullopt;
}

TSettingsValues FirstRunSettings() {
  TSettingsValues values;
  // Service 4 is also the fallback LoadSettings uses when a stored Service cannot be read.
  values.Service = 4;
  values.EarlyTime = kDefaultEarlyTime;
  values.LateTime = kDefaultLateTime;
  values.TaskRemindPeriod = -1;
  // Sending uses the submission port with STARTTLS and receiving uses the POP3 port of implicit
  // TLS; every other field keeps its value from default construction.
  values.Port = TSMTPClient::kSubmissionPort;
  values.Security = static_cast<int32_t>(TConnectionSecurity::csStartTLS);
  values.Pop3Port = TPOP3Client::kImplicitTLSPort;
  values.Pop3Security = static_cast<int32_t>(TConnectionSecurity::csTLS);
  return values;
}

std::string ScramblePassword(const std::string& plain) {
  // Reverses the bytes and adds 21 to each modulo 256, so byte 250 becomes 15; UnscramblePassword
  // undoes both steps, and the two must stay in step for stored Pass values to read back.
  std::string out(plain.rbegin(), plain.rend());
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) + 21);
  return out;
}

std::string UnscramblePassword(const std::string& scrambled) {
  std::string out(scrambled.rbegin(), scrambled.rend());
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) - 21);
  return out;
}

namespace {

// 0 when the value is absent. A value of another type raises: a security
// written as text must not silently become plain text.
int32_t IntegerOrZero(const TRegistry& store, const char* name) {
  return store.ValueExists(name) ? store.ReadInteger(name) : 0;
}

// Each field of `mine` that differs from `base`, over `stored`.
TSettingsValues ChangesOver(const TSettingsValues& base, const TSettingsValues& mine,
                            const TSettingsValues& stored) {
  // Three-way merge: with base Top 10 and stored Top 50, mine Top 10 gives 50 and mine Top 30
  // gives 30. A field left out of the list below always takes the stored value.
  TSettingsValues result = stored;
  const auto keep = [&](auto TSettingsValues::*field) {
    if (!(mine.*field == base.*field)) result.*field = mine.*field;
  };
  keep(&TSettingsValues::MeetingNotify);
  keep(&TSettingsValues::MorningNotify);
  keep(&TSettingsValues::EveningNotify);
  keep(&TSettingsValues::TaskNotify);
  keep(&TSettingsValues::TaskPreNotify);
  keep(&TSettingsValues::TaskReminder);
  keep(&TSettingsValues::UrgentEmail);
  keep(&TSettingsValues::Top);
  keep(&TSettingsValues::Left);
  keep(&TSettingsValues::TaskRemindPeriod);
  keep(&TSettingsValues::Pin);
  keep(&TSettingsValues::EarlyTime);
  keep(&TSettingsValues::LateTime);
  keep(&TSettingsValues::Service);
  keep(&TSettingsValues::CustomAddr);
  keep(&TSettingsValues::CustomEmail);
  keep(&TSettingsValues::Server);
  keep(&TSettingsValues::UserName);
  keep(&TSettingsValues::Pass);
  keep(&TSettingsValues::MustSignIn);
  keep(&TSettingsValues::Pop3Signin);
  keep(&TSettingsValues::Pop3Server);
  keep(&TSettingsValues::FromEmail);
  keep(&TSettingsValues::Port);
  keep(&TSettingsValues::Security);
  keep(&TSettingsValues::Pop3Port);
  keep(&TSettingsValues::Pop3Security);
  keep(&TSettingsValues::NoticeStyle);
  return result;
}

// Every value of the settings key, in the store's order.
void WriteValues(TRegistry& store, const TSettingsValues& v) {
  // Version is written first on each save, so the next LoadSettings reads the values instead of
  // starting a first run.
  store.OpenKey(kSettingsKey, true);
  store.WriteString("Version", kSettingsVersion);
  store.WriteBool("MeetingNotify", v.MeetingNotify);
  store.WriteBool("MorningNotify", v.MorningNotify);
  store.WriteBool("EveningNotify", v.EveningNotify);
  store.WriteBool("TaskNotify", v.TaskNotify);
  store.WriteBool("TaskPreNotify", v.TaskPreNotify);
  store.WriteBool("TaskReminder", v.TaskReminder);
  store.WriteBool("UrgentEmail", v.UrgentEmail);
  store.WriteInteger("Top", v.Top);
  store.WriteInteger("Left", v.Left);
  store.WriteInteger("TaskRemindPeriod", v.TaskRemindPeriod);
  store.WriteString("Pin", v.Pin);
  store.WriteDateTime("EarlyTime", v.EarlyTime);
  store.WriteDateTime("LateTime", v.LateTime);
  store.WriteInteger("Service", v.Service);
  store.WriteString("CustomAddr", v.CustomAddr);
  store.WriteString("CustomEmail", v.CustomEmail);
  store.WriteString("Server", v.Server);
  store.WriteString("UserName", v.UserName);
  // Pass is the only value stored scrambled, undone in ReadRequiredValues; the notice style below
  // goes by its name, which StoredNoticeStyle reads back.
  store.WriteString("Pass", ScramblePassword(v.Pass));
  store.WriteBool("MustSignIn", v.MustSignIn);
  store.WriteBool("Pop3Signin", v.Pop3Signin);
  store.WriteString("Pop3Server", v.Pop3Server);
  store.WriteString("FromEmail", v.FromEmail);
  store.WriteInteger("Port", v.Port);
  store.WriteInteger("Security", v.Security);
  store.WriteInteger("Pop3Port", v.Pop3Port);
  store.WriteInteger("Pop3Security", v.Pop3Security);
  store.WriteString("NoticeStyle", NoticeStyleName(v.NoticeStyle));
  store.CloseKey();
}

}  // namespace

void TSettings::SetBaseline(const TSettingsValues& values) {
  std::lock_guard lock(mutex_);
  baseline_ = values;
}

void TSettings::SaveChangedSettings(TRegistry& store) {
  // A store that holds no settings yet, or cannot be loaded, gets every in-memory value; otherwise
  // only the fields changed since the baseline overwrite what it holds.
  const StoredSettings stored = ReadStoredSettings(store.file());
  TSettingsValues written = Values();
  if (!stored.first_run && !stored.load_failed) {
    TSettingsValues base;
    {
      std::lock_guard lock(mutex_);
      base = baseline_;
    }
    written = ChangesOver(base, written, stored.values);
  }
  WriteValues(store, written);
  // The merged values become both the current values and the baseline, so the next merge counts
  // only changes made after this save; SetValues reports every switch and the notice style to the
  // observer, changed or not.
  SetValues(written);
  SetBaseline(written);
}

bool TSettings::TakeUpStoredSettings(TRegistry& store) {
  const StoredSettings stored = ReadStoredSettings(store.file());
  // With no stored settings yet there is nothing to take, and settings_loaded_ stays as it was.
  if (stored.first_run) return false;
  if (stored.load_failed) {
    throw ERegistryException(std::string(kErrorReadingRegistry) + ": " + store.file().string());
  }
  TSettingsValues base;
  const TSettingsValues mine = Values();
  {
    std::lock_guard lock(mutex_);
    base = baseline_;
  }
  // Own changes since the baseline stay over the stored values, so edits not yet saved survive
  // taking up another writer's changes.
  const TSettingsValues taken = ChangesOver(base, mine, stored.values);
  const bool changed = !(taken == mine);
  if (changed) SetValues(taken);
  // The baseline becomes the stored values, not the merged ones, so fields that still differ from
  // the store count as own changes at the next save.
  SetBaseline(stored.values);
  std::lock_guard lock(mutex_);
  settings_loaded_ = true;
  return changed;
}

TSettingsValues TSettings::Values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool TSettings::SettingsLoaded() const {
  std::lock_guard lock(mutex_);
  return settings_loaded_;
}

void TSettings::SetSwitchObserver(std::function<void(const std::string&, bool)> observer) {
  std::lock_guard lock(mutex_);
  switch_observer_ = std::move(observer);
}

// The observer is copied under the lock and called after the lock is released, so it runs without
// mutex_ held; it gets the value's name and new state, changed or not.
void TSettings::SetSwitch(bool TSettingsValues::*field, const char* name, bool on) {
  std::function<void(const std::string&, bool)> observer;
  {
    std::lock_guard lock(mutex_);
    values_.*field = on;
    observer = switch_observer_;
  }
  if (observer) observer(name, on);
}

void TSettings::SetMeetingNotify(bool on) {
  SetSwitch(&TSettingsValues::MeetingNotify, "MeetingNotify", on);
}
void TSettings::SetMorningNotify(bool on) {
  SetSwitch(&TSettingsValues::MorningNotify, "MorningNotify", on);
}
void TSettings::SetEveningNotify(bool on) {
  SetSwitch(&TSettingsValues::EveningNotify, "EveningNotify", on);
}
void TSettings::SetTaskNotify(bool on) {
  SetSwitch(&TSettingsValues::TaskNotify, "TaskNotify", on);
}
void TSettings::SetTaskPreNotify(bool on) {
  SetSwitch(&TSettingsValues::TaskPreNotify, "TaskPreNotify", on);
}
void TSettings::SetTaskReminder(bool on) {
  SetSwitch(&TSettingsValues::TaskReminder, "TaskReminder", on);
}
void TSettings::SetUrgentEmail(bool on) {
  SetSwitch(&TSettingsValues::UrgentEmail, "UrgentEmail", on);
}

void TSettings::SetNoticeStyle(TNoticeStyle style) {
  std::function<void(const std::string&, bool)> observer;
  {
    std::lock_guard lock(mutex_);
    values_.NoticeStyle = style;
    observer = switch_observer_;
  }
  // The observer takes only a bool, so the style is passed as whether it is readable.
  if (observer) observer("NoticeStyle", style == TNoticeStyle::nsReadable);
}

// Each generated setter only stores its field under the lock; none of them reports to the switch
// observer.
#define VELLORAN_PLAIN_SETTER(Name, Type) \
  void TSettings::Set##Name(Type value) { \
    std::lock_guard lock(mutex_);         \
    values_.Name = value;                 \
  }

VELLORAN_PLAIN_SETTER(Top, int32_t)
VELLORAN_PLAIN_SETTER(Left, int32_t)
VELLORAN_PLAIN_SETTER(TaskRemindPeriod, int32_t)
VELLORAN_PLAIN_SETTER(Pin, const std::string&)
VELLORAN_PLAIN_SETTER(EarlyTime, TDateTime)
VELLORAN_PLAIN_SETTER(LateTime, TDateTime)
VELLORAN_PLAIN_SETTER(Service, uint8_t)
VELLORAN_PLAIN_SETTER(CustomAddr, const std::string&)
VELLORAN_PLAIN_SETTER(CustomEmail, const std::string&)
VELLORAN_PLAIN_SETTER(Server, const std::string&)
VELLORAN_PLAIN_SETTER(UserName, const std::string&)
VELLORAN_PLAIN_SETTER(Pass, const std::string&)
VELLORAN_PLAIN_SETTER(MustSignIn, bool)
VELLORAN_PLAIN_SETTER(Pop3Signin, bool)
VELLORAN_PLAIN_SETTER(Pop3Server, const std::string&)
VELLORAN_PLAIN_SETTER(FromEmail, const std::string&)
VELLORAN_PLAIN_SETTER(Port, int32_t)
VELLORAN_PLAIN_SETTER(Security, int32_t)
VELLORAN_PLAIN_SETTER(Pop3Port, int32_t)
VELLORAN_PLAIN_SETTER(Pop3Security, int32_t)
#undef VELLORAN_PLAIN_SETTER

void TSettings::SetValues(const TSettingsValues& v) {
  // Goes field by field through the setters and takes the lock once per field, so another thread
  // may see a mix of old and new values while this runs.
  SetMeetingNotify(v.MeetingNotify);
  SetMorningNotify(v.MorningNotify);
  SetEveningNotify(v.EveningNotify);
  SetTaskNotify(v.TaskNotify);
  SetTaskPreNotify(v.TaskPreNotify);
  SetTaskReminder(v.TaskReminder);
  SetUrgentEmail(v.UrgentEmail);
  SetTop(v.Top);
  SetLeft(v.Left);
  SetTaskRemindPeriod(v.TaskRemindPeriod);
  SetPin(v.Pin);
  SetEarlyTime(v.EarlyTime);
  SetLateTime(v.LateTime);
  SetService(v.Service);
  SetCustomAddr(v.CustomAddr);
  SetCustomEmail(v.CustomEmail);
  SetServer(v.Server);
  SetUserName(v.UserName);
  SetPass(v.Pass);
  SetMustSignIn(v.MustSignIn);
  SetPop3Signin(v.Pop3Signin);
  SetPop3Server(v.Pop3Server);
  SetFromEmail(v.FromEmail);
  SetPort(v.Port);
  SetSecurity(v.Security);
  SetPop3Port(v.Pop3Port);
  SetPop3Security(v.Pop3Security);
  SetNoticeStyle(v.NoticeStyle);
}

// These values are read with no fallback; a read that raises ERegistryException propagates, and
// LoadSettings then keeps whatever was set before it.
void TSettings::ReadRequiredValues(TRegistry& store) {
  SetMeetingNotify(store.ReadBool("MeetingNotify"));
  SetMorningNotify(store.ReadBool("MorningNotify"));
  SetEveningNotify(store.ReadBool("EveningNotify"));
  SetTaskNotify(store.ReadBool("TaskNotify"));
  SetTaskPreNotify(store.ReadBool("TaskPreNotify"));
  SetTaskReminder(store.ReadBool("TaskReminder"));
  SetUrgentEmail(store.ReadBool("UrgentEmail"));
  SetTop(store.ReadInteger("Top"));
  SetLeft(store.ReadInteger("Left"));
  SetPin(store.ReadString("Pin"));
  SetCustomAddr(store.ReadString("CustomAddr"));
  SetCustomEmail(store.ReadString("CustomEmail"));
  SetServer(store.ReadString("Server"));
  SetUserName(store.ReadString("UserName"));
  SetPass(UnscramblePassword(store.ReadString("Pass")));
  SetMustSignIn(store.ReadBool("MustSignIn"));
  SetPop3Server(store.ReadString("Pop3Server"));
  SetFromEmail(store.ReadString("FromEmail"));
}

void TSettings::ReadValuesWithFallbacks(TRegistry& store) {
  try {
    SetPop3Signin(store.ReadBool("Pop3Signin"));
  } catch (const ERegistryException&) {
    // Keeps the value it had.
  }
  try {
    SetService(static_cast<uint8_t>(store.ReadInteger("Service")));
  } catch (const ERegistryException&) {
    SetService(4);
  }
  try {
    // Both times are read before either is set. If either read raises, both take their defaults; a
    // value that is read but unusable is replaced on its own by UsableTimeOr.
    const TDateTime early = store.ReadDateTime("EarlyTime");
    const TDateTime late = store.ReadDateTime("LateTime");
    SetEarlyTime(UsableTimeOr(early, "EarlyTime", kDefaultEarlyTime));
    SetLateTime(UsableTimeOr(late, "LateTime", kDefaultLateTime));
  } catch (const ERegistryException&) {
    SetEarlyTime(kDefaultEarlyTime);
    SetLateTime(kDefaultLateTime);
  }
  try {
    SetTaskRemindPeriod(store.ReadInteger("TaskRemindPeriod"));
  } catch (const ERegistryException&) {
    SetTaskRemindPeriod(2);
  }
  // Stored before secure connections existed: plain text on the usual port.
  SetPort(IntegerOrZero(store, "Port"));
  SetSecurity(IntegerOrZero(store, "Security"));
  SetPop3Port(IntegerOrZero(store, "Pop3Port"));
  SetPop3Security(IntegerOrZero(store, "Pop3Security"));
  SetNoticeStyle(StoredNoticeStyle(store));
}

void TSettings::KeepOnScreen(const SettingsShell& shell) {
  const std::optional<ScreenSize> screen = shell.Screen();
  if (!screen) return;
  std::lock_guard lock(mutex_);
  // A window stored below or right of the screen moves to 20 short of that edge: with a screen
  // height of 768, a Top of 900 becomes 748. Without a known screen, nothing moves.
  if (values_.Top > screen->height) values_.Top = screen->height - 20;
  if (values_.Left > screen->width) values_.Left = screen->width - 20;
}

void TSettings::LoadSettings(TRegistry& store, SettingsShell& shell) {
  {
    std::lock_guard lock(mutex_);
    // Cleared first, so a load that stops early reports that no settings were loaded.
    settings_loaded_ = false;
  }
  try {
    store.OpenKey(kSettingsKey, true);
  } catch (const ERegistryException& e) {
    // The store itself cannot be read: the user is told where and why (the
    // line of a file that cannot be parsed), so that it can be mended.
    shell.ShowError(std::string(kErrorReadingRegistry) + "\r\n" + e.what());
    return;
  }
  try {
    // A Version other than kSettingsVersion counts as a first run. The welcome shows and the
    // wizard is posted; only the service, times, reminder period, ports and securities take
    // first-run values, while all other fields keep theirs.
    if (store.ReadString("Version") != kSettingsVersion) {
      shell.ShowInformation(kWelcomeText);
      shell.PostRunWizard();
      const TSettingsValues first_run = FirstRunSettings();
      SetService(first_run.Service);
      SetLateTime(first_run.LateTime);
      SetEarlyTime(first_run.EarlyTime);
      SetTaskRemindPeriod(first_run.TaskRemindPeriod);
      SetPort(first_run.Port);
      SetSecurity(first_run.Security);
      SetPop3Port(first_run.Pop3Port);
      SetPop3Security(first_run.Pop3Security);
      // The defaults become the baseline, and settings_loaded_ stays false on this path.
      SetBaseline(Values());
      store.CloseKey();
      return;
    }
    ReadRequiredValues(store);
    ReadValuesWithFallbacks(store);
    KeepOnScreen(shell);
    {
      std::lock_guard lock(mutex_);
      settings_loaded_ = true;
      // The loaded values become the baseline, so the next SaveChangedSettings writes back only
      // what changes after this.
      baseline_ = values_;
    }
    store.CloseKey();
  } catch (const ERegistryException&) {
    // Whatever was read before the failure becomes the baseline, and settings_loaded_ stays false.
    SetBaseline(Values());
    shell.ShowError(kErrorReadingRegistry);
  }
}

// Writes every in-memory value over the store, with no merge and no change to the baseline, unlike
// SaveChangedSettings.
void TSettings::SaveSettings(TRegistry& store) const { WriteValues(store, Values()); }

}  // namespace velloran
