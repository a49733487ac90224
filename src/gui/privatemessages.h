// The main window's private messages: events it posts to itself (and the
// wizard to it), handled in the order they were posted once the event loop
// runs. Numbered after the first user event plus 20, as the window's
// messages always were (0x0414 to 0x0418 above the first user message).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QSystemTrayIcon>

namespace velloran {

inline constexpr int kFirstPrivateMessage = QEvent::User + 20;

// Open the configuration wizard.
inline const QEvent::Type WM_RUN_WIZARD = static_cast<QEvent::Type>(kFirstPrivateMessage);
// LoadSettings: the wizard was cancelled, its changes are dropped.
inline const QEvent::Type WM_RELOAD_SETTINGS = static_cast<QEvent::Type>(kFirstPrivateMessage + 1);
// SaveSettings: the wizard finished; where there is a tray the window then
// hides to it.
inline const QEvent::Type WM_SAVE_SETTINGS = static_cast<QEvent::Type>(kFirstPrivateMessage + 2);
// Create and start the processor.
inline const QEvent::Type WM_START_PROCESSOR = static_cast<QEvent::Type>(kFirstPrivateMessage + 3);
// Mouse activity on the tray icon.
inline const QEvent::Type WM_TRAY_ICON = static_cast<QEvent::Type>(kFirstPrivateMessage + 4);

// WM_TRAY_ICON carries what the mouse did.
class TTrayIconEvent final : public QEvent {
 public:
  explicit TTrayIconEvent(QSystemTrayIcon::ActivationReason reason)
      : QEvent(WM_TRAY_ICON), reason_(reason) {}
  QSystemTrayIcon::ActivationReason reason() const { return reason_; }

 private:
  QSystemTrayIcon::ActivationReason reason_;
};

// Posts a private message without parameters to `window`.
inline void PostPrivateMessage(QObject* window, QEvent::Type message) {
  QCoreApplication::postEvent(window, new QEvent(message));
}

}  // namespace velloran
