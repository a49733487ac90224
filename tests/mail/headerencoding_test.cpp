// Encoded words, the header charset by system language, and base64.
#include "mail/headerencoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "mail/base64.h"
#include "mail/headercharset.h"
#include "platform/system/language.h"
#include "support/casename.h"

namespace velloran {
namespace {

using testkit::PrintTo;

// One parameter row. `text` holds bytes already in `charset`, and this overload passes them
// through as they are: the Latin-1 rows carry the single byte E9, and the UTF-8 row carries C3 A9.
// `encoding` is the letter 'Q' or 'B', and `encoded` is the whole expected header text.
struct EncodeCase {
  const char* name;
  std::string text;
  const char* charset;
  char encoding;
  std::string encoded;
};

class EncodeHeaderTextTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeHeaderTextTest, Encodes) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(EncodeHeaderText(c.text, c.charset, c.encoding), c.encoded);
}

// The rows pin down the rule. Only words that hold a non-ASCII byte are encoded, and neighbouring
// such words share one encoded word in which the blank becomes "_". Whitespace outside the run is
// kept byte for byte. In Q, "=", "?" and "_" are escaped as hex. In B, three bytes give four
// characters with no padding, while two bytes give "6XQ=" with one "=".
INSTANTIATE_TEST_SUITE_P(
    Texts, EncodeHeaderTextTest,
    ::testing::Values(
        EncodeCase{"PlainTextUnchanged", "10:00 @loc:Room 4: Review  plan", "ISO-8859-1", 'Q',
                   "10:00 @loc:Room 4: Review  plan"},
        EncodeCase{"OnlyTheAccentedWordIsEncoded", "caf\xE9 ouvert", "ISO-8859-1", 'Q',
                   "=?ISO-8859-1?Q?caf=E9?= ouvert"},
        EncodeCase{"AdjacentAccentedWordsShareOneWord", "Lunch \xE9t\xE9 caf\xE9 today",
                   "ISO-8859-1", 'Q', "Lunch =?ISO-8859-1?Q?=E9t=E9_caf=E9?= today"},
        EncodeCase{"WhitespaceAroundTheRunIsKept", "a \t caf\xE9  b", "ISO-8859-1", 'Q',
                   "a \t =?ISO-8859-1?Q?caf=E9?=  b"},
        EncodeCase{"RunAtTheEndKeepsTrailingBlanks", "x caf\xE9 ", "ISO-8859-1", 'Q',
                   "x =?ISO-8859-1?Q?caf=E9?= "},
        EncodeCase{"QEscapesEqualsQuestionUnderscore", "a=b?c_d\xE9", "ISO-8859-1", 'Q',
                   "=?ISO-8859-1?Q?a=3Db=3Fc=5Fd=E9?="},
        EncodeCase{"BEncodesTheWholeRun", "\xE9t\xE9 x", "ISO-8859-1", 'B',
                   "=?ISO-8859-1?B?6XTp?= x"},
        EncodeCase{"BPadsALastGroupOfTwo", "\xE9t", "ISO-8859-1", 'B', "=?ISO-8859-1?B?6XQ=?="},
        EncodeCase{"Utf8Q", "Caf\xC3\xA9 ouvert", "UTF-8", 'Q', "=?UTF-8?Q?Caf=C3=A9?= ouvert"}),
    [](const auto& info) { return std::string(info.param.name); });

// Splits a folded result at each CRLF-plus-tab fold. When find returns npos, `end - start` still
// reaches the end of the string, so the last piece is pushed before returning. Empty input yields
// one empty word.
std::vector<std::string> EncodedWords(const std::string& encoded) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    const size_t end = encoded.find("\r\n\t", start);
    words.push_back(encoded.substr(start, end - start));
    if (end == std::string::npos) return words;
    start = end + 3;
  }
}

// Worked numbers for a 75-character limit: the 15-character prefix and the 2-character "?=" leave
// 58, and each byte takes three characters ("=E9"). So 19 bytes (57 characters) fit, giving words
// of 74 characters. The 60 bytes then split as 19+19+19+3, which is 4 words.
TEST(EncodeHeaderText, LongRunsContinueInNewWordsOfAtMost75Characters) {
  const std::vector<std::string> words =
      EncodedWords(EncodeHeaderText(std::string(60, '\xE9'), "ISO-8859-1", 'Q'));
  // "=?ISO-8859-1?Q?" and "?=" leave room for 19 encoded bytes in a word.
  ASSERT_EQ(words.size(), 4u);
  for (const std::string& word : words) {
    EXPECT_LE(word.size(), kEncodedWordLength) << word;
    EXPECT_EQ(word.rfind("=?ISO-8859-1?Q?", 0), 0u);
    EXPECT_EQ(word.substr(word.size() - 2), "?=");
  }
  // The first word must be full, which shows that the encoder packs as many whole escapes as fit
  // before starting a new word.
  std::string first_word = "=?ISO-8859-1?Q?";
  for (int i = 0; i < 19; ++i) first_word += "=E9";
  EXPECT_EQ(words[0], first_word + "?=");
}

