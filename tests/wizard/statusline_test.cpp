/*
 * Checks TWizardStatusLine only through its public calls. Set takes a text, returns the text to
 * show in a box (or nothing), and leaves the held text, the drawn text and the hint. Tick gives
 * the colour for each timer beat, or nothing when the colour is to be left alone. The table covers
 * the error markers and the 150-character limit. The last tests depend on the order of Set and
 * Tick calls, because one error text blinks for a fixed number of beats and is then left steady.
 */
#include "wizard/statusline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/casename.h"

namespace velloran {
namespace {

using testkit::PrintTo;

// One row per text given to Set: held is the expected Text(), drawn the expected DisplayText(),
// and boxed the value Set returns, with nullopt meaning no box is asked for.
struct SetCase {
  const char* name;
  std::string text;
  std::string held;
  std::string drawn;
  std::optional<std::string> boxed;
};

class StatusLineSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(StatusLineSet, HoldsDrawsAndBoxes) {
  TWizardStatusLine line;
  const auto boxed = line.Set(GetParam().text);
  EXPECT_EQ(boxed, GetParam().boxed);
  EXPECT_EQ(line.Text(), GetParam().held);
  EXPECT_EQ(line.DisplayText(), GetParam().drawn);
}

// 25 characters of first sentence plus 140 of rest make 165, over the 150 limit, with a stop and
// space ending the first sentence.
const std::string kLongFirst = "Cannot reach the server. ";
const std::string kLongRest(140, 'x');
const std::string kLongText = kLongFirst + kLongRest;

// Boxing and drawing start at the eleventh character of the whole text, not after the marker. "***
// ERROR Server refused" boxes "Server refused", and "Send: *** ERROR x" boxes "ERROR x". "*** ER:
// 12345 failed" draws "345 failed". "Ok. " plus 150 y is 154 characters long, so every view
// becomes its last 144. "A. " plus 147 v is exactly 150 characters and stays whole.
INSTANTIATE_TEST_SUITE_P(
    Texts, StatusLineSet,
    ::testing::Values(
        SetCase{"Plain", "Checking.", "Checking.", "Checking.", std::nullopt},
        SetCase{"Empty", "", "", "", std::nullopt},
        SetCase{"ErrorMarkerClearsAndBoxesFromEleventh", "*** ERROR Server refused", "", "",
                std::string("Server refused")},
        SetCase{"ErrorMarkerAnywhere", "Send: *** ERROR x", "", "", std::string("ERROR x")},
        SetCase{"ShortErrorMarkerBoxesNothingLeft", "*** ERROR", "", "", std::string()},
        SetCase{"ErPrefixDrawnFromEleventh", "*** ER: 12345 failed", "*** ER: 12345 failed",
                "345 failed", std::nullopt},
        SetCase{"LongTextIsCutAfterItsFirstStop", kLongText, "Cannot reach the server.",
                "Cannot reach the server.", kLongText.substr(10)},
        SetCase{"LongTextWithAShortFirstSentenceShowsTheBoxedText", "Ok. " + std::string(150, 'y'),
                std::string(144, 'y'), std::string(144, 'y'), std::string(144, 'y')},
        SetCase{"LongTextWithoutStopIsKept", std::string(160, 'z'), std::string(160, 'z'),
                std::string(160, 'z'), std::nullopt},
        SetCase{"LongTextEndingInItsOnlyStopIsKept", std::string(160, 'w') + ". ",
                std::string(160, 'w') + ". ", std::string(160, 'w') + ". ", std::nullopt},
        SetCase{"ExactlyOneHundredFiftyIsNotLong", "A. " + std::string(147, 'v'),
                "A. " + std::string(147, 'v'), "A. " + std::string(147, 'v'), std::nullopt}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.name; });

// Hint repeats the whole held text, even when that text is long. It is empty once an error marker
// has cleared the line, and empty for empty text.
TEST(StatusLine, HintIsTheWholeTextAndEmptyWhileTheLineIs) {
  TWizardStatusLine line;
  line.Set(kLongText);
  EXPECT_EQ(line.Hint(), kLongText);
  line.Set("*** ERROR boom");
  EXPECT_EQ(line.Hint(), "");
  line.Set("");
  EXPECT_EQ(line.Hint(), "");
}

// Records each Tick as "-" for no colour change, "R" for red and "W" for any other colour.
std::vector<std::string> Ticks(TWizardStatusLine& line, int count) {
  std::vector<std::string> colours;
  for (int i = 0; i < count; ++i) {
    const auto colour = line.Tick();
    colours.push_back(!colour ? "-" : *colour == StatusColour::kRed ? "R" : "W");
  }
  return colours;
}

// Six red/white pairs come first, then one more white that leaves the line steady, then nothing on
// every later beat.
TEST(StatusLine, ErrorTextBlinksElevenTicksThenSteadiesThenIsLeftAlone) {
  TWizardStatusLine line;
  line.Set("*** ER: no route");
  const std::vector<std::string> expected = {"R", "W", "R", "W", "R", "W", "R", "W",
                                             "R", "W", "R", "W", "W", "-", "-", "-"};
  EXPECT_EQ(Ticks(line, 16), expected);
}

// Once the blink has run out, plain text yields white on every beat. Setting an error text again,
// even the same one, restarts the blink at red, and so does a different error text.
TEST(StatusLine, OtherTextRestoresTheColourAndANewErrorTextBlinksAgain) {
  TWizardStatusLine line;
  line.Set("*** ER: first");
  Ticks(line, 20);
  line.Set("Idle.");
  EXPECT_EQ(Ticks(line, 2), (std::vector<std::string>{"W", "W"}));
  line.Set("*** ER: first");
  EXPECT_EQ(Ticks(line, 3), (std::vector<std::string>{"R", "W", "R"}));
  line.Set("*** ER: second");
  EXPECT_EQ(Ticks(line, 1), (std::vector<std::string>{"R"}));
}

}  // namespace
}  // namespace velloran
