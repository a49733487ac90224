// Texts that leave the program for a file a person reads, a terminal or a
// mail server: control characters never go out raw.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

// The text with every control character replaced by one blank: the bytes
// 0x00 to 0x1F and 0x7F, and the C1 controls U+0080 to U+009F in their UTF-8
// form (two bytes, one blank). Everything else, invalid UTF-8 included, is
// kept byte for byte, so the text keeps its length or gets shorter.
std::string BlankControlCharacters(std::string_view text);

// Appends BlankControlCharacters(text) to `out`.
void AppendBlankingControlCharacters(std::string& out, std::string_view text);

// True when BlankControlCharacters would change the text.
bool HoldsControlCharacter(std::string_view text);

}  // namespace velloran