// Decoded byte count of a base64 word payload.
size_t Base64ByteCount(const std::string& payload) {
  // Counts the trailing "=" by finding the last other character. Example: "6XQ=" has its last data
  // character at index 2, so padding is 4-2-1 = 1, and the byte count is 4/4*3-1 = 2.
  const size_t padding = payload.size() - payload.find_last_not_of('=') - 1;
  return payload.size() / 4 * 3 - padding;
}

TEST(EncodeHeaderText, Utf8WordsNeverSplitACharacter) {
  std::string text;
  // 40 copies of the two-byte é make 80 bytes, more than one word can hold in either encoding.
  for (int i = 0; i < 40; ++i) text += "\xC3\xA9";  // é
  for (const char encoding : {'Q', 'B'}) {
    const std::vector<std::string> words = EncodedWords(EncodeHeaderText(text, "UTF-8", encoding));
    ASSERT_GT(words.size(), 1u) << encoding;
    for (const std::string& word : words) {
      EXPECT_LE(word.size(), kEncodedWordLength) << word;
      // "=?UTF-8?Q?" and "=?UTF-8?B?" are both 10 characters and "?=" is 2, so this cut leaves
      // only the payload.
      const std::string payload = word.substr(10, word.size() - 12);
      if (encoding == 'Q') {
        // Each é is exactly six Q characters ("=C3=A9"), so a payload length that is a multiple of
        // six means no word ends inside a character.
        EXPECT_EQ(payload.size() % 6, 0u) << word;  // whole "=C3=A9" pairs
      } else {
        // In B each é is two decoded bytes, so an odd byte count would mean a character was split
        // between words.
        EXPECT_EQ(Base64ByteCount(payload) % 2, 0u) << word;
      }
    }
  }
}

// The overload with a THeaderCharset takes UTF-8 input. With TTextConversion::Charset it converts
// to the named charset, so é becomes the Latin-1 byte E9. When the text cannot be converted, it is
// encoded as UTF-8 with the same encoding letter. With TTextConversion::None the UTF-8 bytes go
// out unchanged.
TEST(EncodeHeaderText, ConvertsToTheLegacyCharsetOrFallsBackToUtf8) {
  const THeaderCharset latin1{"ISO-8859-1", 'Q', TTextConversion::Charset};
  EXPECT_EQ(EncodeHeaderText("caf\xC3\xA9", latin1), "=?ISO-8859-1?Q?caf=E9?=");
  // Japanese cannot be written in Latin-1: the text goes out as UTF-8.
  EXPECT_EQ(EncodeHeaderText("\xE6\x97\xA5", latin1), "=?UTF-8?Q?=E6=97=A5?=");
  const THeaderCharset utf8{"UTF-8", 'Q', TTextConversion::None};
  EXPECT_EQ(EncodeHeaderText("caf\xC3\xA9", utf8), "=?UTF-8?Q?caf=C3=A9?=");
}

struct CharsetCase {
  const char* locale;
  const char* charset;
  char encoding;
};

// The rows show the mapping. A UTF-8 codeset, and also C and POSIX, give UTF-8, with B for ja, zh
// and ko and Q otherwise. Legacy codesets map to a header charset: eucJP to ISO-2022-JP,
// BIG5-HKSCS to Big5, and ISO-8859-15 with an "@euro" modifier to ISO-8859-1.
TEST(HeaderCharset, ChosenByLanguageAndCodeset) {
  const CharsetCase cases[] = {
      {"en_US.UTF-8", "UTF-8", 'Q'},
      {"de_DE.utf8", "UTF-8", 'Q'},
      {"ja_JP.UTF-8", "UTF-8", 'B'},
      {"zh_CN.UTF-8", "UTF-8", 'B'},
      {"ko_KR.UTF-8", "UTF-8", 'B'},
      {"C", "UTF-8", 'Q'},
      {"POSIX", "UTF-8", 'Q'},
      {"zh_CN.GB2312", "GB2312", 'B'},
      {"zh_SG.GB2312", "GB2312", 'B'},
      {"zh_TW.BIG5", "Big5", 'B'},
      {"zh_HK.BIG5-HKSCS", "Big5", 'B'},
      {"ja_JP.eucJP", "ISO-2022-JP", 'B'},
      {"ko_KR.EUC-KR", "EUC-KR", 'B'},
      {"de_DE.ISO-8859-1", "ISO-8859-1", 'Q'},
      {"fr_FR.ISO-8859-15@euro", "ISO-8859-1", 'Q'},
  };
  for (const CharsetCase& c : cases) {
    const THeaderCharset charset = HeaderCharsetFor(ParseLocaleName(c.locale));
    EXPECT_EQ(charset.Charset, c.charset) << c.locale;
    EXPECT_EQ(charset.Encoding, c.encoding) << c.locale;
  }
}

