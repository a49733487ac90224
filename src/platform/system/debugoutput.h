// The debugger output channel: one line each on standard error.
#pragma once

#include <string>

namespace velloran {

// Writes the text as one line: its control characters (a line break in a
// calendar's summary, ESC) become blanks, as the terminal must not act on them.
void OutputDebugLine(const std::string& text);

}  // namespace velloran
