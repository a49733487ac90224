// The meeting page: the three meeting notices and the urgent e-mail notice.
#pragma once

#include "wizard/baseframe.h"

class QLabel;

namespace velloran {

class TExplainedCheck;

class TMeetingNotification final : public TGenericFrame {
  Q_OBJECT

 public:
  TMeetingNotification(TBaseInstaller& installer, TSettings& settings, QWidget* parent = nullptr);

  // Sets the four boxes from `MeetingNotify`, `MorningNotify`,
  // `EveningNotify` and `UrgentEmail`.
  void PageEnter() override;
  // Stores the four boxes in the same order, then moves on.
  void PageNext() override;

 private:
  QLabel* Label1 = nullptr;
  QLabel* Label5 = nullptr;
  TExplainedCheck* cbMeetingNotify = nullptr;
  TExplainedCheck* cbMorningEveningNotify = nullptr;
  TExplainedCheck* cbEveningMeetingNotify = nullptr;
  TExplainedCheck* cbUrgentEmail = nullptr;
};

}  // namespace velloran
