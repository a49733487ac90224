#include "processor/urgentmail.h"

#include <memory>
#include <set>
#include <string>

#include "notify/readablenotice.h"

namespace velloran {
namespace {

bool Urgent(OutlookItem& mail, TDateTime now) {
  return mail.Importance() == kHighImportance && mail.ReceivedTime() >= now - 1.0;
}

}  // namespace

TUrgentMailWatch::TUrgentMailWatch(const ProcessorContext& context, TStoreConnection& store,
                                   TEmailList& list)
    : context_(context), store_(store), list_(list), NextMailScan(context.clock.Now()) {}

void TUrgentMailWatch::ScanUrgentEmail(const NoticeSender& forward) {
  const Clock& clock = context_.clock;
  if (clock.Now() < NextMailScan) return;
  NextMailScan = clock.Now() + kMailScanPeriod;

  store_.OpenInbox();
  OutlookFolder& inbox = OpenedFolder(store_.InboxFolder(), "inbox");
  // One collection for the walk: its positions stay those of its start
  // however mail arrives or moves meanwhile.
  std::shared_ptr<OutlookItems> items = inbox.Items();
  const int count = items->Count();
  std::set<std::string> unreadable;
  int index = 1;
  for (; index <= count; ++index) {
    if (inbox.UnReadItemCount() == 0 || context_.StopRequested()) break;
    std::shared_ptr<OutlookItem> mail = items->Item(index);
    if (mail == nullptr || !mail->UnRead()) continue;
    std::string subject;
    std::string sender;
    TDateTime received = 0;
    try {
      if (!Urgent(*mail, clock.Now())) continue;
      subject = mail->Subject();
      received = mail->ReceivedTime();
      sender = mail->SenderName();
    } catch (const EOleException& e) {
      // The message itself cannot be read: the walk goes on without it.
      if (reported_.count(e.what()) == 0) context_.WriteLog(std::string("Error") + e.what());
      unreadable.insert(e.what());
      continue;
    }
    if (RememberEmail(list_, subject, clock.Now())) {
      forward(TNotice{NoticeKind::kUrgent, kUrgentEmailPrefix + subject,
                      ReadableUrgentMailText(sender, subject), received + kEmailMemory});
    }
  }
  // A walk to the end met every message still unreadable; a shorter one
  // forgets none.
  if (index <= count) unreadable.merge(reported_);
  reported_ = std::move(unreadable);
  PruneEmails(list_, clock.Now());
}

}  // namespace velloran
