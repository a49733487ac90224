// The letters the menus choose their items by: every menu and every item
// has one, and no two items of one menu share theirs.
#include "app/commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace velloran {
namespace {

// The letter after the "&" of a caption (a "&&" is a plain "&"), lowered;
// 0 when there is none.
char Letter(const std::string& caption) {
  for (size_t at = caption.find('&'); at != std::string::npos && at + 1 < caption.size();
       at = caption.find('&', at + 2)) {
    if (caption[at + 1] != '&') {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[at + 1])));
    }
  }
  return 0;
}

std::string Caption(std::string_view item) {
  if (item == "actSettings") return MenuCaption(kSendTestMessageCaption);
  for (const ActionSpec& action : ActionList()) {
    if (action.name == item) return MenuCaption(action.caption);
  }
  return "?";
}

void ExpectOneLetterEach(const std::vector<std::string>& captions, const std::string& menu) {
  std::set<char> letters;
  for (const std::string& caption : captions) {
    const char letter = Letter(caption);
    EXPECT_NE(letter, 0) << menu << ": \"" << caption << "\" has no letter";
    EXPECT_TRUE(letters.insert(letter).second)
        << menu << ": \"" << caption << "\" shares its letter " << letter;
  }
}

TEST(MenuLetters, EveryMenuAndItemHasItsOwn) {
  std::vector<std::string> bar;
  for (const MenuSpec& menu : MainMenu()) {
    bar.push_back(MenuCaption(menu.caption));
    std::vector<std::string> items;
    for (std::string_view item : menu.items) {
      if (item != "-") items.push_back(Caption(item));
    }
    ExpectOneLetterEach(items, std::string(menu.caption));
  }
  ExpectOneLetterEach(bar, "menu bar");

  // The tray icon's menu: the window, a test message, the switches, Quit.
  std::vector<std::string> tray{MenuCaption(kShowWindowCaption), Caption("actSettings"),
                                MenuCaption(kQuitCaption)};
  for (const ActionSpec& action : ActionList()) {
    if (action.toggles) tray.push_back(MenuCaption(action.caption));
  }
  ExpectOneLetterEach(tray, "tray");
}

TEST(MenuLetters, TheCaptionItselfIsKept) {
  for (const ActionSpec& action : ActionList()) {
    std::string plain = MenuCaption(action.caption);
    for (size_t at = plain.find('&'); at != std::string::npos; at = plain.find('&', at + 1)) {
      plain.erase(at, 1);
    }
    EXPECT_EQ(plain, action.caption);
  }
  EXPECT_EQ(MenuCaption("No such caption"), "No such caption");
}

}  // namespace
}  // namespace velloran
