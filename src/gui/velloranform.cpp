#include "gui/velloranform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QHideEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/autostart.h"
#include "app/storedsettings.h"
#include "gui/guihost.h"
#include "gui/images.h"
#include "gui/privatemessages.h"
#include "platform/registry/registry.h"
#include "platform/system/debugoutput.h"
#include "platform/system/filewatch.h"

namespace velloran {
namespace {

constexpr int kHintHidePauseMs = 6000;
constexpr int kClientWidth = 375;
constexpr int kClientHeight = 178;
constexpr int kToolBarHeight = 45;
constexpr QSize kButtonSize{39, 38};
constexpr QSize kImageSize{32, 32};
// At the end of the session the window waits in short pauses for the
// processor, waking it again after each.
constexpr std::chrono::milliseconds kEndSessionPause{54};
constexpr int kEndSessionPauses = 11;
// A save by another program may come as several writes: the store is read
// once they have settled.
constexpr int kTakeUpDelayMs = 100;
// How long the status line says that a test message went out, before the
// processor's own texts show again.
constexpr int kTestSentShownMs = 15000;

constexpr const char* kLabel1Text = "Velloran, Linking you to your information. ";
constexpr const char* kLabel2Text = "Kelmorane: your calendar, tasks and mail on your phone.";
// The address label where no maker's page is configured: it opens the help.
constexpr const char* kHelpLinkText = "Velloran help page";

#ifndef VELLORAN_VERSION
#define VELLORAN_VERSION "unknown"
#endif

// Check For Upgrades or Patches where no upgrade page is configured.
QString NoUpgradePageText() {
  return QStringLiteral(
             "No upgrade page is set for this copy of Velloran (version %1).\n"
             "New versions come from where you installed it: your system's package updates, "
             "or the source you built it from.")
      .arg(QStringLiteral(VELLORAN_VERSION));
}

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const SystemClock& TheSystemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace

void CloseEveryBox(QWidget* keep) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == keep || !window->isVisible()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
      dialog->done(QDialog::Rejected);
    } else {
      window->hide();
    }
  }
}

TVelloranForm::TVelloranForm(TDesktopOptions options, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("VelloranForm"));
  setWindowTitle(options_.title);
  setWindowIcon(ApplicationIcon());
  host_ = std::make_unique<TGuiHost>(this, options_.title);
  connect(host_.get(), &TGuiHost::StatusTextArrived, this, &TVelloranForm::SetStatusText);
  connect(host_.get(), &TGuiHost::SendFailureArrived, this, &TVelloranForm::ShowSendFailure);
  connect(host_.get(), &TGuiHost::TestSentArrived, this, &TVelloranForm::ShowTestSent);

  BuildActions();
  BuildMenus();
  ShowStartWithDesktop();
  BuildToolBar();
  BuildLabels();
  BuildStatusBar();
  FixWindowSize();

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(options_.watchdog_interval);
  connect(timer1_, &QTimer::timeout, this, &TVelloranForm::Timer1Timer);
  test_sender_ = new QTimer(this);
  test_sender_->setObjectName(QStringLiteral("TestSender"));
  test_sender_->setInterval(options_.test_send_interval);
  connect(test_sender_, &QTimer::timeout, this, &TVelloranForm::actSettingsExecute);

  host_->settings().SetSwitchObserver(
      [this](const std::string& name, bool on) { ShowSwitchState(name, on); });
  LoadSettings();
  WatchSettingsStore();
  PostPrivateMessage(this, WM_START_PROCESSOR);
  BuildTrayIcon();
}

TVelloranForm::~TVelloranForm() {
  host_->settings().SetSwitchObserver(nullptr);
  ReleaseProcessor();
  delete send_error_box_.data();
  delete watchdog_box_.data();
  // Destruction removes the tray icon.
  if (tray_ != nullptr) tray_->hide();
}

// ---- Building the window --------------------------------------------------

