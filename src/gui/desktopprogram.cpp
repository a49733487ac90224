#include "gui/desktopprogram.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/autostart.h"
#include "app/commandline.h"
#include "app/instancelock.h"
#include "app/processorsetup.h"
#include "gui/images.h"
#include "platform/registry/registry.h"
#include "platform/system/folders.h"

#ifndef VELLORAN_HELP_INSTALL_DIR
#define VELLORAN_HELP_INSTALL_DIR "/usr/local/share/velloran"
#endif
#ifndef VELLORAN_MAKER_URL
#define VELLORAN_MAKER_URL ""
#endif
#ifndef VELLORAN_UPGRADE_URL
#define VELLORAN_UPGRADE_URL ""
#endif

namespace velloran {
namespace {

constexpr const char* kHelpFileName = "velloran.html";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Opens and closes a connection to the X display named in DISPLAY through
// the X client library Qt itself loads, so a missing display is found out
// before Qt would end the program for it.
bool X11DisplayOpens() {
  if (Environment("DISPLAY").empty()) return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool opens = false;
  if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
    void* connection = connect(nullptr, nullptr);
    opens = connection != nullptr && has_error(connection) == 0;
    if (connection != nullptr) disconnect(connection);
  }
  dlclose(xcb);
  return opens;
}

bool WaylandUsable() {
  const std::string display = Environment("WAYLAND_DISPLAY");
  if (display.empty()) return false;
  const std::string socket =
      display.front() == '/' ? display : Environment("XDG_RUNTIME_DIR") + "/" + display;
  struct stat st {};
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

// SIGTERM and SIGINT reach the GUI thread through a pipe: the handler only
// writes a byte, the event loop reads it.
int g_stop_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(g_stop_pipe[1], &byte, 1);
  errno = saved;
}

bool InstallStopSignals() {
  if (pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

// A web address without its scheme; any other address as it is.
QString MakerAddressText(const QUrl& page) {
  if (page.scheme() == QLatin1String("http") || page.scheme() == QLatin1String("https")) {
    return page.toString(QUrl::RemoveScheme | QUrl::StripTrailingSlash).mid(2);
  }
  return page.toString();
}

// A configured address; empty when the build names none.
QUrl ConfiguredPage(const char* configured) {
  return QUrl(QString::fromUtf8(configured).trimmed());
}

}  // namespace

bool DisplayAvailable() {
  const std::string platform = Environment("QT_QPA_PLATFORM");
  if (!platform.empty()) {
    if (platform.rfind("xcb", 0) == 0) return X11DisplayOpens();
    if (platform.rfind("wayland", 0) == 0) return WaylandUsable();
    return true;
  }
  return X11DisplayOpens() || WaylandUsable();
}

QUrl HelpPageUrl() {
  const QString exe_dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  const QString installed = QStringLiteral(VELLORAN_HELP_INSTALL_DIR "/") + kHelpFileName;
  const QStringList candidates{
      exe_dir + QStringLiteral("/help/") + kHelpFileName,
      exe_dir + QStringLiteral("/../share/velloran/") + kHelpFileName,
      installed,
  };
  for (const QString& file : candidates) {
    if (QFileInfo::exists(file)) return QUrl::fromLocalFile(QFileInfo(file).canonicalFilePath());
  }
  return QUrl::fromLocalFile(installed);
}

TDesktopOptions StandardDesktopOptions(const std::string& executable_path) {
  TDesktopOptions options;
  options.registry_file = DefaultRegistryFile();
  options.processor_options = StandardProcessorOptions;
  options.title = QString::fromUtf8(kDisplayName);
  options.help_page = HelpPageUrl();
  options.maker_page = ConfiguredPage(VELLORAN_MAKER_URL);
  options.upgrade_page = ConfiguredPage(VELLORAN_UPGRADE_URL);
  options.maker_address = MakerAddressText(options.maker_page);
  options.open_url = [](const QUrl& page) { return QDesktopServices::openUrl(page); };
  options.start_command = [](const QString& address) {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {address});
  };
  options.autostart_file = AutostartFile();
  std::error_code error;
  options.executable = std::filesystem::canonical("/proc/self/exe", error);
  if (error) options.executable = std::filesystem::absolute(executable_path);
  options.choose_source = FileDialogChooser();
  return options;
}

std::optional<int> RunDesktop(int argc, char** argv, const WizardOpener& wizard) {
  if (!DisplayAvailable()) return std::nullopt;
  QApplication app(argc, argv);
  // Hidden to the tray, the program lives on without a window; it ends only
  // by its exit command, the session's end or a stop signal.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(ApplicationIcon());
  // The desktop entry the window belongs to (its name and icon in a dock).
  QGuiApplication::setDesktopFileName(QStringLiteral("velloran"));

  const std::string executable = argc > 0 ? argv[0] : "velloran";
  // One Velloran a user: a second start brings the running window to the
  // front and ends; where the one that runs has no window, it says so.
  std::optional<TInstanceLock> only_instance;
  std::filesystem::path runtime;
  try {
    runtime = RuntimeFolder();
    EnsurePrivateFolder(runtime);
    only_instance = TInstanceLock::Acquire(runtime);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitFailure;
  }
  if (!only_instance && AskRunningWindowToShow(runtime)) {
    std::fprintf(stderr, "%s\n", kWindowBroughtUp);
    return kExitOk;
  }
  if (!only_instance) {
    std::fprintf(stderr, "%s\n", kAlreadyRunning);
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kDisplayName), kAlreadyRunning,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("AlreadyRunningMessage"));
    box.exec();
    return kExitFailure;
  }

  // A stop signal is heard from here on, also while the window is being
  // made and shows a box of its own (the first run's welcome): the box
  // closes and the program ends without going on.
  TVelloranForm* running_form = nullptr;
  bool stop_requested = false;
  std::unique_ptr<QSocketNotifier> stop_notifier;
  if (InstallStopSignals()) {
    stop_notifier = std::make_unique<QSocketNotifier>(g_stop_pipe[0], QSocketNotifier::Read);
    QObject::connect(stop_notifier.get(), &QSocketNotifier::activated, [&] {
      char bytes[16];
      while (read(g_stop_pipe[0], bytes, sizeof bytes) > 0) {
      }
      if (running_form != nullptr) {
        running_form->EndSession();
      } else {
        stop_requested = true;
        CloseEveryBox(nullptr);
      }
    });
  }
  // A second start's request for the window; while the window is being
  // made (the first run's welcome box is open) the box comes up.
  std::unique_ptr<TWindowRequests> window_requests;
  std::unique_ptr<QSocketNotifier> window_notifier;
  try {
    window_requests = std::make_unique<TWindowRequests>(runtime);
    window_notifier =
        std::make_unique<QSocketNotifier>(window_requests->fd(), QSocketNotifier::Read);
    QObject::connect(window_notifier.get(), &QSocketNotifier::activated, [&] {
      if (!window_requests->Take()) return;
      if (running_form != nullptr) {
        running_form->BringToFront();
      } else if (QWidget* box = QApplication::activeModalWidget()) {
        // The first run's welcome, before the window: it comes up instead.
        box->raise();
        box->activateWindow();
      }
    });
  } catch (const std::exception& e) {
    // A second start then says that Velloran runs, without the window.
    std::fprintf(stderr, "%s\n", e.what());
  }
  TDesktopOptions options = StandardDesktopOptions(executable);
  options.open_wizard = wizard;
  TVelloranForm form(std::move(options));
  running_form = &form;
  if (stop_requested) {
    form.EndSession();
    return kExitOk;
  }
  // The session manager ends the program by quitting its event loop. Its
  // first word, the request to save, closes the boxes, so that no question
  // holds the logout up.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, &TVelloranForm::EndSession);
#ifndef QT_NO_SESSIONMANAGER
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                   [&form](QSessionManager&) { CloseEveryBox(&form); });
#endif

  form.show();
  const int status = QApplication::exec();
  running_form = nullptr;
  return status;
}

}  // namespace velloran
