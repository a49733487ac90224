// What the main window's commands are and do, free of any widget toolkit:
// the action list with its captions, hints, images and shortcuts, the seven
// notice switches, the test message and the texts the commands show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"

namespace velloran {

inline constexpr const char* kTestSubject = "Velloran Test message";
inline constexpr const char* kTestBody =
    "If you got this message Velloran Notification is working.";
inline constexpr const char* kDebuggingOn = "Debugging Is On!!";
inline constexpr const char* kDebuggingOff = "Debugging Is Off!!";
inline constexpr const char* kProcessorDied =
    "Outlook Processor has died. Please Restart Application.";
inline constexpr const char* kCheckForShutdown = "Check for Shutdown.";
inline constexpr const char* kShuttingDown =
    "Shutting Download Outlook Processing System....Please Wait.";
// The menu shows the test-message action under its own caption.
inline constexpr const char* kSendTestMessageCaption = "Send a Test Message";
// The tray icon's menu: the item that shows the window, and the one that
// ends the program.
inline constexpr const char* kShowWindowCaption = "Show Velloran";
inline constexpr const char* kQuitCaption = "Quit";
// The program's name as the user sees it: the title of its window, of its
// tray icon and of every message it shows.
inline constexpr const char* kDisplayName = "Velloran";
// The urgent e-mail toolbar button carries its own hint.
inline constexpr const char* kUrgentEmailButtonHint =
    "Notifies your cell when an urgent email arrives.";

// The check item that chooses the readable notice style (NoticeStyle).
inline constexpr const char* kReadableNoticesCaption = "Readable Notices";

// The seven notice switches.
enum class NoticeSwitch {
  kMeetingNotify,
  kMorningNotify,
  kEveningNotify,
  kTaskNotify,
  kTaskPreNotify,
  kTaskReminder,
  kUrgentEmail,
};

// One entry of the window's action list. `image` is the index into the
// window's image list (-1: none); `shortcut` is in the portable text form
// ("F5", "Shift+Alt+F12"), empty when there is none.
struct ActionSpec {
  std::string_view name;
  std::string_view category;
  std::string_view caption;
  std::string_view hint;
  int image = -1;
  std::string_view shortcut;
  // The switch the action toggles; meaningful only when `toggles` is set.
  NoticeSwitch notice = NoticeSwitch::kMeetingNotify;
  bool toggles = false;
  // A listed action that is bound to nothing and stays disabled.
  bool enabled = true;
  // A command with a check mark that is not a notice switch.
  bool checkable = false;
};

// The action list in its order, `actCellHelp` last.
const std::vector<ActionSpec>& ActionList();

// One item of a menu or of the toolbar: an action's name, or "-" for a
// separator.
struct MenuSpec {
  std::string_view caption;
  std::vector<std::string_view> items;
};
// "Settings", "Help" and "Quit" with their items in order.
const std::vector<MenuSpec>& MainMenu();
// The caption a menu shows for `caption` (a menu's, an action's or a menu
// item's): the "&" goes before the letter that chooses it, with Alt in the
// menu bar and alone in an open menu; one letter per menu. A caption
// without one is given back unchanged.
std::string MenuCaption(std::string_view caption);

// The toolbar's twelve buttons in order, separators included.
const std::vector<std::string_view>& ToolbarButtons();

// The switch's setting as it stands in `values`.
bool SwitchState(const TSettingsValues& values, NoticeSwitch notice);
// Sets the switch through its setter.
void SetSwitch(TSettings& settings, NoticeSwitch notice, bool on);
// The settings-store name of the switch ("MeetingNotify", ...).
std::string_view SwitchName(NoticeSwitch notice);

// The readable notice style when `on`, else the classic one, through the
// setter (the switch observer hears "NoticeStyle").
void SetReadableNotices(TSettings& settings, bool on);

// "Debugging Is On!!" or "Debugging Is Off!!" for the new state.
std::string DebugSwitchMessage(bool now_on);

}  // namespace velloran
