/*
 * Loads and saves the three state lists through one shared template each, passing it the list's
 * own read or write function. A load that meets a foreign header or an EStateFileError either only
 * reports the problem, when the file holds no stored data, or moves the file aside under a free
 * kept-aside name. A file that cannot be moved aside is recorded in not_to_save_, and Save then
 * skips it. So the load of a file must run before its save for this protection to apply. Every
 * problem goes to both the log and the status line.
 */
#include "processor/statefiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "processor/sidestatefile.h"

namespace velloran {

TStateFiles::TStateFiles(const ProcessorContext& context, std::filesystem::path folder)
    : context_(context), folder_(std::move(folder)) {}

void TStateFiles::Report(const std::string& text) {
  context_.WriteLog(text);
  context_.host.SetStatusText(text);
}

template <typename List>
void TStateFiles::Load(const char* name, List& list,
                       StateFileLoad (*read)(const std::filesystem::path&, List&)) {
  const std::filesystem::path file = folder_ / name;
  std::string problem;
  try {
    // Any result other than kForeignHeader counts as a complete load and returns with no report.
    // Exceptions other than EStateFileError pass on to the caller.
    if (read(file, list) != StateFileLoad::kForeignHeader) return;
    problem = QuotedPath(file) + " is not a state file this version of Velloran reads.";
  } catch (const EStateFileError& e) {
    problem = e.what();
  }
  // A file holding no stored data is only reported and stays in place. It is not added to
  // not_to_save_, so the next save writes over it.
  if (!HoldsStoredData(file)) return Report(problem);
  KeepAside(name, problem);
}

void TStateFiles::KeepAside(const char* name, const std::string& problem) {
  const std::filesystem::path file = folder_ / name;
  // No name comes back when kMostKeptAside copies already sit beside the file.
  const std::optional<std::filesystem::path> kept = FreeKeptAsideName(folder_ / name);
  if (!kept) {
    // Recording the name makes Save skip this file for the rest of this object's life, so the
    // partly read file is never written over.
    not_to_save_.insert(name);
    return Report(problem + " The file is not saved over: " + std::to_string(kMostKeptAside) +
                  " unreadable copies are kept beside it already.");
  }
  // Said before it is done: an owner that cannot take the report stops the
  // run, and the file then stays where it is.
  Report(problem + " The file is kept as " + QuotedPath(*kept) + ".");
  if (std::rename(file.c_str(), kept->c_str()) != 0) {
    // errno is taken at once, before the string building and logging below can change it.
    const int error = errno;
    not_to_save_.insert(name);
    Report(QuotedPath(file) + " could not be kept aside (" + std::strerror(error) +
           ") and is not saved over.");
  }
}

template <typename List>
void TStateFiles::Save(const char* name, const List& list,
                       void (*write)(const std::filesystem::path&, const List&)) {
  if (not_to_save_.count(name) != 0) return;
  try {
    write(folder_ / name, list);
  } catch (const EStateFileError& e) {
    context_.WriteLog(std::string("Save Error") + e.what());
    context_.host.SetStatusText(e.what());
  }
}

void TStateFiles::LoadTasks() { Load(kTaskFileName, task_list_, ReadTaskFile); }

void TStateFiles::LoadNotifications() { Load(kNotifyFileName, notify_list_, ReadNotifyFile); }

void TStateFiles::LoadEmails() { Load(kEmailFileName, email_list_, ReadEmailFile); }

void TStateFiles::SaveTasks() { Save(kTaskFileName, task_list_, WriteTaskFile); }

void TStateFiles::SaveNotifications() { Save(kNotifyFileName, notify_list_, WriteNotifyFile); }

void TStateFiles::SaveEmails() { Save(kEmailFileName, email_list_, WriteEmailFile); }

// An EStateFileError is handled inside each Save and does not stop the next one. Only another
// std::exception ends the sequence early.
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