void TVelloranForm::BuildActions() {
  for (const ActionSpec& entry : ActionList()) {
    // The same caption in the menus, the tray's menu and the tooltips (where
    // Qt drops the "&").
    auto* action = new QAction(Text(MenuCaption(entry.caption)), this);
    action->setObjectName(Text(entry.name));
    if (!entry.hint.empty()) action->setToolTip(Text(entry.hint));
    action->setIcon(ImageListIcon(entry.image));
    // Menus show check marks for the switches, so no images there.
    action->setIconVisibleInMenu(false);
    if (!entry.shortcut.empty()) {
      action->setShortcut(
          QKeySequence::fromString(Text(entry.shortcut), QKeySequence::PortableText));
    }
    action->setEnabled(entry.enabled);
    action->setCheckable(entry.toggles || entry.checkable);
    // Every action answers its shortcut while the window is active, also
    // those shown in no menu and on no button.
    addAction(action);
    actions_[std::string(entry.name)] = action;
    if (entry.toggles) {
      switch_actions_[std::string(SwitchName(entry.notice))] = action;
      const NoticeSwitch notice = entry.notice;
      connect(action, &QAction::triggered, this,
              [this, notice](bool checked) { SetSwitch(host_->settings(), notice, checked); });
    }
  }
  const std::map<std::string, void (TVelloranForm::*)()> handlers{
      {"actSettings", &TVelloranForm::actSettingsExecute},
      {"actConfigWizard", &TVelloranForm::actConfigWizardExecute},
      {"actHelp", &TVelloranForm::actHelpExecute},
      {"actHide", &TVelloranForm::actHideExecute},
      {"actExit", &TVelloranForm::actExitExecute},
      {"actDebug", &TVelloranForm::actDebugExecute},
      {"StartTestSend", &TVelloranForm::StartTestSendExecute},
      {"actUpgradeCheck", &TVelloranForm::actUpgradeCheckExecute},
      {"actDataSources", &TVelloranForm::actDataSourcesExecute},
      {"actStartWithDesktop", &TVelloranForm::actStartWithDesktopExecute},
  };
  for (const auto& [name, handler] : handlers) {
    connect(actions_.at(name), &QAction::triggered, this, handler);
  }
  // The notice style's item shows the setting as the switches do, whoever
  // changes it (the window, a load, velloran --set taken up).
  QAction* readable = actions_.at("actReadableNotices");
  switch_actions_["NoticeStyle"] = readable;
  connect(readable, &QAction::triggered, this,
          [this](bool checked) { SetReadableNotices(host_->settings(), checked); });
}

void TVelloranForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  for (const MenuSpec& entry : MainMenu()) {
    QMenu* menu = bar->addMenu(Text(MenuCaption(entry.caption)));
    menu->setObjectName(Text(entry.caption) + QStringLiteral("1"));
    // The autostart entry may have been changed outside the program.
    connect(menu, &QMenu::aboutToShow, this, &TVelloranForm::ShowStartWithDesktop);
    for (std::string_view item : entry.items) {
      if (item == "-") {
        menu->addSeparator();
      } else if (item == "actSettings") {
        // The menu names the test message for what it does; the item still
        // runs the one action.
        QAction* test = actions_.at("actSettings");
        auto* test_item = new QAction(Text(MenuCaption(kSendTestMessageCaption)), menu);
        test_item->setObjectName(QStringLiteral("SendaTestMessage1"));
        connect(test_item, &QAction::triggered, test, &QAction::trigger);
        menu->addAction(test_item);
      } else {
        menu->addAction(actions_.at(std::string(item)));
      }
    }
  }
}

void TVelloranForm::BuildToolBar() {
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  bar->setIconSize(kImageSize);
  bar->setFixedHeight(kToolBarHeight);
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::TopToolBarArea, bar);
  int number = 0;
  for (std::string_view item : ToolbarButtons()) {
    QAction* action = item == "-" ? bar->addSeparator() : actions_.at(std::string(item));
    if (item != "-") bar->addAction(action);
    QWidget* button = bar->widgetForAction(action);
    button->setObjectName(QStringLiteral("ToolButton%1").arg(++number));
    button->setToolTipDuration(kHintHidePauseMs);
    if (item != "-") button->setFixedSize(kButtonSize);
    if (item == "actUrgentEmail") {
      // This button carries its own hint; the action's changes would reset it.
      button->setToolTip(kUrgentEmailButtonHint);
      connect(action, &QAction::changed, button,
              [button] { button->setToolTip(kUrgentEmailButtonHint); });
    }
  }
}

