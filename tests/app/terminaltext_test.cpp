#include "app/terminaltext.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/headlesshost.h"
#include "support/casename.h"

namespace velloran {
namespace {

struct TerminalCase {
  const char* name;
  std::string text;
  std::string shown;
};
using testkit::PrintTo;

class Terminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(Terminal, MessageLineBreaksStayEveryOtherControlIsABlank) {
  EXPECT_EQ(TerminalText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Terminal,
    ::testing::Values(TerminalCase{"WelcomeText",
                                   "Welcome To Velloran. You must complete\r\nthe configuration",
                                   "Welcome To Velloran. You must complete\nthe configuration"},
                      TerminalCase{"SocketErrorText", "Socket Error # 10061\r\nConnection refused.",
                                   "Socket Error # 10061\nConnection refused."},
                      TerminalCase{"ServerReplyWithEscapes", "550 \x1b]0;owned\x07\x1b[2J no",
                                   "550  ]0;owned  [2J no"},
                      TerminalCase{"LoneBreaksOfACalendarSummary", "Review\nforged line\rback",
                                   "Review forged line back"},
                      TerminalCase{"C1Control",
                                   "a\xc2\x9b"
                                   "2Jb",
                                   "a 2Jb"}),
    [](const auto& info) { return std::string(info.param.name); });

// A status text is one entry: a summary's line breaks cannot forge another.
TEST(HeadlessHost, AStatusTextIsOneLineAndAMessageKeepsItsLineBreaks) {
  std::ostringstream out;
  std::ostringstream err;
  THeadlessHost host(out, err);
  host.SetStatusText("09:30:00@loc:Room 1:Planning\r\nProcessor Idle.\x1b[2J");
  host.ShowError("Error Reading Registry\r\nline 4\x07");
  EXPECT_EQ(out.str(), "09:30:00@loc:Room 1:Planning  Processor Idle. [2J\n");
  EXPECT_EQ(err.str(), "Error Reading Registry\nline 4 \n");
}

// The last guard: whatever goes to a guarded stream, however it is cut
// into writes, reaches the stream's own buffer with every control
// character but the line break blanked.
TEST(TerminalGuard, BlanksEveryControlCharacterButTheLineBreak) {
  std::ostringstream terminal;
  {
    const TerminalGuard guard(terminal);
    terminal << "title\x1b]0;owned\x07 bell\a\ttab\r\n";
    // A C1 control in UTF-8 written one byte at a time, then a character
    // that only starts like one.
    terminal.put('\xc2');
    terminal.flush();
    terminal.put('\x9b');
    terminal << "2J caf\xc3\xa9 \xc2\xa0." << '\n';
    terminal << "end\xc2";
  }
  EXPECT_EQ(terminal.str(),
            "title ]0;owned  bell  tab \n"
            " 2J caf\xc3\xa9 \xc2\xa0.\n"
            "end\xc2");
  terminal << "after\x07";
  EXPECT_EQ(terminal.str().substr(terminal.str().size() - 6), "after\x07")
      << "the stream's own buffer is back";
}

}  // namespace
}  // namespace velloran
