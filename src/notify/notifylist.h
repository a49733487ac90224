// The pending meeting reminders: the entry, the list, the scan's
// add-or-refresh and prune, the file NOTIFY.CLD and the snapshot
// "Test-Note.NST".
//
// The processor's members build on these functions as follows (the status
// texts are the exception's what(), shown unchanged):
//
//   LoadNotifications:
//     try { ReadNotifyFile(folder / kNotifyFileName, NotifyList); }
//     catch (const EStateFileError& e) { host.SetStatusText(e.what()); }
//     Any other exception passes on (the run logs "Failed Load").
//   SaveNotifications:
//     try { WriteNotifyFile(folder / kNotifyFileName, NotifyList); }
//     catch (const EStateFileError& e) { host.SetStatusText(e.what()); }
//   Meeting scan, per appointment in range:
//     entry = {MeetingNoticeText(S, Location, Subject, Body), S,
//              S - ReminderMinutesBeforeStart * kOneMinute, false, now};
//     AddOrRefreshNotification(NotifyList, std::move(entry), now, WriteLog);
//     try { WriteNoteSnapshot(folder / kNoteSnapshotName, NotifyList); }
//     catch (const EStateFileError& e) { WriteLog(std::string("Save Error") + e.what()); }
//   End of a meeting scan run:
//     PruneNotifications(NotifyList, now, WriteLog);
//
// None of these functions logs or sets a status text beyond what is stated
// at each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/datetime.h"
#include "core/sortedlist.h"
#include "notify/statefile.h"

namespace velloran {

// What a readable notice tells of a meeting besides its start. Known from
// a scan of the calendar; NOTIFY.CLD does not keep it.
struct TMeetingFacts {
  std::string Subject;
  std::string Location;
  // The meeting takes whole days.
  bool AllDay = false;
};

// A pending meeting reminder.
struct TEventItem {
  // The notice text: the entry's key and the subject of the message.
  std::string Text;
  // Start of the meeting (of the selected occurrence for a recurring one).
  TDateTime Start = 0.0;
  // When the reminder falls due: Start less the reminder lead time.
  TDateTime NotifyAt = 0.0;
  // Sent, or given up as missed; never goes back to false.
  bool Notified = false;
  // When a scan last found the meeting; not stored in the file.
  TDateTime LastSeen = 0.0;
  // Set by the scan; empty for an entry read from the file until a scan
  // finds its meeting again (its notices then read as Text does).
  std::optional<TMeetingFacts> Facts;
};

// Sorted by Text, case-insensitively; owns its entries; one entry a key.
using TNotifyList = TSortedStringList<TEventItem>;

inline constexpr char kNotifyFileName[] = "NOTIFY.CLD";
inline constexpr char kNoteSnapshotName[] = "Test-Note.NST";

// One NOTIFY.CLD record: text (length byte + 255 bytes), Start, NotifyAt,
// Notified.
inline constexpr std::size_t kNotifyRecordSize = 256 + 8 + 8 + 1;

// How long an entry lives without being seen by a scan: 4 hours.
inline constexpr TDateTime kUnseenLifetime = 4.0 / 24.0;

// Log texts.
inline constexpr char kAddedLog[] = "Added";
inline constexpr char kDeleteNotificationLog[] = "Delete Notification";

// The notice text of a meeting: the start's time of day in the long time
// format, "@loc:", the location, ":", the subject, one blank and the first
// 200 characters of the body, cut to a short string (255 bytes at a
// character boundary).
std::string MeetingNoticeText(TDateTime start, std::string_view location, std::string_view subject,
                              std::string_view body);

// The most entries the list holds. Real calendars have a few dozen meetings
// in the two days ahead; one file with 200,000 of them would keep every
// pass busy for minutes and make NOTIFY.CLD tens of megabytes. So whatever
// one item, one file or the whole calendar offers, the list takes no new
// entry once it holds this many; entries it already holds are refreshed as
// usual, and room comes back as entries are pruned.
inline constexpr int kMaxPendingMeetings = 1000;

enum class NotificationOffer {
  kAdded,     // a new key: the entry was inserted and "Added<text>" logged
  kReplaced,  // the key was known with a later NotifyAt: the offered entry
              // took its place, armed again
  kKept,      // the key was known: the offered entry was dropped, the known
              // one kept its times and Notified flag
  kRefused,   // a new key while the list holds kMaxPendingMeetings entries:
              // the offered entry was dropped, nothing logged (the caller
              // says so once for all it offered)
};

// Offers an entry that the meeting scan built (Text, Start, NotifyAt and
// Facts filled, Notified false). A known key gets LastSeen `now` and the
// offered Facts (when the offer has them); it is replaced by the offered
// entry only when its NotifyAt is later than the offered one. A new
// key is inserted with LastSeen `now` and logged as "Added" followed
// directly by its text, unless the list is full (kRefused). Does not write
// the snapshot.
NotificationOffer AddOrRefreshNotification(
    TNotifyList& list, std::unique_ptr<TEventItem> entry, TDateTime now,
    const std::function<void(const std::string&)>& write_log);

// The list holds an entry keyed `text` with this Start and NotifyAt: an
// offer of the same would change nothing but its LastSeen.
bool PendingAsOffered(const TNotifyList& list, const std::string& text, TDateTime start,
                      TDateTime notify_at);

// Removes, from the last index to the first, every entry whose LastSeen is
// earlier than `now` less 4 hours, logging "Delete Notification" for each.
// Returns how many were removed.
int PruneNotifications(TNotifyList& list, TDateTime now,
                       const std::function<void(const std::string&)>& write_log);

// Adds the records of the NOTIFY.CLD at `file` to `list` in file order; a
// record whose key is already present is dropped. Loaded entries have
// LastSeen 0; the unused text bytes of a record are ignored. The file holds
// an exclusive advisory lock while it is read; a file that another process
// holds locked is not read. The open never blocks: anything but a regular
// file (or a link to one) at the path is reported and not read.
// Throws EStateFileError when the file cannot be opened or read, when its
// header or a record is cut short, or when records with an impossible date
// (not a finite number) were left out; the entries read before stay in the
// list and a record not read whole is not added. The file is closed in
// every case.
StateFileLoad ReadNotifyFile(const std::filesystem::path& file, TNotifyList& list);

// Writes `list` to `file` in the NOTIFY.CLD layout: header 21, then one
// 273-byte record per entry in list order, the text bytes after its length
// zero. The bytes go to a new file in the same folder, are flushed and then
// renamed over `file`, so a failed save leaves the old file as it was.
// Throws EStateFileError when any step fails.
void WriteNotifyFile(const std::filesystem::path& file, const TNotifyList& list);

// Replaces `file` with the list's texts, each followed by CR LF, written in
// the same safe way; control characters in a text become blanks, so each
// text stays one line. Throws EStateFileError when that fails.
void WriteNoteSnapshot(const std::filesystem::path& file, const TNotifyList& list);

}  // namespace velloran
