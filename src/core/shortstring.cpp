#include "core/shortstring.h"

namespace velloran {
namespace {

// Length in bytes of the UTF-8 character starting at `pos`, or 1 when the
// bytes there are not a valid sequence.
std::size_t CharLength(std::string_view text, std::size_t pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 1;
  }
  if (pos + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[pos + i]);
    if ((c & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

std::string CutAtCharBoundary(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, CharBoundaryCut(text, limit)));
}

std::size_t CharBoundaryCut(std::string_view text, std::size_t limit) {
  // A text within the limit is kept whole whatever its bytes.
  if (text.size() <= limit) return text.size();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = pos + CharLength(text, pos);
    if (next > limit) break;
    pos = next;
  }
  return pos;
}

std::string FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    pos += CharLength(text, pos);
  }
  return std::string(text.substr(0, pos));
}

}  // namespace velloran
