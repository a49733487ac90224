#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velloran