TEST(HeaderCharset, ParsesLocaleNames) {
  // The "@latin" modifier belongs to neither territory nor codeset. IsUtf8 reads the codeset,
  // which also matches the "utf8" spelling in the table above.
  const SystemLocale locale = ParseLocaleName("sr_RS.UTF-8@latin");
  EXPECT_EQ(locale.language, "sr");
  EXPECT_EQ(locale.territory, "RS");
  EXPECT_EQ(locale.codeset, "UTF-8");
  EXPECT_TRUE(locale.IsUtf8());
  EXPECT_FALSE(ParseLocaleName("de_DE.ISO-8859-1").IsUtf8());
}

// Sets one environment variable for a test and restores it afterwards.
class ScopedEnvironment {
 public:
  // Keeps the old value, if there was one, before overwriting. `name_` keeps the caller's pointer,
  // so the name must outlive the object; every caller passes a string literal.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value, 1);
  }
  // Puts back the saved value, or removes the variable if it did not exist before, so later tests
  // see the environment they started with. Objects in one scope restore in reverse order of
  // creation.
  ~ScopedEnvironment() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(HeaderCharset, FollowsTheLocaleOfTheEnvironment) {
  {
    ScopedEnvironment all("LC_ALL", "C.UTF-8");
    EXPECT_EQ(HeaderCharset().Charset, "UTF-8");
  }
  {
    // Not installed here: the codeset named in the locale counts.
    ScopedEnvironment all("LC_ALL", "de_DE.ISO-8859-1");
    EXPECT_EQ(HeaderCharset().Charset, "ISO-8859-1");
  }
  {
    // An empty LC_ALL counts as unset in POSIX locale lookup, so LC_CTYPE decides here. `all` is
    // destroyed after `ctype`, restoring LC_ALL last.
    ScopedEnvironment all("LC_ALL", "");
    ScopedEnvironment ctype("LC_CTYPE", "ko_KR.EUC-KR");
    EXPECT_EQ(HeaderCharset().Charset, "EUC-KR");
  }
}

// Convert turns UTF-8 into ISO-2022-JP. The expected bytes open with the escape into two-byte mode
// and close with the escape back to ASCII. Pure ASCII input must come out with no escapes at all.
TEST(HeaderCharset, JapaneseTextGoesOutAsIso2022Jp) {
  const THeaderCharset japanese = HeaderCharsetFor(ParseLocaleName("ja_JP.eucJP"));
  // テスト
  EXPECT_EQ(japanese.Convert("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"),
            std::string("\x1B$B%F%9%H\x1B(B"));
  // Half-width ﾃｽﾄ is widened first.
  EXPECT_EQ(japanese.Convert("\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84"),
            std::string("\x1B$B%F%9%H\x1B(B"));
  EXPECT_EQ(japanese.Convert("abc"), std::string("abc"));
}

