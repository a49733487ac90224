/*
 * Region page built on TGenericFrame. PageEnter fills a one-column TRadioGroup from
 * kCingularRegions with nothing selected, and each click decides again whether Next is enabled.
 * PageNext turns the checked index into a domain through CingularRegionDomain, writes it with
 * SetCustomAddr and then hands over to TGenericFrame::PageNext. On the visit after Back, the
 * earlier choice stays in the buttons and only Next's state is refreshed.
 */
#include "wizard/cinglarserviceselect.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/recipient.h"
#include "app/settings.h"
#include "wizard/carriers.h"
#include "wizard/controls.h"

namespace velloran {

TCinglarServiceSelect::TCinglarServiceSelect(TBaseInstaller& installer, TSettings& settings,
                                             QWidget* parent)
    : TGenericFrame(installer, settings, parent) {
  setObjectName("CinglarServiceSelect");
  Label1 = MakeLabel("Label1",
                     "Select the region of the country you have Cingular Wireless service.", this);
  rdgrpCinglar = new TRadioGroup(QString(), 1, this);
  rdgrpCinglar->setObjectName("rdgrpCinglar");
  connect(rdgrpCinglar, &TRadioGroup::Clicked, this, &TCinglarServiceSelect::rdgrpCinglarClick);
  Client()->addWidget(Label1);
  Client()->addWidget(rdgrpCinglar);
  Client()->addStretch(1);
  // Next starts disabled; only rdgrpCinglarClick enables it, once a region is checked.
  NextButton()->setEnabled(false);
}

void TCinglarServiceSelect::PageEnter() {
  TGenericFrame::PageEnter();
  // After Back the radio buttons still hold the earlier choice, so only Next's state is worked out
  // again from it.
  if (TakeTypedValues()) {
    rdgrpCinglarClick();
    return;
  }
  QStringList regions;
  for (const char* region : kCingularRegions) regions << QString::fromUtf8(region);
  rdgrpCinglar->SetItems(regions);
  // SetItemIndex(-1) emits Clicked, which runs rdgrpCinglarClick and so disables Next on every
  // fresh visit.
  rdgrpCinglar->SetItemIndex(-1);
  // Rebuilt on each fresh visit because SetItems deleted the old buttons and made new ones.
  SetTabOrder(rdgrpCinglar->Items());
  // The keyboard starts on the first region (arrows choose, Space selects).
  rdgrpCinglar->Item(0)->setFocus(Qt::OtherFocusReason);
}

void TCinglarServiceSelect::rdgrpCinglarClick() {
  NextButton()->setEnabled(rdgrpCinglar->ItemIndex() >= 0);
}

void TCinglarServiceSelect::PageNext() {
  const int region = rdgrpCinglar->ItemIndex();
  // With no region checked nothing is written and the page stays.
  if (region < 0) return;
  settings().SetCustomAddr(CingularRegionDomain(region));
  TGenericFrame::PageNext();
}

}  // namespace velloran
