#include "app/statusreport.h"

#include <algorithm>
#include <iomanip>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/recipient.h"
#include "app/settings.h"
#include "app/settingstext.h"
#include "app/sourcecounts.h"
#include "app/storedsettings.h"
#include "app/storekey.h"
#include "notify/notifylist.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;

constexpr int kLabelWidth = 19;

void Row(std::ostream& out, const std::string& label, const std::string& value) {
  out << "  " << std::left << std::setw(kLabelWidth) << label << value << "\n";
}

// --- settings ----------------------------------------------------------------

// The settings and the Store key as stored; what cannot be read is said on
// `out` and left at its default.
SettingsEdit ReadSettings(const fs::path& file, std::ostream& out) {
  try {
    const StoredSettings stored = ReadStoredSettings(file);
    if (stored.load_failed) {
      out << "  " << kErrorReadingRegistry << ": a setting is missing or has the wrong type;"
          << " what could be read is shown.\n";
    } else if (stored.first_run) {
      out << "  Not configured yet (velloran --set or the desktop program's wizard\n"
             "  configures it); the defaults are shown.\n";
    }
    return SettingsEdit{stored.values, stored.store.value_or(StoreSettings{})};
  } catch (const ERegistryException& e) {
    out << "  " << e.what() << "\n  The defaults are shown.\n";
    return SettingsEdit{FirstRunSettings(), {}};
  }
}

void WriteSettingsPart(const SettingsEdit& edit, std::ostream& out) {
  for (const SettableName& name : SettableNames()) {
    const std::string text = name.name;
    if (text == kStoreCalendar || text == kStoreTasks || text == kStoreInbox) continue;
    Row(out, text, SettingValueText(text, edit));
    if (text == "UserName") {
      Row(out, "Pass", edit.values.Pass.empty() ? "none" : "stored (not shown)");
    }
  }
  const bool custom = edit.values.Service == kCustomAddressService;
  const bool incomplete = custom ? edit.values.CustomEmail.empty() : edit.values.Pin.empty();
  const std::string recipient = RecipientAddress(edit.values);
  Row(out, "Notices go to",
      incomplete || recipient.empty()
          ? (custom ? "(no address yet: CustomEmail)" : "(no phone number yet: Pin)")
          : recipient);
}

// --- data sources --------------------------------------------------------------

void WriteSourcesPart(const StoreSettings& store, std::ostream& out) {
  const LocalStorePaths paths = StorePaths(store);
  const auto line = [&out](const char* name, const SourceCount& count, bool is_default) {
    Row(out, name, count.path.string() + (is_default ? " (default)" : "") + ": " + count.text);
  };
  line(kStoreCalendar, CountEvents(paths.calendar, paths.calendar_is_default),
       paths.calendar_is_default);
  line(kStoreTasks, CountOpenTasks(paths.tasks, paths.tasks_is_default), paths.tasks_is_default);
  line(kStoreInbox, CountUnreadMails(paths.inbox, paths.inbox_is_default), paths.inbox_is_default);
}

// --- pending meeting reminders -------------------------------------------------

// A reminder more than a minute past its time is given up by the dispatch.
bool ReminderMissed(const TEventItem& entry, TDateTime now) {
  return now - kOneMinute >= entry.NotifyAt;
}

std::vector<const TEventItem*> ByNotifyTime(const TNotifyList& list) {
  std::vector<const TEventItem*> entries;
  for (int index = 0; index < list.Count(); ++index) entries.push_back(list.Object(index));
  std::stable_sort(entries.begin(), entries.end(), [](const TEventItem* a, const TEventItem* b) {
    return a->NotifyAt < b->NotifyAt;
  });
  return entries;
}

void WriteRemindersPart(const TNotifyList& list, TDateTime now, std::ostream& out) {
  if (list.Count() == 0) out << "  none\n";
  for (const TEventItem* entry : ByNotifyTime(list)) {
    const char* state = entry->Notified               ? "done"
                        : ReminderMissed(*entry, now) ? "missed"
                                                      : "waiting";
    out << "  " << DateTimeText(entry->NotifyAt) << "  " << state << "  " << entry->Text << "\n";
  }
}

// --- next notices ----------------------------------------------------------------

