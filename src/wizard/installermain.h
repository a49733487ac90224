// The configuration wizard window: the picture panel on the left, the page
// area, the status line at the bottom. It owns the page sequencer and the
// pages, which are created once and kept for the window's life.
#pragma once

#include <QWidget>
#include <map>
#include <memory>

#include "wizard/sequencer.h"
#include "wizard/statusline.h"

class QLabel;
class QStackedLayout;
class QTimer;

namespace velloran {

class TGenericFrame;
class TImageFrame;
class TServiceProvider;
class TSettings;

// The message boxes of the wizard; tests answer them without a user.
class WizardDialogs {
 public:
  virtual ~WizardDialogs() = default;
  // "Warning": "Are you sure you want to exit the configuration Wizard?"
  // with Yes and No; true for Yes.
  virtual bool ConfirmExit(QWidget* parent) = 0;
  // An error message with one OK button.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

inline constexpr const char* kWizardCaption = "Velloran Configuration Wizard";
inline constexpr const char* kExitQuestion =
    "Are you sure you want to exit the configuration Wizard?";

class TMainForm final : public QWidget, private WizardShell {
  Q_OBJECT

 public:
  // `parent` is the main window: the wizard is its own window above it.
  // `dialogs` (when given) replaces the message boxes.
  TMainForm(TSettings& settings, WizardRequests& requests, QWidget* parent = nullptr,
            WizardDialogs* dialogs = nullptr);
  ~TMainForm() override;

  // Starts a wizard run: places the window on the screens, shows it and the
  // welcome page. While a run is open, brings the window to the front.
  void Run();

  TBaseInstaller& Installer() { return *installer_; }
  // The page's frame (created at the first run), or null.
  TGenericFrame* Page(WizardPage page) const;
  TGenericFrame* CurrentFrame() const;
  const TWizardStatusLine& StatusLine() const { return status_line_; }

  // Creates each page that does not exist yet.
  void CreatePages();

 signals:
  // A page's help topic was asked for.
  void HelpRequested(int context);

 protected:
  // The close request: an unfinished run asks first (the sequencer's
  // CloseQuery) and stays open on No.
  void closeEvent(QCloseEvent* event) override;

 private slots:
  // The blink of an error text on the status line.
  void Timer1Timer();

 private:
  // WizardShell.
  void PlacePage(WizardPage page) override;
  void EnterPage(WizardPage page) override;
  int SelectedCarrierItem() const override;
  void ShowStatus(const std::string& text) override;
  std::string StatusText() const override;
  void CloseWindow() override;
  void PostCloseWindow() override;
  bool ConfirmExit() override;

  void PlaceOnScreens();
  void DrawStatus();
  void SetStatusColour(StatusColour colour);

  TSettings& settings_;
  WizardDialogs* dialogs_;
  std::unique_ptr<WizardDialogs> own_dialogs_;
  std::unique_ptr<TBaseInstaller> installer_;
  std::map<WizardPage, TGenericFrame*> pages_;
  TServiceProvider* carrier_page_ = nullptr;
  QWidget* TitlePanel = nullptr;
  QWidget* ImagePanel = nullptr;
  TImageFrame* ImageFrame = nullptr;
  QWidget* MainPanel = nullptr;
  QWidget* SpacePanel = nullptr;
  QStackedLayout* page_area_ = nullptr;
  QLabel* StatusBar = nullptr;
  QTimer* Timer1 = nullptr;
  TWizardStatusLine status_line_;
};

}  // namespace velloran
