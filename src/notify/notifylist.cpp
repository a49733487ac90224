/*
 * Builds meeting notice texts and keeps the pending-reminder list. The scan offers entries through
 * AddOrRefreshNotification, and PruneNotifications drops those no scan has seen lately. The file
 * functions turn each entry into a 273-byte record and back through the shared state-list helpers,
 * while the snapshot holds the texts alone.
 */
#include "notify/notifylist.h"

#include <cmath>

#include "core/shortstring.h"

namespace velloran {
namespace {

// Caps only the body part; the whole text is cut again to a short string afterwards.
constexpr std::size_t kBodyCharacters = 200;

void EncodeNotifyRecord(std::string& out, const TEventItem& item) {
  // No tail is passed, so the bytes after the text are written as zeros; LastSeen and Facts are
  // never written.
  PutTextField(out, item.Text);
  PutDouble(out, item.Start);
  PutDouble(out, item.NotifyAt);
  PutBool(out, item.Notified);
}

// True when `record` is what EncodeNotifyRecord makes of `item`.
bool NotifyRecordHolds(const unsigned char* record, const TEventItem& item) {
  // Stops at the first field that differs, so a changed text costs no date comparisons.
  return TextFieldHolds(record, item.Text) && DoubleHolds(record + kTextFieldSize, item.Start) &&
         DoubleHolds(record + kTextFieldSize + 8, item.NotifyAt) &&
         BoolHolds(record + kTextFieldSize + 16, item.Notified);
}

// Null when a date of the record is not a finite number.
std::unique_ptr<TEventItem> DecodeNotifyRecord(const unsigned char* record) {
  auto item = std::make_unique<TEventItem>();
  item->Text = GetTextField(record).text;
  item->Start = GetDouble(record + kTextFieldSize);
  item->NotifyAt = GetDouble(record + kTextFieldSize + 8);
  item->Notified = GetBool(record + kTextFieldSize + 16);
  // A bad Start or NotifyAt drops the whole record, although every field was already read.
  if (!std::isfinite(item->Start) || !std::isfinite(item->NotifyAt)) return nullptr;
  return item;
}

}  // namespace

std::string MeetingNoticeText(TDateTime start, std::string_view location, std::string_view subject,
                              std::string_view body) {
  std::string text = LongTimeText(start);
  text += "@loc:";
  text += location;
  text += ":";
  text += subject;
  text += " ";
  text += FirstCharacters(body, kBodyCharacters);
  // The cut to 255 bytes comes last, so a long location or subject can push the body out entirely.
  return ToShortString(text);
}

NotificationOffer AddOrRefreshNotification(
    TNotifyList& list, std::unique_ptr<TEventItem> entry, TDateTime now,
    const std::function<void(const std::string&)>& write_log) {
  entry->LastSeen = now;
  const std::string key = entry->Text;
  const int index = list.Find(key);
  if (index < 0) {
    // At exactly 1000 entries a new key is refused, and the offered entry is freed with its
    // unique_ptr on return.
    if (list.Count() >= kMaxPendingMeetings) return NotificationOffer::kRefused;
    list.Add(key, entry);
    write_log(kAddedLog + key);
    return NotificationOffer::kAdded;
  }
  TEventItem& known = *list.Object(index);
  known.LastSeen = now;
  if (entry->Facts) known.Facts = std::move(entry->Facts);
  // Known NotifyAt 0.60 and offered 0.55: the offer takes its place with Notified false. An
  // offered 0.60 or later leaves the known entry.
  if (known.NotifyAt > entry->NotifyAt) {
    // Equal keys sort to the same place, so the offered entry lands at the
    // index the known one had.
    list.Delete(index);
    list.Add(key, entry);
    return NotificationOffer::kReplaced;
  }
  // A kept entry also keeps its Start, even when the offered Start differs.
  return NotificationOffer::kKept;
}

bool PendingAsOffered(const TNotifyList& list, const std::string& text, TDateTime start,
                      TDateTime notify_at) {
  const int index = list.Find(text);
  if (index < 0) return false;
  const TEventItem& known = *list.Object(index);
  // Compares with ==, so a Start or NotifyAt that differs by any rounding counts as changed.
  return known.Start == start && known.NotifyAt == notify_at;
}

int PruneNotifications(TNotifyList& list, TDateTime now,
                       const std::function<void(const std::string&)>& write_log) {
  // With now 45000.5, oldest_kept is about 45000.333: an entry last seen at 45000.3 is removed,
  // and one seen at 45000.4 stays.
  const TDateTime oldest_kept = now - kUnseenLifetime;
  int removed = 0;
  // Goes backward for the same reason as the e-mail prune: each Delete shifts only the indices
  // already visited.
  for (int index = list.Count() - 1; index >= 0; --index) {
    if (list.Object(index)->LastSeen < oldest_kept) {
      write_log(kDeleteNotificationLog);
      list.Delete(index);
      ++removed;
    }
  }
  return removed;
}

StateFileLoad ReadNotifyFile(const std::filesystem::path& file, TNotifyList& list) {
  return ReadStateList(file, kNotifyRecordSize, list, DecodeNotifyRecord);
}

void WriteNotifyFile(const std::filesystem::path& file, const TNotifyList& list) {
  // The records are compared in place, without making them: most saves
  // find the list unchanged.
  WriteStateList(file, kNotifyRecordSize, list, EncodeNotifyRecord, NotifyRecordHolds);
}

void WriteNoteSnapshot(const std::filesystem::path& file, const TNotifyList& list) {
  ReplaceStateFile(file, ListTextLines(list));
}

}  // namespace velloran
