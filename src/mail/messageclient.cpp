/*
 * Supplies the writing step shared by the mail clients. MessageDataLines composes a message with
 * the set clock, or else a process-wide system clock, and dot-stuffs each line; WriteMessage sends
 * the result. SetSecurity also keeps the TCP client's UseTLS in step.
 */
#include "mail/messageclient.h"

namespace velloran {
namespace {

const Clock& SystemClockInstance() {
  static const SystemClock clock;
  return clock;
}

}  // namespace

std::string DotStuffed(std::string line) {
  if (!line.empty() && line.front() == '.') line.insert(line.begin(), '.');
  return line;
}

void TMessageClient::SetSecurity(TConnectionSecurity security) {
  security_ = security;
  // csPlain and csStartTLS turn UseTLS off; the STARTTLS upgrade happens later, during the
  // greeting.
  SetUseTLS(security == TConnectionSecurity::csTLS);
}

void TMessageClient::SetClock(const Clock* clock) { clock_ = clock; }

void TMessageClient::WriteMessage(const TMailMessage& message) {
  WriteLines(MessageDataLines(message));
}

std::vector<std::string> TMessageClient::MessageDataLines(const TMailMessage& message) const {
  std::vector<std::string> lines =
      ComposeMessageLines(message, clock_ != nullptr ? *clock_ : SystemClockInstance());
  // All lines are composed before any is written, so a compose error sends nothing.
  for (std::string& line : lines) line = DotStuffed(std::move(line));
  return lines;
}

}  // namespace velloran
