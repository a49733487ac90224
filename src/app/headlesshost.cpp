/*
 * Serves the processor when there is no window: status texts and messages are printed as single
 * lines, with a mutex keeping the lines of different threads whole. The processor's end is
 * signalled through an eventfd, which the main thread can wait on. SetProcessorAlive(false) writes
 * to it, and ForgetProcessorEnd drains it before the next processor starts. A setting that a
 * window would save at close is written to the store at once.
 */
#include "app/headlesshost.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "app/recipient.h"

namespace velloran {

namespace {

// A progress text such as "Checking for New Appointments...17": one for each
// item of a scan, so it is not worth a flush of its own.
bool IsProgressText(const std::string& text) {
  // "Checking for New Appointments...17" counts as progress, while "Done..." does not, because its
  // last character is not a digit.
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text.back())) &&
         text.find("...") != std::string::npos;
}

}  // namespace

THeadlessHost::THeadlessHost(std::ostream& out, std::ostream& err)
    : out_(out), err_(err), ended_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!ended_.valid()) {
    throw std::runtime_error(std::string("Cannot create an event: ") + std::strerror(errno));
  }
}

void THeadlessHost::SetProcessorAlive(bool alive) {
  alive_.store(alive);
  if (!alive) {
    // The eventfd counter adds up each end written; the single read in ForgetProcessorEnd returns
    // it to zero however many there were.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(ended_.get(), &one, sizeof one);
  }
}

void THeadlessHost::ForgetProcessorEnd() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(ended_.get(), &count, sizeof count);
}

void THeadlessHost::PrintLine(std::ostream& stream, const std::string& text, bool flush) {
  // The mutex keeps lines printed by the processor's thread and the main thread from running into
  // each other.
  std::lock_guard lock(print_mutex_);
  stream << text << '\n';
  if (flush) stream.flush();
}

void THeadlessHost::SetTaskRemindPeriod(int period) {
  settings_.SetTaskRemindPeriod(period);
  try {
    TRegistry store;
    // Only the period is written, so the other stored values stay as they are; a store error is
    // printed, and the value already set in settings_ is kept.
    if (store.OpenKey(kSettingsKey, false)) {
      store.WriteInteger("TaskRemindPeriod", period);
      store.CloseKey();
    }
  } catch (const ERegistryException& e) {
    PrintLine(err_, TerminalText(e.what()));
  }
}

void THeadlessHost::SetStatusText(const std::string& text) {
  PrintLine(out_, TerminalLine(text), !IsProgressText(text));
}

void THeadlessHost::ReportSendFailure(const std::string& text) {
  PrintLine(err_, TerminalText(text));
}

void THeadlessHost::ShowInformation(const std::string& text) {
  PrintLine(out_, TerminalText(text));
}

void THeadlessHost::ShowError(const std::string& text) { PrintLine(err_, TerminalText(text)); }

std::string THeadlessHost::RecipientAddress() const {
  return velloran::RecipientAddress(settings_.Values());
}

}  // namespace velloran
