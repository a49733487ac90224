/*
 * Reads the session's locale from the environment and splits its name into language, territory and
 * codeset. DefaultLocale picks the name, ParseLocaleName splits it, and InstalledCodeset then
 * replaces the codeset with the one the C library reports when that locale is installed. IsUtf8
 * compares the codeset after NormalisedCodeset strips dashes and underscores and upper-cases it.
 */
#include "platform/system/language.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velloran {
namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "UTF-8", "utf8" and "UTF8" all name the same set.
std::string NormalisedCodeset(std::string_view codeset) {
  std::string out;
  for (char c : codeset) {
    // "utf-8" gives "UTF8", and "ANSI_X3.4-1968" gives "ANSIX3.41968".
    if (c != '-' && c != '_') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string EnvironmentLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset, so the search goes on to the next one.
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// The codeset the C library reports for a locale name; empty when the locale
// is not installed.
std::string InstalledCodeset(const std::string& name) {
  // Only the character-classification category is asked for; a zero base makes a new locale
  // object, which must be freed.
  locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return {};
  // The text is copied into the string before freelocale, since the pointer nl_langinfo_l returns
  // belongs to the locale.
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset;
}

}  // namespace

bool SystemLocale::IsUtf8() const {
  const std::string normalised = NormalisedCodeset(codeset);
  // An empty codeset counts as UTF-8, as does plain ASCII, a subset of UTF-8.
  return normalised == "UTF8" || normalised.empty() || normalised == "ANSIX3.41968" ||
         normalised == "ASCII" || language == "C" || language == "POSIX";
}

SystemLocale ParseLocaleName(std::string_view name) {
  SystemLocale locale;
  // For "de_DE.UTF-8@euro" the modifier goes first, leaving "de_DE.UTF-8"; the dot then gives the
  // codeset "UTF-8", and "de_DE" splits into "de" and "DE".
  const std::string_view without_modifier = name.substr(0, name.find('@'));
  const size_t dot = without_modifier.find('.');
  if (dot != std::string_view::npos) locale.codeset = without_modifier.substr(dot + 1);
  const std::string_view language_territory = without_modifier.substr(0, dot);
  const size_t underscore = language_territory.find('_');
  const std::string language(language_territory.substr(0, underscore));
  // C and POSIX keep their upper case, so that IsUtf8 can recognise them.
  locale.language = (language == "C" || language == "POSIX") ? language : Lower(language);
  if (underscore != std::string_view::npos) {
    locale.territory = Upper(std::string(language_territory.substr(underscore + 1)));
  }
  return locale;
}

SystemLocale DefaultLocale() {
  const std::string name = EnvironmentLocaleName();
  SystemLocale locale = ParseLocaleName(name);
  const std::string installed = InstalledCodeset(name);
  if (!installed.empty()) locale.codeset = installed;
  return locale;
}

}  // namespace velloran
