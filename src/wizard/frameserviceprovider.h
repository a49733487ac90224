// The carrier page: the cell phone carrier, stored in `Service`.
#pragma once

#include "wizard/baseframe.h"

class QLabel;

namespace velloran {

class TRadioGroup;

class TServiceProvider final : public TGenericFrame {
  Q_OBJECT

 public:
  TServiceProvider(TBaseInstaller& installer, TSettings& settings, QWidget* parent = nullptr);

  // Lists the nine carriers and selects the one `Service` names.
  void PageEnter() override;
  // Stores the selected carrier in `Service`, then moves on. Without a
  // selection the page stays.
  void PageNext() override;

  // The selected carrier item, -1 for none.
  int SelectedItem() const;

 private slots:
  // Next is enabled exactly when a carrier is selected.
  void rdoServiceProviderClick();

 private:
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  TRadioGroup* rdoServiceProvider = nullptr;
};

}  // namespace velloran
