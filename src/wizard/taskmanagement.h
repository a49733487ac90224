// The task page: the three task notices and the period of past-due
// reminders. Its Next button reads "&Done" and finishes the wizard.
#pragma once

#include "wizard/baseframe.h"

class QComboBox;
class QLabel;

namespace velloran {

class TExplainedCheck;

class TTaskManagement final : public TGenericFrame {
  Q_OBJECT

 public:
  TTaskManagement(TBaseInstaller& installer, TSettings& settings, QWidget* parent = nullptr);

  // Sets the three boxes from `TaskNotify`, `TaskPreNotify` and
  // `TaskReminder`, then selects the period `TaskRemindPeriod` names (none
  // for -1).
  void PageEnter() override;
  // Stores the three boxes and the selected period (-1 for none), then
  // finishes.
  void PageNext() override;

 private slots:
  // The period and its label are enabled exactly when the past-due box is
  // checked; each time it becomes checked the period becomes "Daily".
  void TaskPastReminderClick();

 private:
  QLabel* Label1 = nullptr;
  QLabel* Label5 = nullptr;
  TExplainedCheck* TaskReminderNotify = nullptr;
  TExplainedCheck* TaskPreReminder = nullptr;
  TExplainedCheck* TaskPastReminder = nullptr;
  QComboBox* cboReminderPeriod = nullptr;
};

}  // namespace velloran
