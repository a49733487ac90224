#include "app/headlesshost.h"

#include <ostream>

#include "app/recipient.h"

namespace velloran {
namespace {

// Message texts carry Windows line breaks; a terminal wants plain ones and
// no carriage return at all (one would send the cursor back over the line).
// The line ends of the text itself go: the print ends the line.
std::string PlainLines(std::string text) {
  std::erase(text, '\r');
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

THeadlessHost::THeadlessHost(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

void THeadlessHost::PrintLine(std::ostream& stream, const std::string& text) {
  std::lock_guard lock(print_mutex_);
  stream << PlainLines(text) << std::endl;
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
