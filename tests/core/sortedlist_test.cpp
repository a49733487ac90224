#include "core/sortedlist.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <iterator>

namespace velloran {
namespace {

struct Tracked {
  explicit Tracked(int* destroyed) : destroyed(destroyed) {}
  ~Tracked() { ++*destroyed; }
  int* destroyed;
};

TEST(SortedStringList, KeepsCaseInsensitiveOrderAndRejectsDuplicates) {
  int destroyed = 0;
  TSortedStringList<Tracked> list;
  for (const char* key : {"delta", "Alpha", "charlie", "Bravo"}) {
    auto object = std::make_unique<Tracked>(&destroyed);
    EXPECT_TRUE(list.Add(key, object));
    EXPECT_EQ(object, nullptr);
  }
  auto duplicate = std::make_unique<Tracked>(&destroyed);
  EXPECT_FALSE(list.Add("ALPHA", duplicate));
  ASSERT_NE(duplicate, nullptr) << "a refused entry stays with the caller";
  duplicate.reset();
  EXPECT_EQ(destroyed, 1);

  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Key(0), "Alpha");
  EXPECT_EQ(list.Key(1), "Bravo");
  EXPECT_EQ(list.Key(2), "charlie");
  EXPECT_EQ(list.Key(3), "delta");
  EXPECT_EQ(list.Find("CHARLIE"), 2);
  EXPECT_EQ(list.Find("echo"), -1);

  list.Delete(1);
  EXPECT_EQ(destroyed, 2);
  list.Clear();
  EXPECT_EQ(destroyed, 5);
}

TEST(SortedStringList, AccentedCapitalsFoldLikeTheirSmallLetters) {
  TSortedStringList<int> list;
  auto a = std::make_unique<int>(1);
  auto b = std::make_unique<int>(2);
  EXPECT_TRUE(list.Add("\xC3\x89t\xC3\xA9 meeting", a));   // "Été meeting"
  EXPECT_FALSE(list.Add("\xC3\xA9T\xC3\x89 MEETING", b));  // "éTÉ MEETING"
  EXPECT_EQ(list.Find("\xC3\xA9t\xC3\xA9 meeting"), 0);
}

// Texts that mix plain ASCII with other characters, broken UTF-8 among them:
// case never counts, every other difference does.
TEST(SortedStringList, FoldingIgnoresCaseOnlyInMixedAndBrokenText) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Z\xC3\xBCrich Review", "z\xC3\x9CRICH review", true},  // ü / Ü
      {"Room A\xFF", "room a\xFF", true},
      {"Room A\xFF", "Room A\xFE", false},
      // A sequence broken off by an ASCII letter (octal escapes, so that the
      // letter is not read as part of the escape): the letter still folds.
      {"\303A1", "\303a1", true},
      {"\303A1", "\303\2411", false},  // against "á1"
      {"agenda\xE2\x82", "AGENDA\xE2\x82", true},
      {"agenda\xE2\x82", "agenda", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareTextIgnoreCase(c.a, c.b) == 0, c.same) << c.a << " / " << c.b;
    EXPECT_EQ(FoldForCompare(c.a) == FoldForCompare(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(SortedStringList, OrderIsStrictAndConsistentOverManyKeys) {
  TSortedStringList<int> list;
  const char* keys[] = {"b", "B2", "a-b", "ab", "a b", "\xC3\xA9", "e", "z", "Z1", "", "10", "9"};
  for (const char* key : keys) {
    auto object = std::make_unique<int>(0);
    list.Add(key, object);
  }
  for (const char* key : keys) EXPECT_GE(list.Find(key), 0) << key;
  for (int i = 1; i < list.Count(); ++i) {
    EXPECT_LT(CompareTextIgnoreCase(list.Key(i - 1), list.Key(i)), 0);
  }
}

// Under a collation by character number the list orders keys by their
// lower-cased characters' numbers, across every length of their UTF-8
// sequences, and a key before another that it begins.
TEST(SortedStringList, CharacterNumberCollationOrdersByLoweredCharacters) {
  locale_t collate = newlocale(LC_COLLATE_MASK, "", nullptr);
  const std::string name =
      collate != nullptr ? nl_langinfo_l(_NL_LOCALE_NAME(LC_COLLATE), collate) : "";
  if (collate != nullptr) freelocale(collate);
  if (name != "C" && name != "POSIX" && name != "C.UTF-8" && name != "C.utf8") {
    GTEST_SKIP() << "the user's collation (" << name << ") orders by its own rules";
  }
  // In ascending order; each one differs from the next beyond case.
  const char* ordered[] = {
      "",
      "A",
      "a\x01",
      "ab",
      "B",
      "~",
      "\x7F",
      "\xC2\x80",      // U+0080
      "\xC3\x89",      // "É", lowered to U+00E9
      "\xC4\x80x",     // U+0100, lowered to U+0101
      "\xDF\xBF",      // U+07FF
      "\xE0\xA0\x80",  // U+0800
      "\xEF\x9C\x80",  // U+F700, below every broken byte
      "\x80",          // a broken byte
      "\xFF",
      "\xEF\xBF\xBD",      // U+FFFD
      "\xF0\x90\x80\x80",  // U+10000
      "\xF4\x8F\xBF\xBF",  // U+10FFFF
  };
  for (std::size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_LT(CompareTextIgnoreCase(ordered[i - 1], ordered[i]), 0)
        << i << ": " << ordered[i - 1] << " / " << ordered[i];
  }
  TSortedStringList<int> list;
  for (std::size_t i = std::size(ordered); i-- > 0;) {
    auto object = std::make_unique<int>(static_cast<int>(i));
    ASSERT_TRUE(list.Add(ordered[i], object)) << i;
  }
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(*list.Object(i), i);
}

}  // namespace
}  // namespace velloran
