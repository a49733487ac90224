#include "processor/urgentmail.h"

#include <memory>
#include <string>

namespace velloran {
namespace {

bool Urgent(OutlookItem& mail, TDateTime now) {
  return mail.Importance() == kHighImportance && mail.ReceivedTime() >= now - 1.0;
}

}  // namespace

TUrgentMailWatch::TUrgentMailWatch(TDateTime created) : NextMailScan(created) {}

void TUrgentMailWatch::ScanUrgentEmail(TEmailList& list, const PassStepContext& context,
                                       const FolderOpener& open_inbox,
                                       const NoticeSender& forward) {
  const Clock& clock = context.clock;
  if (clock.Now() < NextMailScan) return;
  NextMailScan = clock.Now() + kMailScanPeriod;

  std::shared_ptr<OutlookFolder> inbox = OpenedFolder(open_inbox, "inbox");
  // One collection for the walk: its positions stay those of its start
  // however mail arrives or moves meanwhile.
  std::shared_ptr<OutlookItems> items = inbox->Items();
  const int count = items->Count();
  for (int index = 1; index <= count; ++index) {
    if (inbox->UnReadItemCount() == 0 || context.terminated()) break;
    std::shared_ptr<OutlookItem> mail = items->Item(index);
    if (mail == nullptr || !mail->UnRead()) continue;
    if (!Urgent(*mail, clock.Now())) continue;
    const std::string subject = mail->Subject();
    if (RememberEmail(list, subject, clock.Now())) forward(kUrgentEmailPrefix + subject);
  }
  PruneEmails(list, clock.Now());
}

}  // namespace velloran
