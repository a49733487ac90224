// The desktop program's side of the processor: the settings the window owns,
// the alive flag, and the processor's reports carried to the GUI thread
// without the processor ever waiting for it.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/settings.h"
#include "processor/processorhost.h"

class QWidget;

namespace velloran {

// Texts of the store and the processor carry Windows line breaks; a widget
// wants plain ones.
QString PlainLines(const std::string& text);

class TGuiHost final : public QObject, public ProcessorHost, public SettingsShell {
  Q_OBJECT

 public:
  // `window` is the main window: it receives WM_RUN_WIZARD, parents the
  // messages of the settings load, and lends its screen. `title` is the
  // application's title shown on every message.
  TGuiHost(QWidget* window, QString title);

  TSettings& settings() { return settings_; }
  const QString& title() const { return title_; }

  bool ProcessorAlive() const;
  // Waits until the processor has reported the end of its run, at most
  // `limit`; true when it has ended.
  bool WaitForProcessorEnd(std::chrono::milliseconds limit);

  // ProcessorHost, called on the processor thread.
  TSettingsValues Settings() const override { return settings_.Values(); }
  void SetTaskRemindPeriod(int period) override { settings_.SetTaskRemindPeriod(period); }
  void SetProcessorAlive(bool alive) override;
  // Queued to the GUI thread as StatusTextArrived; returns at once.
  void SetStatusText(const std::string& text) override;
  // Queued to the GUI thread as SendFailureArrived; returns at once, so the
  // processor goes on while the user has not yet seen the failure.
  void ReportSendFailure(const std::string& text) override;
  // Queued to the GUI thread as TestSentArrived; returns at once.
  void ReportTestSent(const std::string& recipient) override;
  std::string RecipientAddress() const override;

  // SettingsShell, called on the GUI thread while the settings load.
  void ShowInformation(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void PostRunWizard() override;
  std::optional<ScreenSize> Screen() const override;

 signals:
  void StatusTextArrived(const QString& text);
  void SendFailureArrived(const QString& text);
  void TestSentArrived(const QString& text);

 private:
  void ShowModalMessage(const QString& name, int icon, const std::string& text);

  QWidget* window_;
  QString title_;
  TSettings settings_;

  mutable std::mutex alive_mutex_;
  std::condition_variable alive_changed_;
  bool alive_ = false;
};

}  // namespace velloran
