/*
 * Opens or reuses the wizard window. A TMainForm that is a direct child of the owner is reused.
 * Otherwise a new one is built with a PostedRequests object that forwards the two requests to the
 * callbacks passed in. Either way the window's Run is called.
 */
#include "wizard/runwizard.h"

#include <QWidget>

#include "wizard/installermain.h"

namespace velloran {
namespace {

// The main window's two requests as the wizard asks them.
class PostedRequests final : public QObject, public WizardRequests {
 public:
  PostedRequests(std::function<void()> post_save, std::function<void()> post_reload,
                 QObject* parent)
      : QObject(parent), post_save_(std::move(post_save)), post_reload_(std::move(post_reload)) {}
  void PostSaveSettings() override {
    // An empty callback makes the request do nothing.
    if (post_save_) post_save_();
  }
  void PostReloadSettings() override {
    if (post_reload_) post_reload_();
  }

 private:
  std::function<void()> post_save_;
  std::function<void()> post_reload_;
};

constexpr const char* kRequestsName = "WizardRequests";

}  // namespace

TMainForm* RunConfigurationWizard(QWidget* owner, TSettings& settings,
                                  std::function<void()> post_save,
                                  std::function<void()> post_reload, WizardDialogs* dialogs) {
  // Only direct children are searched. Without an owner no window is reused, so each call builds a
  // new one.
  auto* form =
      owner ? owner->findChild<TMainForm*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!form) {
    // Owned by the main window (or, without one, by the wizard window).
    auto* requests = new PostedRequests(std::move(post_save), std::move(post_reload), owner);
    requests->setObjectName(kRequestsName);
    form = new TMainForm(settings, *requests, owner, dialogs);
    if (!owner) {
      // With no owner the requests object would have no parent, so it is parented to the window
      // and deleted with it.
      requests->setParent(form);
    }
  }
  form->Run();
  return form;
}

}  // namespace velloran
