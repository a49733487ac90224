/*
 * A wizard page frame: a scrolling client area sits above a fixed-height panel of Help, Back, Next
 * and Cancel buttons. An Enter action is limited to this frame and its children. Back and Next run
 * the installer's navigation with the panel disabled and turn a std::exception into an error
 * status. Back sets a keep-typed-values flag that TakeTypedValues hands out once. Enter checks
 * which button has focus and lets ActionForEnter choose the step. SetTabOrder and SettleFocus
 * decide where keyboard focus goes.
 */
#include "wizard/baseframe.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "wizard/sequencer.h"
#include "wizard/windowrules.h"

namespace velloran {
namespace {

constexpr int kButtonPanelHeight = 39;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 9;
constexpr int kHelpButtonLeft = 12;

QPushButton* MakeButton(const char* name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setFixedSize(kButtonWidth, kButtonHeight);
  // Enter belongs to the page's own rule, not to a default button.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

}  // namespace

TGenericFrame::TGenericFrame(TBaseInstaller& installer, TSettings& settings, QWidget* parent)
    : QWidget(parent), installer_(installer), settings_(settings) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The page's controls scroll where the screen is too small for them (a
  // large scale on a small screen); the buttons always show.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("PageScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  // The client widget grows to fill the area's width. With the horizontal bar off, only vertical
  // scrolling is left.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The keyboard goes to the page's controls, not to the area around them.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* client_widget = new QWidget(scroll);
  client_widget->setObjectName("ClientArea");
  client_ = new QVBoxLayout(client_widget);
  // Margins are left 0, top 12, right 12 and bottom 6.
  client_->setContentsMargins(0, 12, 12, 6);
  scroll->setWidget(client_widget);
  // Stretch 1 gives the scroll area all the spare height, since the panel is fixed at 39.
  outer->addWidget(scroll, 1);

  button_panel_ = new QWidget(this);
  button_panel_->setObjectName("ButtonPanel");
  button_panel_->setFixedHeight(kButtonPanelHeight);
  auto* buttons = new QHBoxLayout(button_panel_);
  buttons->setContentsMargins(kHelpButtonLeft, 0, kHelpButtonLeft, 0);
  buttons->setSpacing(kButtonGap);
  help_button_ = MakeButton("HelpButton", tr("&Help"), button_panel_);
  back_button_ = MakeButton("BackButton", tr("< &Back"), button_panel_);
  next_button_ = MakeButton("NextButton", tr("&Next >"), button_panel_);
  cancel_button_ = MakeButton("CancelButton", tr("Cancel"), button_panel_);
  buttons->addWidget(help_button_);
  // The stretch pushes Back, Next and Cancel to the right edge and leaves Help alone on the left.
  buttons->addStretch(1);
  buttons->addWidget(back_button_);
  buttons->addWidget(next_button_);
  buttons->addWidget(cancel_button_);
  outer->addWidget(button_panel_);
  // Visibility is set from the value help_context_ has during construction.
  help_button_->setVisible(help_context_ != 0);

  connect(back_button_, &QPushButton::clicked, this, &TGenericFrame::acBackExecute);
  connect(next_button_, &QPushButton::clicked, this, &TGenericFrame::acNextExecute);
  connect(cancel_button_, &QPushButton::clicked, this, &TGenericFrame::acCancelExecute);
  connect(help_button_, &QPushButton::clicked, this, &TGenericFrame::ButtonHelpClick);

  enter_ = new QAction(this);
  enter_->setObjectName("Enter");
  enter_->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  // Return and Enter fire only while focus lies in this frame or one of its children.
  enter_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(enter_);
  connect(enter_, &QAction::triggered, this, &TGenericFrame::EnterExecute);
}

void TGenericFrame::PageBack() {
  // The flag is set before GoBack, so TakeTypedValues returns true when it is asked during or
  // after the move back.
  keeps_typed_values_ = true;
  installer_.GoBack();
}

void TGenericFrame::PageNext() {
  keeps_typed_values_ = false;
  installer_.GoNext();
}

// The flag is handed out once: the call clears it, so a second call returns false.
bool TGenericFrame::TakeTypedValues() {
  const bool keep = keeps_typed_values_;
  keeps_typed_values_ = false;
  return keep;
}
void TGenericFrame::PageCancel() { installer_.CancelWizard(); }
void TGenericFrame::PageEnter() { FocusNextButton(); }

void TGenericFrame::FocusNextButton() {
  // A disabled Next leaves focus where it is.
  if (next_button_->isEnabled()) next_button_->setFocus(Qt::OtherFocusReason);
}

void TGenericFrame::SettleFocus() {
  const QWidget* focus = window()->focusWidget();
  // Current focus is kept only when it is a visible, enabled widget inside this frame. Otherwise
  // Next gets focus, or failing that the first fitting control along the focus chain.
  if (focus != nullptr && isAncestorOf(focus) && focus->isVisible() && focus->isEnabled()) return;
  if (next_button_->isEnabled()) {
    next_button_->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The walk starts after this frame and stops when the chain comes back to it. Widgets outside
  // the frame are passed over.
  for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() &&
        w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void TGenericFrame::SetTabOrder(const std::vector<QWidget*>& controls) {
  QWidget* previous = nullptr;
  // Each widget is linked after the one before it; the first has no link.
  const auto chain = [&previous](QWidget* widget) {
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  };
  for (QWidget* control : controls) chain(control);
  // The buttons always follow the page's controls, in the same left-to-right order as the panel.
  for (QWidget* button : {help_button_, back_button_, next_button_, cancel_button_}) chain(button);
}

void TGenericFrame::SetBackVisible(bool visible) { back_button_->setVisible(visible); }

void TGenericFrame::RunWithPanelDisabled(void (TGenericFrame::*step)()) {
  // The buttons cannot be used while the step runs. They are enabled again whether it returns or
  // throws a std::exception.
  button_panel_->setEnabled(false);
  try {
    (this->*step)();
  } catch (const std::exception& error) {
    // Ten characters of marker, then the text the error box shows.
    installer_.SetStatus(std::string("*** ERROR ") + error.what());
  }
  button_panel_->setEnabled(true);
}

void TGenericFrame::acBackExecute() { RunWithPanelDisabled(&TGenericFrame::PageBack); }
void TGenericFrame::acNextExecute() { RunWithPanelDisabled(&TGenericFrame::PageNext); }
// Cancel runs without disabling the panel and without catching errors.
void TGenericFrame::acCancelExecute() { PageCancel(); }

void TGenericFrame::ButtonHelpClick() { emit HelpRequested(help_context_); }

void TGenericFrame::EnterExecute() {
  // kOther covers focus on anything other than the four buttons, such as a page control.
  FocusedButton focus = FocusedButton::kOther;
  if (cancel_button_->hasFocus()) {
    focus = FocusedButton::kCancel;
  } else if (help_button_->hasFocus()) {
    focus = FocusedButton::kHelp;
  } else if (back_button_->hasFocus()) {
    focus = FocusedButton::kBack;
  } else if (next_button_->hasFocus()) {
    focus = FocusedButton::kNext;
  }
  // Each chosen action runs just as its button's click would, so Back and Next still go through
  // RunWithPanelDisabled.
  switch (ActionForEnter(focus, next_button_->isEnabled())) {
    case EnterAction::kCancel:
      acCancelExecute();
      break;
    case EnterAction::kHelp:
      ButtonHelpClick();
      break;
    case EnterAction::kBack:
      acBackExecute();
      break;
    case EnterAction::kNext:
      acNextExecute();
      break;
    case EnterAction::kNothing:
      break;
  }
}

}  // namespace velloran
