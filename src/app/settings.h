// The user's settings: fields with setters, loaded from and saved to the
// per-user store under "Software\Kelmorane\Velloran".
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"
#include "processor/settingsvalues.h"

namespace velloran {

inline constexpr const char* kSettingsKey = "Software\\Kelmorane\\Velloran";
inline constexpr const char* kSettingsVersion = "01.01.00.005";
inline constexpr const char* kWelcomeText =
    "Welcome To Velloran. You must complete\r\nthe configuration at this time.";
inline constexpr const char* kErrorReadingRegistry = "Error Reading Registry";

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// What loading the settings needs of the window that owns them.
class SettingsShell {
 public:
  virtual ~SettingsShell() = default;
  // An information message with one OK button; returns when it was seen.
  virtual void ShowInformation(const std::string& text) = 0;
  // An error message with one OK button; returns when it was seen.
  virtual void ShowError(const std::string& text) = 0;
  // Asks for the configuration wizard once the message loop runs.
  virtual void PostRunWizard() = 0;
  // The screen the window is kept on, or nothing when there is no screen.
  virtual std::optional<ScreenSize> Screen() const = 0;
};

// The fields after a load that found no settings of this layout (a first
// run): `Service` 4, `EarlyTime` 07:00, `LateTime` 19:00, `TaskRemindPeriod`
// -1, STARTTLS on 587 for SMTP and TLS on 995 for POP3, everything else
// false, 0 or empty.
TSettingsValues FirstRunSettings();

// The name of a notice style as it is stored and as --set takes it:
// "classic" or "readable".
const char* NoticeStyleName(TNoticeStyle style);
// The style of that name (case ignored); nothing for another name.
std::optional<TNoticeStyle> NoticeStyleNamed(std::string_view name);

// Reverses the bytes and adds 21 to each (mod 256); "abc" becomes "xwv".
std::string ScramblePassword(const std::string& plain);
// The inverse of ScramblePassword.
std::string UnscramblePassword(const std::string& scrambled);

// The settings fields. Setters may run on any thread; every read copies a
// whole value out under a short lock, so a reader on the processor thread
// sees either the old or the new value, never a mix.
class TSettings {
 public:
  TSettings() = default;

  // A consistent copy of every field.
  TSettingsValues Values() const;

  // Sets every field through its setter (the switch observer hears each
  // switch).
  void SetValues(const TSettingsValues& values);

  // Notice switches; `switch_changed` (when set) hears each change so that
  // menus and buttons show the stored state.
  void SetMeetingNotify(bool on);
  void SetMorningNotify(bool on);
  void SetEveningNotify(bool on);
  void SetTaskNotify(bool on);
  void SetTaskPreNotify(bool on);
  void SetTaskReminder(bool on);
  void SetUrgentEmail(bool on);
  void SetTop(int32_t top);
  void SetLeft(int32_t left);
  void SetTaskRemindPeriod(int32_t period);
  void SetPin(const std::string& pin);
  void SetEarlyTime(TDateTime time);
  void SetLateTime(TDateTime time);
  void SetService(uint8_t service);
  void SetCustomAddr(const std::string& domain);
  void SetCustomEmail(const std::string& address);
  // The mail account's fields take effect at the next send, which builds
  // its clients from a copy of the settings.
  void SetServer(const std::string& host);
  void SetUserName(const std::string& user);
  void SetPass(const std::string& plain_password);
  void SetMustSignIn(bool on);
  void SetPop3Signin(bool on);
  void SetPop3Server(const std::string& host);
  void SetFromEmail(const std::string& address);
  // The servers' ports (0: the usual port of the security) and securities
  // (SMTP: 0 plain text, 1 STARTTLS, 2 TLS; POP3: 0 plain text, 1 STLS,
  // 2 TLS).
  void SetPort(int32_t port);
  void SetSecurity(int32_t security);
  void SetPop3Port(int32_t port);
  void SetPop3Security(int32_t security);
  // How notices read; the switch observer hears "NoticeStyle", on for the
  // readable style.
  void SetNoticeStyle(TNoticeStyle style);

  // Reads the store (see the header of this file for the key). A first run
  // (a `Version` other than the current layout) shows the welcome text,
  // posts the wizard and sets the first-run defaults (STARTTLS on 587 for
  // SMTP, TLS on 995 for POP3 among them); a failed read of a required value
  // shows "Error Reading Registry" and keeps the fields read so far. A store
  // that cannot be read at all (a file that cannot be parsed) shows "Error
  // Reading Registry", a line break and the store's reason, which names the
  // file and the line, and reads nothing. `Port`, `Security`, `Pop3Port` and
  // `Pop3Security` read as 0 when absent: a store written before them goes
  // on in plain text on ports 25 and 110; one of another type is a read
  // error like a missing required value. `NoticeStyle` reads as classic
  // when absent or empty, and when it names no style (the debugger output
  // says so); one of another type is a read error.
  // SettingsLoaded() tells whether the whole load succeeded.
  void LoadSettings(TRegistry& store, SettingsShell& shell);

  // Writes every value in the store's order. Raises ERegistryException when
  // the store cannot be read or written (an unreadable store is never
  // replaced).
  void SaveSettings(TRegistry& store) const;

  bool SettingsLoaded() const;

  // Saves what was changed here (through the setters) since the last load,
  // take-up or save on top of what `store` holds now, so that a change made
  // to the store meanwhile by another process (velloran --set, an editor)
  // is kept for every other field. A store without complete settings of
  // this layout gets every field. Afterwards the fields hold what was
  // written. Raises ERegistryException when the store cannot be read or
  // written (an unreadable store is never replaced).
  void SaveChangedSettings(TRegistry& store);

  // Takes up the settings `store` holds now, keeping what was changed here
  // since the last load, take-up or save: a field changed here keeps its
  // value, every other field gets the stored one (through its setter). A
  // store without settings of this layout changes nothing. True when a
  // field changed. Raises ERegistryException when the store cannot be read
  // or holds settings that cannot be read (a value missing or of the wrong
  // type); nothing changes then.
  bool TakeUpStoredSettings(TRegistry& store);

  void SetSwitchObserver(std::function<void(const std::string& name, bool on)> observer);

 private:
  void ReadRequiredValues(TRegistry& store);
  void ReadValuesWithFallbacks(TRegistry& store);
  void KeepOnScreen(const SettingsShell& shell);
  void SetSwitch(bool TSettingsValues::*field, const char* name, bool on);
  void SetBaseline(const TSettingsValues& values);

  mutable std::mutex mutex_;
  TSettingsValues values_;
  // The fields as the last load, take-up or save left them: what differs
  // from them now was changed here.
  TSettingsValues baseline_;
  bool settings_loaded_ = false;
  std::function<void(const std::string&, bool)> switch_observer_;
};

}  // namespace velloran
