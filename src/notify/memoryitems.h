// The remembered tasks and urgent e-mails: entries of TaskList and EmailList.
#pragma once

#include <string>

#include "core/datetime.h"

namespace velloran {

// A task the processor watches, with what it has told about it.
struct TTaskEvent {
  // The task notice text (subject, ":", due day as a short date): the
  // entry's key and the subject of its notices.
  std::string Text;
  TDateTime StartDate = 0;
  // The due date plus 0.1 day rounded to a whole day.
  TDateTime DueDay = 0;
  // The task's own reminder time (0 when it has none), then the time of the
  // next past-due reminder.
  TDateTime NextReminder = 0;
  // DueDay less one day; stored, read by no rule.
  TDateTime DayBeforeDue = 0;
  // When the task-reminder notice falls due: the task's own alarm, else its
  // due day. (The pre-due notice falls due from the day before DueDay.)
  TDateTime NoticeTime = 0;
  bool Notified = false;
  bool PreNotified = false;
  // When the last task-reminder or pre-due notice went out; stored only.
  TDateTime NotifiedAt = 0;
  // The task is complete in the task source.
  bool Complete = false;
  // The bytes after the text in the file's text field, kept as they were
  // read so that saving a loaded entry gives back the same record.
  std::string TextTail;
};

// An urgent e-mail that has been forwarded.
struct TEmailItem {
  // The e-mail's subject cut to a short string: the entry's key.
  std::string Text;
  // When it was forwarded.
  TDateTime FirstSeen = 0;
  // As TTaskEvent::TextTail.
  std::string TextTail;
};

}  // namespace velloran
