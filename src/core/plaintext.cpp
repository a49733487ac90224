#include "core/plaintext.h"

#include <cstdint>
#include <cstring>

namespace velloran {
namespace {

// The length of the control character at `at`: 1 for a C0 control or DEL,
// 2 for a C1 control in UTF-8, 0 when none starts there.
std::size_t ControlLength(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  if (byte == 0xC2 && at + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when a byte of `word` is zero. (Exact for the word as a whole; which
// byte it is does not matter here.)
constexpr bool HoldsZeroByte(std::uint64_t word) {
  return ((word - kEveryByte) & ~word & kHighBits) != 0;
}

// True when a byte of `word` is below 0x20.
constexpr bool HoldsByteBelowBlank(std::uint64_t word) {
  return ((word - 0x20 * kEveryByte) & ~word & kHighBits) != 0;
}

// True when `text` holds a byte that can start a control character: below
// 0x20, DEL, or 0xC2 (the first byte of a C1 control in UTF-8).
bool HoldsControlStartByte(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    if (HoldsByteBelowBlank(word) || HoldsZeroByte(word ^ (0x7F * kEveryByte)) ||
        HoldsZeroByte(word ^ (0xC2 * kEveryByte))) {
      return true;
    }
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F || byte == 0xC2) return true;
  }
  return false;
}

}  // namespace

std::string BlankControlCharacters(std::string_view text) {
  std::string out;
  AppendBlankingControlCharacters(out, text);
  return out;
}

void AppendBlankingControlCharacters(std::string& out, std::string_view text) {
  if (!HoldsControlCharacter(text)) {
    out += text;
    return;
  }
  out.reserve(out.size() + text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t control = ControlLength(text, at);
    if (control == 0) {
      out += text[at++];
    } else {
      out += ' ';
      at += control;
    }
  }
}

bool HoldsControlCharacter(std::string_view text) {
  // Most texts hold no byte that can start a control character: eight bytes
  // at a time tell so.
  if (!HoldsControlStartByte(text)) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Only these bytes can start a control character.
    if ((byte < 0x20 || byte == 0x7F || byte == 0xC2) && ControlLength(text, at) != 0) return true;
  }
  return false;
}

}  // namespace velloran
