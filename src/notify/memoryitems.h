// The remembered tasks and urgent e-mails: entries of TaskList and EmailList.
#pragma once

#include <string>

#include "core/datetime.h"

namespace velloran {

struct TTaskEvent {
  std::string Text;
  TDateTime StartDate = 0;
  TDateTime DueDay = 0;
  TDateTime NextReminder = 0;
  TDateTime DayBeforeDue = 0;
  TDateTime NoticeTime = 0;
  bool Notified = false;
  bool PreNotified = false;
  TDateTime NotifiedAt = 0;
  bool Complete = false;
};

struct TEmailItem {
  std::string Text;
  TDateTime FirstSeen = 0;
};

}  // namespace velloran
