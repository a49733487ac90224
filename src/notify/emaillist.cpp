#include "notify/emaillist.h"

#include <cmath>
#include <memory>
#include <string>

#include "core/shortstring.h"
#include "notify/statefile.h"

namespace velloran {

bool RememberEmail(TEmailList& list, std::string_view subject, TDateTime now) {
  const std::string key = ToShortString(subject);
  if (list.Find(key) >= 0) return false;
  auto entry = std::make_unique<TEmailItem>();
  entry->Text = key;
  entry->FirstSeen = now;
  return list.Add(key, entry);
}

int PruneEmails(TEmailList& list, TDateTime now) {
  const TDateTime oldest_kept = now - kEmailMemory;
  int removed = 0;
  for (int index = list.Count() - 1; index >= 0; --index) {
    if (list.Object(index)->FirstSeen < oldest_kept) {
      list.Delete(index);
      ++removed;
    }
  }
  return removed;
}

StateFileLoad ReadEmailFile(const std::filesystem::path& file, TEmailList& list) {
  return ReadStateRecords(file, kEmailRecordSize, [&list](const unsigned char* record) {
    auto item = std::make_unique<TEmailItem>();
    TextFieldBytes text = GetTextField(record);
    item->Text = std::move(text.text);
    item->TextTail = std::move(text.tail);
    item->FirstSeen = GetDouble(record + kTextFieldSize);
    if (!std::isfinite(item->FirstSeen)) return false;
    const std::string key = item->Text;
    list.Add(key, item);
    return true;
  });
}

void WriteEmailFile(const std::filesystem::path& file, const TEmailList& list) {
  std::string records;
  records.reserve(kEmailRecordSize * static_cast<std::size_t>(list.Count()));
  for (int index = 0; index < list.Count(); ++index) {
    const TEmailItem& item = *list.Object(index);
    PutTextField(records, item.Text, item.TextTail);
    PutDouble(records, item.FirstSeen);
  }
  ReplaceStateFile(file, StateFileBytes(records));
}

}  // namespace velloran
