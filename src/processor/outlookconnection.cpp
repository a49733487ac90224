// Opening the default folders of the calendar store.
#include "platform/outlook/outlook.h"
#include "processor/processor.h"

namespace velloran {
namespace {

// The folder of the given number, or the one held before when the store
// gives none.
void OpenFolder(TOutlookApplication& app, int number, std::shared_ptr<OutlookFolder>& held) {
  std::shared_ptr<OutlookFolder> folder = app.GetNamespace("MAPI")->GetDefaultFolder(number);
  if (folder != nullptr) held = std::move(folder);
}

}  // namespace

void TOutlookProcessor::OpenCalendar() {
  WriteLog("Getting Calendar");
  OpenFolder(*OutlookApp, kFolderCalendar, CalendarFolder);
  WriteLog("Got Calendar");
}

void TOutlookProcessor::OpenTaskFolder() {
  WriteLog("Getting Task Folder");
  OpenFolder(*OutlookApp, kFolderTasks, TaskFolder);
  WriteLog("Got Task Folder");
}

void TOutlookProcessor::OpenInbox() {
  WriteLog("Getting Inbox");
  OpenFolder(*OutlookApp, kFolderInbox, InboxFolder);
  WriteLog("Got Inbox");
}

}  // namespace velloran
