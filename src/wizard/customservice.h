// The custom address page: any device's e-mail address (`CustomEmail`) and
// the daily notification window (`EarlyTime`, `LateTime`).
#pragma once

#include "wizard/baseframe.h"

class QLabel;
class QLineEdit;
class QTimeEdit;

namespace velloran {

class TCustomService final : public TGenericFrame {
  Q_OBJECT

 public:
  TCustomService(TBaseInstaller& installer, TSettings& settings, QWidget* parent = nullptr);

  // Loads both times and the address; the focus goes to the address while
  // it cannot be used (Next disabled).
  void PageEnter() override;
  // Stores the address as typed and both times, then moves on. An address
  // the send would refuse (AddressFault in mailaddress.h) keeps the page.
  void PageNext() override;

 private slots:
  // Next is enabled exactly when the address is one the send takes.
  void CustomEmailChange();

 private:
  bool AddressAcceptable() const;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* CustomEmail = nullptr;
  QTimeEdit* EarlyTime = nullptr;
  QTimeEdit* LateTime = nullptr;
};

}  // namespace velloran
