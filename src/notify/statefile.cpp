/*
 * Holds the byte layer of the binary state files. It has little-endian encoders and decoders for
 * integers, doubles, flags and 256-byte text fields, readers that open a file locked and without
 * blocking, and the atomic replacement of a file. Fixed-size records go through ReadStateRecords
 * and whole files through ReadStateFileBytes, and both share OpenLocked and ReadRecord. Each save
 * remembers, per path, the bytes the file holds together with the file's stat identity, size and
 * times. While those still match, a save of the same bytes is skipped without reading the file.
 */
#include "notify/statefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/shortstring.h"
#include "platform/system/atomicfile.h"
#include "platform/system/filedescriptor.h"

namespace velloran {
namespace {

std::string Quoted(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

std::string ErrorText(int error_number) { return std::strerror(error_number); }

// Reads up to `size` bytes, fewer only at the end of the file.
std::size_t ReadRecord(int fd, unsigned char* buffer, std::size_t size,
                       const std::filesystem::path& file) {
  std::size_t done = 0;
  // ReadFully returns an errno value and sets `done` to the bytes read; a short count without an
  // error means the file ended.
  if (const int error = ReadFully(fd, buffer, size, done); error != 0) {
    throw EStateFileError("Read error in " + Quoted(file) + ": " + ErrorText(error));
  }
  return done;
}

// Opens the file without blocking (a FIFO or a device at its path is
// refused, not waited on) and locks it; nothing when there is no file.
std::optional<TFileDescriptor> OpenLocked(const std::filesystem::path& file) {
  TFileDescriptor fd;
  if (const int error = OpenRegularFile(file, O_RDONLY, fd); error != 0) {
    // A missing file is not an error; the callers turn nothing into kMissing.
    if (error == ENOENT) return std::nullopt;
    throw EStateFileError("Cannot open file " + Quoted(file) + ". " + FileErrorText(error));
  }
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting. The lock
  // lasts while the descriptor stays open.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      throw EStateFileError("Cannot open file " + Quoted(file) +
                            ". It is in use by another process.");
    }
    throw EStateFileError("Cannot open file " + Quoted(file) + ". " + ErrorText(error));
  }
  return fd;
}

// Hands the records after the header to `take`; returns how many it left out.
int ReadRecords(int fd, const std::filesystem::path& file, std::size_t record_size,
                const StateRecordReader& take) {
  int left_out = 0;
  std::vector<unsigned char> record(record_size);
  for (int number = 1;; ++number) {
    const std::size_t got = ReadRecord(fd, record.data(), record.size(), file);
    if (got == 0) return left_out;
    if (got < record.size()) {
      throw EStateFileError("Read error in " + Quoted(file) + ": record " + std::to_string(number) +
                            " is cut short (" + std::to_string(got) + " of " +
                            std::to_string(record_size) + " bytes).");
    }
    // A record that `take` refused is counted and reading goes on, so every record is handed over
    // before the count is reported.
    if (!take(record.data())) ++left_out;
  }
}

}  // namespace

void PutInt32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Lowest byte first: 21 is written as the hex bytes 15 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(bits >> shift));
}

void PutDouble(std::string& out, double value) {
  // bit_cast keeps the exact bits, including NaN payloads and the sign of zero.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>(bits >> shift));
}

void PutBool(std::string& out, bool value) { out.push_back(value ? 1 : 0); }

