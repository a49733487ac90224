// A command line the program does not take, run as a user types it: one
// line names what is wrong, the next points to --help, the exit status is
// 64, and nothing is written or started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testkit::ReadFileBytes;
using testkit::TempDir;

// This must be the last stderr line exactly.
constexpr const char* kTryHelp = "Try 'velloran --help' for more information.";

// Splits on '\n' without a trailing empty line: "a\nb\n" and "a\nb" both give {"a","b"}, "a\n\nb"
// keeps the inner "", and "" gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  // The lines before the pointer to --help; a line ending in "*" is matched
  // by its start.
  std::vector<std::string> named;
};

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, IsNamedInOneLineThenPointsToHelp) {
  const UsageCase& c = GetParam();
  TempDir home;
  // Output lands as files "stdout" and "stderr" in home; DISPLAY is overridden with no value for
  // the run.
  testkit::Program program(VELLORAN_BINARY, home, c.args, {{"DISPLAY", std::nullopt}});
  // ASSERT stops the case here, so output from a run that did not fail with 64 is never inspected.
  ASSERT_EQ(program.Wait(std::chrono::seconds(30)), 64);

  std::vector<std::string> lines = Lines(ReadFileBytes(home / "stderr"));
  // Checking the count first keeps lines[i] below in range; on mismatch the whole stderr is
  // printed.
  ASSERT_EQ(lines.size(), c.named.size() + 1) << ReadFileBytes(home / "stderr");
  EXPECT_EQ(lines.back(), kTryHelp);
  for (size_t i = 0; i < c.named.size(); ++i) {
    const std::string& expected = c.named[i];
    // A trailing '*' turns the line into a prefix: "LateTime cannot be \"noon\": *" accepts any
    // explanation after the colon.
    if (!expected.empty() && expected.back() == '*') {
      EXPECT_THAT(lines[i], StartsWith(expected.substr(0, expected.size() - 1)));
    } else {
      EXPECT_EQ(lines[i], expected);
    }
  }
  EXPECT_EQ(ReadFileBytes(home / "stdout"), "") << "no usage text, no other output";
  // The settings store under home is checked to be absent, so even a rejected --set leaves no file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(home / ".config" / "velloran" / "user.reg"))
      << "nothing is written";
}

// Worked cases: "--headless=yes" is reported whole as an unknown option; ESC and BEL in
// "--\x1b]2;title\x07" each print as a blank, giving "-- ]2;title "; two bad --set values give one
// line each before "Nothing was changed.".
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--bogus"}, {"velloran: unknown option '--bogus'"}},
        UsageCase{"OptionWithAValueItDoesNotTake",
                  {"--headless=yes"},
                  {"velloran: unknown option '--headless=yes'"}},
        UsageCase{"WordThatIsNoOption", {"status"}, {"velloran: unexpected argument 'status'"}},
        UsageCase{"EmptyArgument", {""}, {"velloran: unexpected argument ''"}},
        UsageCase{"ArgumentAModeDoesNotTake",
                  {"--headless", "--bogus"},
                  {"velloran: unexpected argument '--bogus' after --headless"}},
        // Control characters reach the terminal as blanks.
        UsageCase{"ControlCharactersAreNotEchoed",
                  {"--\x1b]2;title\x07"},
                  {"velloran: unknown option '-- ]2;title '"}},
        UsageCase{
            "SetWithoutAssignment", {"--set"}, {"velloran: --set needs at least one NAME=VALUE"}},
        UsageCase{"SetWithBadValues",
                  {"--set", "LateTime=noon", "Colour=red"},
                  {"LateTime cannot be \"noon\": *", "There is no setting called \"Colour\"*",
                   "Nothing was changed."}},
        UsageCase{"SetAnUnknownNoticeStyle",
                  {"--set", "NoticeStyle=fancy"},
                  {"NoticeStyle cannot be \"fancy\": the style is classic or readable",
                   "Nothing was changed."}}),
    [](const auto& info) { return std::string(info.param.name); });

// One run of the program in `home`: its exit status, its output in `out`.
int RunIn(const TempDir& home, const std::vector<std::string>& args, std::string& out) {
  // A separate output folder keeps each run's stdout and stderr apart, while the settings store
  // stays in home across runs.
  TempDir output;
  testkit::Program program(VELLORAN_BINARY, home, args, {{"DISPLAY", std::nullopt}}, &output);
  const int status = program.Wait(std::chrono::seconds(30));
  // stdout and stderr are joined, so the checks below find text on either stream.
  out = ReadFileBytes(output / "stdout") + ReadFileBytes(output / "stderr");
  return status;
}

TEST(NoticeStyle, SetInOneRunIsShownByTheNextAndABadValueChangesNothing) {
  TempDir home;
  std::string out;
  ASSERT_EQ(RunIn(home, {"--status"}, out), 0) << out;
  // Status lines follow the name with eight blanks, so "classic" starts at column 20.
  EXPECT_THAT(out, HasSubstr("NoticeStyle" + std::string(8, ' ') + "classic\n")) << "the default";

  // A capitalised value is accepted and echoed in lower case.
  ASSERT_EQ(RunIn(home, {"--set", "NoticeStyle=Readable"}, out), 0) << out;
  EXPECT_THAT(out, HasSubstr("NoticeStyle = readable"));
  ASSERT_EQ(RunIn(home, {"--status"}, out), 0) << out;
  EXPECT_THAT(out, HasSubstr("NoticeStyle" + std::string(8, ' ') + "readable\n"));

  const std::filesystem::path store = home / ".config" / "velloran" / "user.reg";
  // The stored bytes before the failing run, compared byte for byte afterwards.
  const std::string before = ReadFileBytes(store);
  EXPECT_THAT(before, HasSubstr("\"NoticeStyle\"=\"readable\""));
  // One valid and one invalid assignment: the whole --set is refused with 64, so MeetingNotify=on
  // is not stored either.
  EXPECT_EQ(RunIn(home, {"--set", "MeetingNotify=on", "NoticeStyle=1"}, out), 64);
  EXPECT_THAT(out, HasSubstr("NoticeStyle cannot be \"1\": the style is classic or readable"));
  EXPECT_EQ(ReadFileBytes(store), before) << "nothing changed";

  // Switching back to the default shows a stored value can be replaced, not only set once.
  ASSERT_EQ(RunIn(home, {"--set", "NoticeStyle=classic"}, out), 0) << out;
  ASSERT_EQ(RunIn(home, {"--status"}, out), 0) << out;
  EXPECT_THAT(out, HasSubstr("NoticeStyle" + std::string(8, ' ') + "classic\n"));
}

TEST(Usage, HelpPrintsTheUsageOnStandardOutputAndSucceeds) {
  TempDir home;
  // No output folder is given, so stdout and stderr are read from home.
  testkit::Program program(VELLORAN_BINARY, home, {"--help"});
  ASSERT_EQ(program.Wait(std::chrono::seconds(30)), 0);
  // Unlike the usage errors, --help writes its text to stdout, leaves stderr empty and exits 0.
  EXPECT_THAT(ReadFileBytes(home / "stdout"), StartsWith("Usage: velloran "));
  EXPECT_EQ(ReadFileBytes(home / "stderr"), "");
}

}  // namespace
}  // namespace velloran
