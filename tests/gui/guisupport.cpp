/*
 * Support for tests that run the program's windows in this process or on a display of their own.
 * Waits go through WaitUntil, which keeps Qt's event loop turning, so the form's timers, signals
 * and the message box answerer all run while a test waits. VirtualDisplay starts Xvfb and, if
 * asked, openbox and trayer, then points DISPLAY and QT_QPA_PLATFORM at that display; it must
 * exist before QApplication and before any window is shown. MainWindowTest builds a TVelloranForm
 * whose options keep every file below the test's folder and record pages, commands and source
 * choices rather than acting on them.
 */
#include "gui/guisupport.h"

#include <poll.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <cstdlib>
#include <stdexcept>

#include "gui/guihost.h"
#include "platform/outlook/outlook.h"

namespace velloran::testkit {

// The condition is checked before any event is processed, so a condition already true returns true
// at once; with a zero limit it is checked once. Each round lets Qt process events for up to 10
// ms, then sleeps 5 ms.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

QMessageBox* VisibleMessage(const QString& object_name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->isVisible() && box->objectName() == object_name) return box;
  }
  return nullptr;
}

int VisibleMessageCount(const QString& object_name) {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    // The bool adds 0 or 1, so every matching box is counted, while VisibleMessage stops at the
    // first.
    count += box != nullptr && box->isVisible() && box->objectName() == object_name;
  }
  return count;
}

// The timer fires from whatever event loop runs, including the nested loop of a box's exec, so a
// box is answered while the code that opened it waits.
MessageAnswerer::MessageAnswerer() {
  connect(&timer_, &QTimer::timeout, this, &MessageAnswerer::Answer);
  timer_.start(10);
}

void MessageAnswerer::Answer() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // Only message boxes are answered; a modal wizard or other dialog is left open.
  if (box == nullptr || !box->isVisible()) return;
  bool window_shown = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // If more than one top-level widget has this name, the last one in the list decides.
    if (widget->objectName() == QLatin1String("VelloranForm")) window_shown = widget->isVisible();
  }
  seen.push_back({box->objectName(), box->windowTitle(), box->text(), box->icon(), window_shown});
  // Clicking Ok closes the box and lets its exec return to the code that opened it.
  box->button(QMessageBox::Ok)->click();
}

// ---- The virtual display ------------------------------------------------------

namespace {

// Reads the display number Xvfb writes once it accepts clients.
std::string ReadDisplayNumber(int fd, std::chrono::milliseconds limit) {
  // Reads one byte at a time until the newline Xvfb writes after the number, for example "99\n"
  // gives "99", which becomes ":99". The 100 ms poll lets the limit be checked, and end of file
  // makes it return an empty string.
  std::string number;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return number;
    number += c;
  }
  return "";
}

}  // namespace

VirtualDisplay::VirtualDisplay(bool with_tray) : VirtualDisplay(DisplayOptions{with_tray}) {}

VirtualDisplay::VirtualDisplay(const DisplayOptions& options) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  server_ = std::make_unique<ServerProcess>(
      std::vector<std::string>{
          "/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
          std::to_string(options.width) + "x" + std::to_string(options.height) + "x24", "-nolisten",
          "tcp", "-noreset"},
      dir_ / "xvfb.log");
  // With the write end closed here, Xvfb holds the only one, so if Xvfb exits, read returns 0 at
  // once instead of the wait running on to the limit.
  close(pipe_fds[1]);
  const std::string number = ReadDisplayNumber(pipe_fds[0], std::chrono::seconds(20));
  close(pipe_fds[0]);
  if (number.empty())
    throw std::runtime_error("Xvfb did not start: " + ReadFileBytes(dir_ / "xvfb.log"));
  display_ = ":" + number;
  // Overwrites DISPLAY for this process and for every process started after it, such as xdotool
  // and the program under test.
  setenv("DISPLAY", display_.c_str(), 1);
  // Qt would prefer a tray reached over the session bus; the test's own
  // display has none.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("WAYLAND_DISPLAY");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (options.window_manager) {
    // Its settings and cache below the test's folder, not the user's.
    window_manager_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"/usr/bin/env", "HOME=" + dir_.path().string(),
                                 "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                                 "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                 "/usr/bin/openbox", "--sm-disable"},
        dir_ / "openbox.log");
    // It is up once it has taken the screen and published its list of the
    // windows it manages (empty yet); a window mapped earlier may be left
    // unmanaged.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the root window carries the window manager's client list, or 20 s have passed. A
    // timeout throws nothing, and the display is used as it is.
    while (std::system("xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 'window id'") != 0 &&
           std::chrono::steady_clock::now() < end) {
      usleep(50 * 1000);
    }
  }
  if (options.tray) {
    tray_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "bottom", "--align", "left",
                                 "--widthtype", "request", "--height", "24"},
        dir_ / "trayer.log");
  }
}

// Stops the tray and the window manager before the X server they are connected to.
VirtualDisplay::~VirtualDisplay() {
  tray_.reset();
  window_manager_.reset();
  server_.reset();
}

