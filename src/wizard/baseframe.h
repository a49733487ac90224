// The common wizard page frame: the page's own controls above a button
// panel with Help, Back, Next and Cancel, and the Enter key's rule. Pages
// derive from it and keep no settings of their own: PageEnter loads their
// controls from the settings, PageNext writes them back through the
// setters.
#pragma once

#include <QWidget>
#include <vector>

class QAction;
class QPushButton;
class QVBoxLayout;

namespace velloran {

class TBaseInstaller;
class TSettings;

class TGenericFrame : public QWidget {
  Q_OBJECT

 public:
  TGenericFrame(TBaseInstaller& installer, TSettings& settings, QWidget* parent = nullptr);

  // Back: asks the sequencer's GoBack. What was typed on the page stays
  // in its controls for the page's next visit (nothing is written).
  virtual void PageBack();
  // Next: asks the sequencer's GoNext. Pages check their input and write
  // their values first.
  virtual void PageNext();
  // Cancel: asks the sequencer's CancelWizard.
  virtual void PageCancel();
  // Shown: gives the focus to NextButton when it is enabled. Pages then
  // load their controls from the settings.
  virtual void PageEnter();

  // Called once PageEnter is done: unless the page put the keyboard focus
  // on one of its own shown controls, NextButton gets it when enabled, else
  // the page's first control that takes the focus. So no widget of a page
  // that was hidden keeps the focus, and Enter always reaches this page.
  void SettleFocus();

  // A new wizard run: the page's next visit loads its controls from the
  // settings again, whatever was typed on it before.
  void ForgetTypedValues() { keeps_typed_values_ = false; }

  QPushButton* HelpButton() const { return help_button_; }
  QPushButton* BackButton() const { return back_button_; }
  QPushButton* NextButton() const { return next_button_; }
  QPushButton* CancelButton() const { return cancel_button_; }
  QWidget* ButtonPanel() const { return button_panel_; }
  // The help topic of the page; 0 (no page has one) hides HelpButton.
  int HelpContext() const { return help_context_; }

 public slots:
  // Back and Next disable the button panel while the page works and enable
  // it again whatever happened.
  void acBackExecute();
  void acNextExecute();
  void acCancelExecute();
  // The Enter key: the focused Cancel, Help or Back button, else Next while
  // NextButton is enabled.
  void EnterExecute();
  void ButtonHelpClick();

 signals:
  // The page's help topic was asked for.
  void HelpRequested(int context);

 protected:
  // Where a page puts its controls (above the button panel).
  QVBoxLayout* Client() const { return client_; }
  // Hides Back (the page has no way back); Next keeps its place.
  void SetBackVisible(bool visible);
  // The settings the page loads and writes, and the sequencer it asks.
  TSettings& settings() const { return settings_; }
  TBaseInstaller& installer() const { return installer_; }
  void FocusNextButton();
  // True once, at the visit after the page was left with Back: its controls
  // still hold what was typed, and PageEnter keeps them instead of loading
  // the settings.
  bool TakeTypedValues();
  // The Tab order: the page's controls as given, then Back, Next and
  // Cancel.
  void SetTabOrder(const std::vector<QWidget*>& controls);

 private:
  void RunWithPanelDisabled(void (TGenericFrame::*step)());

  TBaseInstaller& installer_;
  TSettings& settings_;
  int help_context_ = 0;
  bool keeps_typed_values_ = false;
  QVBoxLayout* client_ = nullptr;
  QWidget* button_panel_ = nullptr;
  QPushButton* help_button_ = nullptr;
  QPushButton* back_button_ = nullptr;
  QPushButton* next_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QAction* enter_ = nullptr;
};

}  // namespace velloran
