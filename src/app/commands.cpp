/*
 * Describes the main window's commands as plain data, with no widget toolkit involved.
 * BuildActionList assembles the action entries once, and ActionList keeps them in a function-local
 * static that is built on the first call. MainMenu and ToolbarButtons refer to those entries by
 * name, with "-" marking a separator, and MenuCaption adds the Alt letter to a caption. The switch
 * functions map each NoticeSwitch onto its TSettingsValues field, its TSettings setter and its
 * store name, so the mapping lives in this one place.
 */
#include "app/commands.h"

namespace velloran {
namespace {

// Builds a notice-switch action. It has no shortcut, `toggles` is set so the window binds it to
// `notice`, and `category` groups it (some switches have none).
ActionSpec Switch(std::string_view name, std::string_view category, std::string_view caption,
                  std::string_view hint, int image, NoticeSwitch notice) {
  ActionSpec entry{name, category, caption, hint, image, ""};
  entry.notice = notice;
  entry.toggles = true;
  return entry;
}

// Builds a plain command. It has no category and keeps the default `notice`, which is ignored
// because `toggles` stays false.
ActionSpec Command(std::string_view name, std::string_view caption, std::string_view hint,
                   int image, std::string_view shortcut = "") {
  return ActionSpec{name, "", caption, hint, image, shortcut};
}

// The order here is the order ActionList gives back. An `image` of -1 means the action has no
// picture in the window's image list.
std::vector<ActionSpec> BuildActionList() {
  using N = NoticeSwitch;
  std::vector<ActionSpec> list{
      Switch("actMeetingNotification", "Meetings", "Meeting Notification",
             "Notify your cell phone when a meeting reminder occurs.", 0, N::kMeetingNotify),
      Switch("actTaskNotification", "", "Task Notifications",
             "Notifies your cell when you task reminder occurs.", 3, N::kTaskNotify),
      Switch("actMorningMeeting", "Meetings", "Morning 1st Meeting Notification",
             "Notifies your cell at your set morning time of your first meeting of the day.", 1,
             N::kMorningNotify),
      Switch("actEveningMeetingNotification", "Meetings", "Evening Next Days First Meeting",
             "Notifies you in the evening of the first meeting of the next day.", 2,
             N::kEveningNotify),
      Switch("actTaskReminder", "", "Past Due Task Reminder",
             "Reminder you ever day when tasks haven't been completed.", 5, N::kTaskReminder),
      Switch("actTaskPreReminder", "", "Pre Notification For Tasks",
             "Notifies you the day before your task is due.", 4, N::kTaskPreNotify),
      Command("actSettings", "Settings...", "Testing Message", 7),
      Switch("actUrgentEmail", "", "Urgent Email Notification",
             "Notifies you cell when an urgent email arrives.", 6, N::kUrgentEmail),
      Command("actConfigWizard", "Run Configuration Wizard...",
              "Configure this program using the configuration wizard.", 8, "F5"),
      Command("actHelp", "Application Help", "", 10, "F1"),
      Command("actHide", "Hide Program", "", 12),
      Command("actExit", "Exit Program", "", 13),
      Command("actDebug", "actDebug", "", -1, "Shift+Alt+F12"),
      Command("StartTestSend", "StartTestSend", "", -1, "Ctrl+Alt+S"),
      Command("actUpgradeCheck", "Check For Upgrades or Patches", "", 11),
      Command("actDataSources", "Data Sources...",
              "Choose where your calendar, tasks and inbox are kept.", -1),
  };
  // These three entries need a flag that the two builders do not set, so they are built and
  // adjusted one by one and appended after the list. This also keeps `actCellHelp` last.
  ActionSpec autostart = Command("actStartWithDesktop", "Start With the Desktop",
                                 "Start Velloran whenever you log in to the desktop.", -1);
  autostart.checkable = true;
  list.push_back(autostart);
  ActionSpec readable = Command("actReadableNotices", kReadableNoticesCaption,
                                "Word the notices as a person would write them.", -1);
  readable.checkable = true;
  list.push_back(readable);
  ActionSpec cell_help = Command("actCellHelp", "Help on Cell Phones", "", 9);
  cell_help.enabled = false;
  list.push_back(cell_help);
  return list;
}

}  // namespace

// Builds the list once, on the first call; every later call returns the same vector. Its
// string_views point at string literals, so they stay valid for the whole run.
const std::vector<ActionSpec>& ActionList() {
  static const std::vector<ActionSpec> list = BuildActionList();
  return list;
}

// Each item names an entry of ActionList, or is "-" for a separator. The menu's own caption goes
// through MenuCaption when it is shown.
const std::vector<MenuSpec>& MainMenu() {
  static const std::vector<MenuSpec> menus{
      {"Settings",
       {"actMeetingNotification", "actMorningMeeting", "actEveningMeetingNotification", "-",
        "actTaskNotification", "actTaskReminder", "actTaskPreReminder", "-", "actUrgentEmail", "-",
        "actReadableNotices", "-", "actSettings", "actConfigWizard", "-", "actDataSources",
        "actStartWithDesktop"}},
      {"Help", {"actHelp", "-", "actUpgradeCheck"}},
      {"Quit", {"actHide", "-", "actExit"}},
  };
  return menus;
}

// Searches the pairs in order and returns the first exact, case-sensitive match. For example,
// "Exit Program" becomes "E&xit Program". A caption that is not listed, such as "actDebug", comes
// back as it was.
std::string MenuCaption(std::string_view caption) {
  static const std::vector<std::pair<std::string_view, std::string_view>> captions{
      {"Settings", "&Settings"},
      {"Help", "&Help"},
      {"Quit", "&Quit"},
      {"Meeting Notification", "&Meeting Notification"},
      {"Morning 1st Meeting Notification", "M&orning 1st Meeting Notification"},
      {"Evening Next Days First Meeting", "&Evening Next Days First Meeting"},
      {"Task Notifications", "&Task Notifications"},
      {"Past Due Task Reminder", "&Past Due Task Reminder"},
      {"Pre Notification For Tasks", "P&re Notification For Tasks"},
      {"Urgent Email Notification", "&Urgent Email Notification"},
      {kSendTestMessageCaption, "&Send a Test Message"},
      {"Run Configuration Wizard...", "Run &Configuration Wizard..."},
      {"Data Sources...", "&Data Sources..."},
      {"Start With the Desktop", "Start &With the Desktop"},
      {kReadableNoticesCaption, "Readable &Notices"},
      {"Application Help", "Application &Help"},
      {"Check For Upgrades or Patches", "&Check For Upgrades or Patches"},
      {"Hide Program", "&Hide Program"},
      {"Exit Program", "E&xit Program"},
      {kShowWindowCaption, "Show &Velloran"},
  };
  for (const auto& [plain, with_letter] : captions) {
    if (plain == caption) return std::string(with_letter);
  }
  return std::string(caption);
}

// Holds twelve entries, three of them separators. The order differs from the Settings menu: the
// pre-notice switch comes before the past-due reminder.
const std::vector<std::string_view>& ToolbarButtons() {
  static const std::vector<std::string_view> buttons{
      "actMeetingNotification",
      "actMorningMeeting",
      "actEveningMeetingNotification",
      "-",
      "actTaskNotification",
      "actTaskPreReminder",
      "actTaskReminder",
      "-",
      "actUrgentEmail",
      "-",
      "actSettings",
      "actConfigWizard",
  };
  return buttons;
}

// Only reachable with a value outside the seven enumerators; such a value reads as off.
bool SwitchState(const TSettingsValues& values, NoticeSwitch notice) {
  switch (notice) {
    case NoticeSwitch::kMeetingNotify:
      return values.MeetingNotify;
    case NoticeSwitch::kMorningNotify:
      return values.MorningNotify;
    case NoticeSwitch::kEveningNotify:
      return values.EveningNotify;
    case NoticeSwitch::kTaskNotify:
      return values.TaskNotify;
    case NoticeSwitch::kTaskPreNotify:
      return values.TaskPreNotify;
    case NoticeSwitch::kTaskReminder:
      return values.TaskReminder;
    case NoticeSwitch::kUrgentEmail:
      return values.UrgentEmail;
  }
  return false;
}

// Each case returns the setter's void result, so the function ends right after the one setter
// call. A value outside the enumerators changes nothing.
void SetSwitch(TSettings& settings, NoticeSwitch notice, bool on) {
  switch (notice) {
    case NoticeSwitch::kMeetingNotify:
      return settings.SetMeetingNotify(on);
    case NoticeSwitch::kMorningNotify:
      return settings.SetMorningNotify(on);
    case NoticeSwitch::kEveningNotify:
      return settings.SetEveningNotify(on);
    case NoticeSwitch::kTaskNotify:
      return settings.SetTaskNotify(on);
    case NoticeSwitch::kTaskPreNotify:
      return settings.SetTaskPreNotify(on);
    case NoticeSwitch::kTaskReminder:
      return settings.SetTaskReminder(on);
    case NoticeSwitch::kUrgentEmail:
      return settings.SetUrgentEmail(on);
  }
}

// These names match the TSettingsValues fields that SwitchState reads. A value outside the
// enumerators gives an empty name.
std::string_view SwitchName(NoticeSwitch notice) {
  switch (notice) {
    case NoticeSwitch::kMeetingNotify:
      return "MeetingNotify";
    case NoticeSwitch::kMorningNotify:
      return "MorningNotify";
    case NoticeSwitch::kEveningNotify:
      return "EveningNotify";
    case NoticeSwitch::kTaskNotify:
      return "TaskNotify";
    case NoticeSwitch::kTaskPreNotify:
      return "TaskPreNotify";
    case NoticeSwitch::kTaskReminder:
      return "TaskReminder";
    case NoticeSwitch::kUrgentEmail:
      return "UrgentEmail";
  }
  return "";
}

std::string DebugSwitchMessage(bool now_on) { return now_on ? kDebuggingOn : kDebuggingOff; }

// Off does not mean "no style": it selects the classic style explicitly.
void SetReadableNotices(TSettings& settings, bool on) {
  settings.SetNoticeStyle(on ? TNoticeStyle::nsReadable : TNoticeStyle::nsClassic);
}

}  // namespace velloran
