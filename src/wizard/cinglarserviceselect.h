// The region page: the Cingular Wireless region, stored as its gateway
// domain in `CustomAddr`.
#pragma once

#include "wizard/baseframe.h"

class QLabel;

namespace velloran {

class TRadioGroup;

class TCinglarServiceSelect final : public TGenericFrame {
  Q_OBJECT

 public:
  TCinglarServiceSelect(TBaseInstaller& installer, TSettings& settings, QWidget* parent = nullptr);

  // Lists the six regions with none selected (every region has the same
  // domain, so the stored one cannot be told apart) and Next disabled; the
  // focus on the first region.
  void PageEnter() override;
  // Stores the selected region's domain in `CustomAddr`, then moves on.
  // Without a selection the page stays.
  void PageNext() override;

 private slots:
  // Next is enabled exactly when a region is selected.
  void rdgrpCinglarClick();

 private:
  QLabel* Label1 = nullptr;
  TRadioGroup* rdgrpCinglar = nullptr;
};

}  // namespace velloran