bool InsideWindow(TDateTime moment, const TSettingsValues& s) {
  const int64_t at = MillisecondOfDay(moment);
  return at > MillisecondOfDay(s.EarlyTime) && at < MillisecondOfDay(s.LateTime);
}

std::string WindowText(const TSettingsValues& s, TDateTime now) {
  return TimeOfDayText(s.EarlyTime) + " to " + TimeOfDayText(s.LateTime) +
         (InsideWindow(now, s) ? ", open now" : ", closed now");
}

std::string NextReminderText(const TNotifyList& list, const TSettingsValues& s, TDateTime now) {
  if (!s.MeetingNotify) return "off";
  for (const TEventItem* entry : ByNotifyTime(list)) {
    if (entry->Notified || ReminderMissed(*entry, now)) continue;
    std::string text = DateTimeText(entry->NotifyAt) + "  " + entry->Text;
    if (!InsideWindow(entry->NotifyAt, s)) {
      text += "  (outside the notification window: it will not be sent)";
    }
    return text;
  }
  return "none waiting";
}

// The first meeting of `day` (a midnight) by reminder time, as the morning
// and evening notices choose it.
const TEventItem* FirstMeetingOf(const TNotifyList& list, TDateTime day) {
  const TEventItem* first = nullptr;
  for (int index = list.Count() - 1; index >= 0; --index) {
    const TEventItem* entry = list.Object(index);
    if (entry->NotifyAt <= day || entry->NotifyAt >= day + 1.0) continue;
    if (first == nullptr || entry->NotifyAt < first->NotifyAt) first = entry;
  }
  return first;
}

// A day notice, sent in the hour that starts at `hour_start` (a time of
// day) on `send_day`, about the first meeting of `meeting_day`.
std::string DayNoticeText(const TNotifyList& list, TDateTime send_day, TDateTime hour_start,
                          TDateTime meeting_day) {
  std::string text = ShortDateText(send_day) + " between " + TimeOfDayText(hour_start) + " and " +
                     TimeOfDayText(hour_start + kOneHour) + ": ";
  const TEventItem* first = FirstMeetingOf(list, meeting_day);
  return text + (first == nullptr ? "no meeting known yet" : first->Text);
}

void WriteNextPart(const TNotifyList& list, const TSettingsValues& s, TDateTime now,
                   std::ostream& out) {
  const TDateTime today = DateOf(now);
  const int64_t time_now = MillisecondOfDay(now);
  Row(out, "Window", WindowText(s, now));
  Row(out, "Meeting reminder", NextReminderText(list, s, now));
  if (s.MorningNotify) {
    const TDateTime hour_end = TimeOf(s.EarlyTime) + kOneHour;
    const TDateTime day = time_now < MillisecondOfDay(hour_end) ? today : today + 1.0;
    Row(out, "Morning notice", DayNoticeText(list, day, TimeOf(s.EarlyTime), day));
  } else {
    Row(out, "Morning notice", "off");
  }
  if (s.EveningNotify) {
    const TDateTime day = time_now < MillisecondOfDay(s.LateTime) ? today : today + 1.0;
    Row(out, "Evening notice", DayNoticeText(list, day, TimeOf(s.LateTime) - kOneHour, day + 1.0));
  } else {
    Row(out, "Evening notice", "off");
  }
  Row(out, "Urgent mail",
      s.UrgentEmail ? "on: the inbox is read on every fifth pass inside the window" : "off");
}

}  // namespace

void WriteStatus(const StatusPlaces& places, TDateTime now, std::ostream& out) {
  out << "Velloran status, " << DateTimeText(now) << "\n\n";

  out << "Settings (" << places.registry_file.string() << ")\n";
  const SettingsEdit edit = ReadSettings(places.registry_file, out);
  WriteSettingsPart(edit, out);

  out << "\nData sources\n";
  WriteSourcesPart(edit.store, out);

  out << "\nPending meeting reminders (" << (places.state_folder / kNotifyFileName).string()
      << ")\n";
  TNotifyList reminders;
  try {
    ReadNotifyFile(places.state_folder / kNotifyFileName, reminders);
  } catch (const EStateFileError& e) {
    out << "  " << e.what() << "\n";
  }
  WriteRemindersPart(reminders, now, out);

  out << "\nNext notices\n";
  WriteNextPart(reminders, edit.values, now, out);
}

}  // namespace velloran