// ---- A main window over temporary folders -------------------------------------

const char* const kConfiguredSettings =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran]\n"
    "\"Version\"=\"01.01.00.005\"\n"
    "\"MeetingNotify\"=dword:00000001\n\"MorningNotify\"=dword:00000000\n"
    "\"EveningNotify\"=dword:00000001\n\"TaskNotify\"=dword:00000000\n"
    "\"TaskPreNotify\"=dword:00000001\n\"TaskReminder\"=dword:00000000\n"
    "\"UrgentEmail\"=dword:00000001\n\"Top\"=dword:00000028\n\"Left\"=dword:00000032\n"
    "\"TaskRemindPeriod\"=dword:00000002\n\"Pin\"=\"5551234567\"\n"
    "\"EarlyTime\"=hex:ab,aa,aa,aa,aa,aa,d2,3f\n\"LateTime\"=hex:55,55,55,55,55,55,e9,3f\n"
    "\"Service\"=dword:00000004\n\"Server\"=\"127.0.0.1\"\n\"UserName\"=\"\"\n\"Pass\"=\"\"\n"
    "\"MustSignIn\"=dword:00000000\n\"Pop3Signin\"=dword:00000000\n\"Pop3Server\"=\"\"\n"
    "\"FromEmail\"=\"me@example.org\"\n";

MainWindowTest::MainWindowTest() = default;

// The form is destroyed in the body, before any member, so it goes while the folders and store it
// uses still exist.
MainWindowTest::~MainWindowTest() { form_.reset(); }

void MainWindowTest::WriteSettings(const std::string& text) {
  std::filesystem::create_directories(registry_file_.parent_path());
  WriteFileBytes(registry_file_, text);
}

std::string MainWindowTest::StoredSettings() const { return ReadFileBytes(registry_file_); }

TDesktopOptions MainWindowTest::Options() {
  TDesktopOptions options;
  options.registry_file = registry_file_;
  // The lambda reads store_fails_ when it runs, not when Options is built.
  options.processor_options = [this] {
    ProcessorOptions processor;
    processor.state_folder = StateFolder();
    std::filesystem::create_directories(processor.state_folder);
    if (store_fails_) {
      processor.connector = []() -> std::unique_ptr<OutlookApplicationModel> {
        // Stands in for a calendar store that cannot be opened.
        throw EOleException("The calendar store cannot be opened.");
      };
    } else {
      processor.connector = store_.Connector();
    }
    processor.load_pause = std::chrono::milliseconds(0);
    return processor;
  };
  options.title = QStringLiteral("Velloran");
  // Start With the Desktop writes below the test's folder, never the user's.
  options.autostart_file = dir_ / "autostart" / "velloran.desktop";
  options.executable = "/usr/bin/velloran";
  // No dialog is shown: the folder flag is recorded and chosen_source_ is returned.
  options.choose_source = [this](QWidget*, DataSourceKind, bool folder, const QString&) {
    chooser_asked_for_folder_.push_back(folder);
    return chosen_source_;
  };
  options.watchdog_interval = std::chrono::milliseconds(100);
  options.test_send_interval = std::chrono::milliseconds(100);
  options.help_page = QUrl::fromLocalFile(QString::fromStdString((dir_ / "help.html").string()));
  WriteFileBytes(dir_ / "help.html", "<html><body>Help</body></html>");
  if (web_pages_configured_) {
    options.maker_page = QUrl(QStringLiteral("https://maker.example/velloran"));
    options.upgrade_page = QUrl(QStringLiteral("https://maker.example/velloran/upgrades"));
    options.maker_address = QStringLiteral("maker.example/velloran");
  }
  // Pages are recorded, never opened, and the result is open_url_succeeds_.
  options.open_url = [this](const QUrl& page) {
    opened_pages_.push_back(page);
    return open_url_succeeds_;
  };
  options.start_command = [this](const QString& address) {
    started_commands_.push_back(address);
    return true;
  };
  options.open_wizard = open_wizard_;
  return options;
}

TVelloranForm& MainWindowTest::Start() {
  form_ = std::make_unique<TVelloranForm>(Options());
  // Connected before show so that the first status texts are recorded too.
  QObject::connect(form_.get(), &TVelloranForm::StatusTextChanged,
                   [this](const QString& text) { statuses_.push_back(text); });
  form_->show();
  // Start waits for Timer1 to run; if it never does, the EXPECT fails but the form is still
  // returned.
  EXPECT_TRUE(WaitUntil([this] { return form_->findChild<QTimer*>("Timer1")->isActive(); }));
  return *form_;
}

bool MainWindowTest::WaitForIdle() {
  // Counts every "Processor Idle." seen since Start, so an idle status shown earlier already
  // satisfies it.
  return WaitUntil([this] { return StatusCount(QStringLiteral("Processor Idle.")) > 0; });
}

int MainWindowTest::StatusCount(const QString& text) const {
  return static_cast<int>(std::count(statuses_.begin(), statuses_.end(), text));
}

}  // namespace velloran::testkit
