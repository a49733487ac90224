// The commands without a window, run as a user runs them: what they print
// of calendars, tasks, mail and files, and the addresses --set takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/storekey.h"
#include "notify/emaillist.h"
#include "notify/notifylist.h"
#include "notify/tasklist.h"
#include "platform/registry/registry.h"
#include "support/casename.h"
#include "support/program.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;
namespace fs = std::filesystem;

// The program in a home folder of its own; its output in `output`.
struct RunResult {
  // Replaced by the exit status that Wait returns.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built program with `home` as its home folder, waits up to 60 seconds, then reads back
// the stdout and stderr files the run left in a folder of its own.
RunResult RunProgram(const TempDir& home, const std::vector<std::string>& args) {
  TempDir output;
  testkit::Program program(VELLORAN_BINARY, home, args, {}, &output);
  RunResult run;
  run.status = program.Wait(std::chrono::seconds(60));
  run.out = ReadFileBytes(output / "stdout");
  run.err = ReadFileBytes(output / "stderr");
  return run;
}

// Where the program keeps its settings and its state under the given home, so a test can write
// fixtures before a run and compare the store file after it.
fs::path SettingsFile(const TempDir& home) { return home / ".config" / "velloran" / "user.reg"; }
fs::path StateFolder(const TempDir& home) { return home / ".local" / "state" / "velloran"; }

// The first control character of `text` other than the line break, as
// "byte N: 0xXX"; empty when there is none.
std::string FirstControl(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // UTF-8 encodes the C1 controls U+0080 to U+009F as 0xC2 followed by 0x80 to 0x9F, so such a
    // pair counts as a control, while 0xC2 before any other byte leads an ordinary character.
    const bool c1 = byte == 0xC2 && at + 1 < text.size() &&
                    static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    // Carriage return, tab and escape are all below 0x20, so only the line break passes; 0x7F is
    // the delete control.
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) {
      // The byte value is written in decimal.
      return "byte " + std::to_string(at) + ": " + std::to_string(byte);
    }
  }
  return {};
}

