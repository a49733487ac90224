/*
 * Builds the text of the status report. WriteStatus writes a heading and then six parts in a fixed
 * order: settings, data sources, pending meeting reminders, remembered tasks, forwarded mails and
 * next notices. Each part reads its own input and catches that input's read error, writing the
 * message in its place, so the later parts are still written. The SettingsEdit read first feeds
 * the sources part and the next-notice part. The reminder and task lists read for their own parts
 * are handed on to the next-notice part. Every value goes through TerminalLine, so it stays on one
 * line.
 */
#include "app/statusreport.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/recipient.h"
#include "app/settings.h"
#include "app/settingstext.h"
#include "app/storedsettings.h"
#include "app/storekey.h"
#include "app/storeloader.h"
#include "app/terminaltext.h"
#include "notify/dispatchrules.h"
#include "notify/emaillist.h"
#include "notify/notifylist.h"
#include "notify/tasklist.h"
#include "platform/localstore/syncstatus.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;

// Labels are padded to this many columns so the values line up; a label of 19 characters or more
// is written whole, with no space before its value.
constexpr int kLabelWidth = 19;

// Every value is one line: it may come from the settings file, a calendar,
// a mail or a state file.
void Row(std::ostream& out, const std::string& label, const std::string& value) {
  // Only the value is passed through TerminalLine; the label is written as given.
  out << "  " << std::left << std::setw(kLabelWidth) << label << TerminalLine(value) << "\n";
}

// Gathers the list's entries as pointers and orders them by the TDateTime member `by`; stable_sort
// keeps entries with equal times in list order. The pointers point into `list`, so they hold only
// while it lives unchanged.
template <class Entry>
std::vector<const Entry*> Sorted(const TSortedStringList<Entry>& list, TDateTime Entry::*by) {
  std::vector<const Entry*> entries;
  for (int index = 0; index < list.Count(); ++index) entries.push_back(list.Object(index));
  std::stable_sort(entries.begin(), entries.end(),
                   [by](const Entry* a, const Entry* b) { return a->*by < b->*by; });
  return entries;
}

// --- settings ----------------------------------------------------------------

// The settings and the Store key as stored; what cannot be read is said on
// `out` and left at its default.
SettingsEdit ReadSettings(const fs::path& file, std::ostream& out) {
  try {
    const StoredSettings stored = ReadStoredSettings(file);
    // A failed load still returns the values read before the failing setting, so the notice is
    // followed by those values.
    if (stored.load_failed) {
      out << "  " << kErrorReadingRegistry << ": a setting is missing or has the wrong type;"
          << " what could be read is shown.\n";
    } else if (stored.first_run) {
      out << "  Not configured yet (velloran --set or the desktop program's wizard\n"
             "  configures it); the defaults are shown.\n";
    }
    // An absent Store key becomes an empty StoreSettings, so every source shows its default path.
    return SettingsEdit{stored.values, stored.store.value_or(StoreSettings{})};
  } catch (const ERegistryException& e) {
    out << "  " << TerminalLine(e.what()) << "\n  The defaults are shown.\n";
    // When the file cannot be read or parsed, nothing of it is used: the first-run defaults and an
    // empty Store key.
    return SettingsEdit{FirstRunSettings(), {}};
  }
}

void WriteSettingsPart(const SettingsEdit& edit, std::ostream& out) {
  // Rows follow the order of SettableNames. The Store key's three names are left to the
  // data-sources part, which shows them with what they hold.
  for (const SettableName& name : SettableNames()) {
    const std::string text = name.name;
    if (text == kStoreCalendar || text == kStoreTasks || text == kStoreInbox) continue;
    Row(out, text, SettingValueText(text, edit));
    if (text == "UserName") {
      // Pass is not a settable name, so its row is put right after UserName; it shows only whether
      // one is stored.
      Row(out, "Pass", edit.values.Pass.empty() ? "none" : "stored (not shown)");
    }
  }
  const bool custom = edit.values.Service == kCustomAddressService;
  // A custom-address service needs CustomEmail, and any other service needs Pin. When that one is
  // empty, or RecipientAddress gives nothing, the row names the setting still to fill in instead
  // of an address.
  const bool incomplete = custom ? edit.values.CustomEmail.empty() : edit.values.Pin.empty();
  const std::string recipient = RecipientAddress(edit.values);
  Row(out, "Notices go to",
      incomplete || recipient.empty()
          ? (custom ? "(no address yet: CustomEmail)" : "(no phone number yet: Pin)")
          : recipient);
  for (const auto& warning :
       {SmtpClearTextWarning(edit.values), Pop3ClearTextWarning(edit.values)}) {
    // Each check gives an optional text; only those holding one are written, each as its own row.
    if (warning) Row(out, "Warning", *warning);
  }
}

// --- data sources --------------------------------------------------------------

