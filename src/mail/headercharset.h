// The character set of encoded header words, chosen from the system's
// default language. The program's own texts are UTF-8; on a UTF-8 system they
// go out as UTF-8, on a legacy system they are converted to the charset of
// the system's language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/system/language.h"

namespace velloran {

enum class TTextConversion {
  None,       // the text is sent as it is (UTF-8)
  Charset,    // the UTF-8 text is converted to the charset
  Iso2022Jp,  // as Charset, half-width katakana widened first
};

struct THeaderCharset {
  std::string Charset;  // "UTF-8", "ISO-8859-1", "GB2312", ...
  char Encoding = 'Q';  // 'Q' or 'B'
  TTextConversion Conversion = TTextConversion::None;

  // The UTF-8 text in this charset; nothing when the text is not valid UTF-8
  // or holds a character the charset lacks.
  std::optional<std::string> Convert(std::string_view utf8) const;
};

// The header charset for a locale. A UTF-8 locale gives "UTF-8" with the
// letter B for Chinese, Japanese and Korean and Q for every other language.
// A legacy locale gives, by language: Chinese simplified (China, Singapore)
// "GB2312" B, other Chinese "Big5" B, Japanese "ISO-2022-JP" B, Korean
// "EUC-KR" B, any other "ISO-8859-1" Q.
THeaderCharset HeaderCharsetFor(const SystemLocale& locale);

// The header charset for the system's default locale.
THeaderCharset HeaderCharset();

// The text with half-width katakana (U+FF61 to U+FF9F) replaced by their
// full-width forms; a following voiced or semi-voiced sound mark merges into
// the character where a combined form exists.
std::string WidenHalfWidthKatakana(std::string_view utf8);

}  // namespace velloran