void TVelloranForm::BuildLabels() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(12, 8, 12, 4);
  layout->setSpacing(4);

  auto* label1 = new QLabel(kLabel1Text, client);
  label1->setObjectName(QStringLiteral("Label1"));
  QFont bold = label1->font();
  bold.setBold(true);
  label1->setFont(bold);

  auto* label2 = new QLabel(kLabel2Text, client);
  label2->setObjectName(QStringLiteral("Label2"));

  auto* label3 = new QLabel(
      options_.maker_page.isEmpty() ? QString::fromUtf8(kHelpLinkText) : options_.maker_address,
      client);
  label3->setObjectName(QStringLiteral("Label3"));
  QFont underlined = label3->font();
  underlined.setUnderline(true);
  label3->setFont(underlined);
  // The theme's link colour, which reads on its window colour, light or dark.
  label3->setForegroundRole(QPalette::Link);
  label3->setCursor(Qt::PointingHandCursor);
  label3->installEventFilter(this);

  layout->addWidget(label1);
  layout->addWidget(label2);
  layout->addWidget(label3);
  layout->addStretch(1);
  setCentralWidget(client);
}

void TVelloranForm::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  bar->setToolTipDuration(kHintHidePauseMs);
  bar->setMouseTracking(true);
  bar->installEventFilter(this);
  status_panel_ = new QLabel(bar);
  status_panel_->setObjectName(QStringLiteral("StatusPanel"));
  // A long text is cut at the window's edge; the tooltip shows all of it.
  status_panel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_panel_->setMouseTracking(true);
  status_panel_->installEventFilter(this);
  bar->addWidget(status_panel_, 1);
}

void TVelloranForm::BuildTrayIcon() {
  tray_ = new QSystemTrayIcon(ApplicationIcon(), this);
  tray_->setObjectName(QStringLiteral("TrayIcon"));
  tray_->setToolTip(options_.title);
  // The icon's own menu, on the right button: the window, a test message,
  // the seven notice switches (the window's own actions, so the check marks
  // agree everywhere) and the end of the program.
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("TrayMenu"));
  QAction* show = menu->addAction(Text(MenuCaption(kShowWindowCaption)));
  show->setObjectName(QStringLiteral("TrayShow"));
  connect(show, &QAction::triggered, this, &TVelloranForm::BringToFront);
  QAction* test = menu->addAction(Text(MenuCaption(kSendTestMessageCaption)));
  test->setObjectName(QStringLiteral("TraySendTest"));
  connect(test, &QAction::triggered, actions_.at("actSettings"), &QAction::trigger);
  menu->addSeparator();
  for (const char* name :
       {"actMeetingNotification", "actMorningMeeting", "actEveningMeetingNotification",
        "actTaskNotification", "actTaskReminder", "actTaskPreReminder", "actUrgentEmail"}) {
    menu->addAction(actions_.at(name));
  }
  menu->addSeparator();
  QAction* quit = menu->addAction(Text(MenuCaption(kQuitCaption)));
  quit->setObjectName(QStringLiteral("TrayQuit"));
  connect(quit, &QAction::triggered, actions_.at("actExit"), &QAction::trigger);
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    QCoreApplication::postEvent(this, new TTrayIconEvent(r));
  });
  tray_->show();
}

void TVelloranForm::FixWindowSize() {
  // The client area below the menu bar; wider and taller where the
  // desktop's fonts and style need more room for the toolbar's twelve
  // buttons and the texts.
  const QSize wanted = sizeHint();
  const int width = std::max({kClientWidth, findChild<QToolBar*>()->sizeHint().width(),
                              centralWidget()->sizeHint().width(), wanted.width()});
  const int height = std::max(menuBar()->sizeHint().height() + kClientHeight, wanted.height());
  setFixedSize(width, height);
}

void TVelloranForm::ShowSwitchState(const std::string& name, bool on) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, name, on] { ShowSwitchState(name, on); });
    return;
  }
  const auto found = switch_actions_.find(name);
  if (found != switch_actions_.end()) found->second->setChecked(on);
}

// ---- State read by the program and the tests -------------------------------

QAction* TVelloranForm::Action(const std::string& name) const {
  const auto found = actions_.find(name);
  return found == actions_.end() ? nullptr : found->second;
}

QString TVelloranForm::StatusText() const { return status_text_; }

QString TVelloranForm::StatusMessage() const { return statusBar()->currentMessage(); }

bool TVelloranForm::SettingsLoaded() const { return host_->settings().SettingsLoaded(); }

bool TVelloranForm::CanHideToTray() const {
  return tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}

