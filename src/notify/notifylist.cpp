#include "notify/notifylist.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/shortstring.h"
#include "platform/system/atomicfile.h"
#include "platform/system/filedescriptor.h"

namespace velloran {
namespace {

constexpr std::size_t kBodyCharacters = 200;
constexpr std::size_t kTextFieldSize = 256;

std::string Quoted(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

std::string ErrorText(int error_number) { return std::strerror(error_number); }

// --- byte encoding ---------------------------------------------------------

void PutInt32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(bits >> shift));
}

void PutDouble(std::string& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>(bits >> shift));
}

void PutShortString(std::string& out, std::string_view text) {
  const std::string cut = ToShortString(text);
  out.push_back(static_cast<char>(cut.size()));
  out += cut;
  out.append(kTextFieldSize - 1 - cut.size(), '\0');
}

std::int32_t GetInt32(const unsigned char* bytes) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | bytes[i];
  return static_cast<std::int32_t>(bits);
}

double GetDouble(const unsigned char* bytes) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  return std::bit_cast<double>(bits);
}

std::string EncodeNotifyRecord(const TEventItem& item) {
  std::string out;
  out.reserve(kNotifyRecordSize);
  PutShortString(out, item.Text);
  PutDouble(out, item.Start);
  PutDouble(out, item.NotifyAt);
  out.push_back(item.Notified ? 1 : 0);
  return out;
}

std::unique_ptr<TEventItem> DecodeNotifyRecord(const unsigned char* record) {
  auto item = std::make_unique<TEventItem>();
  item->Text.assign(reinterpret_cast<const char*>(record + 1), record[0]);
  item->Start = GetDouble(record + kTextFieldSize);
  item->NotifyAt = GetDouble(record + kTextFieldSize + 8);
  item->Notified = record[kTextFieldSize + 16] != 0;
  return item;
}

// --- reading ---------------------------------------------------------------

// Reads up to `size` bytes, fewer only at the end of the file.
std::size_t ReadRecord(int fd, unsigned char* buffer, std::size_t size,
                      const std::filesystem::path& file) {
  std::size_t done = 0;
  if (const int error = velloran::ReadFully(fd, buffer, size, done); error != 0) {
    throw EStateFileError("Read error in " + Quoted(file) + ": " + ErrorText(error));
  }
  return done;
}

int OpenLocked(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EStateFileError("Cannot open file " + Quoted(file) + ". " + ErrorText(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      throw EStateFileError("Cannot open file " + Quoted(file) +
                            ". It is in use by another process.");
    }
    throw EStateFileError("Cannot open file " + Quoted(file) + ". " + ErrorText(error));
  }
  return fd;
}

bool HasUsableDates(const TEventItem& item) {
  return std::isfinite(item.Start) && std::isfinite(item.NotifyAt);
}

// Reads the records after the header into `list`. Returns the number of
// records left out because of impossible dates.
int ReadNotifyRecords(int fd, const std::filesystem::path& file, TNotifyList& list) {
  int left_out = 0;
  std::array<unsigned char, kNotifyRecordSize> record{};
  for (int number = 1;; ++number) {
    const std::size_t got = ReadRecord(fd, record.data(), record.size(), file);
    if (got == 0) return left_out;
    if (got < record.size()) {
      throw EStateFileError("Read error in " + Quoted(file) + ": record " + std::to_string(number) +
                            " is cut short (" + std::to_string(got) + " of " +
                            std::to_string(kNotifyRecordSize) + " bytes).");
    }
    auto item = DecodeNotifyRecord(record.data());
    if (!HasUsableDates(*item)) {
      ++left_out;
      continue;
    }
    const std::string key = item->Text;
    list.Add(key, item);
  }
}

// --- writing ---------------------------------------------------------------

// Replaces `file` with `bytes` atomically; the old file is left as it was
// when that fails.
void ReplaceFile(const std::filesystem::path& file, const std::string& bytes) {
  try {
    WriteFileAtomically(file, bytes);
  } catch (const EFileWriteError& e) {
    switch (e.step()) {
      case EFileWriteError::Step::kCreate:
        throw EStateFileError("Cannot create file " + Quoted(file) + ". " + ErrorText(e.error()));
      case EFileWriteError::Step::kWrite:
        throw EStateFileError("Write error in " + Quoted(file) + ": " + ErrorText(e.error()));
      case EFileWriteError::Step::kReplace:
        break;
    }
    throw EStateFileError("Cannot replace file " + Quoted(file) + ". " + ErrorText(e.error()));
  }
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
  return ToShortString(text);
}

NotificationOffer AddOrRefreshNotification(
    TNotifyList& list, std::unique_ptr<TEventItem> entry, TDateTime now,
    const std::function<void(const std::string&)>& write_log) {
  entry->LastSeen = now;
  const std::string key = entry->Text;
  const int index = list.Find(key);
  if (index < 0) {
    list.Add(key, entry);
    write_log(kAddedLog + key);
    return NotificationOffer::kAdded;
  }
  TEventItem& known = *list.Object(index);
  known.LastSeen = now;
  if (known.NotifyAt > entry->NotifyAt) {
    // Equal keys sort to the same place, so the offered entry lands at the
    // index the known one had.
    list.Delete(index);
    list.Add(key, entry);
    return NotificationOffer::kReplaced;
  }
  return NotificationOffer::kKept;
}

int PruneNotifications(TNotifyList& list, TDateTime now,
                       const std::function<void(const std::string&)>& write_log) {
  const TDateTime oldest_kept = now - kUnseenLifetime;
  int removed = 0;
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
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    if (error) throw EStateFileError("Cannot open file " + Quoted(file) + ". " + error.message());
    return StateFileLoad::kMissing;
  }
  TFileDescriptor handle(OpenLocked(file));
  std::array<unsigned char, 4> header{};
  const std::size_t got = ReadRecord(handle.get(), header.data(), header.size(), file);
  if (got < header.size()) {
    throw EStateFileError("Read error in " + Quoted(file) + ": the header is cut short (" +
                          std::to_string(got) + " of 4 bytes).");
  }
  if (GetInt32(header.data()) != kStateFileHeader) return StateFileLoad::kForeignHeader;
  const int left_out = ReadNotifyRecords(handle.get(), file, list);
  if (left_out > 0) {
    throw EStateFileError("Read error in " + Quoted(file) + ": " + std::to_string(left_out) +
                          (left_out == 1 ? " record" : " records") +
                          " with an impossible date left out.");
  }
  return StateFileLoad::kLoaded;
}

void WriteNotifyFile(const std::filesystem::path& file, const TNotifyList& list) {
  std::string bytes;
  bytes.reserve(4 + kNotifyRecordSize * static_cast<std::size_t>(list.Count()));
  PutInt32(bytes, kStateFileHeader);
  for (int index = 0; index < list.Count(); ++index)
    bytes += EncodeNotifyRecord(*list.Object(index));
  ReplaceFile(file, bytes);
}

void WriteNoteSnapshot(const std::filesystem::path& file, const TNotifyList& list) {
  std::string text;
  for (int index = 0; index < list.Count(); ++index) {
    text += list.Key(index);
    text += "\r\n";
  }
  ReplaceFile(file, text);
}

}  // namespace velloran
