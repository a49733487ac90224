/*
 * Tests two free rules of the wizard window, each from a table. WizardPosition picks the top-left
 * corner of a 612 x 413 window from the monitor list and the desktop rectangle. ActionForEnter
 * picks what Enter does from the focused button and from whether Next is enabled.
 */
#include "wizard/windowrules.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/casename.h"

namespace velloran {
namespace {

using testkit::PrintTo;

// monitors is passed as given, and desktop is what the window is centred on when that list is
// empty; x and y are the expected top-left corner.
struct PlacementCase {
  const char* name;
  std::vector<ScreenRect> monitors;
  ScreenRect desktop;
  int x;
  int y;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, PutsTheWizardWhereTheRuleSays) {
  const ScreenPoint at = WizardPosition(GetParam().monitors, GetParam().desktop, 612, 413);
  EXPECT_EQ(at.x, GetParam().x);
  EXPECT_EQ(at.y, GetParam().y);
}

// Each corner is a centre minus half the size, with integer halves 306 and 206. On 1024 x 768 this
// gives 512-306=206 and 384-206=178. A screen wider than 1.7 times its height uses a quarter of
// its width (480) as the centre. With two monitors the first one listed is used, at 1280+640. With
// none, the desktop gives 400-306=94 and 300-206=94.
INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    ::testing::Values(
        // 1024 x 768: centred.
        PlacementCase{"OneMonitorCentred", {{0, 0, 1024, 768}}, {0, 0, 1024, 768}, 206, 178},
        // 1920 x 1080 (ratio 1.78, height x 1.7 = 1836 < 1920): a wide screen.
        PlacementCase{"WideMonitorQuarterLeft",
                      {{0, 0, 1920, 1080}},
                      {0, 0, 1920, 1080},
                      480 - 306,
                      540 - 206},
        // Height x 1.7 exactly the width: still centred.
        PlacementCase{"RatioAtTheLimitCentred",
                      {{0, 0, 1700, 1000}},
                      {0, 0, 1700, 1000},
                      850 - 306,
                      500 - 206},
        PlacementCase{"TwoMonitorsCentredOnTheFirst",
                      {{1280, 0, 1280, 1024}, {0, 0, 1280, 1024}},
                      {0, 0, 2560, 1024},
                      1280 + 640 - 306,
                      512 - 206},
        PlacementCase{"NoMonitorCentredOnTheDesktop", {}, {0, 0, 800, 600}, 94, 94}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// focus and next_enabled are the two inputs; action is the expected result.
struct EnterCase {
  const char* name;
  FocusedButton focus;
  bool next_enabled;
  EnterAction action;
};

class EnterKey : public ::testing::TestWithParam<EnterCase> {};

TEST_P(EnterKey, RunsTheRightButton) {
  EXPECT_EQ(ActionForEnter(GetParam().focus, GetParam().next_enabled), GetParam().action);
}

// A focused Cancel, Help or Back runs that button whether or not Next is enabled. A field or Next
// runs Next only while Next is enabled, and otherwise nothing happens.
INSTANTIATE_TEST_SUITE_P(
    Focus, EnterKey,
    ::testing::Values(
        EnterCase{"CancelFocused", FocusedButton::kCancel, false, EnterAction::kCancel},
        EnterCase{"HelpFocused", FocusedButton::kHelp, true, EnterAction::kHelp},
        EnterCase{"BackFocusedWithNextDisabled", FocusedButton::kBack, false, EnterAction::kBack},
        EnterCase{"FieldFocusedNextEnabled", FocusedButton::kOther, true, EnterAction::kNext},
        EnterCase{"FieldFocusedNextDisabled", FocusedButton::kOther, false, EnterAction::kNothing},
        EnterCase{"NextFocused", FocusedButton::kNext, true, EnterAction::kNext}),
    [](const ::testing::TestParamInfo<EnterCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velloran