// A collection on a server: its URL and what its cache holds, then when it
// was last synced and the last sync's error (the password never shows).
void WriteRemoteSource(std::ostream& out, const char* name, const char* kind,
                       const RemoteCollection& remote, const SourceCount& count,
                       bool cached = true) {
  const RemoteSourceSummary summary = SummarizeRemoteSource(count, cached);
  // The first row carries the source's name; the rows after it have an empty label so they line up
  // beneath it.
  Row(out, name, std::string(kind) + " " + remote.url + ": " + summary.holds);
  Row(out, "", summary.last_sync + "; last error: " + summary.last_error);
  Row(out, "", remote.password.empty() ? "no password stored" : "password stored (not shown)");
  // A source without a cache, such as the IMAP inbox, has no cache path to show.
  if (cached) Row(out, "", "cached in " + count.path.string());
}

// Whether a password is stored shows for each source on a server, never
// the password; a store that cannot be read shows none.
StorePasswords ReadPasswords(const fs::path& file) {
  // The store is opened again, apart from ReadSettings, so a failure here affects only the
  // password rows: each source then shows "no password stored".
  try {
    TRegistry store(file);
    return ReadStorePasswords(store);
  } catch (const ERegistryException&) {
    return {};
  }
}

void WriteSourcesPart(const StoreSettings& store, const StorePasswords& passwords,
                      std::ostream& out) {
  const LocalStorePaths paths = StorePaths(store, passwords);
  // Writes one row for a local source: its path, a "(default)" mark when no Store value chose it,
  // and the count text.
  const auto line = [&out](const char* name, const SourceCount& count, bool is_default) {
    Row(out, name, count.path.string() + (is_default ? " (default)" : "") + ": " + count.text);
  };
  // Events are counted for a CalDAV calendar too; its count and the sync state beside it go to
  // WriteRemoteSource.
  const SourceCount events = CountEvents(paths.calendar, paths.calendar_is_default);
  if (paths.calendar_remote) {
    WriteRemoteSource(out, kStoreCalendar, "CalDAV", *paths.calendar_remote, events);
  } else {
    line(kStoreCalendar, events, paths.calendar_is_default);
  }
  const SourceCount tasks = CountOpenTasks(paths.tasks, paths.tasks_is_default);
  if (paths.tasks_remote) {
    WriteRemoteSource(out, kStoreTasks, "CalDAV", *paths.tasks_remote, tasks);
  } else {
    line(kStoreTasks, tasks, paths.tasks_is_default);
  }
  if (paths.inbox_remote) {
    // The IMAP inbox is not counted. Only its path is set, so the sync summary can read the state
    // kept there. With cached=false, `holds` says the running program reads it.
    SourceCount inbox;
    inbox.path = paths.inbox;
    WriteRemoteSource(out, kStoreInbox, "IMAP", *paths.inbox_remote, inbox, false);
  } else {
    line(kStoreInbox, CountUnreadMails(paths.inbox, paths.inbox_is_default),
         paths.inbox_is_default);
  }
}

// --- pending meeting reminders -------------------------------------------------

void WriteRemindersPart(const TNotifyList& list, TDateTime now, std::ostream& out) {
  // An empty list prints "none", and the loop after it writes nothing.
  if (list.Count() == 0) out << "  none\n";
  for (const TEventItem* entry : Sorted(list, &TEventItem::NotifyAt)) {
    // A sent reminder shows as done even when its time has passed; ReminderMissed against `now`
    // decides between missed and waiting.
    const char* state = entry->Notified                        ? "done"
                        : ReminderMissed(entry->NotifyAt, now) ? "missed"
                                                               : "waiting";
    out << "  " << DateTimeText(entry->NotifyAt) << "  " << state << "  "
        << TerminalLine(entry->Text) << "\n";
  }
}

// --- remembered tasks and forwarded mails ----------------------------------------

void WriteTasksPart(const TTaskList& list, std::ostream& out) {
  if (list.Count() == 0) out << "  none\n";
  // Tasks are listed by due day, with ties in file order.
  for (const TTaskEvent* task : Sorted(list, &TTaskEvent::DueDay)) {
    std::string marks;
    if (task->Complete) marks += "  complete";
    if (task->Notified) marks += "  reminder sent";
    if (task->PreNotified) marks += "  day-before notice sent";
    out << "  due " << ShortDateText(task->DueDay) << "  " << TerminalLine(task->Text) << marks
        << "\n";
  }
}

void WriteEmailsPart(const TEmailList& list, std::ostream& out) {
  if (list.Count() == 0) out << "  none\n";
  for (const TEmailItem* mail : Sorted(list, &TEmailItem::FirstSeen)) {
    out << "  " << DateTimeText(mail->FirstSeen) << "  " << TerminalLine(mail->Text) << "\n";
  }
}