void PutTextField(std::string& out, std::string_view text, std::string_view tail) {
  const std::string_view cut = text.substr(0, CharBoundaryCut(text, kShortStringMax));
  out.push_back(static_cast<char>(cut.size()));
  out += cut;
  // The field is always kTextFieldSize bytes. For "Pay rent" that is a length byte of 8, the 8
  // characters, then 247 bytes taken from `tail` while it lasts and zeros after that.
  const std::size_t rest = kTextFieldSize - 1 - cut.size();
  const std::size_t kept = std::min(rest, tail.size());
  out.append(tail.substr(0, kept));
  out.append(rest - kept, '\0');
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

bool GetBool(const unsigned char* byte) { return *byte != 0; }

bool TextFieldHolds(const unsigned char* field, std::string_view text) {
  static constexpr unsigned char kZeros[kTextFieldSize] = {};
  const std::size_t length = CharBoundaryCut(text, kShortStringMax);
  // Compared in place, without building a field; a field written with a non-empty tail does not
  // match.
  return field[0] == length && std::memcmp(field + 1, text.data(), length) == 0 &&
         std::memcmp(field + 1 + length, kZeros, kTextFieldSize - 1 - length) == 0;
}

bool DoubleHolds(const unsigned char* value, double number) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | value[i];
  // Bits are compared, not values: 0.0 and -0.0 differ, while a NaN matches the same NaN bits.
  return bits == std::bit_cast<std::uint64_t>(number);
}

bool BoolHolds(const unsigned char* value, bool flag) { return *value == (flag ? 1 : 0); }

TextFieldBytes GetTextField(const unsigned char* field) {
  const auto* chars = reinterpret_cast<const char*>(field);
  const std::size_t length = field[0];
  // The length byte is at most 255, so the text and the tail always lie within the 256-byte field.
  return TextFieldBytes{std::string(chars + 1, length),
                        std::string(chars + 1 + length, kTextFieldSize - 1 - length)};
}

StateFileLoad ReadStateRecords(const std::filesystem::path& file, std::size_t record_size,
                               const StateRecordReader& take) {
  std::optional<TFileDescriptor> opened = OpenLocked(file);
  if (!opened) return StateFileLoad::kMissing;
  // Moved into a local so the descriptor, and with it the lock, stays held until the function
  // leaves, including by a throw.
  const TFileDescriptor handle = std::move(*opened);
  std::array<unsigned char, 4> header{};
  const std::size_t got = ReadRecord(handle.get(), header.data(), header.size(), file);
  if (got < header.size()) {
    throw EStateFileError("Read error in " + Quoted(file) + ": the header is cut short (" +
                          std::to_string(got) + " of 4 bytes).");
  }
  // A foreign header returns before any record is read or handed to `take`.
  if (GetInt32(header.data()) != kStateFileHeader) return StateFileLoad::kForeignHeader;
  const int left_out = ReadRecords(handle.get(), file, record_size, take);
  // Left-out records are reported only after all the others were handed over, as in "2 records
  // with an impossible date left out.".
  if (left_out > 0) {
    throw EStateFileError("Read error in " + Quoted(file) + ": " + std::to_string(left_out) +
                          (left_out == 1 ? " record" : " records") +
                          " with an impossible date left out.");
  }
  return StateFileLoad::kLoaded;
}

std::optional<std::string> ReadStateFileBytes(const std::filesystem::path& file,
                                              std::size_t limit) {
  std::optional<TFileDescriptor> opened = OpenLocked(file);
  if (!opened) return std::nullopt;
  const TFileDescriptor handle = std::move(*opened);
  // One byte more than the limit is asked for: with a limit of 1048576, reading 1048577 bytes
  // shows that the file is larger.
  std::string bytes(limit + 1, '\0');
  const std::size_t got =
      ReadRecord(handle.get(), reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), file);
  if (got > limit) {
    throw EStateFileError("Read error in " + Quoted(file) + ": the file is larger than " +
                          std::to_string(limit) + " bytes.");
  }
  bytes.resize(got);
  return bytes;
}

