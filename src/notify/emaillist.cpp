/*
 * Keeps the forwarded urgent e-mails. RememberEmail adds a key only once, and PruneEmails drops
 * entries older than a day. The file pair turns each entry into a record and back through the
 * shared state-list reader and writer, carrying TextTail so that a loaded entry is written back
 * unchanged.
 */
#include "notify/emaillist.h"

#include <cmath>
#include <memory>
#include <string>

#include "core/shortstring.h"
#include "notify/statefile.h"

namespace velloran {
namespace {

// A record is the text field with its kept tail bytes, then FirstSeen as the last 8 of the 264
// bytes.
void EncodeEmailRecord(std::string& out, const TEmailItem& item) {
  PutTextField(out, item.Text, item.TextTail);
  PutDouble(out, item.FirstSeen);
}

// Null when the record's date is not a finite number.
std::unique_ptr<TEmailItem> DecodeEmailRecord(const unsigned char* record) {
  auto item = std::make_unique<TEmailItem>();
  TextFieldBytes text = GetTextField(record);
  item->Text = std::move(text.text);
  item->TextTail = std::move(text.tail);
  item->FirstSeen = GetDouble(record + kTextFieldSize);
  // The check comes after every field is filled, so a bad date drops the whole record, not only
  // its date.
  if (!std::isfinite(item->FirstSeen)) return nullptr;
  return item;
}

}  // namespace

bool RememberEmail(TEmailList& list, std::string_view subject, TDateTime now) {
  // Two subjects that differ only beyond the cut share one key, so the second is taken as already
  // forwarded.
  const std::string key = ToShortString(subject);
  if (list.Find(key) >= 0) return false;
  auto entry = std::make_unique<TEmailItem>();
  entry->Text = key;
  entry->FirstSeen = now;
  return list.Add(key, entry);
}

int PruneEmails(TEmailList& list, TDateTime now) {
  // With now 45000.5, oldest_kept is 44999.5: an entry first seen at 44999.4 goes, and one seen at
  // 44999.5 stays.
  const TDateTime oldest_kept = now - kEmailMemory;
  int removed = 0;
  // Walking from the end keeps the indices still to visit valid after each Delete.
  for (int index = list.Count() - 1; index >= 0; --index) {
    if (list.Object(index)->FirstSeen < oldest_kept) {
      list.Delete(index);
      ++removed;
    }
  }
  return removed;
}

StateFileLoad ReadEmailFile(const std::filesystem::path& file, TEmailList& list) {
  return ReadStateList(file, kEmailRecordSize, list, DecodeEmailRecord);
}

void WriteEmailFile(const std::filesystem::path& file, const TEmailList& list) {
  WriteStateList(file, kEmailRecordSize, list, EncodeEmailRecord);
}

}  // namespace velloran
