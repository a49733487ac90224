/*
 * Welcome page: the fixed kWelcomeLines shown through MakeMemo, with Back hidden. The page filters
 * the memo's events, so a press, a release or the focus reaching the text sends the focus to
 * NextButton, and Enter stays on Next.
 */
#include "wizard/frameagentinitial.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "wizard/controls.h"

namespace velloran {

const std::vector<const char*> kWelcomeLines = {
    "Welcome to the Velloran configuration wizard. This program allows you",
    "to configure Velloran to link your cell phone with your calendar,",
    "appointments, tasks and urgent e-mails, as read from your data sources",
    "(Settings > Data Sources).",
    "",
    "You will need to know your cellular phone provider and your full cellular",
    "phone number.",
    "",
    "To exit the configuration wizard click Cancel.",
    "To continue with the configuration wizard click Next>.",
    "",
    "Velloran is provided as is, without warranty of any kind.",
};

TAgentInitialFrame::TAgentInitialFrame(TBaseInstaller& installer, TSettings& settings,
                                       QWidget* parent)
    : TGenericFrame(installer, settings, parent) {
  setObjectName("AgentInitialFrame");
  MessageMemo = MakeMemo("MessageMemo", kWelcomeLines, this);
  MessageMemo->installEventFilter(this);
  // Stretch factor 1 lets the text take all the height above the button panel.
  Client()->addWidget(MessageMemo, 1);
  SetBackVisible(false);
}

bool TAgentInitialFrame::eventFilter(QObject* watched, QEvent* event) {
  // FocusIn is caught too, so focus that reaches the text by Tab or any other route moves on to
  // Next.
  if (watched == MessageMemo &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
       event->type() == QEvent::FocusIn)) {
    FocusNextButton();
  }
  // The event is not swallowed: the base class's answer is returned, so the memo still receives
  // it.
  return TGenericFrame::eventFilter(watched, event);
}

}  // namespace velloran