// Takes six bits per alphabet character and skips "=" and anything outside the alphabet. It emits
// a byte whenever at least eight bits are pending, taking the eight just below the pending count.
// Bits shifted out of the top of `bits` are never needed again.
std::string Base64Decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The text of a charset as UTF-8; nothing when it is not valid there.
std::optional<std::string> FromCharset(const std::string& bytes, const char* charset) {
  // iconv_open reports a charset pair it does not support as (iconv_t)-1.
  iconv_t converter = iconv_open("UTF-8", charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Room for four output bytes per input byte plus slack, the most a UTF-8 character can need.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* cursor = out.data();
  std::size_t out_left = out.size();
  // The second call, with null input, flushes any pending shift state. The && skips it when the
  // first call already failed. An invalid or incomplete sequence in either call gives nullopt.
  const bool ok = iconv(converter, &in, &in_left, &cursor, &out_left) != static_cast<size_t>(-1) &&
                  iconv(converter, nullptr, nullptr, &cursor, &out_left) != static_cast<size_t>(-1);
  iconv_close(converter);
  if (!ok) return std::nullopt;
  // Trims the buffer to the bytes actually written.
  out.resize(out.size() - out_left);
  return out;
}

// The bytes of the words "=?ISO-2022-JP?B?...?=" of an encoded text.
std::vector<std::string> JisWords(const std::string& encoded) {
  // Each pass finds the next opening and decodes the payload up to the following "?=". Restarting
  // the search at `at + 1` moves on to the next word.
  static const std::string opening = "=?ISO-2022-JP?B?";
  std::vector<std::string> words;
  for (std::size_t at = encoded.find(opening); at != std::string::npos;
       at = encoded.find(opening, at + 1)) {
    const std::size_t start = at + opening.size();
    words.push_back(Base64Decode(encoded.substr(start, encoded.find("?=", start) - start)));
  }
  return words;
}

// A legacy Japanese locale: a long subject becomes several words, and each
// must decode on its own (a reader decodes word by word): none may split an
// escape sequence or end in a two-byte shift.
TEST(EncodeHeaderText, EachIso2022JpWordDecodesOnItsOwn) {
  // Per the charset table, ja_JP.eucJP means ISO-2022-JP with B encoding.
  const THeaderCharset japanese = HeaderCharsetFor(ParseLocaleName("ja_JP.eucJP"));
  // 会議室の予約 repeated into one run of 60 characters, with ASCII inside.
  std::string subject;
  // Each pass adds three three-byte UTF-8 characters, the ASCII 'a' and one more three-byte
  // character, so the run keeps switching between two-byte mode and ASCII.
  for (int i = 0; i < 10; ++i)
    subject +=
        "\xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4"
        "a\xE3\x81\xAE";
  const std::string encoded = EncodeHeaderText(subject, japanese);
  const std::vector<std::string> words = JisWords(encoded);
  ASSERT_GT(words.size(), 1u) << encoded;
  std::string decoded;
  for (const std::string& word : words) {
    const std::optional<std::string> utf8 = FromCharset(word, "ISO-2022-JP");
    ASSERT_TRUE(utf8.has_value()) << "a word that does not decode on its own";
    // A word passes if it ends with the escape back to ASCII or holds no escape at all. Words
    // shorter than three bytes pass too.
    EXPECT_TRUE(word.size() < 3 || word.compare(word.size() - 3, 3, "\x1B(B") == 0 ||
                word.rfind('\x1B') == std::string::npos)
        << "a word ends back in ASCII";
    decoded += *utf8;
  }
  // Joining the separately decoded words must rebuild the UTF-8 subject exactly, so nothing was
  // lost, doubled or split at a word edge.
  EXPECT_EQ(decoded, subject);
}

// A following sound mark merges into the full-width precomposed character where one exists.
// Otherwise the full-width base and a separate mark are kept, and ASCII passes through.
TEST(HeaderCharset, HalfWidthKatakanaWidenAndMergeSoundMarks) {
  struct {
    const char* half;
    const char* full;
  } cases[] = {
      {"\xEF\xBD\xB6\xEF\xBE\x9E", "\xE3\x82\xAC"},              // ｶﾞ -> ガ
      {"\xEF\xBE\x8A\xEF\xBE\x9F", "\xE3\x83\x91"},              // ﾊﾟ -> パ
      {"\xEF\xBE\x8B\xEF\xBE\x9E", "\xE3\x83\x93"},              // ﾋﾞ -> ビ
      {"\xEF\xBD\xB3\xEF\xBE\x9E", "\xE3\x83\xB4"},              // ｳﾞ -> ヴ
      {"\xEF\xBD\xB1\xEF\xBE\x9E", "\xE3\x82\xA2\xE3\x82\x9B"},  // ｱﾞ -> ア゛ (no combined form)
      {"\xEF\xBD\xA1x", "\xE3\x80\x82x"},                        // ｡ -> 。
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(WidenHalfWidthKatakana(c.half), c.full) << c.half;
}

// Standard alphabet with "=" padding: one byte ends in "==", two bytes in "=". The last row covers
// "+", "/" and an embedded NUL, whose length is given explicitly.
TEST(Base64, StandardAlphabetAndPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"user@example.org", "dXNlckBleGFtcGxlLm9yZw=="},
      {std::string("\xFB\xFF\x00", 3), "+/8A"},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(Base64Encode(bytes), encoded) << bytes;
}

}  // namespace
}  // namespace velloran