// --- next notices ----------------------------------------------------------------

bool InsideWindow(TDateTime moment, const TSettingsValues& s) {
  // Only the time of day counts, in milliseconds, and both ends are excluded: in a 07:00 to 22:00
  // window, 07:00:00.000 is outside and 07:00:00.001 inside. An EarlyTime that is not before
  // LateTime leaves no moment inside.
  const int64_t at = MillisecondOfDay(moment);
  return at > MillisecondOfDay(s.EarlyTime) && at < MillisecondOfDay(s.LateTime);
}

// The first moment from `moment` on at which notices go out: `moment`
// itself inside the window, else the window's next opening.
TDateTime NextInWindow(TDateTime moment, const TSettingsValues& s) {
  if (InsideWindow(moment, s)) return moment;
  const TDateTime day = DateOf(moment);
  const TDateTime opening = day + TimeOf(s.EarlyTime);
  // Outside the window, a time of day up to EarlyTime gives today's opening and any later one
  // gives tomorrow's. With 07:00 to 22:00, 06:30 gives today at 07:00 and 22:15 gives tomorrow at
  // 07:00.
  return MillisecondOfDay(moment) <= MillisecondOfDay(s.EarlyTime) ? opening : opening + 1.0;
}

// The earliest task notice the dispatch will send, by the task switches.
std::string NextTaskNoticeText(const TTaskList& list, const TSettingsValues& s, TDateTime now) {
  // With all three task switches off, no task notice is ever sent.
  if (!s.TaskNotify && !s.TaskPreNotify && !s.TaskReminder) return "off";
  std::optional<TDateTime> first;
  std::string text;
  const auto consider = [&](TDateTime when, const TTaskEvent& task, const char* kind) {
    // Keeps the earliest candidate; because the comparison is strict, on a tie the first one found
    // stays.
    if (!first || when < *first) {
      first = when;
      text = task.Text + "  (" + kind + ")";
    }
  };
  for (int index = 0; index < list.Count(); ++index) {
    const TTaskEvent& task = *list.Object(index);
    if (task.Complete) continue;
    if (s.TaskNotify && !task.Notified) consider(task.NoticeTime, task, "reminder");
    if (s.TaskPreNotify && !task.PreNotified) {
      // The day-before notice falls one day (1.0 in TDateTime) before NoticeTime.
      consider(task.NoticeTime - 1.0, task, "the day before");
    }
    if (s.TaskReminder) {
      // The past-due candidate is the later of DueDay and one second after NextReminder. It has no
      // sent flag, so each incomplete task offers one.
      consider(std::max(task.DueDay, task.NextReminder + kOneSecond), task, "past due");
    }
  }
  if (!first) return "none waiting";
  // A candidate already past counts as now and then moves to the window's next opening. If that is
  // now itself, the text says "at the next pass". Example with 07:00 to 22:00 and a candidate
  // yesterday at 09:00: at 10:00 it gives "at the next pass"; at 23:00 it gives tomorrow 07:00.
  const TDateTime when = NextInWindow(std::max(*first, now), s);
  return (when <= now ? std::string("at the next pass") : DateTimeText(when)) + "  " + text;
}

std::string WindowText(const TSettingsValues& s, TDateTime now) {
  return TimeOfDayText(s.EarlyTime) + " to " + TimeOfDayText(s.LateTime) +
         (InsideWindow(now, s) ? ", open now" : ", closed now");
}