void TVelloranForm::SetStatusText(const QString& text) {
  // One line; the tooltip shows the text as it came.
  status_text_ = text;
  status_panel_->setText(
      PlainLines(text.toStdString()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  emit StatusTextChanged(text);
}

void TVelloranForm::ShowStatusNow(const QString& text) {
  SetStatusText(text);
  status_panel_->repaint();
}

// ---- Settings ---------------------------------------------------------------

void TVelloranForm::LoadSettings() {
  TRegistry store(options_.registry_file);
  host_->settings().LoadSettings(store, *host_);
  if (SettingsLoaded()) {
    const TSettingsValues values = host_->settings().Values();
    move(values.Left, values.Top);
  }
}

void TVelloranForm::SaveSettings() {
  // Top and Left are the window's own position.
  host_->settings().SetTop(y());
  host_->settings().SetLeft(x());
  try {
    TRegistry store(options_.registry_file);
    host_->settings().SaveChangedSettings(store);
  } catch (const std::exception& e) {
    host_->ShowError(e.what());
  }
}

void TVelloranForm::WatchSettingsStore() {
  take_up_timer_ = new QTimer(this);
  take_up_timer_->setSingleShot(true);
  take_up_timer_->setInterval(kTakeUpDelayMs);
  connect(take_up_timer_, &QTimer::timeout, this, &TVelloranForm::TakeUpStoredSettings);
  try {
    settings_watch_ = std::make_unique<TFileWatch>(options_.registry_file);
  } catch (const std::exception& e) {
    // The program runs on; changes made outside are taken up at its next start.
    SetStatusText(PlainLines(e.what()));
    return;
  }
  auto* notifier = new QSocketNotifier(settings_watch_->fd(), QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    if (settings_watch_->FileChanged()) take_up_timer_->start();
  });
}

void TVelloranForm::TakeUpStoredSettings() {
  if (stopped_) return;
  try {
    TRegistry store(options_.registry_file);
    host_->settings().TakeUpStoredSettings(store);
    if (processor_ != nullptr &&
        ReadStoredSettings(options_.registry_file).store != store_sources_) {
      RestartProcessor();
    }
  } catch (const std::exception& e) {
    // What the window holds stays in force until the store can be read.
    SetStatusText(PlainLines(e.what()));
  }
}

// ---- Private messages -------------------------------------------------------

void TVelloranForm::customEvent(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == WM_RUN_WIZARD) {
    RunWizard();
  } else if (type == WM_RELOAD_SETTINGS) {
    LoadSettings();
  } else if (type == WM_SAVE_SETTINGS) {
    SaveSettings();
    // Posted when the wizard finished: configured now, the program goes on
    // from the tray, as after a start with good settings.
    if (isVisible() && CanHideToTray()) hide();
  } else if (type == WM_START_PROCESSOR) {
    StartProcessor();
  } else if (type == WM_TRAY_ICON) {
    TrayIconMessage(static_cast<TTrayIconEvent*>(event)->reason());
  } else {
    QMainWindow::customEvent(event);
  }
}

void TVelloranForm::RunWizard() {
  if (!options_.open_wizard) {
    SetStatusText(kWizardNotAvailable);
    return;
  }
  WizardContext context;
  context.owner = this;
  context.settings = &host_->settings();
  context.post_reload_settings = [this] { PostPrivateMessage(this, WM_RELOAD_SETTINGS); };
  context.post_save_settings = [this] { PostPrivateMessage(this, WM_SAVE_SETTINGS); };
  options_.open_wizard(context);
}

void TVelloranForm::StartProcessor() {
  if (stopped_ || processor_ != nullptr) return;
  CreateProcessor();
  // With good settings only the tray icon remains; where there is no tray
  // the window stays, so the user keeps a way back to it.
  if (SettingsLoaded() && CanHideToTray()) hide();
  timer1_->start();
}

void TVelloranForm::CreateProcessor() {
  try {
    // The options name the sources (a first start finds and stores them).
    ProcessorOptions options =
        options_.processor_options ? options_.processor_options() : ProcessorOptions{};
    options.debug_on = true;
    try {
      store_sources_ = ReadStoredSettings(options_.registry_file).store;
    } catch (const ERegistryException&) {
      store_sources_.reset();
    }
    const Clock& clock = options_.clock != nullptr ? *options_.clock : TheSystemClock();
    processor_ = std::make_unique<TOutlookProcessor>(*host_, clock, std::move(options));
    processor_->Start();
  } catch (const std::exception& e) {
    // No processor: the watchdog reports it.
    SetStatusText(PlainLines(e.what()));
  }
}

