#include "platform/system/debugoutput.h"

#include <cstdio>
#include <mutex>

namespace velloran {

void OutputDebugLine(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace velloran
