// The processor's memory and its state files in the program's folder: the
// pending meeting reminders (NOTIFY.CLD), the remembered tasks (TASK.CLD)
// and the remembered urgent e-mails (EMAIL.CLD).
#pragma once

#include <filesystem>

#include "core/sortedlist.h"
#include "notify/memoryitems.h"
#include "notify/notifylist.h"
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

  // Each writes its list to its file; a failure is reported in the status
  // line.
  void SaveTasks();
  void SaveNotifications();
  void SaveEmails();
  // The three saves in that order.
  void SaveAll();

  TNotifyList& NotifyList() { return notify_list_; }
  TSortedStringList<TTaskEvent>& TaskList() { return task_list_; }
  TSortedStringList<TEmailItem>& EmailList() { return email_list_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  const ProcessorContext& context_;
  std::filesystem::path folder_;
  TNotifyList notify_list_;
  TSortedStringList<TTaskEvent> task_list_;
  TSortedStringList<TEmailItem> email_list_;
};

}  // namespace velloran
