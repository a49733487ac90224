/*
 * Builds the meeting page: a heading, three meeting notice boxes, a second heading and the urgent
 * e-mail box, stacked in the frame's client layout with a stretch at the bottom. PageEnter fills
 * the four boxes from the settings unless TakeTypedValues reports true, in which case they keep
 * what they already show. PageNext writes the four boxes back through the settings' setters and
 * then hands on to the base class.
 */
#include "wizard/meetingnotification.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/settings.h"
#include "wizard/controls.h"

namespace velloran {

TMeetingNotification::TMeetingNotification(TBaseInstaller& installer, TSettings& settings,
                                           QWidget* parent)
    : TGenericFrame(installer, settings, parent) {
  setObjectName("MeetingNotification");
  Label1 = MakeLabel("Label1", "Select the options below for meeting notification.", this);
  cbMeetingNotify = new TExplainedCheck(
      "cbMeetingNotify",
      "I wish to be notified via my cell phone when a meeting reminder occurs. That is if a "
      "meeting has a reminder setting notify me at the reminder time the calendar gives at my "
      "computer.",
      this);
  cbMorningEveningNotify = new TExplainedCheck(
      "cbMorningEveningNotify",
      "I wish to be notified in the morning of the first meeting of the day. That is, send a "
      "reminder to my cell phone to when my first meeting is and send it at my eariliest "
      "available time.",
      this);
  cbEveningMeetingNotify = new TExplainedCheck(
      "cbEveningMeetingNotify",
      "I wish to be notified in the evening of the first meeting of the next day. That is, send "
      "a reminder to my cell phone as to when my first meeting is the next day. and send that "
      "right before my evening last time",
      this);
  Label5 = MakeLabel("Label5", "Select the option below for urgent e-mail notification.", this);
  cbUrgentEmail = new TExplainedCheck(
      "cbUrgentEmail",
      "I wish to be notified of the subject and sender of any incoming urgent e-mail that "
      "arrives in my in-box.",
      this);
  Client()->addWidget(Label1);
  Client()->addWidget(cbMeetingNotify);
  Client()->addWidget(cbMorningEveningNotify);
  Client()->addWidget(cbEveningMeetingNotify);
  // The gap sets the urgent e-mail group apart from the three meeting boxes above it.
  Client()->addSpacing(6);
  Client()->addWidget(Label5);
  Client()->addWidget(cbUrgentEmail);
  Client()->addStretch(1);
  // Tab order runs through the inner check box of each TExplainedCheck, not the wrapper, in the
  // order the boxes stand on the page.
  SetTabOrder({cbMeetingNotify->box(), cbMorningEveningNotify->box(), cbEveningMeetingNotify->box(),
               cbUrgentEmail->box()});
}

void TMeetingNotification::PageEnter() {
  TGenericFrame::PageEnter();
  // When TakeTypedValues reports true the boxes keep what they show, so the stored values never
  // overwrite what the user set.
  if (TakeTypedValues()) return;
  const TSettingsValues values = settings().Values();
  cbMeetingNotify->box()->setChecked(values.MeetingNotify);
  cbMorningEveningNotify->box()->setChecked(values.MorningNotify);
  cbEveningMeetingNotify->box()->setChecked(values.EveningNotify);
  cbUrgentEmail->box()->setChecked(values.UrgentEmail);
}

void TMeetingNotification::PageNext() {
  // The settings are written before the base PageNext runs, so whatever it does afterwards already
  // sees the new values.
  settings().SetMeetingNotify(cbMeetingNotify->box()->isChecked());
  settings().SetMorningNotify(cbMorningEveningNotify->box()->isChecked());
  settings().SetEveningNotify(cbEveningMeetingNotify->box()->isChecked());
  settings().SetUrgentEmail(cbUrgentEmail->box()->isChecked());
  TGenericFrame::PageNext();
}

}  // namespace velloran
