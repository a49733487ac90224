#include "wizard/taskmanagement.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings.h"
#include "wizard/controls.h"

namespace velloran {
namespace {

constexpr int kDailyPeriod = 2;

}  // namespace

TTaskManagement::TTaskManagement(TBaseInstaller& installer, TSettings& settings, QWidget* parent)
    : TGenericFrame(installer, settings, parent) {
  setObjectName("TaskManagement");
  Label1 = MakeLabel("Label1", "Select the options you wish for task management.", this);
  TaskReminderNotify = new TExplainedCheck(
      "TaskReminderNotify",
      "I wish to be notified via my cell phone when a task remind occurs. That is if a task has "
      "a reminder setting notify me at the reminder time the calendar gives at my computer.",
      this);
  TaskPreReminder = new TExplainedCheck(
      "TaskPreReminder",
      "I wish to be notified via my cell phone one day prior to my task become due or be "
      "notified once per day of all tasks that start date has past and has not been completed.",
      this);
  TaskPastReminder = new TExplainedCheck(
      "TaskPastReminder",
      "I wish to be reminded per the interval selected below of my tasks that due date has past "
      "and has not been completed.",
      this);
  connect(TaskPastReminder->box(), &QCheckBox::toggled, this,
          &TTaskManagement::TaskPastReminderClick);
  Label5 = MakeLabel("Label5", "Reminder Period:", this);
  Label5->setWordWrap(false);
  cboReminderPeriod = new QComboBox(this);
  cboReminderPeriod->setObjectName("cboReminderPeriod");
  cboReminderPeriod->addItems({"Every Hour", "Twice Per Day", "Daily", "Every Week"});
  cboReminderPeriod->setCurrentIndex(-1);
  Label5->setBuddy(cboReminderPeriod);
  Label5->setEnabled(false);
  cboReminderPeriod->setEnabled(false);

  auto* period = new QHBoxLayout;
  period->addWidget(Label5);
  period->addWidget(cboReminderPeriod);
  period->addStretch(1);
  Client()->addWidget(Label1);
  Client()->addWidget(TaskReminderNotify);
  Client()->addWidget(TaskPreReminder);
  Client()->addWidget(TaskPastReminder);
  Client()->addLayout(period);
  Client()->addStretch(1);
  NextButton()->setText(tr("&Done"));
  SetTabOrder({TaskReminderNotify->box(), TaskPreReminder->box(), TaskPastReminder->box(),
               cboReminderPeriod});
}

void TTaskManagement::PageEnter() {
  TGenericFrame::PageEnter();
  if (TakeTypedValues()) return;
  const TSettingsValues values = settings().Values();
  TaskReminderNotify->box()->setChecked(values.TaskNotify);
  TaskPreReminder->box()->setChecked(values.TaskPreNotify);
  TaskPastReminder->box()->setChecked(values.TaskReminder);
  TaskPastReminderClick();
  const int period = values.TaskRemindPeriod;
  cboReminderPeriod->setCurrentIndex(period >= 0 && period < cboReminderPeriod->count() ? period
                                                                                        : -1);
}

void TTaskManagement::TaskPastReminderClick() {
  const bool on = TaskPastReminder->box()->isChecked();
  Label5->setEnabled(on);
  cboReminderPeriod->setEnabled(on);
  if (on) cboReminderPeriod->setCurrentIndex(kDailyPeriod);
}

void TTaskManagement::PageNext() {
  settings().SetTaskNotify(TaskReminderNotify->box()->isChecked());
  settings().SetTaskPreNotify(TaskPreReminder->box()->isChecked());
  settings().SetTaskReminder(TaskPastReminder->box()->isChecked());
  settings().SetTaskRemindPeriod(cboReminderPeriod->currentIndex());
  TGenericFrame::PageNext();
}

}  // namespace velloran
