/*
 * Custom address page: a QLineEdit for the device address and two time pickers for the
 * notification window. Every change to the text checks the address again through
 * AddressAcceptable, and only a non-empty address without an AddressFault enables Next. PageNext
 * repeats that check before writing the address and both times through the settings setters and
 * moving on with TGenericFrame::PageNext. After Back, TakeTypedValues keeps what was typed instead
 * of loading the settings again.
 */
#include "wizard/customservice.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/settings.h"
#include "mail/mailaddress.h"
#include "wizard/controls.h"

namespace velloran {

TCustomService::TCustomService(TBaseInstaller& installer, TSettings& settings, QWidget* parent)
    : TGenericFrame(installer, settings, parent) {
  setObjectName("CustomService");
  Label1 = MakeLabel("Label1",
                     "Velloran supports any telecommucation device with the ability to display "
                     "text and has a method to send e-mail to the device.",
                     this);
  Label2 = MakeLabel("Label2", "Enter the full e-mail address for your device.", this);
  CustomEmail = new QLineEdit(this);
  CustomEmail->setObjectName("CustomEmail");
  connect(CustomEmail, &QLineEdit::textChanged, this, &TCustomService::CustomEmailChange);
  Label5 = MakeLabel("Label5", "Enter the times you wish to be notified via Velloran.", this);
  Label3 = MakeLabel("Label3", "Eariliest time of notification:", this);
  Label4 = MakeLabel("Label4", "Latest time of notification:", this);
  // The time captions stay on one line, so the grid's first column is as wide as the longer
  // caption.
  Label3->setWordWrap(false);
  Label4->setWordWrap(false);
  EarlyTime = MakeTimePicker("EarlyTime", this);
  LateTime = MakeTimePicker("LateTime", this);
  Label2->setBuddy(CustomEmail);
  Label3->setBuddy(EarlyTime);
  Label4->setBuddy(LateTime);

  auto* times = new QGridLayout;
  // The empty column 2 takes the spare width, keeping the fixed-size pickers right beside their
  // captions.
  times->setColumnStretch(2, 1);
  times->addWidget(Label3, 0, 0);
  times->addWidget(EarlyTime, 0, 1);
  times->addWidget(Label4, 1, 0);
  times->addWidget(LateTime, 1, 1);
  Client()->addWidget(Label1);
  Client()->addSpacing(6);
  Client()->addWidget(Label2);
  Client()->addWidget(CustomEmail);
  Client()->addSpacing(12);
  Client()->addWidget(Label5);
  Client()->addLayout(times);
  Client()->addStretch(1);
  // Disabled until CustomEmailChange accepts an address.
  NextButton()->setEnabled(false);
  // Set once here because these controls, unlike radio items, are never recreated.
  SetTabOrder({CustomEmail, EarlyTime, LateTime});
}

void TCustomService::PageEnter() {
  TGenericFrame::PageEnter();
  if (!TakeTypedValues()) {
    const TSettingsValues values = settings().Values();
    EarlyTime->setTime(TimeOfDay(values.EarlyTime));
    LateTime->setTime(TimeOfDay(values.LateTime));
    CustomEmail->setText(QString::fromStdString(values.CustomEmail));
  }
  // Called directly, so Next matches the address also when nothing changed the text on this visit,
  // as in the kept-values branch.
  CustomEmailChange();
  // With Next disabled there is nothing to press yet: typing goes into the
  // address.
  if (!NextButton()->isEnabled()) CustomEmail->setFocus(Qt::OtherFocusReason);
}

bool TCustomService::AddressAcceptable() const {
  const std::string address = CustomEmail->text().toStdString();
  // An empty address is refused before AddressFault is asked.
  return !address.empty() && !AddressFault(address);
}

void TCustomService::CustomEmailChange() { NextButton()->setEnabled(AddressAcceptable()); }

void TCustomService::PageNext() {
  // Checked again, so nothing is written for an address that Next would not accept.
  if (!AddressAcceptable()) return;
  // Stored exactly as typed, without trimming.
  settings().SetCustomEmail(CustomEmail->text().toStdString());
  settings().SetEarlyTime(ToDateTime(EarlyTime->time()));
  settings().SetLateTime(ToDateTime(LateTime->time()));
  TGenericFrame::PageNext();
}

}  // namespace velloran
