/*
 * Reads and writes RETRY.CLD, whose records vary in length, on top of the state-file byte layer.
 * ReadRetryFile takes the whole file at once through ReadStateFileBytes and checks the header.
 * RecordReader then walks the bytes with a cursor, appending one TNotice per record.
 * WriteRetryFile writes the same fields in the same order and hands the bytes to ReplaceStateFile,
 * which skips the write when the file already holds them.
 */
#include "notify/retryfile.h"

#include <cmath>
#include <optional>
#include <string>

namespace velloran {
namespace {

std::string Quoted(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

bool KnownKind(unsigned char kind) {
  return kind >= static_cast<unsigned char>(NoticeKind::kMeeting) &&
         kind <= static_cast<unsigned char>(NoticeKind::kUrgent);
}

void PutText(std::string& out, const std::string& text) {
  // The length goes first as 4 bytes, so TakeText knows how many bytes follow.
  PutInt32(out, static_cast<std::int32_t>(text.size()));
  out += text;
}

// Reads the records of a file's bytes after the header, one at a time.
class RecordReader {
 public:
  RecordReader(const std::string& bytes, const std::filesystem::path& file)
      : bytes_(bytes), file_(file) {}

  bool AtEnd() const { return at_ == bytes_.size(); }

  TNotice Next() {
    // Counted before anything is read, so Fail names the 1-based record that is being read.
    ++number_;
    TNotice notice;
    const unsigned char kind = *Take(1);
    if (!KnownKind(kind)) Fail("names an unknown kind of notice (" + std::to_string(kind) + ")");
    notice.Kind = static_cast<NoticeKind>(kind);
    notice.RetryUntil = GetDouble(Take(8));
    if (!std::isfinite(notice.RetryUntil)) Fail("holds a date that is not a number");
    notice.Text = TakeText();
    notice.Readable = TakeText();
    return notice;
  }

 private:
  const unsigned char* Take(std::size_t size) {
    // Compares against the bytes remaining instead of adding to at_, so no sum can wrap.
    if (bytes_.size() - at_ < size) Fail("is cut short");
    const auto* taken = reinterpret_cast<const unsigned char*>(bytes_.data() + at_);
    at_ += size;
    return taken;
  }

  std::string TakeText() {
    const std::int32_t length = GetInt32(Take(4));
    // A length whose top bit is set reads as negative here and is reported as cut short.
    if (length < 0) Fail("is cut short");
    const auto* text = reinterpret_cast<const char*>(Take(static_cast<std::size_t>(length)));
    return std::string(text, static_cast<std::size_t>(length));
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw EStateFileError("Read error in " + Quoted(file_) + ": record " + std::to_string(number_) +
                          " " + what + ".");
  }

  // These are references: the reader must not outlive the bytes and path it was given, and
  // ReadRetryFile's local keeps both alive.
  const std::string& bytes_;
  const std::filesystem::path& file_;
  // Starts past the 4-byte header, which ReadRetryFile has already checked.
  std::size_t at_ = 4;
  int number_ = 0;
};

}  // namespace

StateFileLoad ReadRetryFile(const std::filesystem::path& file, std::vector<TNotice>& notices) {
  const std::optional<std::string> bytes = ReadStateFileBytes(file, kRetryFileLimit);
  if (!bytes) return StateFileLoad::kMissing;
  // A file shorter than its header is an error, not a foreign file.
  if (bytes->size() < 4) {
    throw EStateFileError("Read error in " + Quoted(file) + ": the header is cut short (" +
                          std::to_string(bytes->size()) + " of 4 bytes).");
  }
  if (GetInt32(reinterpret_cast<const unsigned char*>(bytes->data())) != kStateFileHeader) {
    return StateFileLoad::kForeignHeader;
  }
  RecordReader records(*bytes, file);
  while (!records.AtEnd()) notices.push_back(records.Next());
  return StateFileLoad::kLoaded;
}

void WriteRetryFile(const std::filesystem::path& file, const std::vector<TNotice>& notices) {
  std::string bytes;
  PutInt32(bytes, kStateFileHeader);
  for (const TNotice& notice : notices) {
    // The kind is one byte, and the fields follow in the order RecordReader::Next reads them.
    bytes.push_back(static_cast<char>(notice.Kind));
    PutDouble(bytes, notice.RetryUntil);
    PutText(bytes, notice.Text);
    PutText(bytes, notice.Readable);
  }
  ReplaceStateFile(file, bytes);
}

}  // namespace velloran