void TVelloranForm::RestartProcessor() {
  if (stopped_) return;
  if (processor_ != nullptr) {
    processor_->StopProcessor();
    host_->WaitForProcessorEnd(options_.close_wait);
    ReleaseProcessor();
  }
  CreateProcessor();
}

void TVelloranForm::ShowStartWithDesktop() {
  QAction* action = actions_.at("actStartWithDesktop");
  const bool available = !options_.autostart_file.empty();
  action->setEnabled(available);
  action->setChecked(available && StartsWithDesktop(options_.autostart_file));
}

void TVelloranForm::TrayIconMessage(QSystemTrayIcon::ActivationReason reason) {
  // The right button opens the icon's menu instead.
  switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
      showNormal();
      raise();
      activateWindow();
      break;
    default:
      break;
  }
}

void TVelloranForm::BringToFront() {
  if (stopped_) return;
  showNormal();
  raise();
  activateWindow();
  if (!SettingsLoaded()) {
    // Not configured yet: the wizard is what the user came for (a wizard
    // already open comes to the front).
    PostPrivateMessage(this, WM_RUN_WIZARD);
    return;
  }
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->isWindow() && child->isVisible()) {
      child->raise();
      child->activateWindow();
    }
  }
}

// ---- Window events ----------------------------------------------------------

void TVelloranForm::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // Hidden by the program (not only unmapped by the window manager).
  if (!event->spontaneous()) SaveSettings();
}

void TVelloranForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  if (CanHideToTray()) {
    // Minimising hides to the tray; leave the state change first.
    QMetaObject::invokeMethod(this, &TVelloranForm::HideToTray, Qt::QueuedConnection);
  } else {
    SaveSettings();
  }
}

void TVelloranForm::HideToTray() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  hide();
}

bool TVelloranForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched->objectName() == QLatin1String("Label3") &&
      event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (options_.maker_page.isEmpty()) {
      actHelpExecute();
    } else {
      OpenPage(options_.maker_page);
    }
    return true;
  }
  if ((watched == statusBar() || watched == status_panel_) &&
      (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)) {
    // The status line's tooltip shows the whole of a long text.
    statusBar()->setToolTip(status_text_);
  }
  return QMainWindow::eventFilter(watched, event);
}

void TVelloranForm::Timer1Timer() {
  if (timer1_->isActive() && !host_->ProcessorAlive()) ShowWatchdogMessage();
}

// ---- Stopping ----------------------------------------------------------------

void TVelloranForm::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
  // Closing the main window ends the program, tray icon or not.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool TVelloranForm::FormCloseQuery() {
  SetStatusText(kCheckForShutdown);
  test_sender_->stop();
  return true;
}

void TVelloranForm::FormClose() {
  timer1_->stop();
  if (stopped_) return;
  stopped_ = true;
  if (processor_ != nullptr) {
    processor_->StopProcessor();
    ShowStatusNow(kShuttingDown);
    host_->WaitForProcessorEnd(options_.close_wait);
  }
  ReleaseProcessor();
}

void TVelloranForm::EndSession() {
  CloseEveryBox(this);
  timer1_->stop();
  test_sender_->stop();
  if (!stopped_) {
    stopped_ = true;
    try {
      if (processor_ != nullptr) {
        processor_->StopProcessor();
        ShowStatusNow(kShuttingDown);
        for (int pause = 0; pause < kEndSessionPauses && host_->ProcessorAlive(); ++pause) {
          if (host_->WaitForProcessorEnd(kEndSessionPause)) break;
          processor_->WakeEvent().Set();
        }
      }
      ReleaseProcessor();
    } catch (const std::exception& e) {
      OutputDebugLine(std::string("***ERROR:") + e.what());
    }
  }
  QCoreApplication::exit(0);
}

void TVelloranForm::ReleaseProcessor() {
  try {
    // Destroying the processor waits for the end of its run.
    processor_.reset();
  } catch (const std::exception& e) {
    OutputDebugLine(std::string("***ERROR:") + e.what());
  }
}

// ---- Messages beside the window -------------------------------------------------

