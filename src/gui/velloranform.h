// The main window: toolbar, menus and status line of the commands, the tray
// icon, and the owner of the settings and of the processor, which it starts,
// watches and stops in order at exit and at the end of the desktop session.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/storekey.h"
#include "core/clock.h"
#include "gui/datasourcesdialog.h"
#include "gui/wizardseam.h"
#include "processor/processor.h"

class QAction;
class QLabel;
class QMessageBox;
class QSocketNotifier;
class QTimer;

namespace velloran {

class TGuiHost;
class TFileWatch;

// What the main window is built with; the program entry fills it for the
// user's session, tests for theirs.
struct TDesktopOptions {
  // The settings store.
  std::filesystem::path registry_file;
  // The processor's options, asked for when it starts.
  std::function<ProcessorOptions()> processor_options;
  // The clock of the processor; null for the system clock.
  const Clock* clock = nullptr;
  // The application's title: window, tray tip and every message.
  QString title;
  std::chrono::milliseconds watchdog_interval{15000};
  std::chrono::milliseconds test_send_interval{5000};
  // How long the close waits for the processor before releasing it.
  std::chrono::milliseconds close_wait{3000};
  // The help page, the maker's page (opened by the address label) and the
  // upgrade page; the text the address label shows. Without a maker's page
  // the label names and opens the help page; without an upgrade page the
  // upgrade command says that there is none.
  QUrl help_page;
  QUrl maker_page;
  QUrl upgrade_page;
  QString maker_address;
  // Opens a page with the desktop's "open"; false when it could not.
  std::function<bool(const QUrl&)> open_url;
  // The fallback when that fails: the desktop's command line opener
  // (xdg-open) given the address. Its failure is not reported.
  std::function<bool(const QString&)> start_command;
  // Opens the configuration wizard; empty while there is none.
  WizardOpener open_wizard;
  // The autostart entry "Start With the Desktop" writes and removes, and the
  // executable it starts; with no entry the command is disabled.
  std::filesystem::path autostart_file;
  std::filesystem::path executable;
  // How the data sources dialog asks for a folder or file.
  SourceChooser choose_source;
};

// Closes every box and window of the program but `keep`: dialogs and
// message boxes as if cancelled (a box waited for returns), any other window
// is hidden without its close question. For the end of the session.
void CloseEveryBox(QWidget* keep);

class TVelloranForm final : public QMainWindow {
  Q_OBJECT

 public:
  // Window creation: builds the window, loads the settings (a first run
  // shows the welcome text and posts WM_RUN_WIZARD), posts
  // WM_START_PROCESSOR and adds the tray icon. The caller shows the window.
  explicit TVelloranForm(TDesktopOptions options, QWidget* parent = nullptr);
  ~TVelloranForm() override;

  TGuiHost& Host() { return *host_; }
  TOutlookProcessor* Processor() { return processor_.get(); }
  QAction* Action(const std::string& name) const;
  QSystemTrayIcon* TrayIcon() const { return tray_; }
  QString StatusText() const;
  // The status line's passing message (a test message that went out), or
  // empty.
  QString StatusMessage() const;
  bool SettingsLoaded() const;
  // True where the desktop has a tray to hide to.
  bool CanHideToTray() const;

  void LoadSettings();
  // Saves what was changed in the window over what the store holds now.
  void SaveSettings();
  // Takes up the settings the store holds now (written by another
  // process), keeping what was changed in the window and not yet saved;
  // new data sources start the processor again on them. Runs by itself
  // when the store's file changes.
  void TakeUpStoredSettings();
  // Shows `text` in the status line.
  void SetStatusText(const QString& text);

  // A second start of the program asked for it: the window comes to the
  // front (from the tray too), and with it the wizard when one is open; on
  // a first run the wizard opens.
  void BringToFront();

  // WM_ENDSESSION: the desktop session ends (SIGTERM or the session
  // manager's quit). Closes every box (welcome, wizard, messages, data
  // sources) without a question, stops the processor in order and ends the
  // program with status 0.
  void EndSession();

  // The commands, one handler each.
  void actSettingsExecute();
  void actConfigWizardExecute();
  void actHelpExecute();
  void actHideExecute();
  void actExitExecute();
  void actDebugExecute();
  void StartTestSendExecute();
  void actUpgradeCheckExecute();
  // Opens the data sources dialog; once it saved, the processor starts
  // again on the new sources.
  void actDataSourcesExecute();
  // Writes or removes the autostart entry as the command's check mark says.
  void actStartWithDesktopExecute();

 signals:
  void StatusTextChanged(const QString& text);

 protected:
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildLabels();
  void BuildStatusBar();
  void BuildTrayIcon();
  void FixWindowSize();
  void WatchSettingsStore();
  void ShowSwitchState(const std::string& name, bool on);

  // The private messages.
  void RunWizard();
  void StartProcessor();
  void CreateProcessor();
  // Stops the processor in order and starts a new one, which reads the
  // settings store afresh.
  void RestartProcessor();
  // Checks "Start With the Desktop" when the autostart entry is there.
  void ShowStartWithDesktop();
  void TrayIconMessage(QSystemTrayIcon::ActivationReason reason);

  void Timer1Timer();
  bool FormCloseQuery();
  void FormClose();
  void ReleaseProcessor();
  void ShowStatusNow(const QString& text);
  void HideToTray();
  void OpenPage(const QUrl& page);
  void ShowSendFailure(const QString& text);
  void ShowTestSent(const QString& text);
  void ShowWatchdogMessage();
  QMessageBox* NewSideMessage(const QString& name, const QString& text);

  TDesktopOptions options_;
  std::unique_ptr<TGuiHost> host_;
  std::unique_ptr<TOutlookProcessor> processor_;
  std::map<std::string, QAction*> actions_;
  std::map<std::string, QAction*> switch_actions_;
  QLabel* status_panel_ = nullptr;
  QString status_text_;
  QTimer* timer1_ = nullptr;
  QTimer* test_sender_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QPointer<QMessageBox> send_error_box_;
  QPointer<QMessageBox> watchdog_box_;
  std::unique_ptr<TFileWatch> settings_watch_;
  QTimer* take_up_timer_ = nullptr;
  // The data sources the processor was started on.
  std::optional<StoreSettings> store_sources_;
  bool stopped_ = false;
};

}  // namespace velloran
