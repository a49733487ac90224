/*
 * Carrier page: a two-column TRadioGroup of the captions in kCarriers, preselected from the
 * Service setting on a fresh visit. Each click works out again whether Next is enabled. PageNext
 * writes the checked index as Service and hands on to TGenericFrame::PageNext. SelectedItem gives
 * the main window the current choice through SelectedCarrierItem.
 */
#include "wizard/frameserviceprovider.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/settings.h"
#include "wizard/carriers.h"
#include "wizard/controls.h"

namespace velloran {
TServiceProvider::TServiceProvider(TBaseInstaller& installer, TSettings& settings, QWidget* parent)
    : TGenericFrame(installer, settings, parent) {
  setObjectName("ServiceProvider");
  Label1 = MakeLabel("Label1", "Select your celluar service provider from the list below. ", this);
  Label3 = MakeLabel("Label3",
                     "You must have text messaging service from your service provider. Try "
                     "sending a test message after configuration is completed and if you have "
                     "problems contact them to verify that you have the service.",
                     this);
  MakeBold(Label3);

  // Nine items in two columns make 5 rows: items 0 to 4 fill the first column and 5 to 8 the
  // second.
  rdoServiceProvider = new TRadioGroup(tr("Service Provider"), 2, this);
  rdoServiceProvider->setObjectName("rdoServiceProvider");
  connect(rdoServiceProvider, &TRadioGroup::Clicked, this,
          &TServiceProvider::rdoServiceProviderClick);

  Label2 = MakeLabel("Label2",
                     "* Note: Your service provide may charge a nominal fee for each message "
                     "sent. Please check with you provider for text messaging fees.",
                     this);
  MakeBold(Label2);
  MakeWarning(Label2);

  Client()->addWidget(Label1);
  Client()->addWidget(Label3);
  Client()->addWidget(rdoServiceProvider);
  Client()->addWidget(Label2);
  Client()->addStretch(1);
  // Disabled until a carrier is checked; the SetItemIndex in PageEnter decides it again on each
  // fresh visit.
  NextButton()->setEnabled(false);
}

void TServiceProvider::PageEnter() {
  TGenericFrame::PageEnter();
  if (TakeTypedValues()) {
    rdoServiceProviderClick();
  } else {
    QStringList captions;
    for (const CarrierRow& row : kCarriers) captions << QString::fromUtf8(row.caption);
    rdoServiceProvider->SetItems(captions);
    // SetItemIndex emits Clicked, so Next is enabled here exactly when Service is 0 to 8; a larger
    // value leaves nothing selected and Next off.
    rdoServiceProvider->SetItemIndex(settings().Values().Service);
    SetTabOrder(rdoServiceProvider->Items());
  }
  // Without a carrier to go on with, the keyboard starts on the list.
  if (!NextButton()->isEnabled()) rdoServiceProvider->Item(0)->setFocus(Qt::OtherFocusReason);
}

void TServiceProvider::rdoServiceProviderClick() {
  NextButton()->setEnabled(rdoServiceProvider->ItemIndex() >= 0);
}

int TServiceProvider::SelectedItem() const { return rdoServiceProvider->ItemIndex(); }

void TServiceProvider::PageNext() {
  const int item = rdoServiceProvider->ItemIndex();
  if (item < 0) return;
  // The index fits uint8_t, since there are nine items.
  settings().SetService(static_cast<uint8_t>(item));
  TGenericFrame::PageNext();
}

}  // namespace velloran