QMessageBox* TVelloranForm::NewSideMessage(const QString& name, const QString& text) {
  // Not modal and owned by no window: it shows while the window is hidden
  // and holds up neither the window nor the processor.
  auto* box = new QMessageBox(QMessageBox::Critical, options_.title, text, QMessageBox::Ok);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  // It comes up beside whatever the user is doing without taking the keyboard.
  box->setAttribute(Qt::WA_ShowWithoutActivating);
  box->setWindowIcon(ApplicationIcon());
  return box;
}

void TVelloranForm::ShowTestSent(const QString& text) {
  statusBar()->showMessage(text, kTestSentShownMs);
  // With the window hidden the tray says it.
  if (!isVisible() && CanHideToTray()) {
    tray_->showMessage(options_.title, text, QSystemTrayIcon::Information, kTestSentShownMs);
  }
}

void TVelloranForm::ShowSendFailure(const QString& text) {
  statusBar()->clearMessage();
  // One box at a time: a later failure replaces the text of the open one.
  if (send_error_box_ == nullptr) {
    send_error_box_ = NewSideMessage(QStringLiteral("SendErrorMessage"), text);
  } else {
    send_error_box_->setText(text);
  }
  send_error_box_->show();
  send_error_box_->raise();
}

void TVelloranForm::ShowWatchdogMessage() {
  if (watchdog_box_ == nullptr) {
    watchdog_box_ = NewSideMessage(QStringLiteral("WatchdogMessage"), kProcessorDied);
  }
  watchdog_box_->show();
  watchdog_box_->raise();
}

// ---- Commands ------------------------------------------------------------------

void TVelloranForm::actSettingsExecute() {
  if (processor_ == nullptr) return;
  processor_->RequestTest(host_->RecipientAddress(), kTestSubject, kTestBody);
}

void TVelloranForm::StartTestSendExecute() {
  if (test_sender_->isActive()) {
    test_sender_->stop();
  } else {
    test_sender_->start();
  }
}

void TVelloranForm::actDebugExecute() {
  const bool on = processor_ != nullptr && !processor_->DebugOn();
  if (processor_ != nullptr) processor_->SetDebugOn(on);
  QMessageBox box(QMessageBox::Information, options_.title,
                  QString::fromStdString(DebugSwitchMessage(on)), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("DebugMessage"));
  box.exec();
}

void TVelloranForm::actConfigWizardExecute() { PostPrivateMessage(this, WM_RUN_WIZARD); }

void TVelloranForm::actHelpExecute() {
  const QUrl& page = options_.help_page;
  if (page.isLocalFile() && !QFileInfo::exists(page.toLocalFile())) {
    SetStatusText(QStringLiteral("The help page is missing: %1").arg(page.toLocalFile()));
    return;
  }
  OpenPage(page);
}

void TVelloranForm::actHideExecute() {
  if (CanHideToTray()) {
    hide();
  } else {
    // Without a tray a hidden window could not be brought back.
    showMinimized();
  }
}

void TVelloranForm::actExitExecute() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TVelloranForm::actUpgradeCheckExecute() {
  if (!options_.upgrade_page.isEmpty()) {
    OpenPage(options_.upgrade_page);
    return;
  }
  QMessageBox box(QMessageBox::Information, options_.title, NoUpgradePageText(), QMessageBox::Ok,
                  this);
  box.setObjectName(QStringLiteral("UpgradeMessage"));
  box.exec();
}

void TVelloranForm::actDataSourcesExecute() {
  // Window-modal and not waited for: the event loop, and with it the
  // status line, runs on while it is open.
  auto* dialog = new TDataSourcesDialog(
      options_.registry_file, options_.choose_source ? options_.choose_source : FileDialogChooser(),
      this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, &TVelloranForm::RestartProcessor);
  dialog->open();
}

void TVelloranForm::actStartWithDesktopExecute() {
  try {
    SetStartWithDesktop(actions_.at("actStartWithDesktop")->isChecked(), options_.executable,
                        options_.autostart_file);
  } catch (const EAutostartError& e) {
    host_->ShowError(e.what());
  }
  ShowStartWithDesktop();
}

void TVelloranForm::OpenPage(const QUrl& page) {
  bool opened = false;
  try {
    opened = options_.open_url && options_.open_url(page);
  } catch (const std::exception&) {
    opened = false;
  }
  if (!opened && options_.start_command) options_.start_command(page.toString());
}

}  // namespace velloran
