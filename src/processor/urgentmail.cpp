#include "processor/urgentmail.h"

#include <memory>
#include <string>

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
  for (int index = 1; index <= count; ++index) {
    if (inbox.UnReadItemCount() == 0 || context_.StopRequested()) break;
    std::shared_ptr<OutlookItem> mail = items->Item(index);
    if (mail == nullptr || !mail->UnRead()) continue;
    if (!Urgent(*mail, clock.Now())) continue;
    const std::string subject = mail->Subject();
    if (RememberEmail(list_, subject, clock.Now())) {
      forward(TNotice{NoticeKind::kUrgent, kUrgentEmailPrefix + subject, "",
                      mail->ReceivedTime() + kEmailMemory});
    }
  }
  PruneEmails(list_, clock.Now());
}

}  // namespace velloran
