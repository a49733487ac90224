#include "wizard/statusline.h"

namespace velloran {
namespace {

constexpr const char* kErrorMarker = "*** ERROR";
constexpr const char* kErrorPrefix = "*** ER";
constexpr size_t kLongText = 150;
constexpr size_t kShortestCut = 5;
constexpr int kAlternatingTicks = 11;
constexpr int kSteadyTicks = 2;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string FromEleventhCharacter(const std::string& text) {
  return text.size() > 10 ? text.substr(10) : std::string();
}

std::optional<std::string> TWizardStatusLine::Set(const std::string& text) {
  if (text.find(kErrorMarker) != std::string::npos) {
    text_.clear();
    hint_.clear();
    return FromEleventhCharacter(text);
  }
  text_ = text;
  hint_ = text;
  if (text.size() <= kLongText) return std::nullopt;
  const size_t stop = text.find(". ");
  if (stop == std::string::npos || stop + 2 >= text.size()) return std::nullopt;
  std::string boxed = FromEleventhCharacter(text);
  const std::string cut = text.substr(0, stop + 1);
  text_ = cut.size() < kShortestCut ? boxed : cut;
  return boxed;
}

std::string TWizardStatusLine::DisplayText() const {
  return StartsWith(text_, kErrorPrefix) ? FromEleventhCharacter(text_) : text_;
}

std::optional<StatusColour> TWizardStatusLine::Tick() {
  if (!StartsWith(text_, kErrorPrefix)) {
    blinking_text_.clear();
    ticks_ = 0;
    return StatusColour::kWindowText;
  }
  if (text_ != blinking_text_) {
    blinking_text_ = text_;
    ticks_ = 0;
  }
  ++ticks_;
  if (ticks_ <= kAlternatingTicks) {
    return ticks_ % 2 == 1 ? StatusColour::kRed : StatusColour::kWindowText;
  }
  if (ticks_ <= kAlternatingTicks + kSteadyTicks) return StatusColour::kWindowText;
  ticks_ = kAlternatingTicks + kSteadyTicks;  // stays put: no overflow however long it runs
  return std::nullopt;
}

}  // namespace velloran
