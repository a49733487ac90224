// The outbox: every notice leaves the program as one short e-mail to the
// phone, one send at a time under the send lock, and the one-off test
// message the owner can request from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "notify/delivery.h"
#include "notify/notice.h"
#include "processor/processorcontext.h"

namespace velloran {

class TOutbox {
 public:
  explicit TOutbox(const ProcessorContext& context);

  // Composes and sends one message with the account of one copy of the
  // settings taken as the send starts, so settings take effect at the next
  // send and a send never mixes old and new values. Logs "SendNewemail to "
  // and the recipient, then holds the send lock for the delivery. A failure
  // is shown in the status line and handed to the host's ReportSendFailure
  // (with a closing period after a letter or digit) once the lock is
  // released. True when the server took the message.
  bool SendNewemail(const std::string& recipient, const std::string& subject,
                    const std::string& body);

  // A notice to the phone: sends it to the host's RecipientAddress with an
  // empty body, its subject in the style (NoticeStyle) of the copy of the
  // settings the send takes, and shows that subject in the status line;
  // every kind but an urgent e-mail's forward marks that the pass sent
  // something. After a success writes "Event:<subject>:Notificed" to the
  // debugger output. A
  // failure is logged ("Send Error" and its text) and, when
  // `report_failure`, shown to the user as SendNewemail shows it (a notice
  // tried again is shown only at its first failure). Returns how the send
  // ended.
  SendOutcome SendNotice(const TNotice& notice, bool report_failure = true);

  // Any thread: queues a one-off message; a request made while one is
  // pending replaces it. The caller wakes the processor.
  void RequestTest(const std::string& recipient, const std::string& subject,
                   const std::string& body);
  // Sends the pending test message, if any ("Sending Test", its subject in
  // the status line); a failed test is not repeated.
  void SendTest();

  // Cleared at the start of a pass's in-window steps; set by every notice.
  void ClearSentSomething() { SentSomething = false; }
  bool SentAnything() const { return SentSomething; }

  // Held for the whole of each delivery.
  std::mutex& SendLock() { return SendLock_; }

 private:
  struct TestRequest {
    std::string recipient;
    std::string subject;
    std::string body;
  };
  std::optional<TestRequest> TakeTestRequest();
  // A failed delivery: its text and whether a later try may succeed.
  struct Failure {
    std::string text;
    SendOutcome outcome;
  };
  // The subject of a send, chosen from the copy of the settings it takes.
  using SubjectChoice = std::function<std::string(const TSettingsValues& settings)>;
  // The delivery under the send lock, with `subject_for` that copy's
  // subject (left in `subject`); the failure, or nothing.
  std::optional<Failure> DeliverUnderLock(const std::string& recipient,
                                          const SubjectChoice& subject_for, const std::string& body,
                                          std::string& subject);
  // Shows a failure to the user: in the status line, and to the host's
  // ReportSendFailure with a closing period after a letter or digit.
  void ReportFailure(const std::string& text);
  // Logs each clear-text password warning of the settings once a run.
  void WarnOfClearTextPasswords(const TSettingsValues& settings);

  const ProcessorContext& context_;
  std::mutex SendLock_;
  bool SentSomething = false;
  bool smtp_clear_text_warned_ = false;
  bool pop3_clear_text_warned_ = false;

  std::mutex test_mutex_;
  std::optional<TestRequest> test_request_;
};

}  // namespace velloran
