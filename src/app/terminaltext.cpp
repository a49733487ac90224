/*
 * Makes text safe for a terminal in two ways: the TerminalText and TerminalLine functions blank
 * control characters in a finished string through BlankControlCharacters, while TerminalGuard
 * swaps a stream's buffer for a filtering Buffer that blanks each byte as it is written and hands
 * the result to the original buffer. The Buffer holds back a 0xC2 byte between writes, because a
 * two-byte C1 control may be split across two writes. A mutex serialises every write and sync. The
 * guard puts the original buffer back when it ends.
 */
#include "app/terminaltext.h"

#include <mutex>
#include <ostream>
#include <streambuf>

#include "core/plaintext.h"

namespace velloran {

std::string TerminalText(std::string_view text) {
  // The line ends of the text itself go: the print ends the line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string out;
  // Each piece between CR LF pairs is blanked on its own, so a lone CR or LF becomes a blank:
  // "a\r\nb\n" loses its final LF, then gives "a", a line break and "b".
  for (;;) {
    const std::size_t line_break = text.find("\r\n");
    out += BlankControlCharacters(text.substr(0, line_break));
    if (line_break == std::string_view::npos) return out;
    out += '\n';
    text.remove_prefix(line_break + 2);
  }
}

std::string TerminalLine(std::string_view text) { return BlankControlCharacters(text); }

// Passes the bytes on to the stream's own buffer, blanked. A byte that may
// begin a C1 control (0xC2) waits for the next one.
class TerminalGuard::Buffer final : public std::streambuf {
 public:
  explicit Buffer(std::streambuf* target) : target_(target) {}
  ~Buffer() override {
    // A 0xC2 still held at the end never got its second byte, so it goes out unchanged.
    if (pending_lead_) target_->sputc('\xC2');
    target_->pubsync();
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  std::streambuf* target() const { return target_; }

 protected:
  int_type overflow(int_type c) override {
    // An eof argument is only a flush request; not_eof reports success without writing anything.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    std::lock_guard lock(mutex_);
    return Pass(&byte, 1) ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    std::lock_guard lock(mutex_);
    return Pass(bytes, static_cast<std::size_t>(count)) ? count : 0;
  }

  int sync() override {
    std::lock_guard lock(mutex_);
    return target_->pubsync();
  }

 private:
  // The lock is held.
  bool Pass(const char* bytes, std::size_t count) {
    std::string out;
    out.reserve(count + 1);
    for (std::size_t at = 0; at < count; ++at) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (pending_lead_) {
        pending_lead_ = false;
        // A held 0xC2 followed by 0x80 to 0x9F is a C1 control, so both bytes become one blank.
        if (byte >= 0x80 && byte <= 0x9F) {
          out += ' ';
          continue;
        }
        // Otherwise the held byte goes out first, and the current byte is then checked itself,
        // since it may be another 0xC2.
        out += '\xC2';
      }
      if (byte == 0xC2) {
        pending_lead_ = true;
      } else if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
        out += ' ';
      } else {
        out += static_cast<char>(byte);
      }
    }
    // The write succeeds only when the target takes every filtered byte; a byte still held back is
    // not counted here.
    return target_->sputn(out.data(), static_cast<std::streamsize>(out.size())) ==
           static_cast<std::streamsize>(out.size());
  }

  std::streambuf* const target_;
  std::mutex mutex_;
  bool pending_lead_ = false;
};

TerminalGuard::TerminalGuard(std::ostream& stream)
    : stream_(stream), buffer_(std::make_unique<Buffer>(stream.rdbuf())) {
  stream_.rdbuf(buffer_.get());
}

TerminalGuard::~TerminalGuard() {
  stream_.flush();
  stream_.rdbuf(buffer_->target());
}

}  // namespace velloran
