// Every notice leaves the program as one short e-mail to the phone.
#include <mutex>

#include "notify/memoryitems.h"
#include "notify/notifylist.h"
#include "platform/system/debugoutput.h"
#include "processor/processor.h"

namespace velloran {
namespace {

// A period ends the shown text when its last character sorts after the
// period, as letters and digits do.
std::string WithClosingPeriod(const std::string& text) {
  // A cast byte above '.' is a letter, a digit, '/', ':' or part of a multi-byte character. So
  // "Host not found" becomes "Host not found.", while "Timeout!" and "Failed." stay as they are.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

}  // namespace

void TOutlookProcessor::SendNotice(const std::string& subject) {
  // Set before the attempt, so it is true even when the send fails.
  SentSomething = true;
  const std::string recipient = host_.RecipientAddress();
  host_.SetStatusText(subject);
  // Notices go out with an empty body, and the debug line is written only when SendNewemail
  // reports success.
  if (SendNewemail(recipient, subject, "")) OutputDebugLine("Event:" + subject + ":Notificed");
}

void TOutlookProcessor::SendMeetingNotice(const TEventItem& item) { SendNotice(item.Text); }

void TOutlookProcessor::SendTaskNotice(const TTaskEvent& item) { SendNotice(item.Text); }

void TOutlookProcessor::SendDayNotice(const TEventItem& item, const std::string& prefix) {
  SendNotice(prefix + item.Text);
}

void TOutlookProcessor::SendTest() {
  // This check runs without the lock, so a pass with no test pending never takes test_mutex_.
  if (!TestPending.load()) return;
  std::string recipient;
  std::string subject;
  std::string body;
  {
    std::lock_guard lock(test_mutex_);
    recipient = TestRecipient;
    subject = TestSubject;
    body = TestBody;
    // The three fields are copied and the flag is cleared under one lock, so they are taken as one
    // request; the send below then runs without holding test_mutex_.
    TestPending.store(false);
  }
  WriteLog("Sending Test");
  host_.SetStatusText(subject);
  SendNewemail(recipient, subject, body);
}

bool TOutlookProcessor::SendNewemail(const std::string& recipient, const std::string& subject,
                                     const std::string& body) {
  WriteLog("SendNewemail to " + recipient);
  // Only one DeliverMessage runs at a time; the lock is released on return or on a throw.
  std::lock_guard lock(SendLock);
  try {
    DeliverMessage(recipient, subject, body);
    return true;
  } catch (const std::exception& e) {
    // Only std::exception failures are caught here. The status line gets the bare text, and the
    // message box gets it with a closing period. The false return makes SendNotice skip its debug
    // line.
    host_.SetStatusText(e.what());
    host_.ShowErrorMessage(WithClosingPeriod(e.what()));
    return false;
  }
}

}  // namespace velloran
