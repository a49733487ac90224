// The processor's memory and its state files in the program's folder: the
// pending meeting reminders (NOTIFY.CLD), the remembered tasks (TASK.CLD)
// and the remembered urgent e-mails (EMAIL.CLD).
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "notify/emaillist.h"
#include "notify/notifylist.h"
#include "notify/tasklist.h"
#include "processor/processorcontext.h"

namespace velloran {

class TStateFiles {
 public:
  TStateFiles(const ProcessorContext& context, std::filesystem::path folder);

  // Each reads its file into its list. A file that cannot be read whole
  // (another header, as a later version's or a foreign file; a record cut
  // short or with an impossible date; a file locked by another process)
  // keeps what was read in the list, and the file (or the link in its
  // place) is moved aside as "<name>.unreadable" ("-2", "-3", ... when that is taken),
  // so that the next save never throws it away; the status line and the log
  // say what was wrong and where the file is kept. A file that cannot be
  // moved aside is not saved over during this run. Any other error passes on
  // (the run then logs "Failed Load" and ends).
  void LoadTasks();
  void LoadNotifications();
  void LoadEmails();

  // Each writes its list to its file through the atomic writer; a failure
  // is reported in the status line and logged ("Save Error" and the
  // reason), and leaves the old file complete as it was.
  void SaveTasks();
  void SaveNotifications();
  void SaveEmails();
  // The three saves in that order; any other failure stops the remaining
  // saves and is logged as "Unable to Save". A list whose records are
  // unchanged (a scan that only found its meetings again) writes nothing.
  void SaveAll();

  TNotifyList& NotifyList() { return notify_list_; }
  TTaskList& TaskList() { return task_list_; }
  TEmailList& EmailList() { return email_list_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  template <typename List>
  void Load(const char* name, List& list,
            StateFileLoad (*read)(const std::filesystem::path&, List&));
  template <typename List>
  void Save(const char* name, const List& list,
            void (*write)(const std::filesystem::path&, const List&));
  // Moves a file that could not be read whole aside, and says so.
  void KeepAside(const char* name, const std::string& problem);
  void Report(const std::string& text);

  const ProcessorContext& context_;
  // Files that could be read only in part and not moved aside.
  std::set<std::string> not_to_save_;
  std::filesystem::path folder_;
  TNotifyList notify_list_;
  TTaskList task_list_;
  TEmailList email_list_;
};

}  // namespace velloran
