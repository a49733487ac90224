#include "app/commandline.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/configcommands.h"
#include "app/discovery.h"
#include "app/headlesshost.h"
#include "app/instancelock.h"
#include "app/processorsetup.h"
#include "app/recipient.h"
#include "app/settingstext.h"
#include "app/statusreport.h"
#include "app/storedsettings.h"
#include "app/storeloader.h"
#include "app/terminaltext.h"
#include "core/clock.h"
#include "notify/delivery.h"
#include "platform/registry/registry.h"
#include "platform/system/filedescriptor.h"
#include "platform/system/filewatch.h"
#include "platform/system/folders.h"
#include "processor/debuglog.h"
#include "processor/processor.h"

namespace velloran {
namespace {

// The first arguments the program takes (none runs the desktop program).
bool IsMode(const std::string& argument) {
  for (const char* mode : {"--headless", "--send-test", "--status", "--set", "--set-password",
                           "--discover", "--help", "-h"}) {
    if (argument == mode) return true;
  }
  return false;
}

void PrintUsage(std::ostream& out) {
  out << "Usage: velloran [--headless | --send-test | --status | --set NAME=VALUE... |\n"
         "                 --set-password [Calendar|Tasks|Inbox] |\n"
         "                 --discover https://HOST/ USER | --help]\n"
         "  (no argument)         the desktop application\n"
         "  --headless            run the notification processor without a window;\n"
         "                        SIGTERM or SIGINT stop it\n"
         "  --send-test           send one test message with the stored settings\n"
         "  --status              show the settings, the data sources, the pending\n"
         "                        reminders and when the next notices fall due\n"
         "  --set NAME=VALUE...   change settings; nothing changes when one is wrong\n"
         "  --set-password        store the mail password, typed without echo or\n"
         "                        given as one line on standard input\n"
         "  --set-password Calendar   the same for the calendar on a server (also\n"
         "                        Tasks, Inbox); the user name is the URL's\n"
         "                        (https://USER@host/...)\n"
         "  --discover https://HOST/ USER   list the user's calendars on a CalDAV\n"
         "                        server with their URLs (the password typed\n"
         "                        without echo or one line on standard input)\n"
         "  --help                this text\n"
         "\nSettings --set changes (names in any case):\n";
  for (const SettableName& name : SettableNames()) {
    out << "  " << std::left << std::setw(18) << name.name << name.takes << "\n";
  }
}

// A command line the program does not take: one line that names what is
// wrong, one that points to the usage.
int UsageError(const std::string& problem, std::ostream& err) {
  err << "velloran: " << problem << "\n" << kTryHelp << "\n";
  return kExitUsage;
}

// An argument as it is shown back in a usage error.
std::string Quoted(std::string_view argument) { return "'" + TerminalLine(argument) + "'"; }

void PrintHowToConfigure(std::ostream& out) {
  out << "\nNothing is configured yet. Configure Velloran, for instance with\n"
         "  velloran --set Service=Verizon Pin=5551234567 Server=smtp.example.org \\\n"
         "      FromEmail=me@example.org MeetingNotify=on\n"
         "  velloran --set-password\n"
         "(velloran --help lists every setting), then start velloran --headless again.\n"
         "The settings live in "
      << DefaultRegistryFile().string() << ".\n";
}

// The first start's search for the user's calendar, tasks and inbox (only
// while the settings have no Store key). Its lines go to `err` and are
// returned for the processor's log; none when the store cannot be read.
std::vector<std::string> DiscoverDataSources(std::ostream& err) {
  std::optional<std::vector<std::string>> lines;
  try {
    TRegistry store;
    lines = DiscoverSourcesOnFirstRun(store, UserDiscoveryPlaces());
  } catch (const ERegistryException&) {
    // A store that cannot be read is left as it is; loading the settings
    // next says why.
  }
  if (!lines) return {};
  for (const std::string& line : *lines) err << TerminalLine(line) << "\n";
  return *lines;
}

// Loads the settings into the host. Returns an exit status when the program
// cannot go on, nothing when it can.
std::optional<int> LoadHostSettings(THeadlessHost& host, std::ostream& out, std::ostream& err) {
  TRegistry store;
  host.settings().LoadSettings(store, host);
  if (host.FirstRun()) {
    PrintHowToConfigure(out);
    return kExitNotConfigured;
  }
  if (!host.settings().SettingsLoaded()) {
    err << "The settings in " << TerminalLine(store.file().string()) << " could not be read.\n";
    return kExitFailure;
  }
  return std::nullopt;
}

// The send's log lines go to DEBUG.LOG beside the processor's; a log that
// cannot be written does not change the send's result.
void AppendQuietly(TDebugLog& log) {
  try {
    log.AppendToFile();
  } catch (const std::exception&) {
  }
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// What ended a headless wait.
enum class HeadlessWake { kStopSignal, kProcessorEnded, kSettingsChanged };

// A save by another program may come as several writes: the store is read
// once they have settled.
constexpr int kTakeUpDelayMs = 100;

// Waits, with no time limit, for a stop signal, the end of the processor or
// (with a watch) a change of the settings store.
HeadlessWake WaitForStopSignal(const sigset_t& signals, const THeadlessHost& host,
                               TFileWatch* settings_watch) {
  const TFileDescriptor signal_fd(::signalfd(-1, &signals, SFD_CLOEXEC));
  if (!signal_fd.valid()) {
    throw std::runtime_error(std::string("Cannot wait for signals: ") + std::strerror(errno));
  }
  pollfd watched[3] = {{signal_fd.get(), POLLIN, 0},
                       {host.ProcessorEndedFd(), POLLIN, 0},
                       {settings_watch != nullptr ? settings_watch->fd() : -1, POLLIN, 0}};
  bool settings_changed = false;
  for (;;) {
    const int ready = ::poll(watched, 3, settings_changed ? kTakeUpDelayMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("Cannot wait for signals: ") + std::strerror(errno));
    }
    if (watched[0].revents != 0) {
      // Taken here, so it is no longer pending when the mask is restored.
      signalfd_siginfo info{};
      [[maybe_unused]] const ssize_t n = ::read(signal_fd.get(), &info, sizeof info);
      return HeadlessWake::kStopSignal;
    }
    if (watched[1].revents != 0) return HeadlessWake::kProcessorEnded;
    if (watched[2].revents != 0) {
      settings_changed = settings_watch->FileChanged() || settings_changed;
      continue;
    }
    if (ready == 0 && settings_changed) return HeadlessWake::kSettingsChanged;
  }
}

// The data sources the store names now (nothing when it cannot be read).
std::optional<StoreSettings> StoredSources() {
  try {
    return ReadStoredSettings(DefaultRegistryFile()).store;
  } catch (const ERegistryException&) {
    return std::nullopt;
  }
}

// Waits up to `limit` for the processor's end; false when it has not ended.
bool ProcessorEndsWithin(const THeadlessHost& host, std::chrono::milliseconds limit) {
  pollfd ended{host.ProcessorEndedFd(), POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    // A wait that cannot be made leaves the end to the join.
    if (errno != EINTR) return true;
  }
}

// Ends the process at once, the processor still running: as a kill would,
// so the state files stay as the processor last saved them.
[[noreturn]] void LeaveStuckProcessor(std::ostream& out, std::ostream& err,
                                      std::chrono::milliseconds limit) {
  err << "velloran: the processor did not stop within " << limit.count()
      << " ms; ending without it (the state it saved last is kept).\n";
  out.flush();
  err.flush();
  std::fflush(nullptr);
  std::_Exit(kExitFailure);
}

// Blocks the stop signals in this thread while it lives; every thread
// started meanwhile inherits the mask.
class BlockedStopSignals {
 public:
  BlockedStopSignals() : signals_(StopSignals()) {
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  }
  ~BlockedStopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockedStopSignals(const BlockedStopSignals&) = delete;
  BlockedStopSignals& operator=(const BlockedStopSignals&) = delete;
  const sigset_t& signals() const { return signals_; }

