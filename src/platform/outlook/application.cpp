/*
 * Opens the store lazily and forwards calls to it. Connect runs the connector once and hands any
 * saved watch handler to the new model. RefreshSources and GetNamespace connect first when needed.
 * WatchChanges saves its handler so that a later Connect installs it again. Disconnect stops the
 * watch, asks the model to quit, absorbs any error and always drops the model; the destructor
 * calls it.
 */
#include "platform/outlook/application.h"

namespace velloran {

TOutlookApplication::TOutlookApplication(OutlookConnector connector)
    : connector_(std::move(connector)) {}

TOutlookApplication::~TOutlookApplication() { Disconnect(); }

void TOutlookApplication::Connect() {
  if (model_ != nullptr) return;
  if (!connector_) throw EOleException("No calendar store is configured.");
  model_ = connector_();
  if (model_ == nullptr) throw EOleException("The calendar store could not be opened.");
  if (watch_handler_) model_->WatchChanges(watch_handler_);
}

void TOutlookApplication::WatchChanges(StoreChangeHandler handler) {
  watch_handler_ = std::move(handler);
  if (model_ != nullptr) model_->WatchChanges(watch_handler_);
}

void TOutlookApplication::Disconnect() {
  if (model_ == nullptr) return;
  try {
    // Watching stops before Quit, so the handler is not called for a model that is quitting.
    if (watch_handler_) model_->WatchChanges(nullptr);
    model_->Quit();
  } catch (const std::exception&) {
    // The connection is dropped either way.
  }
  model_.reset();
}

std::vector<std::string> TOutlookApplication::RefreshSources(bool at_once) {
  Connect();
  return model_->RefreshSources(at_once);
}

std::string TOutlookApplication::SourcesProblem() {
  return model_ != nullptr ? model_->SourcesProblem() : std::string();
}

std::shared_ptr<OutlookNamespace> TOutlookApplication::GetNamespace(const std::string& type) {
  Connect();
  return model_->GetNamespace(type);
}

}  // namespace velloran
