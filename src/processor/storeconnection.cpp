/*
 * Holds one application object at a time. Each one is made by NewApplication, which hands it the
 * stored change handler. Connect must run before the Open calls, RefreshSources and
 * RecoverFromFailedPass, because all of them dereference app_. After a failed pass the object is
 * disconnected and replaced, while the folders opened earlier stay held until the next Open call.
 */
#include "processor/storeconnection.h"

namespace velloran {
namespace {

// The folder of the given number, or the one held before when the store
// gives none.
void OpenFolder(TOutlookApplication& app, int number, std::shared_ptr<OutlookFolder>& held) {
  std::shared_ptr<OutlookFolder> folder = app.GetNamespace("MAPI")->GetDefaultFolder(number);
  // A null result leaves `held` untouched, so the folder from an earlier application object stays
  // in use.
  if (folder != nullptr) held = std::move(folder);
}

}  // namespace

TStoreConnection::TStoreConnection(const ProcessorContext& context, OutlookConnector connector)
    : context_(context), connector_(std::move(connector)) {}

std::unique_ptr<TOutlookApplication> TStoreConnection::NewApplication() const {
  auto app = std::make_unique<TOutlookApplication>(connector_);
  // An empty handler is never handed on, so a fresh object only watches once WatchChanges has
  // stored a handler.
  if (watch_handler_) app->WatchChanges(watch_handler_);
  return app;
}

void TStoreConnection::WatchChanges(StoreChangeHandler handler) {
  watch_handler_ = std::move(handler);
  // Before Connect there is no object yet; the handler is only stored and reaches the object made
  // later.
  if (app_ != nullptr) app_->WatchChanges(watch_handler_);
}

void TStoreConnection::Connect() {
  app_ = NewApplication();
  app_->Connect();
}

void TStoreConnection::OpenCalendar() {
  context_.WriteLog("Getting Calendar");
  OpenFolder(*app_, kFolderCalendar, calendar_);
  context_.WriteLog("Got Calendar");
}

void TStoreConnection::OpenTaskFolder() {
  context_.WriteLog("Getting Task Folder");
  OpenFolder(*app_, kFolderTasks, tasks_);
  context_.WriteLog("Got Task Folder");
}

void TStoreConnection::OpenInbox() {
  context_.WriteLog("Getting Inbox");
  OpenFolder(*app_, kFolderInbox, inbox_);
  context_.WriteLog("Got Inbox");
}

void TStoreConnection::RefreshSources(bool at_once) {
  for (const std::string& notice : app_->RefreshSources(at_once)) {
    // Notices are written through log.WriteNote rather than WriteLog.
    context_.log.WriteNote(notice);
    context_.host.SetStatusText(notice);
  }
  // This is replaced after every refresh, so a problem that a refresh clears leaves it empty.
  sources_problem_ = app_->SourcesProblem();
}

bool TStoreConnection::RecoverFromFailedPass() {
  // The count rises first: with kMaxFailedPasses at 10, the eleventh failure in a row returns
  // false without disconnecting.
  if (++failed_passes_ > kMaxFailedPasses) return false;
  app_->Disconnect();
  // On a stop request app_ stays as the disconnected object.
  if (!context_.StopRequested()) app_ = NewApplication();
  return true;
}

}  // namespace velloran