 private:
  sigset_t signals_;
  sigset_t previous_;
};

}  // namespace

int RunHeadless(std::ostream& out, std::ostream& err, const HeadlessOptions& run) {
  // Stop signals are taken by this thread's wait only.
  const BlockedStopSignals blocked;

  THeadlessHost host(out, err);
  try {
    const std::filesystem::path runtime = RuntimeFolder();
    EnsureOwnPrivateFolder(runtime);
    const std::optional<TInstanceLock> only_instance = TInstanceLock::Acquire(runtime);
    if (!only_instance) {
      err << kAlreadyRunning << "\n";
      return kExitFailure;
    }
    std::vector<std::string> found = DiscoverDataSources(err);
    if (const auto status = LoadHostSettings(host, out, err)) return *status;
    // Settings changed by another process (velloran --set) are taken up
    // while the processor runs; without a watch they wait for a restart.
    std::unique_ptr<TFileWatch> settings_watch;
    try {
      settings_watch = std::make_unique<TFileWatch>(DefaultRegistryFile());
    } catch (const std::exception& e) {
      host.ShowError(e.what());
    }
    const SystemClock system_clock;
    const Clock& clock = run.clock != nullptr ? *run.clock : system_clock;
    for (;;) {
      ProcessorOptions options = StandardProcessorOptions();
      options.opening_log_lines = std::move(found);
      found.clear();
      options.waiter = run.waiter;
      options.load_pause = run.load_pause;
      const std::optional<StoreSettings> sources = StoredSources();
      TOutlookProcessor processor(host, clock, options);
      ResumeStoreReading();
      processor.Start();
      HeadlessWake wake = HeadlessWake::kSettingsChanged;
      bool new_sources = false;
      while (wake == HeadlessWake::kSettingsChanged && !new_sources) {
        wake = WaitForStopSignal(blocked.signals(), host, settings_watch.get());
        if (wake != HeadlessWake::kSettingsChanged) break;
        try {
          TRegistry store;
          if (host.settings().TakeUpStoredSettings(store)) {
            host.ShowInformation("The settings changed in " + store.file().string() +
                                 " are taken up.");
          }
          new_sources = StoredSources() != sources;
        } catch (const ERegistryException& e) {
          host.ShowError(e.what());
        }
      }
      processor.StopProcessor();
      if (wake == HeadlessWake::kStopSignal) {
        StopStoreReading();
        if (run.stop_limit && !ProcessorEndsWithin(host, *run.stop_limit)) {
          LeaveStuckProcessor(out, err, *run.stop_limit);
        }
      }
      processor.WaitForEnd();
      if (wake == HeadlessWake::kStopSignal) return kExitOk;
      if (wake == HeadlessWake::kProcessorEnded) {
        err << kProcessorDied << "\n";
        return kExitFailure;
      }
      // New data sources: a new processor reads them.
      host.ForgetProcessorEnd();
    }
  } catch (const std::exception& e) {
    host.ShowError(e.what());
    return kExitFailure;
  }
}

int RunSendTest(std::ostream& out, std::ostream& err) {
  THeadlessHost host(out, err);
  try {
    if (const auto status = LoadHostSettings(host, out, err)) return *status;
    const std::filesystem::path state = StateFolder();
    EnsureOwnPrivateFolder(state);
    const SystemClock clock;
    TDebugLog log(state, clock);
    log.SetDebugOn(true);
    const TSettingsValues settings = host.Settings();
    for (const auto& warning : {SmtpClearTextWarning(settings), Pop3ClearTextWarning(settings)}) {
      if (warning) log.WriteLog(*warning);
    }
    const std::string recipient = RecipientAddress(settings);
    try {
      DeliverMessage(
          MailAccountFrom(settings), [&log](const std::string& line) { log.WriteLog(line); },
          recipient, kTestSubject, kTestBody);
    } catch (...) {
      AppendQuietly(log);
      throw;
    }
    AppendQuietly(log);
    out << "Sent \"" << kTestSubject << "\" to " << TerminalText(recipient) << "\n";
    return kExitOk;
  } catch (const std::exception& e) {
    host.ShowError(e.what());
    return kExitFailure;
  }
}

int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err,
                   const DesktopProgram& desktop) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--set") {
    const int status =
        RunSet(std::vector<std::string>(argv + 2, argv + argc), DefaultRegistryFile(), out, err);
    if (status == kExitUsage) err << kTryHelp << "\n";
    return status;
  }
  if (argc > 1 && !IsMode(mode)) {
    return UsageError(
        (mode.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + Quoted(mode), err);
  }
  if (mode == "--discover") {
    if (argc != 4) return UsageError("--discover takes the server's address and a user name", err);
    return RunDiscover(argv[2], argv[3], STDIN_FILENO, out, err);
  }
  if (mode == "--set-password" && argc <= 3) {
    return RunSetPassword(STDIN_FILENO, DefaultRegistryFile(), out, err, argc == 3 ? argv[2] : "");
  }
  if (argc > 2) {
    return UsageError("unexpected argument " + Quoted(argv[2]) + " after " + mode, err);
  }
  if (mode == "--headless") return RunHeadless(out, err);
  if (mode == "--send-test") return RunSendTest(out, err);
  if (mode == "--set-password") {
    return RunSetPassword(STDIN_FILENO, DefaultRegistryFile(), out, err);
  }
  if (mode == "--status") {
    WriteStatus(StatusPlaces{DefaultRegistryFile(), StateFolder()},
                FromSystemTime(std::chrono::system_clock::now()), out);
    return kExitOk;
  }
  if (mode == "--help" || mode == "-h") {
    PrintUsage(out);
    return kExitOk;
  }
  if (desktop) {
    if (const auto status = desktop(argc, argv)) return *status;
  }
  // No screen to show a window on: do the program's main job without one.
  err << kNoDisplayNote << "\n";
  return RunHeadless(out, err);
}

}  // namespace velloran
