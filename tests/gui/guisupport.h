// What the desktop program's tests share: waiting while events run, finding
// and answering message boxes, a virtual X display with a tray host, and a
// main window over temporary folders and the fake store.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/velloranform.h"
#include "support/mail/serverprocess.h"
#include "support/outlook/fakeoutlook.h"
#include "support/tempdir.h"

namespace velloran::testkit {

// Runs events until `done` holds or `limit` passed; true when it holds.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// The shown message box with that object name, or null.
QMessageBox* VisibleMessage(const QString& object_name);
// How many message boxes with that object name are shown.
int VisibleMessageCount(const QString& object_name);

// Clicks OK on every modal message box as soon as it shows (also inside the
// modal loop of the box itself), and records what each said.
class MessageAnswerer : public QObject {
 public:
  struct Seen {
    QString name;
    QString title;
    QString text;
    QMessageBox::Icon icon;
    // Whether the main window was shown when the box came up.
    bool window_shown;
  };
  MessageAnswerer();
  std::vector<Seen> seen;

 private:
  void Answer();
  QTimer timer_;
};

// What runs on a virtual display besides the X server.
struct DisplayOptions {
  // A tray host (trayer) at the bottom edge.
  bool tray = false;
  // A window manager (openbox), which gives the keyboard focus to the
  // window the user (or xdotool) activates, as a desktop does.
  bool window_manager = false;
  int width = 1024;
  int height = 768;
};

// An X server of its own (Xvfb on a free display number) and, when asked, a
// tray host and a window manager on it. Sets DISPLAY for this process.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(bool with_tray);
  explicit VirtualDisplay(const DisplayOptions& options);
  ~VirtualDisplay();
  const std::string& display() const { return display_; }

 private:
  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<ServerProcess> tray_;
  std::unique_ptr<ServerProcess> window_manager_;
  std::string display_;
};

// Stored settings of a configured user: the window 07:00 to 19:00, the SMTP
// server on this machine; switches Meeting, Evening, TaskPre and Urgent on,
// the other three off.
extern const char* const kConfiguredSettings;

// A main window over a settings file, state folder and fake store of its
// own, with short timers, and the pages it opens recorded.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest();
  ~MainWindowTest() override;

  void WriteSettings(const std::string& text);
  std::string StoredSettings() const;
  std::filesystem::path StateFolder() const { return dir_ / "state"; }
  TDesktopOptions Options();
  // Creates and shows the window as the program does, and runs events
  // until the processor was started.
  TVelloranForm& Start();
  // Runs events until the processor has finished a pass and waits.
  bool WaitForIdle();
  int StatusCount(const QString& text) const;

  TempDir dir_;
  // The settings store of the window (a test may put it where a program run
  // as the user finds it).
  std::filesystem::path registry_file_ = dir_ / "user.reg";
  FakeOutlook store_;
  bool store_fails_ = false;
  WizardOpener open_wizard_;
  bool open_url_succeeds_ = true;
  // False: the build names no maker's page and no upgrade page.
  bool web_pages_configured_ = true;
  std::vector<QUrl> opened_pages_;
  std::vector<QString> started_commands_;
  std::vector<QString> statuses_;
  // What the data sources dialog's chooser answers, and what it was asked.
  QString chosen_source_;
  std::vector<bool> chooser_asked_for_folder_;
  MessageAnswerer answerer_;
  std::unique_ptr<TVelloranForm> form_;
};

}  // namespace velloran::testkit
