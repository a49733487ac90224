// Header lines: folding at 78 characters, setting and removing headers, and
// values that must stay on one line.
#include "mail/headerlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/casename.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using Lines = std::vector<std::string>;

// `line` is an unfolded header line. `folded` lists the expected lines without line ends, and each
// continuation line starts with the blank the break was made at.
struct FoldCase {
  const char* name;
  std::string line;
  Lines folded;
};

class FoldHeaderLineTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldHeaderLineTest, Folds) { EXPECT_EQ(FoldHeaderLine(GetParam().line), GetParam().folded); }

const std::string kHundredCharacterSubject =
    "Subject: The quick brown fox jumps over the lazy dog and keeps running far beyond the old "
    "hills at dusk today";

// Worked case for the hundred-character subject: "far" ends at column 74, and " beyond" would
// reach 81, beyond 78, so the break falls there. Other rules: "X-Test: " plus 70 letters is
// exactly 78. A word too long to fit breaks at the blank after the name. With no blank the line
// stays whole, and blanks inside quotes are not break points. A run of blanks at the break becomes
// one leading blank, and trailing blanks are dropped.
INSTANTIATE_TEST_SUITE_P(
    Lines, FoldHeaderLineTest,
    ::testing::Values(
        FoldCase{"ShortLineStaysWhole", "Subject: hello world", {"Subject: hello world"}},
        FoldCase{"HundredCharactersFoldAtLastSpaceBeforeColumn79",
                 kHundredCharacterSubject,
                 {"Subject: The quick brown fox jumps over the lazy dog and keeps running far",
                  " beyond the old hills at dusk today"}},
        FoldCase{"BlankAtColumn79GivesA78CharacterLine",
                 "X-Test: " + std::string(70, 'a') + " " + std::string(20, 'b'),
                 {"X-Test: " + std::string(70, 'a'), " " + std::string(20, 'b')}},
        FoldCase{"LongWordBreaksAfterTheName",
                 "X-Test: " + std::string(100, 'a'),
                 {"X-Test:", " " + std::string(100, 'a')}},
        FoldCase{"NoBlankNoFold",
                 "X-Test:" + std::string(100, 'a'),
                 {"X-Test:" + std::string(100, 'a')}},
        FoldCase{
            "BlanksInQuotesAreNoBreakPoints",
            "To: \"" + std::string(40, 'n') + " " + std::string(40, 'm') + "\" <x@example.org>",
            {"To:", " \"" + std::string(40, 'n') + " " + std::string(40, 'm') + "\"",
             " <x@example.org>"}},
        FoldCase{"BlankRunAfterBreakIsDropped",
                 "X-Test: " + std::string(70, 'a') + "     \t  " + "tail",
                 {"X-Test: " + std::string(70, 'a'), " tail"}},
        FoldCase{"OneCharacterLeftStillGetsItsBlank",
                 "X-Test: " + std::string(70, 'a') + " z",
                 {"X-Test: " + std::string(70, 'a'), " z"}},
        FoldCase{"TrailingBlanksAreRemoved", "Subject: hi   ", {"Subject: hi"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sixty short words give many break points, so every folded line must keep within
// kHeaderFoldLength, and each continuation must begin with a blank.
TEST(FoldHeaderLine, EveryLineOfALongTextFitsWhenBlanksAllowIt) {
  std::string line = "Subject:";
  for (int i = 0; i < 60; ++i) line += " word" + std::to_string(i);
  const Lines folded = FoldHeaderLine(line);
  ASSERT_GT(folded.size(), 3u);
  for (size_t i = 0; i < folded.size(); ++i) {
    EXPECT_LE(folded[i].size(), kHeaderFoldLength) << folded[i];
    if (i > 0) {
      EXPECT_EQ(folded[i].substr(0, 1), " ");
    }
  }
}

// Lines() counts physical lines, so the 86-character subject takes two. Names match
// case-insensitively. Setting an existing header keeps its position, takes the new spelling of the
// name, and drops the old continuation line.
TEST(SetValue, KeepsTheOrderOfFirstSettingAndReplacesInPlace) {
  THeaderList header;
  header.SetValue("From", "a@example.org");
  header.SetValue("Subject", "first " + std::string(80, 's'));
  header.SetValue("To", "b@example.org");
  ASSERT_EQ(header.Lines().size(), 4u);  // the subject takes two lines
  header.SetValue("SUBJECT", "second");
  EXPECT_EQ(header.Lines(), (Lines{"From: a@example.org", "SUBJECT: second", "To: b@example.org"}));
  EXPECT_EQ(header.Value("subject"), "second");
}

// An empty value removes the header together with its continuation lines. Removing a header that
// is not there changes nothing.
TEST(SetValue, EmptyValueRemovesTheHeaderWithItsContinuationLines) {
  THeaderList header;
  header.SetValue("Subject", "long " + std::string(80, 's'));
  header.SetValue("X-Priority", "3");
  header.SetValue("subject", "");
  EXPECT_EQ(header.Lines(), Lines{"X-Priority: 3"});
  header.SetValue("Cc", "");
  EXPECT_EQ(header.Lines(), Lines{"X-Priority: 3"});
}

struct ControlCase {
  const char* name;
  std::string value;
  std::string line;
};

class SingleLineValueTest : public ::testing::TestWithParam<ControlCase> {};

// Each CR, LF, tab, NUL and DEL becomes one blank. The following X-Priority line shows that no
// extra header line was produced.
TEST_P(SingleLineValueTest, ControlCharactersBecomeBlanks) {
  THeaderList header;
  header.SetValue("Subject", GetParam().value);
  header.SetValue("X-Priority", "3");
  EXPECT_EQ(header.Lines(), (Lines{GetParam().line, "X-Priority: 3"}));
}

// Worked case: "hi\r\n\r\nbody" holds four control characters, hence four blanks. In the last row
// the two resulting blanks trail the value and are removed.
INSTANTIATE_TEST_SUITE_P(
    Values, SingleLineValueTest,
    ::testing::Values(ControlCase{"InjectedHeader", "hi\r\nBcc: victim@example.org",
                                  "Subject: hi  Bcc: victim@example.org"},
                      ControlCase{"EndOfHeaderBlock", "hi\r\n\r\nbody", "Subject: hi    body"},
                      ControlCase{"LineFeedOnly", "one\ntwo", "Subject: one two"},
                      ControlCase{"CarriageReturnOnly", "one\rtwo", "Subject: one two"},
                      ControlCase{"TabNulAndDelete",
                                  std::string("a\tb\0c\x7F"
                                              "d",
                                              7),
                                  "Subject: a b c d"},
                      ControlCase{"BreakAtTheEnd", "done\r\n", "Subject: done"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each repetition carries CRLF pairs, a lone "." and "From: x". After folding, every line but the
// first starts with a blank and none is blank-only, so neither an empty line nor a new header can
// appear.
TEST(SetValue, LongValueWithLineBreaksFoldsIntoContinuationLinesOnly) {
  THeaderList header;
  std::string value;
  for (int i = 0; i < 12; ++i) value += "line " + std::to_string(i) + "\r\n\r\n.\r\nFrom: x\r\n";
  header.SetValue("Subject", value);
  ASSERT_GT(header.Lines().size(), 1u);
  EXPECT_EQ(header.Lines()[0].rfind("Subject: ", 0), 0u);
  for (size_t i = 1; i < header.Lines().size(); ++i) {
    const std::string& line = header.Lines()[i];
    EXPECT_EQ(line[0], ' ') << line;
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "blank line " << i;
  }
  for (const std::string& line : header.Lines()) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  }
}

// An empty name, a blank, a colon or CR/LF in the name throws std::invalid_argument and adds
// nothing.
TEST(SetValue, RefusesNamesThatAreNoHeaderNames) {
  THeaderList header;
  for (const char* name : {"", "Bad Name", "Bad:Name", "Bad\r\nName"}) {
    EXPECT_THROW(header.SetValue(name, "v"), std::invalid_argument) << name;
  }
  EXPECT_TRUE(header.Empty());
}

}  // namespace
}  // namespace velloran