// The lines of the part of a report that follows the line starting with
// `heading`, up to the next empty line.
std::vector<std::string> PartLines(const std::string& report, const std::string& heading) {
  std::vector<std::string> lines;
  // Searching for the heading after a line break matches it only at the start of a line.
  std::size_t at = report.find("\n" + heading);
  if (at == std::string::npos) return lines;
  // Steps past the rest of the heading line to the first line of the part.
  at = report.find('\n', at + 1) + 1;
  // A line break right at `at` is an empty line, which ends the part.
  while (at < report.size() && report[at] != '\n') {
    const std::size_t end = report.find('\n', at);
    lines.push_back(report.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Escape sequences of the kind a terminal acts on, with a bell between them; every text below
// carries them, so any control byte left in the output shows up in FirstControl.
const char kTitleAndClear[] = "\x1b]0;owned\x07\x1b[2J";

// A calendar summary, a task, a mail subject and a file name that carry
// escape sequences and line breaks: --status shows each as one line, and no
// control character reaches the terminal.
TEST(StatusOutput, HostileTextsAreOneLineEachAndCarryNoControlCharacter) {
  TempDir home;
  TSettingsValues values = FirstRunSettings();
  values.Pin = "5551234567";
  values.MeetingNotify = true;
  values.UserName = std::string("me") + kTitleAndClear;
  TSettings settings;
  settings.SetValues(values);
  TRegistry store(SettingsFile(home));
  settings.SaveSettings(store);
  // The calendar folder's own name holds the escapes and a line break, so the report's source line
  // must blank them as well.
  const fs::path calendar = home / (std::string("cal") + kTitleAndClear + "\nforged");
  fs::create_directories(calendar);
  WriteStoreSettings(store, StoreSettings{calendar.string(), std::nullopt, std::nullopt});

  // Taken from the real clock because the program runs in its own process and reads the time
  // itself; tomorrow keeps both reminders pending.
  const TDateTime tomorrow = DateOf(FromTimeT(time(nullptr))) + 1.0;
  TNotifyList reminders;
  // The first text follows its escapes with a CRLF and a line shaped like a reminder entry; the
  // second holds a line break and a two-byte C1 control.
  for (const std::string& text : {std::string("09:00:00@loc:Room 1:Planning") + kTitleAndClear +
                                      "\r\n  2099-01-01 00:00  waiting  forged",
                                  std::string("10:00:00@loc::Review\nsecond\xc2\x9b"
                                              "2J")}) {
    auto entry = std::make_unique<TEventItem>(
        TEventItem{text, tomorrow + 0.5, tomorrow + 0.4, false, 0, std::nullopt});
    reminders.Add(text, entry);
  }
  fs::create_directories(StateFolder(home));
  WriteNotifyFile(StateFolder(home) / kNotifyFileName, reminders);
  TTaskList tasks;
  auto task = NewTaskEntry(std::string("Pay rent") + kTitleAndClear + "\r\ndue forged", tomorrow,
                           tomorrow + 1.0, 0);
  const std::string task_key = task->Text;
  tasks.Add(task_key, task);
  WriteTaskFile(StateFolder(home) / kTaskFileName, tasks);
  TEmailList mails;
  RememberEmail(mails, std::string("Server down\r\n") + kTitleAndClear, tomorrow - 1.0);
  WriteEmailFile(StateFolder(home) / kEmailFileName, mails);

  const RunResult run = RunProgram(home, {"--status"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FirstControl(run.out), "") << run.out;
  EXPECT_EQ(FirstControl(run.err), "") << run.err;
  const std::vector<std::string> pending = PartLines(run.out, "Pending meeting reminders");
  // Exactly two lines means no line break inside either text split it into more entries.
  ASSERT_EQ(pending.size(), 2u) << run.out;
  // Each control byte becomes one blank: ESC, BEL, ESC, CR and LF give the blanks shown, so after
  // "[2J" the two blanks from CR and LF come before the text's own two.
  EXPECT_NE(pending[0].find("Planning ]0;owned  [2J    2099-01-01"), std::string::npos)
      << pending[0];
  // The line break becomes a blank and the two-byte C1 control becomes a single blank before "2J".
  EXPECT_NE(pending[1].find("Review second 2J"), std::string::npos) << pending[1];
  EXPECT_EQ(PartLines(run.out, "Remembered tasks").size(), 1u) << run.out;
  EXPECT_EQ(PartLines(run.out, "Forwarded urgent mails").size(), 1u) << run.out;
  EXPECT_NE(run.out.find("cal ]0;owned  [2J forged"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("me ]0;owned  [2J"), std::string::npos) << run.out;
}

TEST(SetOutput, AValueItRefusesIsQuotedAsOneLine) {
  TempDir home;
  const RunResult run =
      RunProgram(home, {"--set", std::string("UserName=a") + kTitleAndClear + "\nb"});
  // A refused value ends the run with status 64.
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(FirstControl(run.err), "") << run.err;
  EXPECT_NE(run.err.find("UserName cannot be \"a ]0;owned  [2J b\": the text must be one line"),
            std::string::npos)
      << run.err;
}

// --set takes an address only when the send would take it.
struct AddressCase {
  // Becomes the test's name through the naming lambda of the instantiation.
  const char* name;
  std::string assignment;
  const char* fault;  // nullptr: taken
};
using testkit::PrintTo;

class SetAddress : public ::testing::TestWithParam<AddressCase> {};

// A first --set of Pin gives a store file whose bytes any refused assignment must leave unchanged.
TEST_P(SetAddress, IsTakenOnlyWhenTheSendWouldTakeIt) {
  const AddressCase& c = GetParam();
  TempDir home;
  const RunResult before = RunProgram(home, {"--set", "Pin=5551234567"});
  ASSERT_EQ(before.status, 0) << before.err;
  const std::string stored = ReadFileBytes(SettingsFile(home));
  const RunResult run = RunProgram(home, {"--set", c.assignment});
  if (c.fault == nullptr) {
    EXPECT_EQ(run.status, 0) << run.err;
    return;
  }
  EXPECT_EQ(run.status, 64) << run.out;
  EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Nothing was changed."), std::string::npos) << run.err;
  EXPECT_EQ(ReadFileBytes(SettingsFile(home)), stored);
}

// LongestParts sits exactly at the limits, 64 characters before the @ and a domain of 255
// characters (251 plus ".org"), while LongLocalPart and LongDomain go past them.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SetAddress,
    ::testing::Values(
        AddressCase{"Plain", "CustomEmail=pager@b.test", nullptr},
        AddressCase{"LongestParts",
                    "FromEmail=" + std::string(64, 'l') + "@" + std::string(251, 'd') + ".org",
                    nullptr},
        AddressCase{"InAngleBrackets", "CustomEmail=<a@b.test>", "holds an angle bracket"},
        AddressCase{"TwoAddresses", "CustomEmail=a@b.test,c@d.test", "holds a comma"},
        AddressCase{"TwoAtSigns", "CustomEmail=a@b@c.test", "holds more than one \"@\""},
        AddressCase{"LongLocalPart", "CustomEmail=" + std::string(2000, 'a') + "@b.test",
                    "has more than 64 characters before the \"@\""},
        AddressCase{"LongDomain", "CustomEmail=a@" + std::string(256, 'd'),
                    "has a domain of more than 255 characters"},
        AddressCase{"ClosingBracket", "FromEmail=a@b.test>", "holds an angle bracket"},
        AddressCase{"NameAndAddress", "FromEmail=Jo <a@b.test>", "holds a blank"},
        AddressCase{"NoDomain", "FromEmail=a@", "has nothing after the \"@\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran
