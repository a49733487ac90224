// Settings as people write them on the command line.
#include "app/settingstext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/settings.h"
#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using testkit::PrintTo;

// One accepted row: the text as typed, the setting name ApplySettingText returns, and the text
// SettingValueText shows for the field afterwards.
struct Accepted {
  const char* name;
  const char* assignment;
  const char* setting;  // the stored name
  const char* shown;    // SettingValueText afterwards
};

class AcceptedValue : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedValue, IsStoredInItsField) {
  // Starts from first-run values and an empty store part. ApplySettingText returns the setting's
  // stored spelling, so "urgentemail" gives "UrgentEmail".
  SettingsEdit edit{FirstRunSettings(), {}};
  EXPECT_EQ(ApplySettingText(GetParam().assignment, edit), GetParam().setting);
  EXPECT_EQ(SettingValueText(GetParam().setting, edit), GetParam().shown);
}

// Switch words ignore case. Times take 12-hour forms (7:30 pm gives 19:30, 12pm gives 12:00,
// 12:15am gives 00:15) and show seconds only when given. Carriers match by number, full name or
// first word. Phone numbers keep ten digits, so "+1 555 123 4567" drops the leading 1. Only the
// first "=" splits the text, so UserName=a=b stores "a=b".
INSTANTIATE_TEST_SUITE_P(
    EverydayForms, AcceptedValue,
    ::testing::Values(
        Accepted{"SwitchOn", "MeetingNotify=on", "MeetingNotify", "on"},
        Accepted{"SwitchYesAnyCase", "urgentemail=YES", "UrgentEmail", "on"},
        Accepted{"SwitchOff", "MustSignIn=off", "MustSignIn", "off"},
        Accepted{"SwitchZero", "Pop3Signin=0", "Pop3Signin", "off"},
        Accepted{"TimeTwoDigits", "EarlyTime=07:00", "EarlyTime", "07:00"},
        Accepted{"TimeOneDigitHour", "EarlyTime=7:05", "EarlyTime", "07:05"},
        Accepted{"TimeWithSeconds", "LateTime=19:45:30", "LateTime", "19:45:30"},
        Accepted{"TimeAfternoon", "LateTime=7:30 pm", "LateTime", "19:30"},
        Accepted{"TimeNoonPm", "LateTime=12pm", "LateTime", "12:00"},
        Accepted{"TimeMidnightAm", "EarlyTime=12:15am", "EarlyTime", "00:15"},
        Accepted{"CarrierNumber", "Service=5", "Service", "Verizon Wireless (5)"},
        Accepted{"CarrierFullName", "Service=sprint pcs", "Service", "Sprint PCS (4)"},
        Accepted{"CarrierFirstWord", "Service=Verizon", "Service", "Verizon Wireless (5)"},
        Accepted{"CarrierWithAmpersand", "Service=AT&T", "Service", "AT&T Wireless (0)"},
        Accepted{"CarrierOther", "Service=other", "Service", "Other (including Text Pagers) (8)"},
        Accepted{"PeriodName", "TaskRemindPeriod=every week", "TaskRemindPeriod", "Every Week (3)"},
        Accepted{"PeriodEverydayWord", "TaskRemindPeriod=hourly", "TaskRemindPeriod",
                 "Every Hour (0)"},
        Accepted{"PeriodNumber", "TaskRemindPeriod=1", "TaskRemindPeriod", "Twice Per Day (1)"},
        Accepted{"PhonePunctuated", "Pin=(555) 123-4567", "Pin", "5551234567"},
        Accepted{"PhoneCountryCode", "Pin=+1 555 123 4567", "Pin", "5551234567"},
        Accepted{"PhoneCleared", "Pin=", "Pin", ""},
        Accepted{"Address", "FromEmail=me@example.org", "FromEmail", "me@example.org"},
        Accepted{"AddressCleared", "CustomEmail=", "CustomEmail", ""},
        Accepted{"Host", "Server=smtp.example.org", "Server", "smtp.example.org"},
        Accepted{"UserNameWithBlanks", "UserName=Jo Doe", "UserName", "Jo Doe"},
        Accepted{"Position", "Top=-20", "Top", "-20"}, Accepted{"Port", "Port=587", "Port", "587"},
        Accepted{"UsualPort", "Pop3Port=0", "Pop3Port", "0 (the usual port)"},
        Accepted{"SecurityByName", "Security=STARTTLS", "Security", "STARTTLS (1)"},
        Accepted{"SecurityImplicit", "Security=tls", "Security", "TLS (2)"},
        Accepted{"SecurityPlain", "Security=plain", "Security", "plain (0)"},
        Accepted{"Pop3SecurityStls", "Pop3Security=stls", "Pop3Security", "STLS (1)"},
        Accepted{"Pop3SecurityNumber", "Pop3Security=2", "Pop3Security", "TLS (2)"},
        Accepted{"StorePathBackToDefault", "Calendar=", "Calendar", "(default)"},
        Accepted{"ValueHoldsEquals", "UserName=a=b", "UserName", "a=b"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  const char* assignment;
  // A fragment that must appear in the error text, not the whole message.
  const char* reason;  // part of the message
};

class RefusedValue : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedValue, IsNamedAndChangesNothing) {
  SettingsEdit edit{FirstRunSettings(), {}};
  // Pin and the calendar path are set before the attempt, so the checks afterwards show that a
  // refusal leaves the fields as they were.
  edit.values.Pin = "5550000000";
  edit.store.calendar = "/kept";
  try {
    // Every refusal must arrive as ESettingText; if the call returns, FAIL names the assignment
    // that was accepted.
    ApplySettingText(GetParam().assignment, edit);
    FAIL() << "accepted " << GetParam().assignment;
  } catch (const ESettingText& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().reason));
  }
  EXPECT_EQ(edit.values.Pin, "5550000000");
  EXPECT_EQ(edit.values.EarlyTime, FirstRunSettings().EarlyTime);
  EXPECT_EQ(edit.store.calendar, "/kept");
}

