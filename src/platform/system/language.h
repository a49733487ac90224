// The system's default language and character set, read from the locale the
// user's session runs in.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

struct SystemLocale {
  // ISO 639 language code in lower case ("de", "zh"); "C" for the C and
  // POSIX locales.
  std::string language;
  // ISO 3166 territory in upper case ("DE", "CN"); empty when none is named.
  std::string territory;
  // The character set as the C library names it ("UTF-8", "ISO-8859-1").
  std::string codeset;

  // True when texts of this locale are UTF-8. The C and POSIX locales count
  // as UTF-8 too: they name no legacy code page, and the program's own texts
  // are UTF-8 throughout.
  bool IsUtf8() const;
};

// Splits a locale name of the form language[_territory][.codeset][@modifier].
// The codeset is taken as written; it is empty when the name has none.
SystemLocale ParseLocaleName(std::string_view name);

// The locale of text classification for this process's environment
// (LC_ALL, else LC_CTYPE, else LANG; "C" when none is set). The codeset is the
// one the C library reports for that locale, or the one in its name when the
// locale is not installed.
SystemLocale DefaultLocale();

}  // namespace velloran
