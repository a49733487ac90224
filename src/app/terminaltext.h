// What the program writes to a terminal. Texts from calendars, tasks, mail,
// servers and files are not the user's own: no control character in them
// may reach the terminal (where it could move the cursor, change the title,
// clear the screen or forge a line), so they go through the same blanking
// as the log (BlankControlCharacters in core/plaintext.h).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace velloran {

// A message text as a terminal is to get it: line ends at its end are
// dropped (the print ends the line), each CR LF within it (the line break of
// the program's own message texts) becomes a plain line break and every
// other control character a blank.
std::string TerminalText(std::string_view text);

// One entry of a listing, as one line: every control character, line breaks
// included, becomes a blank (as in the log).
std::string TerminalLine(std::string_view text);

// While it lives, everything written to `stream` goes out with every control
// character but the line break (LF) made a blank: the program's last guard,
// so that no text it prints, whatever its source, can act on the terminal.
// Writes from several threads are serialized. The stream's own buffer is
// put back at the end.
class TerminalGuard {
 public:
  explicit TerminalGuard(std::ostream& stream);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

 private:
  class Buffer;
  std::ostream& stream_;
  std::unique_ptr<Buffer> buffer_;
};

}  // namespace velloran
