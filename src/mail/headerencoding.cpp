/*
 * Turns header text into RFC 2047 encoded words. Tokens splits the text into whitespace-plus-word
 * pairs. EncodeHeaderText gathers consecutive words that hold a special byte into one run and
 * passes each run to a single EncodedWordWriter. The writer resets its state in Write, so one
 * instance serves every run. It cuts words at character boundaries (CharacterLength, or
 * ShiftUnitLength for ISO-2022-JP) and keeps each word within kEncodedWordLength. The
 * THeaderCharset overload converts the text first and falls back to UTF-8.
 */
#include "mail/headerencoding.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "mail/base64.h"

namespace velloran {
namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsSpecial(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Tab, CR and LF count as special here, but Tokens treats them as separators, so they never
  // reach a word.
  return byte < 0x20 || byte >= 0x7F;
}

bool HoldsSpecial(std::string_view word) {
  return std::any_of(word.begin(), word.end(), IsSpecial);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Byte length of the character starting at `at` in the charset; 1 for a byte
// that does not start a whole character.
size_t CharacterLength(std::string_view text, size_t at, const std::string& charset) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 1;
  // `charset` arrives upper-cased from the writer, which is why Big5 is matched as "BIG5". Any
  // other charset, including ISO-8859-1, is cut at every byte.
  if (charset == "UTF-8") {
    length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (size_t k = 1; k < length; ++k) {
      if (at + k >= text.size() || (static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) {
        return 1;
      }
    }
  } else if (charset == "GB2312" || charset == "BIG5" || charset == "EUC-KR") {
    // The trail byte is taken without a check. A lead byte at the very end stands alone.
    length = lead >= 0x81 && at + 1 < text.size() ? 2 : 1;
  }
  return length;
}

std::string QEncoded(std::string_view character) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : character) {
    const auto byte = static_cast<unsigned char>(c);
    // "=", "?" and "_" are escaped because they mark escapes, the word's end and spaces. For
    // example, UTF-8 "é" becomes "=C3=A9".
    if (IsSpecial(c) || c == '=' || c == '?' || c == '_') {
      out += '=';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c == ' ' ? '_' : c;
    }
  }
  return out;
}

// Writes a run as encoded words, each at most kEncodedWordLength long.
class EncodedWordWriter {
 public:
  // The opening keeps the charset as given, while charset_ is upper-cased for comparisons. Any
  // letter other than B or b is written as Q.
  EncodedWordWriter(std::string_view charset, char encoding)
      : charset_(Upper(charset)),
        opening_("=?" + std::string(charset) + "?" + std::string(1, encoding) + "?"),
        base64_(encoding == 'B' || encoding == 'b'),
        shifting_(base64_ && charset_ == "ISO-2022-JP") {}

  std::string Write(std::string_view run) {
    out_.clear();
    out_ += opening_;
    // The extra 2 reserves room for the closing "?=". For "=?UTF-8?B?" the counter starts at 12,
    // which leaves 63 characters, so 60 base64 characters (45 bytes) per word.
    counter_ = opening_.size() + 2;
    pending_.clear();
    shift_.clear();
    characters_in_word_ = 0;
    for (size_t at = 0; at < run.size();) {
      const size_t length =
          shifting_ ? ShiftUnitLength(run, at) : CharacterLength(run, at, charset_);
      if (shifting_ && run[at] == kEscape) {
        Shift(run.substr(at, length));
      } else {
        Add(run.substr(at, length));
      }
      at += length;
    }
    // A text ending while a shift is in force gets the escape back to ASCII, so the word ends in
    // ASCII.
    if (shifting_ && !shift_.empty()) pending_ += kBackToAscii;
    FlushBase64();
    out_ += "?=";
    return out_;
  }

 private:
  static constexpr char kEscape = '\x1B';
  static constexpr std::string_view kBackToAscii = "\x1B(B";

  // ISO-2022-JP: the length of the escape sequence or character at `at` in
  // the shift state now in force.
  size_t ShiftUnitLength(std::string_view run, size_t at) const {
    if (run[at] == kEscape) {
      size_t end = at + 1;
      while (end < run.size() && run[end] >= 0x20 && run[end] <= 0x2F) ++end;  // intermediates
      return std::min(end + 1, run.size()) - at;                               // the final byte
    }
    const bool two_bytes = shift_.size() > 1 && shift_[1] == '$';
    const auto byte = static_cast<unsigned char>(run[at]);
    // ESC $ ... selects two-byte mode. A byte of 0x20 or below, or a last byte, still counts as
    // one.
    return two_bytes && byte > 0x20 && at + 1 < run.size() ? 2 : 1;
  }

  // An escape sequence: it changes the shift state of what follows.
  void Shift(std::string_view escape) {
    pending_ += escape;
    // Escapes go into the pending bytes but do not count as characters, so they never start a new
    // word on their own.
    shift_ = escape == kBackToAscii ? std::string() : std::string(escape);
  }