namespace {

// What this process last found in, or wrote to, a state file: the file's
// status then and its bytes. While the file's status is unchanged it still
// holds those bytes, so saving the same bytes again needs no read.
struct KnownContent {
  // The stat values the bytes were seen with; KnownBytes requires all five of them to match.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::shared_ptr<const std::string> bytes;
};

std::mutex g_known_mutex;
// Keyed by the path as spelled, so two spellings of one file get separate entries; guarded by
// g_known_mutex.
std::unordered_map<std::string, KnownContent> g_known;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The bytes known for `file` while its status `st` is the one they were
// seen with; null otherwise.
std::shared_ptr<const std::string> KnownBytes(const std::filesystem::path& file,
                                              const struct stat& st) {
  std::lock_guard lock(g_known_mutex);
  const auto known = g_known.find(file.string());
  // Any difference in identity, size or either time means the file may have changed since then, so
  // nothing is returned.
  if (known == g_known.end() || known->second.device != st.st_dev ||
      known->second.inode != st.st_ino || known->second.size != st.st_size ||
      !SameTime(known->second.modified, st.st_mtim) ||
      !SameTime(known->second.changed, st.st_ctim)) {
    return nullptr;
  }
  return known->second.bytes;
}

bool StillKnown(const std::filesystem::path& file, const struct stat& st, std::string_view bytes) {
  const std::shared_ptr<const std::string> known = KnownBytes(file, st);
  return known != nullptr && *known == bytes;
}

void Remember(const std::filesystem::path& file, const struct stat& st,
              std::shared_ptr<const std::string> bytes) {
  std::lock_guard lock(g_known_mutex);
  g_known[file.string()] =
      KnownContent{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, std::move(bytes)};
}

// True when `file` is a regular file holding exactly `bytes`.
bool FileHolds(const std::filesystem::path& file, std::string_view bytes) {
  // O_NONBLOCK keeps a FIFO at the path from blocking the open. Anything but a regular file of
  // exactly the right size counts as different without being read.
  TFileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) != bytes.size()) {
    // False only means that the caller goes on to write.
    return false;
  }
  if (StillKnown(file, st, bytes)) return true;
  // One byte more than expected is read, so a file that grew after fstat shows up in `done`.
  std::string held(bytes.size() + 1, '\0');
  std::size_t done = 0;
  if (ReadFully(fd.get(), held.data(), held.size(), done) != 0) return false;
  if (done != bytes.size() || std::string_view(held.data(), done) != bytes) return false;
  // A match read from disk is remembered, so the next unchanged save needs no read.
  Remember(file, st, std::make_shared<const std::string>(bytes));
  return true;
}

// After a write: the file now holds `bytes`.
void RememberWritten(const std::filesystem::path& file, std::shared_ptr<const std::string> bytes) {
  struct stat st {};
  // The stat is taken after the write, so the new file's identity and times are what is
  // remembered. If it fails, nothing is remembered and the next save reads the file.
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) Remember(file, st, std::move(bytes));
}

// Writes `bytes` over `file` through the atomic writer; raises
// EStateFileError naming the file and the step that failed.
void WriteOver(const std::filesystem::path& file, std::string_view bytes) {
  try {
    WriteFileAtomically(file, bytes);
  } catch (const EFileWriteError& e) {
    // Each failed step gets its own wording; kReplace, and any other step, falls through to the
    // replace message.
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

std::shared_ptr<const std::string> KnownStateFileBytes(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return KnownBytes(file, st);
}

void ReplaceStateFile(const std::filesystem::path& file, std::string_view bytes) {
  // A pass that changed nothing costs no write and no flush to disk.
  if (FileHolds(file, bytes)) return;
  WriteOver(file, bytes);
  // Runs only after a successful write, since WriteOver throws otherwise, and it copies the bytes
  // into the cache.
  RememberWritten(file, std::make_shared<const std::string>(bytes));
}

void ReplaceChangedStateFile(const std::filesystem::path& file, std::string bytes) {
  // There is no FileHolds check, because the caller has already found that the bytes differ from
  // the known ones. `bytes` is moved into the cache instead of copied.
  WriteOver(file, bytes);
  RememberWritten(file, std::make_shared<const std::string>(std::move(bytes)));
}

}  // namespace velloran
