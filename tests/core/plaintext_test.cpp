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

}  // namespace
}  // namespace velloran
