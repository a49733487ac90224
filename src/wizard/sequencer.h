// The configuration wizard's page order and how a wizard run ends, free of
// any window: the Qt wizard window drives it, and tests drive it without a
// display.
#pragma once

#include <optional>
#include <string>

namespace velloran {

// The wizard's pages. The picture beside them is not a page one moves to.
enum class WizardPage {
  kWelcome,
  kCarrier,
  kRegion,
  kNumber,
  kCustomAddress,
  kServer,
  kMeeting,
  kTask,
};

// A readable name of a page ("welcome", "carrier", ...), for logs and tests.
const char* WizardPageName(WizardPage page);

// Carrier items of the carrier page with a page of their own after it.
inline constexpr int kCingularCarrierItem = 1;
inline constexpr int kOtherCarrierItem = 8;

// The page Next leads to from `current`, given the carrier item selected on
// the carrier page (-1 for none); nothing when Next finishes the wizard (the
// task page).
std::optional<WizardPage> PageAfter(WizardPage current, int carrier_item);

// The page Back leads to from `current`; nothing for the welcome page, which
// has no Back. Not the reverse of PageAfter: Back from the server page goes
// to the carrier page, and Back from the meeting page skips the server page.
std::optional<WizardPage> PageBefore(WizardPage current, int carrier_item);

// The wizard window as the sequencer sees it.
class WizardShell {
 public:
  virtual ~WizardShell() = default;
  // Puts the page into the page area in place of the one shown before.
  virtual void PlacePage(WizardPage page) = 0;
  // Runs the page's PageEnter (loads its controls from the settings).
  virtual void EnterPage(WizardPage page) = 0;
  // The item selected on the carrier page now (-1 for none).
  virtual int SelectedCarrierItem() const = 0;
  // Sets the status line (the window applies the status line's rules) and
  // reads back what it holds.
  virtual void ShowStatus(const std::string& text) = 0;
  virtual std::string StatusText() const = 0;
  // Asks the window to close now; the close request (CloseQuery) follows.
  virtual void CloseWindow() = 0;
  // Asks the window to close once the current event is handled.
  virtual void PostCloseWindow() = 0;
  // The question "Are you sure you want to exit the configuration Wizard?";
  // true for Yes.
  virtual bool ConfirmExit() = 0;
};

// What the wizard asks of the main window. Both are requests handled after
// the current event, as posted messages are.
class WizardRequests {
 public:
  virtual ~WizardRequests() = default;
  // Save every setting to the store (the wizard finished).
  virtual void PostSaveSettings() = 0;
  // Load the stored settings again, discarding what the pages wrote (the
  // wizard closed unfinished).
  virtual void PostReloadSettings() = 0;
};

// The page sequencer: which page follows which and what finishing and
// cancelling do. Its operations are the wizard's virtual steps; the one
// concrete sequencer is TNewAgentInstaller.
class TBaseInstaller {
 public:
  TBaseInstaller(WizardShell& shell, WizardRequests& requests);
  virtual ~TBaseInstaller() = default;
  TBaseInstaller(const TBaseInstaller&) = delete;
  TBaseInstaller& operator=(const TBaseInstaller&) = delete;

  // Begins a wizard run: unfinished, on the first page.
  void Start();
  // Clears the status line, replaces the page shown and enters the new one.
  void ShowPage(WizardPage page);

  virtual WizardPage FirstPage() const = 0;
  std::string GetStatus() const { return shell_.StatusText(); }
  void SetStatus(const std::string& text) { shell_.ShowStatus(text); }
  virtual void Closing() {}
  virtual void GoBack() {}
  virtual void GoNext() {}
  // Closes the wizard window; the close request asks first (CloseQuery).
  virtual void CancelWizard();
  // Marks the run finished and closes the wizard window.
  virtual void FinishWizard();

  // The window's close request: true when the window may close. Unfinished,
  // the user is asked; with Yes the main window is asked to reload the
  // stored settings, with No the close is refused and nothing is reloaded.
  bool CloseQuery();

  bool Finished() const { return finished_; }
  std::optional<WizardPage> CurrentPage() const { return current_; }

 protected:
  WizardShell& shell_;
  WizardRequests& requests_;
  bool finished_ = false;
  std::optional<WizardPage> current_;
};

class TNewAgentInstaller final : public TBaseInstaller {
 public:
  using TBaseInstaller::TBaseInstaller;

  WizardPage FirstPage() const override { return WizardPage::kWelcome; }
  // Back by the Back table; nothing from the welcome page.
  void GoBack() override;
  // Next by the Next table; from the task page the wizard finishes: it is
  // marked finished, its window is asked to close and the main window to
  // save the settings.
  void GoNext() override;
};

}  // namespace velloran
