#include "app/headlesshost.h"

#include <ostream>

#include "app/recipient.h"
#include "core/plaintext.h"

namespace velloran {

std::string TerminalText(std::string_view text) {
  // The line ends of the text itself go: the print ends the line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string out;
  for (;;) {
    const std::size_t line_break = text.find("\r\n");
    out += BlankControlCharacters(text.substr(0, line_break));
    if (line_break == std::string_view::npos) return out;
    out += '\n';
    text.remove_prefix(line_break + 2);
  }
}

THeadlessHost::THeadlessHost(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

void THeadlessHost::PrintLine(std::ostream& stream, const std::string& text) {
  std::lock_guard lock(print_mutex_);
  stream << TerminalText(text) << std::endl;
}

void THeadlessHost::SetTaskRemindPeriod(int period) {
  settings_.SetTaskRemindPeriod(period);
  try {
    TRegistry store;
    if (store.OpenKey(kSettingsKey, false)) {
      store.WriteInteger("TaskRemindPeriod", period);
      store.CloseKey();
    }
  } catch (const ERegistryException& e) {
    PrintLine(err_, e.what());
  }
}

void THeadlessHost::SetStatusText(const std::string& text) { PrintLine(out_, text); }

void THeadlessHost::ReportSendFailure(const std::string& text) { PrintLine(err_, text); }

void THeadlessHost::ShowInformation(const std::string& text) { PrintLine(out_, text); }

void THeadlessHost::ShowError(const std::string& text) { PrintLine(err_, text); }

std::string THeadlessHost::RecipientAddress() const {
  return velloran::RecipientAddress(settings_.Values());
}

}  // namespace velloran
