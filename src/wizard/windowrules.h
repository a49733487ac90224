// Rules of the wizard window that need no window to decide: where it is
// placed and what the Enter key does.
#pragma once

#include <vector>

namespace velloran {

struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// The top-left corner of a window of `width` x `height`. `monitors` lists
// the monitors, the first one first; `desktop` is the rectangle that holds
// them all. With one monitor (or none) the window is centred on the
// desktop, unless the screen is very wide (height x 1.7 less than width):
// then it is centred vertically on the first monitor with its left edge at
// a quarter of that monitor's width less half the window's. With two or
// more monitors it is centred on the first one.
ScreenPoint WizardPosition(const std::vector<ScreenRect>& monitors, const ScreenRect& desktop,
                           int width, int height);

// The page button that has the keyboard focus when Enter is pressed.
enum class FocusedButton { kOther, kBack, kNext, kCancel, kHelp };
enum class EnterAction { kNothing, kBack, kNext, kCancel, kHelp };

// Enter runs the focused Cancel, Help or Back button; anywhere else it runs
// Next, but only while Next is enabled.
EnterAction ActionForEnter(FocusedButton focus, bool next_enabled);

}  // namespace velloran
