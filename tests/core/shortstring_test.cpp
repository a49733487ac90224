#include "core/shortstring.h"

#include <gtest/gtest.h>

namespace velloran {
namespace {

TEST(ShortString, CutsAt255BytesOnACharacterBoundary) {
  EXPECT_EQ(ToShortString(std::string(300, 'a')).size(), 255u);
  EXPECT_EQ(ToShortString("short"), "short");
  // 254 ASCII bytes then a two-byte "é": the é does not fit and is dropped whole.
  const std::string text = std::string(254, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(ToShortString(text), std::string(254, 'a'));
  // A stray continuation byte counts as one character.
  EXPECT_EQ(CutAtCharBoundary("ab\x80x", 3), "ab\x80");
}

TEST(ShortString, FirstCharactersCountsCharactersNotBytes) {
  EXPECT_EQ(FirstCharacters("\xC3\xA9t\xC3\xA9 long", 3), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(FirstCharacters("abc", 200), "abc");
}

}  // namespace
}  // namespace velloran