std::string NextReminderText(const TNotifyList& list, const TSettingsValues& s, TDateTime now) {
  if (!s.MeetingNotify) return "off";
  for (const TEventItem* entry : Sorted(list, &TEventItem::NotifyAt)) {
    // Shows the first reminder by time that is neither sent nor missed.
    if (entry->Notified || ReminderMissed(entry->NotifyAt, now)) continue;
    std::string text = DateTimeText(entry->NotifyAt) + "  " + entry->Text;
    // The reminder time is not moved into the window; one that falls outside it gets a note
    // instead.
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
  // Walks from the last entry to the first, so on equal times the strict < keeps the
  // highest-indexed entry. An entry must be strictly after midnight `day` and before the next
  // midnight, so one at exactly midnight belongs to no day.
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
  // `hour_start` is a time of day, so adding kOneHour gives the end of the hour.
  std::string text = ShortDateText(send_day) + " between " + TimeOfDayText(hour_start) + " and " +
                     TimeOfDayText(hour_start + kOneHour) + ": ";
  const TEventItem* first = FirstMeetingOf(list, meeting_day);
  return text + (first == nullptr ? "no meeting known yet" : first->Text);
}

void WriteNextPart(const TNotifyList& list, const TTaskList& tasks, const TSettingsValues& s,
                   TDateTime now, std::ostream& out) {
  const TDateTime today = DateOf(now);
  const int64_t time_now = MillisecondOfDay(now);
  Row(out, "Window", WindowText(s, now));
  Row(out, "Meeting reminder", NextReminderText(list, s, now));
  if (s.MorningNotify) {
    const TDateTime hour_end = TimeOf(s.EarlyTime) + kOneHour;
    // The morning notice goes out in the hour after EarlyTime; once that hour has ended today, the
    // next one is tomorrow's. With EarlyTime 07:00, now 07:59 gives today and 08:00 gives
    // tomorrow.
    const TDateTime day = time_now < MillisecondOfDay(hour_end) ? today : today + 1.0;
    Row(out, "Morning notice", DayNoticeText(list, day, TimeOf(s.EarlyTime), day));
  } else {
    Row(out, "Morning notice", "off");
  }
  if (s.EveningNotify) {
    const TDateTime day = time_now < MillisecondOfDay(s.LateTime) ? today : today + 1.0;
    // The evening notice is sent in the hour before LateTime and is about the following day's
    // first meeting. With LateTime 21:00 at 20:30, it is today 20:00 to 21:00 about tomorrow;
    // after 21:00 it moves a day later.
    Row(out, "Evening notice", DayNoticeText(list, day, TimeOf(s.LateTime) - kOneHour, day + 1.0));
  } else {
    Row(out, "Evening notice", "off");
  }
  Row(out, "Task notice", NextTaskNoticeText(tasks, s, now));
  Row(out, "Urgent mail",
      s.UrgentEmail ? "on: the inbox is read on every fifth pass inside the window" : "off");
}

}  // namespace

RemoteSourceSummary SummarizeRemoteSource(const SourceCount& count, bool cached) {
  const CalDavSyncStatus sync = ReadCalDavSyncStatus(count.path);
  // A source counts as synced when its sync state has a last-sync time or any resource; until then
  // `holds` says "not synced yet" instead of the cache's count. A source without a cache ignores
  // both.
  const bool synced = sync.last_sync.has_value() || sync.resources > 0;
  RemoteSourceSummary summary;
  summary.holds = !cached  ? std::string("read by the running program")
                  : synced ? count.text
                           : std::string("not synced yet");
  summary.last_sync =
      sync.last_sync
          ? "last sync " + DateTimeText(FromSystemTime(std::chrono::system_clock::from_time_t(
                               static_cast<std::time_t>(*sync.last_sync))))
          : std::string("never synced");
  if (sync.still_to_fetch > 0) {
    summary.last_sync += ", " + std::to_string(sync.still_to_fetch) + " still to fetch";
  }
  // The error text is passed on as stored; Row makes it one line when it is shown.
  summary.last_error = sync.last_error.empty() ? std::string("none") : sync.last_error;
  return summary;
}

void WriteStatus(const StatusPlaces& places, TDateTime now, std::ostream& out) {
  out << "Velloran status, " << DateTimeText(now) << "\n\n";

  out << "Settings (" << TerminalLine(places.registry_file.string()) << ")\n";
  // ReadSettings writes its notices under the Settings heading, before the rows.
  const SettingsEdit edit = ReadSettings(places.registry_file, out);
  WriteSettingsPart(edit, out);

  out << "\nData sources\n";
  WriteSourcesPart(edit.store, ReadPasswords(places.registry_file), out);

  out << "\nPending meeting reminders ("
      << TerminalLine((places.state_folder / kNotifyFileName).string()) << ")\n";
  TNotifyList reminders;
  // On a read error the message is written, and the part then lists whatever `reminders` holds.
  try {
    ReadNotifyFile(places.state_folder / kNotifyFileName, reminders);
  } catch (const EStateFileError& e) {
    out << "  " << TerminalLine(e.what()) << "\n";
  }
  WriteRemindersPart(reminders, now, out);

  const fs::path task_file = places.state_folder / kTaskFileName;
  out << "\nRemembered tasks (" << TerminalLine(task_file.string()) << ")\n";
  TTaskList tasks;
  try {
    ReadTaskFile(task_file, tasks);
  } catch (const EStateFileError& e) {
    out << "  " << TerminalLine(e.what()) << "\n";
  }
  WriteTasksPart(tasks, out);

  const fs::path email_file = places.state_folder / kEmailFileName;
  out << "\nForwarded urgent mails (" << TerminalLine(email_file.string()) << ")\n";
  TEmailList mails;
  try {
    ReadEmailFile(email_file, mails);
  } catch (const EStateFileError& e) {
    out << "  " << TerminalLine(e.what()) << "\n";
  }
  WriteEmailsPart(mails, out);

  out << "\nNext notices\n";
  // Uses the reminders and tasks read above; their files are not read a second time.
  WriteNextPart(reminders, tasks, edit.values, now, out);
}

}  // namespace velloran