// Minutes need two digits (7:5 is refused), and a bare hour needs am or pm (7 is refused, 12pm is
// accepted). 24:00 and 13pm are out of range. Pass is refused with a pointer to --set-password.
// Host and user names refuse line breaks. Store paths must exist, and Inbox must be a Maildir.
INSTANTIATE_TEST_SUITE_P(
    BadInput, RefusedValue,
    ::testing::Values(Refused{"UnknownName", "Colour=blue", "no setting called \"Colour\""},
                      Refused{"VersionIsNotSettable", "Version=01.01.00.005", "no setting called"},
                      Refused{"PasswordOnTheCommandLine", "Pass=secret", "--set-password"},
                      Refused{"NoEqualsSign", "MeetingNotify", "is not NAME=VALUE"},
                      Refused{"SwitchWord", "MeetingNotify=maybe",
                              "MeetingNotify cannot be \"maybe\""},
                      Refused{"HourTooLarge", "EarlyTime=24:00", "time of day"},
                      Refused{"MinuteTooLarge", "EarlyTime=07:60", "time of day"},
                      Refused{"MinuteOneDigit", "EarlyTime=7:5", "time of day"},
                      Refused{"BareHour", "EarlyTime=7", "time of day"},
                      Refused{"ThirteenPm", "LateTime=13pm", "time of day"},
                      Refused{"TimeDate", "LateTime=2026-01-01", "time of day"},
                      Refused{"CarrierNumberTooLarge", "Service=9", "the carrier is one of"},
                      Refused{"CarrierUnknownName", "Service=Vodafone", "the carrier is one of"},
                      Refused{"PeriodTooLarge", "TaskRemindPeriod=4", "Every Week"},
                      Refused{"PhoneNineDigits", "Pin=555123456", "ten digits"},
                      Refused{"PhoneLetters", "Pin=555-CALL-NOW", "ten digits"},
                      Refused{"AddressWithoutAt", "FromEmail=me.example.org", "name@domain"},
                      Refused{"AddressWithBlank", "CustomEmail=me @example.org", "name@domain"},
                      Refused{"AddressWithoutDomain", "FromEmail=me@", "name@domain"},
                      Refused{"HostWithBlank", "Server=smtp example.org", "host name"},
                      Refused{"HostWithLineBreak", "Pop3Server=pop\r\nQUIT", "host name"},
                      Refused{"UserNameWithLineBreak", "UserName=me\nRCPT", "one line"},
                      Refused{"PositionNotANumber", "Left=wide", "whole number"},
                      Refused{"PortTooLarge", "Port=65536", "a port is 1 to 65535"},
                      Refused{"PortNegative", "Pop3Port=-1", "a port is 1 to 65535"},
                      Refused{"SecurityUnknown", "Security=3", "plain, starttls or tls"},
                      Refused{"SecurityWord", "Pop3Security=secure", "plain, stls or tls"},
                      Refused{"CalendarMissing", "Calendar=/no/such/calendar", "does not exist"},
                      Refused{"InboxNotAMaildir", "Inbox=/", "is not a Maildir"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingText, StorePathKeepsItsTilde) {
  testkit::TempDir home;
  // Creates a Maildir with cur and new under a temporary HOME, so the Inbox check, which refuses
  // "/", accepts "~/Maildir".
  std::filesystem::create_directories(home / "Maildir" / "cur");
  std::filesystem::create_directories(home / "Maildir" / "new");
  const std::string saved = std::getenv("HOME") == nullptr ? "" : std::getenv("HOME");
  ::setenv("HOME", home.path().c_str(), 1);
  SettingsEdit edit{FirstRunSettings(), {}};
  EXPECT_NO_THROW(ApplySettingText("Inbox=~/Maildir", edit));
  ::setenv("HOME", saved.c_str(), 1);
  // The path is stored as typed, with the tilde not expanded.
  EXPECT_EQ(edit.store.inbox, "~/Maildir");
}

TEST(SettingText, RelativeStorePathIsMadeAbsolute) {
  testkit::TempDir dir;
  std::filesystem::create_directories(dir / "cal");
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory moves into the temporary directory only for the one call and is restored
  // right after it.
  std::filesystem::current_path(dir.path());
  SettingsEdit edit{FirstRunSettings(), {}};
  ApplySettingText("Calendar=./cal/", edit);
  std::filesystem::current_path(before);
  // "./cal/" becomes the absolute path of the directory, with the "./" dropped and the trailing
  // slash kept.
  EXPECT_EQ(edit.store.calendar, (dir.path() / "cal").string() + "/");
}

}  // namespace
}  // namespace velloran
