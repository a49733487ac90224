/*
 * Builds the number page: a masked cell number field and two time pickers in a grid, with Next
 * disabled until the field holds exactly ten digits. CellNumberChange keeps Next in step with the
 * field on each text change, on focus in and out through the event filter, and on entering the
 * page. PageNext checks the digit count again before it writes Pin and both times.
 */
#include "wizard/personnelconfig.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/settings.h"
#include "wizard/controls.h"

namespace velloran {
namespace {

// "(999)999-9999": ten digit places; the parentheses and the hyphen are
// not part of the value; "_" marks an empty place.
constexpr const char* kCellNumberMask = "(999)999-9999;_";
// Thirteen is the full length of the masked text: ten digit places plus the two parentheses and
// the hyphen.
constexpr int kCellNumberLength = 13;
constexpr int kPinDigits = 10;
// Where each digit place of the mask stands in the text.
constexpr int kDigitPlaces[kPinDigits] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 12};

// Keeps only digit characters, so separators and blanks drop out; "(555)123-4567" gives
// "5551234567".
QString DigitsOf(const QString& text) {
  QString digits;
  for (QChar c : text) {
    if (c.isDigit()) digits += c;
  }
  return digits;
}

}  // namespace

TPersonnelConfig::TPersonnelConfig(TBaseInstaller& installer, TSettings& settings, QWidget* parent)
    : TGenericFrame(installer, settings, parent) {
  setObjectName("PersonnelConfig");
  Label1 = MakeLabel("Label1", "Enter configuration information below.", this);
  Label2 = MakeLabel("Label2", "Cell Phone Number:", this);
  Label3 = MakeLabel("Label3", "Eariliest time of notification:", this);
  Label4 = MakeLabel("Label4", "Latest time of notification:", this);

  CellNumber = new QLineEdit(this);
  CellNumber->setObjectName("CellNumber");
  CellNumber->setInputMask(kCellNumberMask);
  CellNumber->setMaxLength(kCellNumberLength);
  CellNumber->installEventFilter(this);
  connect(CellNumber, &QLineEdit::textChanged, this, &TPersonnelConfig::CellNumberChange);
  Label2->setWordWrap(false);
  Label3->setWordWrap(false);
  Label4->setWordWrap(false);
  EarlyTime = MakeTimePicker("EarlyTime", this);
  LateTime = MakeTimePicker("LateTime", this);
  Label2->setBuddy(CellNumber);
  Label3->setBuddy(EarlyTime);
  Label4->setBuddy(LateTime);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(2, 1);
  grid->addWidget(Label2, 0, 0);
  grid->addWidget(CellNumber, 0, 1);
  grid->addWidget(Label3, 1, 0);
  grid->addWidget(EarlyTime, 1, 1);
  grid->addWidget(Label4, 2, 0);
  grid->addWidget(LateTime, 2, 1);
  Client()->addWidget(Label1);
  Client()->addSpacing(12);
  Client()->addLayout(grid);
  Client()->addStretch(1);
  // Next starts disabled; CellNumberChange enables it once ten digits are in.
  NextButton()->setEnabled(false);
  SetTabOrder({CellNumber, EarlyTime, LateTime});
}

QString TPersonnelConfig::CellNumberValue() const { return DigitsOf(CellNumber->text()); }

void TPersonnelConfig::PageEnter() {
  TGenericFrame::PageEnter();
  CellNumber->setFocus(Qt::OtherFocusReason);
  // With TakeTypedValues true the field keeps its text, but Next is still re-evaluated so that it
  // matches that text.
  if (TakeTypedValues()) {
    CellNumberChange();
    return;
  }
  const TSettingsValues values = settings().Values();
  // A stored Pin is reduced to its digits and cut to ten, so the mask never gets more than it has
  // places for. The cursor then goes to the first empty place: a Pin of "555" has size 3, so the
  // cursor goes to kDigitPlaces[3], position 5, just after the closing parenthesis; ten digits put
  // it at 13, the end.
  const QString pin = DigitsOf(QString::fromStdString(values.Pin)).left(kPinDigits);
  CellNumber->setText(pin);
  // Typing goes on at the first empty place.
  CellNumber->setCursorPosition(pin.size() < kPinDigits ? kDigitPlaces[pin.size()]
                                                        : kCellNumberLength);
  CellNumberChange();
  EarlyTime->setTime(TimeOfDay(values.EarlyTime));
  LateTime->setTime(TimeOfDay(values.LateTime));
}

void TPersonnelConfig::CellNumberChange() {
  NextButton()->setEnabled(CellNumberValue().size() == kPinDigits);
}

bool TPersonnelConfig::eventFilter(QObject* watched, QEvent* event) {
  // Both gaining and losing focus re-check the number. The event is then passed to the base
  // filter, so it is not swallowed here.
  if (watched == CellNumber &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    CellNumberExit();
  }
  return TGenericFrame::eventFilter(watched, event);
}

void TPersonnelConfig::PageNext() {
  const QString value = CellNumberValue();
  // This also guards a direct call. With fewer or more than ten digits nothing is stored and the
  // focus goes back to the number.
  if (value.size() != kPinDigits) {
    CellNumber->setFocus(Qt::OtherFocusReason);
    return;
  }
  settings().SetPin(value.toStdString());
  settings().SetEarlyTime(ToDateTime(EarlyTime->time()));
  settings().SetLateTime(ToDateTime(LateTime->time()));
  TGenericFrame::PageNext();
}

}  // namespace velloran
