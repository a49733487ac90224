#include "processor/outbox.h"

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

SendOutcome TOutbox::SendNotice(const TNotice& notice, bool report_failure) {
  if (notice.Kind != NoticeKind::kUrgent) SentSomething = true;
  const std::string recipient = context_.host.RecipientAddress();
  // A send can wait on the server for long: each of its lines is written
  // as it is logged, so the log shows where a send hangs.
  const TDebugLog::WriteThrough live(context_.log);
  context_.WriteLog("SendNewemail to " + recipient);
  std::string subject;
  const std::optional<Failure> failure = DeliverUnderLock(
      recipient,
      [this, &notice](const TSettingsValues& settings) {
        const std::string& chosen = notice.Subject(settings.NoticeStyle);
        context_.host.SetStatusText(chosen);
        return chosen;
      },
      "", subject);
  if (!failure) {
    OutputDebugLine("Event:" + subject + ":Notificed");
    return SendOutcome::kSent;
  }
  context_.WriteLog("Send Error" + failure->text);
  if (report_failure) ReportFailure(failure->text);
  return failure->outcome;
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
  std::string sent_subject;
  const std::optional<Failure> failure = DeliverUnderLock(
      recipient, [&subject](const TSettingsValues&) { return subject; }, body, sent_subject);
  if (!failure) return true;
  ReportFailure(failure->text);
  return false;
}

void TOutbox::ReportFailure(const std::string& text) {
  context_.host.SetStatusText(text);
  context_.host.ReportSendFailure(WithClosingPeriod(text));
}

std::optional<TOutbox::Failure> TOutbox::DeliverUnderLock(const std::string& recipient,
                                                          const SubjectChoice& subject_for,
                                                          const std::string& body,
                                                          std::string& subject) {
  std::lock_guard lock(SendLock_);
  const TSettingsValues settings = context_.host.Settings();
  subject = subject_for(settings);
  WarnOfClearTextPasswords(settings);
  try {
    DeliverMessage(
        MailAccountFrom(settings), [this](const std::string& m) { context_.WriteLog(m); },
        recipient, subject, body);
    return std::nullopt;
  } catch (const std::exception& e) {
    return Failure{e.what(), OutcomeOfFailure(e)};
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
