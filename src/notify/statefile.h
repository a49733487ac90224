// The byte layer of the binary state files (NOTIFY.CLD, TASK.CLD,
// EMAIL.CLD): little-endian fields without padding, a 4-byte header, then
// fixed-size records up to the end of the file with no count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/plaintext.h"
#include "core/sortedlist.h"

namespace velloran {

// The 4-byte header that opens NOTIFY.CLD, TASK.CLD and EMAIL.CLD.
inline constexpr std::int32_t kStateFileHeader = 21;

// A state file that could not be read or written. what() is the complete
// text for the status line: it names the file and what went wrong.
class EStateFileError : public std::runtime_error {
 public:
  explicit EStateFileError(const std::string& message) : std::runtime_error(message) {}
};

enum class StateFileLoad {
  kMissing,        // no such file: nothing read, nothing to report
  kForeignHeader,  // the header is not 21: nothing read, nothing to report
  kLoaded,         // every record was read
};

// A text field: a length byte n (0 to 255), the n characters, then 255 - n
// bytes that carry no meaning.
inline constexpr std::size_t kTextFieldSize = 256;

void PutInt32(std::string& out, std::int32_t value);
void PutDouble(std::string& out, double value);
// One byte: 1 true, 0 false.
void PutBool(std::string& out, bool value);
// A text field of `text` cut to a short string; the bytes after it are
// taken from `tail` as far as it goes and are zero after that.
void PutTextField(std::string& out, std::string_view text, std::string_view tail = {});

std::int32_t GetInt32(const unsigned char* bytes);
double GetDouble(const unsigned char* bytes);
// Any nonzero byte reads as true.
bool GetBool(const unsigned char* byte);

// True when the bytes at `field` are those PutTextField(text) writes (no
// tail: zeros after the text), and at `value` those PutDouble(number) and
// PutBool(flag) write; compared in place.
bool TextFieldHolds(const unsigned char* field, std::string_view text);
bool DoubleHolds(const unsigned char* value, double number);
bool BoolHolds(const unsigned char* value, bool flag);

// A text field as read: the text and the 255 - n bytes after it.
struct TextFieldBytes {
  std::string text;
  std::string tail;
};
TextFieldBytes GetTextField(const unsigned char* field);

// Called with each whole record of a file; returns false when it left the
// record out because a date in it is not a finite number.
using StateRecordReader = std::function<bool(const unsigned char* record)>;

// Reads the state file at `file`: nothing when it does not exist
// (kMissing) or when its header is not 21 (kForeignHeader); otherwise hands
// every whole record of `record_size` bytes to `take`, in file order. The
// file holds an exclusive advisory lock while it is read; a file that
// another process holds locked is not read. The open never blocks: anything
// but a regular file (or a link to one) at the path is reported, not read.
// Throws EStateFileError, naming the file, when it cannot be opened or read,
// when its header or its last record is cut short (the records before it
// have been handed over), or when `take` left records out. The file is
// closed in every case.
StateFileLoad ReadStateRecords(const std::filesystem::path& file, std::size_t record_size,
                               const StateRecordReader& take);

// Reads the whole state file at `file`, opened and locked as
// ReadStateRecords opens it; nothing when it does not exist. Throws
// EStateFileError, naming the file, when it cannot be opened or read, or
// when it is larger than `limit` bytes (no state file of this program
// grows so large).
std::optional<std::string> ReadStateFileBytes(const std::filesystem::path& file, std::size_t limit);

// Replaces `file` with `bytes` through the atomic writer (a new file in the
// same folder, flushed, renamed over the old one), so a failed save leaves
// the old file as it was. Throws EStateFileError naming the file and the
// step that failed.
void ReplaceStateFile(const std::filesystem::path& file, std::string_view bytes);

// As ReplaceStateFile, for bytes found to differ from those the file is
// known to hold (KnownStateFileBytes): written without reading the file
// first, and kept as its known bytes without a copy.
void ReplaceChangedStateFile(const std::filesystem::path& file, std::string bytes);

// What this process last found in, or wrote to, `file` through
// ReplaceStateFile, while the file's status (identity, size, times) is
// still the one it had then, so that the file still holds these bytes.
// Null when unknown, or when the file changed or is gone since.
std::shared_ptr<const std::string> KnownStateFileBytes(const std::filesystem::path& file);

// True when `known` is the header and one record per entry of `list`:
// `holds(record, entry)` tells whether the record's bytes are the entry's.
template <typename T, typename Holds>
bool StateBytesHoldList(const std::string& known, std::size_t record_size,
                        const TSortedStringList<T>& list, Holds holds) {
  const auto count = static_cast<std::size_t>(list.Count());
  const auto* bytes = reinterpret_cast<const unsigned char*>(known.data());
  if (known.size() != 4 + record_size * count || GetInt32(bytes) != kStateFileHeader) {
    return false;
  }
  for (std::size_t index = 0; index < count; ++index) {
    if (!holds(bytes + 4 + index * record_size, *list.Object(static_cast<int>(index)))) {
      return false;
    }
  }
  return true;
}

// A `holds` for StateBytesHoldList that makes each record with `encode`, in
// turn, and compares it.
template <typename T, typename Encode>
auto EncodedRecordHolds(std::size_t record_size, const Encode& encode) {
  return [record_size, &encode, record = std::string()](const unsigned char* known,
                                                        const T& entry) mutable {
    record.clear();
    encode(record, entry);
    return record.size() == record_size && std::memcmp(known, record.data(), record_size) == 0;
  };
}

// Reads the state file at `file` into `list` as ReadStateRecords does:
// `decode` turns a record into an entry, or null when a date in it is not a
// finite number (the record is then left out and reported); an entry whose
// Text is already a key of the list is dropped.
template <typename T, typename Decode>
StateFileLoad ReadStateList(const std::filesystem::path& file, std::size_t record_size,
                            TSortedStringList<T>& list, const Decode& decode) {
  return ReadStateRecords(file, record_size, [&list, &decode](const unsigned char* record) {
    std::unique_ptr<T> entry = decode(record);
    if (entry == nullptr) return false;
    const std::string key = entry->Text;
    list.Add(key, entry);
    return true;
  });
}

// Replaces `file` (ReplaceStateFile) with the header and one record per
// entry of `list` in list order, unless the file is known to hold them
// already (`holds`, as for StateBytesHoldList, tells so record by record);
// `encode` appends an entry's record.
template <typename T, typename Encode, typename Holds>
void WriteStateList(const std::filesystem::path& file, std::size_t record_size,
                    const TSortedStringList<T>& list, const Encode& encode, Holds holds) {
  // A pass that changed nothing finds the list in the bytes the file is
  // known to hold, without making the file's bytes anew.
  const std::shared_ptr<const std::string> known = KnownStateFileBytes(file);
  if (known != nullptr && StateBytesHoldList(*known, record_size, list, std::move(holds))) return;
  std::string bytes;
  bytes.reserve(4 + record_size * static_cast<std::size_t>(list.Count()));
  PutInt32(bytes, kStateFileHeader);
  for (int index = 0; index < list.Count(); ++index) encode(bytes, *list.Object(index));
  if (known != nullptr) {
    ReplaceChangedStateFile(file, std::move(bytes));
  } else {
    ReplaceStateFile(file, bytes);
  }
}

// As above, each record compared as `encode` makes it.
template <typename T, typename Encode>
void WriteStateList(const std::filesystem::path& file, std::size_t record_size,
                    const TSortedStringList<T>& list, const Encode& encode) {
  WriteStateList(file, record_size, list, encode, EncodedRecordHolds<T>(record_size, encode));
}

// The keys of a list, each followed by CR LF: the content of a snapshot
// file ("Test-Note.NST", "Test-Task.NST"). Control characters in a key (a
// line break in a calendar's summary) become blanks, so each key stays one
// line.
template <typename T>
std::string ListTextLines(const TSortedStringList<T>& list) {
  std::string text;
  for (int index = 0; index < list.Count(); ++index) {
    text += BlankControlCharacters(list.Key(index));
    text += "\r\n";
  }
  return text;
}

}  // namespace velloran