  void Add(std::string_view character) {
    if (shifting_) return AddShifted(character);
    if (base64_) {
      const size_t bytes = pending_.size() + character.size();
      // A word is cut only when it already holds bytes, so an oversized character still fits into
      // a word of its own. For example, at counter 12 with 45 pending bytes, a 3-byte character
      // makes 48 bytes, that is 64 characters, and 76 > 75, so the 45 bytes are flushed.
      if (!pending_.empty() && counter_ + (bytes + 2) / 3 * 4 > kEncodedWordLength) {
        FlushBase64();
        StartNewWord();
      }
      pending_ += character;
      return;
    }
    const std::string encoded = QEncoded(character);
    // The first condition keeps at least one encoded character in each word.
    if (counter_ > opening_.size() + 2 && counter_ + encoded.size() > kEncodedWordLength) {
      StartNewWord();
    }
    out_ += encoded;
    counter_ += encoded.size();
  }

  // ISO-2022-JP: every encoded word must decode on its own, so a word that
  // is closed while a shift is in force ends back in ASCII, and the next
  // word begins with the shift again.
  void AddShifted(std::string_view character) {
    // The 3 bytes of ESC ( B are reserved while a shift is active, so the closing escape always
    // fits.
    const size_t closing = shift_.empty() ? 0 : kBackToAscii.size();
    const size_t bytes = pending_.size() + character.size() + closing;
    if (characters_in_word_ > 0 && counter_ + Base64Length(bytes) > kEncodedWordLength) {
      if (!shift_.empty()) pending_ += kBackToAscii;
      FlushBase64();
      StartNewWord();
      // Repeats the escape in force at the start of the new word, so that word decodes on its own.
      pending_ = shift_;
      characters_in_word_ = 0;
    }
    pending_ += character;
    ++characters_in_word_;
  }

  static size_t Base64Length(size_t bytes) { return (bytes + 2) / 3 * 4; }

  void FlushBase64() {
    out_ += Base64Encode(pending_);
    pending_.clear();
  }

  void StartNewWord() {
    // Folds with CR LF and a tab, then reopens with the same charset and letter.
    out_ += "?=\r\n\t";
    out_ += opening_;
    counter_ = opening_.size() + 2;
  }

  std::string charset_;
  std::string opening_;
  bool base64_;
  bool shifting_;
  std::string shift_;  // ISO-2022-JP: the escape in force, empty for ASCII
  size_t characters_in_word_ = 0;
  std::string out_;
  std::string pending_;  // bytes of the current B word not yet written
  // Length of the current word so far, including the 2 reserved for "?=".
  size_t counter_ = 0;
};

struct Token {
  std::string_view whitespace;  // before the word
  std::string_view word;        // empty only for trailing whitespace
};

// Each token is the whitespace followed by the word. Trailing whitespace yields a token with an
// empty word, and the tokens concatenate back to the text. For example, "a  b " gives {"", "a"},
// {"  ", "b"}, {" ", ""}.
std::vector<Token> Tokens(std::string_view text) {
  std::vector<Token> tokens;
  size_t at = 0;
  while (at < text.size()) {
    const size_t word_start =
        std::find_if_not(text.begin() + at, text.end(), IsWhitespace) - text.begin();
    const size_t word_end =
        std::find_if(text.begin() + word_start, text.end(), IsWhitespace) - text.begin();
    tokens.push_back(
        {text.substr(at, word_start - at), text.substr(word_start, word_end - word_start)});
    at = word_end;
  }
  return tokens;
}

}  // namespace

std::string EncodeHeaderText(std::string_view text, std::string_view charset, char encoding) {
  EncodedWordWriter writer(charset, encoding);
  std::string out;
  std::string run;
  bool run_open = false;
  for (const Token& token : Tokens(text)) {
    if (!token.word.empty() && HoldsSpecial(token.word)) {
      // The whitespace before a run's first word stays plain. The whitespace between words of the
      // run is encoded with them.
      if (!run_open) out += token.whitespace;
      if (run_open) run += token.whitespace;
      run += token.word;
      run_open = true;
      continue;
    }
    if (run_open) out += writer.Write(run);
    run.clear();
    run_open = false;
    out += token.whitespace;
    out += token.word;
  }
  if (run_open) out += writer.Write(run);
  return out;
}

std::string EncodeHeaderText(std::string_view utf8_text, const THeaderCharset& charset) {
  if (const auto converted = charset.Convert(utf8_text)) {
    return EncodeHeaderText(*converted, charset.Charset, charset.Encoding);
  }
  // Keeps the chosen letter even when falling back to UTF-8.
  return EncodeHeaderText(utf8_text, "UTF-8", charset.Encoding);
}

}  // namespace velloran
