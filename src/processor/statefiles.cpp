#include "processor/statefiles.h"

#include <exception>

namespace velloran {

TStateFiles::TStateFiles(const ProcessorContext& context, std::filesystem::path folder)
    : context_(context), folder_(std::move(folder)) {}

template <typename Operation>
void TStateFiles::Reporting(const Operation& operation) {
  try {
    operation();
  } catch (const EStateFileError& e) {
    context_.host.SetStatusText(e.what());
  }
}

void TStateFiles::LoadTasks() {
  Reporting([this] { ReadTaskFile(folder_ / kTaskFileName, task_list_); });
}

void TStateFiles::LoadNotifications() {
  Reporting([this] { ReadNotifyFile(folder_ / kNotifyFileName, notify_list_); });
}

void TStateFiles::LoadEmails() {
  Reporting([this] { ReadEmailFile(folder_ / kEmailFileName, email_list_); });
}

void TStateFiles::SaveTasks() {
  Reporting([this] { WriteTaskFile(folder_ / kTaskFileName, task_list_); });
}

void TStateFiles::SaveNotifications() {
  Reporting([this] { WriteNotifyFile(folder_ / kNotifyFileName, notify_list_); });
}

void TStateFiles::SaveEmails() {
  Reporting([this] { WriteEmailFile(folder_ / kEmailFileName, email_list_); });
}

void TStateFiles::SaveAll() {
  try {
    SaveTasks();
    SaveNotifications();
    SaveEmails();
  } catch (const std::exception&) {
    context_.WriteLog("Unable to Save");
  }
}

}  // namespace velloran
