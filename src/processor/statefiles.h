// The processor's memory and its state files in the program's folder: the
// pending meeting reminders (NOTIFY.CLD), the remembered tasks (TASK.CLD)
// and the remembered urgent e-mails (EMAIL.CLD).
#pragma once

#include <filesystem>

#include "notify/emaillist.h"
#include "notify/notifylist.h"
#include "notify/tasklist.h"
#include "processor/processorcontext.h"

namespace velloran {

class TStateFiles {
 public:
  TStateFiles(const ProcessorContext& context, std::filesystem::path folder);

  // Each reads its file into its list. A file that cannot be read is
  // reported in the status line and the list keeps what was read; any
  // other error passes on (the run then logs "Failed Load" and ends).
  void LoadTasks();
  void LoadNotifications();
  void LoadEmails();

  // Each writes its list to its file through the atomic writer; a failure
  // is reported in the status line and leaves the old file as it was.
  void SaveTasks();
  void SaveNotifications();
  void SaveEmails();
  // The three saves in that order; any other failure stops the remaining
  // saves and is logged as "Unable to Save".
  void SaveAll();

  TNotifyList& NotifyList() { return notify_list_; }
  TTaskList& TaskList() { return task_list_; }
  TEmailList& EmailList() { return email_list_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  // Runs a load or save, showing a state file's failure in the status line.
  template <typename Operation>
  void Reporting(const Operation& operation);

  const ProcessorContext& context_;
  std::filesystem::path folder_;
  TNotifyList notify_list_;
  TTaskList task_list_;
  TEmailList email_list_;
};

}  // namespace velloran
