// The welcome page: the wizard's first page, a fixed text and no Back.
#pragma once

#include "wizard/baseframe.h"

class QLabel;

namespace velloran {

// The lines of the welcome text, ending with the legal notice.
extern const std::vector<const char*> kWelcomeLines;

class TAgentInitialFrame final : public TGenericFrame {
  Q_OBJECT

 public:
  TAgentInitialFrame(TBaseInstaller& installer, TSettings& settings, QWidget* parent = nullptr);

 protected:
  // A press or release over the text gives the focus to NextButton, so the
  // text can be neither selected nor edited.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* MessageMemo = nullptr;
};

}  // namespace velloran
