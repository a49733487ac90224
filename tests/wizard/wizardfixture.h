// A wizard window over real settings and a real store in a temporary
// folder, with the main window's two requests and the message boxes played
// by the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "support/tempdir.h"
#include "wizard/baseframe.h"
#include "wizard/installermain.h"

namespace velloran {

inline void PrintTo(WizardPage page, std::ostream* out) { *out << WizardPageName(page); }

}  // namespace velloran

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace velloran::testkit {

class QuietShell final : public SettingsShell {
 public:
  void ShowInformation(const std::string& text) override { messages.push_back("info:" + text); }
  void ShowError(const std::string& text) override { messages.push_back("error:" + text); }
  void PostRunWizard() override { messages.push_back("wizard"); }
  std::optional<ScreenSize> Screen() const override { return ScreenSize{1024, 768}; }
  std::vector<std::string> messages;
};

// The main window's side: requests are handled after the current event,
// as posted messages are, by saving to or loading from the store.
class StoreRequests final : public WizardRequests {
 public:
  StoreRequests(TSettings& settings, std::filesystem::path file)
      : settings_(settings), file_(std::move(file)) {}
  void PostSaveSettings() override {
    posted.push_back("save");
    QTimer::singleShot(0, [this] {
      TRegistry store(file_);
      settings_.SaveSettings(store);
    });
  }
  void PostReloadSettings() override {
    posted.push_back("reload");
    QTimer::singleShot(0, [this] {
      TRegistry store(file_);
      settings_.LoadSettings(store, shell);
    });
  }
  std::vector<std::string> posted;
  QuietShell shell;

 private:
  TSettings& settings_;
  std::filesystem::path file_;
};

class ScriptedDialogs final : public WizardDialogs {
 public:
  bool ConfirmExit(QWidget*) override {
    ++questions;
    return answer_yes;
  }
  void ShowError(QWidget*, const QString& text) override { errors.push_back(text.toStdString()); }
  bool answer_yes = false;
  int questions = 0;
  std::vector<std::string> errors;
};

class WizardWindow : public ::testing::Test {
 protected:
  WizardWindow() {
    // The store as a first run leaves it: nothing stored yet.
    TRegistry store(StoreFile());
    settings_.LoadSettings(store, requests_.shell);
    requests_.shell.messages.clear();
  }
  ~WizardWindow() override {
    form_.hide();
    QApplication::processEvents();
  }

  std::filesystem::path StoreFile() const { return dir_ / "user.reg"; }

  // Runs the wizard and waits until its window is shown.
  void Run() {
    form_.Run();
    QApplication::processEvents();
  }

  // Handles the posted requests and closes.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  TGenericFrame* Current() const { return form_.CurrentFrame(); }
  WizardPage CurrentPage() { return form_.Installer().CurrentPage().value(); }

  // A control of the page shown now, by its object name.
  template <typename T>
  T* Control(const char* name) const {
    T* control = Current()->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << "no " << name << " on the page shown";
    return control;
  }

  // Clicks Next of the page shown and handles what it posted.
  void ClickNext();
  void ClickBack();
  void ClickCancel();
  // Goes to `page` with Next from the welcome page (the carrier page takes
  // `carrier`).
  void WalkTo(WizardPage page, int carrier);
  // Reads the store back as the program does at start.
  TSettingsValues Stored();

  TempDir dir_;
  TSettings settings_;
  StoreRequests requests_{settings_, StoreFile()};
  ScriptedDialogs dialogs_;
  TMainForm form_{settings_, requests_, nullptr, &dialogs_};
};

}  // namespace velloran::testkit
