// The number page: the cell phone number (`Pin`) and the daily notification
// window (`EarlyTime`, `LateTime`).
#pragma once

#include "wizard/baseframe.h"

class QLabel;
class QLineEdit;
class QTimeEdit;

namespace velloran {

class TPersonnelConfig final : public TGenericFrame {
  Q_OBJECT

 public:
  TPersonnelConfig(TBaseInstaller& installer, TSettings& settings, QWidget* parent = nullptr);

  // Puts the focus in the number and loads the number and both times.
  void PageEnter() override;
  // With ten digits: stores them in `Pin` and both times, then moves on.
  // Otherwise the page stays and the focus goes to the number.
  void PageNext() override;

  // The digits typed, without the mask's parentheses, hyphen and blanks.
  QString CellNumberValue() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  // Next is enabled exactly when the number holds ten digits.
  void CellNumberChange();
  void CellNumberExit() { CellNumberChange(); }

 private:
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* CellNumber = nullptr;
  QTimeEdit* EarlyTime = nullptr;
  QTimeEdit* LateTime = nullptr;
};

}  // namespace velloran
