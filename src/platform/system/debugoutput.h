// The debugger output channel: one line each on standard error.
#pragma once

#include <string>

namespace velloran {

void OutputDebugLine(const std::string& text);

}  // namespace velloran
