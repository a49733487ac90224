#include "processor/outbox.h"

#include "notify/delivery.h"
#include "platform/system/debugoutput.h"

namespace velloran {
namespace {

// A period ends the shown text when its last character sorts after the
// period, as letters and digits do.
std::string WithClosingPeriod(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

}  // namespace

TOutbox::TOutbox(const ProcessorContext& context) : context_(context) {}

void TOutbox::SendNotice(const std::string& subject) {
  SentSomething = true;
  SendToPhone(subject);
}

void TOutbox::SendUrgentNotice(const std::string& subject) { SendToPhone(subject); }

void TOutbox::SendToPhone(const std::string& subject) {
  const std::string recipient = context_.host.RecipientAddress();
  context_.host.SetStatusText(subject);
  if (SendNewemail(recipient, subject, "")) OutputDebugLine("Event:" + subject + ":Notificed");
}

void TOutbox::SendDayNotice(const TEventItem& item, const std::string& prefix) {
  SendNotice(prefix + item.Text);
}

void TOutbox::RequestTest(const std::string& recipient, const std::string& subject,
                          const std::string& body) {
  std::lock_guard lock(test_mutex_);
  test_request_ = TestRequest{recipient, subject, body};
}

std::optional<TOutbox::TestRequest> TOutbox::TakeTestRequest() {
  std::lock_guard lock(test_mutex_);
  std::optional<TestRequest> request = std::move(test_request_);
  test_request_.reset();
  return request;
}

void TOutbox::SendTest() {
  const std::optional<TestRequest> request = TakeTestRequest();
  if (!request) return;
  context_.WriteLog("Sending Test");
  context_.host.SetStatusText(request->subject);
  if (SendNewemail(request->recipient, request->subject, request->body)) {
    context_.host.ReportTestSent(request->recipient);
  }
}

bool TOutbox::SendNewemail(const std::string& recipient, const std::string& subject,
                           const std::string& body) {
  // A send can wait on the server for long: each of its lines is written
  // as it is logged, so the log shows where a send hangs.
  const TDebugLog::WriteThrough live(context_.log);
  context_.WriteLog("SendNewemail to " + recipient);
  const std::optional<std::string> failure = DeliverUnderLock(recipient, subject, body);
  if (!failure) return true;
  context_.host.SetStatusText(*failure);
  context_.host.ReportSendFailure(WithClosingPeriod(*failure));
  return false;
}

std::optional<std::string> TOutbox::DeliverUnderLock(const std::string& recipient,
                                                     const std::string& subject,
                                                     const std::string& body) {
  std::lock_guard lock(SendLock_);
  const TSettingsValues settings = context_.host.Settings();
  WarnOfClearTextPasswords(settings);
  try {
    DeliverMessage(
        MailAccountFrom(settings), [this](const std::string& m) { context_.WriteLog(m); },
        recipient, subject, body);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

void TOutbox::WarnOfClearTextPasswords(const TSettingsValues& settings) {
  if (!smtp_clear_text_warned_) {
    if (const auto warning = SmtpClearTextWarning(settings)) {
      context_.WriteLog(*warning);
      smtp_clear_text_warned_ = true;
    }
  }
  if (!pop3_clear_text_warned_) {
    if (const auto warning = Pop3ClearTextWarning(settings)) {
      context_.WriteLog(*warning);
      pop3_clear_text_warned_ = true;
    }
  }
}

}  // namespace velloran
