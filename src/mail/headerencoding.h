// Encoded words (RFC 2047) for header texts that hold bytes outside
// printable ASCII.
#pragma once

#include <string>
#include <string_view>

#include "mail/headercharset.h"

namespace velloran {

// The longest encoded word written.
inline constexpr size_t kEncodedWordLength = 75;

// The text with every run of words holding a special byte (0x00 to 0x1F,
// 0x7F to 0xFF) replaced by encoded words "=?charset?letter?...?=" of the
// given letter ('Q' or 'B'); whitespace before the run and plain words after
// it are copied unchanged, the whitespace between words of a run is encoded
// with them. Q writes specials and "=", "?", "_" as "=XX", a space as "_".
// No encoded word is longer than 75 characters: a longer run continues in a
// new word after CR LF and a tab. Words never split a character of the
// charset (UTF-8 sequences, double-byte characters of GB2312, Big5, EUC-KR).
// In ISO-2022-JP (B) every word also decodes on its own: it never splits an
// escape sequence, a word closed while a shift is in force ends with the
// escape back to ASCII, and the next word begins with the shift again.
// Text without special bytes comes back unchanged.
std::string EncodeHeaderText(std::string_view text, std::string_view charset, char encoding);

// EncodeHeaderText after converting the UTF-8 text to the charset; a text
// the charset cannot hold is encoded as UTF-8 instead, so nothing is lost.
std::string EncodeHeaderText(std::string_view utf8_text, const THeaderCharset& charset);

}  // namespace velloran
