// The wizard window's status line: what it holds, what it draws, when it
// raises an error box and how an error text blinks. Free of any window; the
// wizard window applies what it says.
#pragma once

#include <optional>
#include <string>

namespace velloran {

enum class StatusColour { kWindowText, kRed };

class TWizardStatusLine {
 public:
  // Sets the line. A text containing "*** ERROR" clears the line and is
  // returned from its 11th character on, for an error box. A text of more
  // than 150 characters with ". " before its end is returned the same way
  // (once) and the line keeps it only up to its first ". " (or, when that
  // leaves fewer than 5 characters, the boxed text). Any other text is held
  // as it is and nothing is returned.
  std::optional<std::string> Set(const std::string& text);

  // What the line holds.
  const std::string& Text() const { return text_; }
  // What the line draws: a text beginning with "*** ER" from its 11th
  // character, any other text whole.
  std::string DisplayText() const;
  // The tooltip: the last text set in full (the line may show it cut);
  // empty while the line is empty.
  const std::string& Hint() const { return hint_; }

  // One tick of the blink timer. While the text begins with "*** ER" the
  // first 11 ticks alternate red and the window text colour (red first),
  // the next two give the window text colour and later ticks leave the
  // colour alone (nothing) until the text changes. Any other text gives the
  // window text colour and restarts the count.
  std::optional<StatusColour> Tick();

 private:
  std::string text_;
  std::string hint_;
  std::string blinking_text_;
  int ticks_ = 0;
};

// The text from its 11th character on ("" for a shorter text).
std::string FromEleventhCharacter(const std::string& text);

}  // namespace velloran
