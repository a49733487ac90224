// Loading and saving the processor's state files in the program's folder.
#include "notify/memoryitems.h"
#include "notify/notifylist.h"
#include "processor/processor.h"

namespace velloran {

void TOutlookProcessor::LoadNotifications() {
  try {
    ReadNotifyFile(options_.state_folder / kNotifyFileName, *notify_list_);
  } catch (const EStateFileError& e) {
    host_.SetStatusText(e.what());
  }
}

void TOutlookProcessor::SaveNotifications() {
  try {
    WriteNotifyFile(options_.state_folder / kNotifyFileName, *notify_list_);
  } catch (const EStateFileError& e) {
    host_.SetStatusText(e.what());
  }
}

// The task and e-mail memories are filled by the task scan and the urgent
// e-mail watch; until those run their lists stay empty, and their files are
// neither read nor written so that nothing stored there is lost.
void TOutlookProcessor::LoadTasks() {}
void TOutlookProcessor::LoadEmails() {}
void TOutlookProcessor::SaveTasks() {}
void TOutlookProcessor::SaveEmails() {}

void TOutlookProcessor::SaveAll() {
  SaveTasks();
  SaveNotifications();
  SaveEmails();
}

}  // namespace velloran
