#include "processor/statefiles.h"

namespace velloran {

TStateFiles::TStateFiles(const ProcessorContext& context, std::filesystem::path folder)
    : context_(context), folder_(std::move(folder)) {}

void TStateFiles::LoadNotifications() {
  try {
    ReadNotifyFile(folder_ / kNotifyFileName, notify_list_);
  } catch (const EStateFileError& e) {
    context_.host.SetStatusText(e.what());
  }
}

void TStateFiles::SaveNotifications() {
  try {
    WriteNotifyFile(folder_ / kNotifyFileName, notify_list_);
  } catch (const EStateFileError& e) {
    context_.host.SetStatusText(e.what());
  }
}

// The task and e-mail memories are filled by the task scan and the urgent
// e-mail watch; until those run their lists stay empty, and their files are
// neither read nor written so that nothing stored there is lost.
void TStateFiles::LoadTasks() {}
void TStateFiles::LoadEmails() {}
void TStateFiles::SaveTasks() {}
void TStateFiles::SaveEmails() {}

void TStateFiles::SaveAll() {
  SaveTasks();
  SaveNotifications();
  SaveEmails();
}

}  // namespace velloran
