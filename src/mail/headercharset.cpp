/*
 * Converts the program's UTF-8 header texts into the charset picked from the system locale, using
 * iconv. HeaderCharsetFor picks a charset, an encoding letter and a conversion kind.
 * THeaderCharset::Convert then either copies the text, hands it to IconvFromUtf8, or first runs
 * WidenHalfWidthKatakana. That function walks the UTF-8 with DecodeUtf8, maps each half-width
 * katakana through kFullWidth, merges a following sound mark with CombinedKana and re-encodes the
 * result with AppendUtf8. Any conversion failure comes back as an empty optional, and the caller
 * decides what to send instead.
 */
#include "mail/headercharset.h"

#include <iconv.h>

#include <array>
#include <cerrno>

namespace velloran {
namespace {

// The range holds 0xFF9F - 0xFF61 + 1 = 63 code points, one for each entry of kFullWidth.
constexpr char32_t kFirstHalfWidth = 0xFF61;
constexpr char32_t kLastHalfWidth = 0xFF9F;
// Both marks lie inside the half-width range. A mark that merges with nothing is widened on its
// own, to one of the last two kFullWidth entries.
constexpr char32_t kHalfWidthVoicedMark = 0xFF9E;
constexpr char32_t kHalfWidthSemiVoicedMark = 0xFF9F;

// Full-width forms of U+FF61 to U+FF9F, in order.
constexpr std::array<char16_t, 63> kFullWidth = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

// The combined form of a full-width katakana and a sound mark, or 0.
char32_t CombinedKana(char32_t kana, char32_t mark) {
  // Inputs are base forms taken from kFullWidth. A voiced mark gives kana + 1 (0x30AB becomes
  // 0x30AC). The ha row is every third code point from 0x30CF to 0x30DB: the voiced mark gives + 1
  // and the semi-voiced mark gives + 2 (0x30CF becomes 0x30D0 or 0x30D1).
  const bool ka_to_row = kana >= 0x30AB && kana <= 0x30C8 && kana != 0x30C3;
  const bool ha_row = kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0;
  if (mark == kHalfWidthVoicedMark) {
    if (kana == 0x30A6) return 0x30F4;
    if (ka_to_row || ha_row) return kana + 1;
  }
  if (mark == kHalfWidthSemiVoicedMark && ha_row) return kana + 2;
  return 0;
}

// Decodes one UTF-8 character at `at`; nothing for an invalid sequence.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t at, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // A continuation byte (0x80 to 0xBF) used as a lead gives length 0, so it is rejected. `length`
  // is written even when nullopt is returned.
  length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  // The lead keeps 7 - length payload bits. For example, U+FF71 is EF BD B1: 0xEF & 0x0F = 0xF,
  // then 0x3FD, then 0xFF71.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  return code;
}

// Writes at most three bytes, so it handles code points below 0x10000. Every value passed here
// comes from kFullWidth or CombinedKana, in the 0x3000s. For example, 0x30A2 becomes E3 82 A2.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::optional<std::string> IconvFromUtf8(std::string_view utf8, const std::string& charset) {
  iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Uses a single iconv call into a buffer of four bytes per input byte plus 16. Any failure gives
  // nullopt: a character the charset lacks, invalid input, or a full buffer.
  std::string out(utf8.size() * 4 + 16, '\0');
  // iconv's signature takes a non-const char** for its input. The input bytes are only read.
  char* in_cursor = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* out_cursor = out.data();
  size_t out_left = out.size();
  bool ok =
      iconv(converter, &in_cursor, &in_left, &out_cursor, &out_left) != static_cast<size_t>(-1);
  // Return to the initial shift state (ISO-2022-JP ends in ASCII).
  ok = ok && iconv(converter, nullptr, nullptr, &out_cursor, &out_left) != static_cast<size_t>(-1);
  iconv_close(converter);
  if (!ok) return std::nullopt;
  // out_left is the unused tail, so this keeps only the bytes iconv wrote.
  out.resize(out.size() - out_left);
  return out;
}

bool IsSimplifiedChineseTerritory(const std::string& territory) {
  // Only these territories get GB2312. Every other Chinese territory gets Big5.
  return territory == "CN" || territory == "SG";
}

}  // namespace

// Bytes that do not decode are copied one at a time, and characters outside the range are copied
// whole. For example, FF76 FF9E maps to index 0x15, 0x30AB, and the mark then merges it into
// 0x30AC.
std::string WidenHalfWidthKatakana(std::string_view utf8) {
  std::string out;
  size_t at = 0;
  while (at < utf8.size()) {
    size_t length = 0;
    const auto code = DecodeUtf8(utf8, at, length);
    if (!code || *code < kFirstHalfWidth || *code > kLastHalfWidth) {
      const size_t copied = code ? length : 1;
      out.append(utf8.substr(at, copied));
      at += copied;
      continue;
    }
    char32_t wide = kFullWidth[*code - kFirstHalfWidth];
    at += length;
    // The mark is consumed only when CombinedKana finds a combined form. Otherwise it stays in
    // place and is widened on the next pass.
    if (at < utf8.size()) {
      size_t mark_length = 0;
      const auto mark = DecodeUtf8(utf8, at, mark_length);
      const char32_t combined = mark ? CombinedKana(wide, *mark) : 0;
      if (combined != 0) {
        wide = combined;
        at += mark_length;
      }
    }
    AppendUtf8(out, wide);
  }
  return out;
}

std::optional<std::string> THeaderCharset::Convert(std::string_view utf8) const {
  switch (Conversion) {
    case TTextConversion::None:
      return std::string(utf8);
    case TTextConversion::Charset:
      return IconvFromUtf8(utf8, Charset);
    case TTextConversion::Iso2022Jp:
      return IconvFromUtf8(WidenHalfWidthKatakana(utf8), Charset);
  }
  // Reached only for a value outside the three enumerators.
  return std::nullopt;
}

THeaderCharset HeaderCharsetFor(const SystemLocale& locale) {
  const std::string& language = locale.language;
  const bool east_asian = language == "zh" || language == "ja" || language == "ko";
  // A UTF-8 locale is tested first, so for it the language only chooses between B and Q.
  if (locale.IsUtf8()) return {"UTF-8", east_asian ? 'B' : 'Q', TTextConversion::None};
  if (language == "zh") {
    return {IsSimplifiedChineseTerritory(locale.territory) ? "GB2312" : "Big5", 'B',
            TTextConversion::Charset};
  }
  if (language == "ja") return {"ISO-2022-JP", 'B', TTextConversion::Iso2022Jp};
  if (language == "ko") return {"EUC-KR", 'B', TTextConversion::Charset};
  return {"ISO-8859-1", 'Q', TTextConversion::Charset};
}

// Reads the default locale on each call.
THeaderCharset HeaderCharset() { return HeaderCharsetFor(DefaultLocale()); }

}  // namespace velloran
