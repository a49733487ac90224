// What each data source holds now: the number of events in the calendar,
// of open tasks in the task list and of unread mails in the inbox, or the
// error that reading it gives. Shown by `velloran --status` and beside each
// path of the data sources dialog.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace velloran {

struct SourceCount {
  std::filesystem::path path;
  // Events, open tasks or unread mails; nothing when the source could not
  // be read.
  std::optional<int> count;
  // Items in all (tasks open or done, mails read or not).
  int total = 0;
  // Items that could not be read (a task whose file does not parse).
  int unreadable = 0;
  // Why the source could not be read; empty when it was.
  std::string error;
  // The default source is not there yet: the program creates it empty when
  // it first connects.
  bool not_created_yet = false;
  // What to show: "12 events", "3 open tasks (5 in all)", "2 unread mails
  // (40 in all)", "not created yet (created empty when Velloran starts)" or
  // "cannot be read: " and the error.
  std::string text;

  // Marks the source as not read, for the reason `why`.
  void SetUnreadable(std::string why) {
    count.reset();
    error = std::move(why);
    text = "cannot be read: " + error;
  }
};

}  // namespace velloran
