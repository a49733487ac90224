#include "core/plaintext.h"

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
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Only these bytes can start a control character.
    if ((byte < 0x20 || byte == 0x7F || byte == 0xC2) && ControlLength(text, at) != 0) return true;
  }
  return false;
}

}  // namespace velloran
