/*
 * Keeps the alive flag under a mutex with a condition variable, so the GUI thread can wait a
 * bounded time for the processor's end while the processor thread sets the flag. Processor reports
 * are turned into QString signals, which a receiver on the GUI thread gets queued. Settings-load
 * messages are shown as modal boxes titled with the application's title.
 */
#include "gui/guihost.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include "app/recipient.h"
#include "gui/privatemessages.h"

namespace velloran {

// Only "\r\n" pairs are changed: "a\r\nb" becomes "a\nb", while a lone "\r" stays as it is.
QString PlainLines(const std::string& text) {
  QString plain = QString::fromStdString(text);
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return plain;
}

TGuiHost::TGuiHost(QWidget* window, QString title) : window_(window), title_(std::move(title)) {}

bool TGuiHost::ProcessorAlive() const {
  std::lock_guard lock(alive_mutex_);
  return alive_;
}

bool TGuiHost::WaitForProcessorEnd(std::chrono::milliseconds limit) {
  std::unique_lock lock(alive_mutex_);
  // The predicate is checked first, so an already-ended processor returns true at once; after
  // `limit` with the flag still set the result is false.
  return alive_changed_.wait_for(lock, limit, [this] { return !alive_; });
}

void TGuiHost::SetProcessorAlive(bool alive) {
  {
    std::lock_guard lock(alive_mutex_);
    alive_ = alive;
  }
  // Notifying after the lock is released wakes waiters without them blocking again on the mutex.
  alive_changed_.notify_all();
}

void TGuiHost::SetStatusText(const std::string& text) {
  emit StatusTextArrived(QString::fromStdString(text));
}

void TGuiHost::ReportSendFailure(const std::string& text) {
  emit SendFailureArrived(PlainLines(text));
}

void TGuiHost::ReportTestSent(const std::string& recipient) {
  emit TestSentArrived(QString::fromStdString(TestSentText(recipient)));
}

std::string TGuiHost::RecipientAddress() const {
  return velloran::RecipientAddress(settings_.Values());
}

void TGuiHost::ShowModalMessage(const QString& name, int icon, const std::string& text) {
  // A hidden window does not parent the box, so the box shows on its own.
  QWidget* parent = window_ != nullptr && window_->isVisible() ? window_ : nullptr;
  QMessageBox box(static_cast<QMessageBox::Icon>(icon), title_, PlainLines(text), QMessageBox::Ok,
                  parent);
  box.setObjectName(name);
  box.exec();
}

void TGuiHost::ShowInformation(const std::string& text) {
  ShowModalMessage(QStringLiteral("InformationMessage"), QMessageBox::Information, text);
}

void TGuiHost::ShowError(const std::string& text) {
  ShowModalMessage(QStringLiteral("ErrorMessage"), QMessageBox::Critical, text);
}

void TGuiHost::PostRunWizard() { PostPrivateMessage(window_, WM_RUN_WIZARD); }

std::optional<ScreenSize> TGuiHost::Screen() const {
  // Falls back to the primary screen when the window has none; with no screen at all there is no
  // size.
  const QScreen* screen = window_ != nullptr && window_->screen() != nullptr
                              ? window_->screen()
                              : QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  const QSize size = screen->geometry().size();
  return ScreenSize{size.width(), size.height()};
}

}  // namespace velloran
