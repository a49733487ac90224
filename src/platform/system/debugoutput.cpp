/*
 * Blanks the control characters, then writes the text and a newline to standard error and flushes.
 * A static mutex keeps lines from several threads from interleaving.
 */
#include "platform/system/debugoutput.h"

#include <cstdio>
#include <mutex>

#include "core/plaintext.h"

namespace velloran {

void OutputDebugLine(const std::string& text) {
  const std::string line = BlankControlCharacters(text);
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace velloran
