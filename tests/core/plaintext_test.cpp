/*
 * Checks that BlankControlCharacters turns each control character into a single blank and that
 * HoldsControlCharacter reports exactly the texts it would change. The listed cases cover line
 * breaks, escape, bell, delete, NUL and a control written as a two-byte UTF-8 sequence, while
 * UTF-8 letters and bytes that are not valid UTF-8 stay as they are. A second test puts each mark
 * at every place of a longer text.
 */
#include "core/plaintext.h"

#include <gtest/gtest.h>

#include "support/casename.h"

namespace velloran {
namespace {

struct BlankCase {
  const char* name;
  std::string text;
  std::string expected;
};
using testkit::PrintTo;

class BlankControls : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankControls, EachControlBecomesOneBlank) {
  EXPECT_EQ(BlankControlCharacters(GetParam().text), GetParam().expected);
  // A text holds a control character exactly when blanking changes it.
  EXPECT_EQ(HoldsControlCharacter(GetParam().text), GetParam().text != GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BlankControls,
    ::testing::Values(BlankCase{"PlainTextUnchanged", "10:00:00 AM@loc:Room 4:Review",
                                "10:00:00 AM@loc:Room 4:Review"},
                      BlankCase{"LineBreaksOfASummary", "Review\r\n12/12/26 09:30:00: forged",
                                "Review  12/12/26 09:30:00: forged"},
                      BlankCase{"EscapeBellAndDelete",
                                "a\x1b[2Jb\x07"
                                "c\x7f",
                                "a [2Jb c "},
                      BlankCase{"Nul", std::string("a\0b", 3), "a b"},
                      BlankCase{"C1ControlInUtf8",
                                "a\xc2\x9b"
                                "31mb",
                                "a 31mb"},
                      BlankCase{"Utf8LettersKept", "R\xc3\xa9union \xe4\xbc\x9a\xe8\xad\xb0",
                                "R\xc3\xa9union \xe4\xbc\x9a\xe8\xad\xb0"},
                      BlankCase{"InvalidBytesKept", "\x9b\xff\xc2", "\x9b\xff\xc2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A control character, or a byte that only looks like the start of one, at
// every place of a text long enough to be read in words and a tail.
TEST(BlankControls, FoundAtEveryPlaceOfALongText) {
  struct Mark {
    std::string bytes;
    bool control;
  };
  const Mark marks[] = {{"\x01", true},      {"\x1f", true},      {std::string(1, '\0'), true},
                        {"\x7f", true},      {"\xc2\x85", true},  {" ", false},
                        {"\x7e", false},     {"\xc2\xa0", false}, {"\xc3\x85", false},
                        {"\x80\xff", false}, {"\xc2", false}};
  // With the 29 filler bytes, the texts run past the whole words of the scan, so part of each text
  // is read in the tail.
  const std::string filler(29, 'x');
  for (const Mark& mark : marks) {
    // at runs from 0 to the filler's size inclusive, so each mark is also tried at the very start
    // and at the very end.
    for (std::size_t at = 0; at <= filler.size(); ++at) {
      const std::string text = filler.substr(0, at) + mark.bytes + filler.substr(at);
      EXPECT_EQ(HoldsControlCharacter(text), mark.control) << "at " << at;
      EXPECT_EQ(BlankControlCharacters(text) != text, mark.control) << "at " << at;
    }
  }
}

}  // namespace
}  // namespace velloran
