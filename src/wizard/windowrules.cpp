#include "wizard/windowrules.h"

namespace velloran {
namespace {

constexpr double kWideScreenRatio = 1.7;

ScreenPoint CentredOn(const ScreenRect& area, int width, int height) {
  return {area.left + area.width / 2 - width / 2, area.top + area.height / 2 - height / 2};
}

}  // namespace

ScreenPoint WizardPosition(const std::vector<ScreenRect>& monitors, const ScreenRect& desktop,
                           int width, int height) {
  if (monitors.empty()) return CentredOn(desktop, width, height);
  const ScreenRect& first = monitors.front();
  if (monitors.size() >= 2) return CentredOn(first, width, height);
  if (first.height * kWideScreenRatio >= first.width) return CentredOn(desktop, width, height);
  return {first.left + first.width / 4 - width / 2, first.top + first.height / 2 - height / 2};
}

EnterAction ActionForEnter(FocusedButton focus, bool next_enabled) {
  switch (focus) {
    case FocusedButton::kCancel:
      return EnterAction::kCancel;
    case FocusedButton::kHelp:
      return EnterAction::kHelp;
    case FocusedButton::kBack:
      return EnterAction::kBack;
    case FocusedButton::kNext:
    case FocusedButton::kOther:
      break;
  }
  return next_enabled ? EnterAction::kNext : EnterAction::kNothing;
}

}  // namespace velloran
