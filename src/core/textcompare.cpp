#include "core/textcompare.h"

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace velloran {
namespace {

// Locales used for folding: character classes must be UTF-8 (the platform's
// text encoding) even when the user runs under the plain C locale; collation
// follows the user's LC_COLLATE.
struct FoldLocales {
  locale_t ctype = nullptr;
  locale_t collate = nullptr;

  FoldLocales() {
    ctype = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (ctype != nullptr && !IsUtf8(ctype)) {
      freelocale(ctype);
      ctype = nullptr;
    }
    if (ctype == nullptr) ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    collate = newlocale(LC_COLLATE_MASK, "", ctype != nullptr ? duplocale(ctype) : nullptr);
    if (collate == nullptr) collate = newlocale(LC_COLLATE_MASK, "C", nullptr);
  }

  static bool IsUtf8(locale_t loc) {
    const char* codeset = nl_langinfo_l(CODESET, loc);
    return codeset != nullptr && std::string_view(codeset) == "UTF-8";
  }
};

// The lower case of each ASCII character in the folding locale (not always
// ASCII itself: a Turkish "I" lowers to a dotless i).
struct AsciiLower {
  wchar_t lower[128] = {};

  explicit AsciiLower(locale_t ctype) {
    for (int c = 0; c < 128; ++c) {
      lower[c] = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), ctype));
    }
  }
};

const FoldLocales& Locales() {
  static const FoldLocales locales;
  return locales;
}

const AsciiLower& AsciiLowerCase() {
  static const AsciiLower table(Locales().ctype);
  return table;
}

// Calls `take` with each character of `text`, lower-cased. Bytes that are
// not valid UTF-8 are kept distinct by mapping them into a private range.
// An ASCII byte is one character in UTF-8 whatever came before it (a
// sequence it breaks off is invalid at its first byte), so it is lowered
// from the table without decoding.
template <typename Take>
void ForEachLowered(std::string_view text, locale_t ctype, const Take& take) {
  const AsciiLower& ascii = AsciiLowerCase();
  std::mbstate_t state{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  locale_t old = nullptr;
  while (p < end) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      take(ascii.lower[byte]);
      ++p;
      continue;
    }
    if (old == nullptr) old = uselocale(ctype);
    wchar_t wc = 0;
    const size_t n = std::mbrtowc(&wc, p, static_cast<size_t>(end - p), &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      take(static_cast<wchar_t>(0xF700 + static_cast<unsigned char>(*p)));
      state = std::mbstate_t{};
      ++p;
      continue;
    }
    if (n == 0) {
      take(L'\0');
      ++p;
      continue;
    }
    take(static_cast<wchar_t>(towlower_l(static_cast<wint_t>(wc), ctype)));
    p += n;
  }
  if (old != nullptr) uselocale(old);
}

// Appends a character in UTF-8, whose byte order is the order of the
// characters' numbers.
void AppendUtf8(std::string& out, wchar_t c) {
  const auto v = static_cast<uint32_t>(c);
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
  } else if (v < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (v >> 6)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (v >> 12)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((v >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  }
}

// The collation orders texts by their characters' numbers (the C and POSIX
// locales, C.UTF-8), so that its key of a text is the text itself.
bool CollatesByCharacterNumber(locale_t collate) {
  const char* name = nl_langinfo_l(_NL_LOCALE_NAME(LC_COLLATE), collate);
  if (name == nullptr) return false;
  const std::string_view n(name);
  return n == "C" || n == "POSIX" || n == "C.UTF-8" || n == "C.utf8";
}

bool FoldByCharacterNumber() {
  static const bool by_number = CollatesByCharacterNumber(Locales().collate);
  return by_number;
}

}  // namespace

std::string FoldForCompare(std::string_view text) {
  const FoldLocales& loc = Locales();
  if (FoldByCharacterNumber()) {
    // The collation key would only repeat the lower-cased text: the text
    // alone, in UTF-8, orders and tells keys apart the same way, in an
    // eighth of the bytes for plain ASCII.
    std::string out;
    out.reserve(text.size());
    ForEachLowered(text, loc.ctype, [&out](wchar_t c) { AppendUtf8(out, c); });
    return out;
  }
  std::wstring lower;
  lower.reserve(text.size());
  ForEachLowered(text, loc.ctype, [&lower](wchar_t c) { lower.push_back(c); });
  // wcsxfrm stops at an embedded NUL; the notice texts never hold one.
  const size_t needed = wcsxfrm_l(nullptr, lower.c_str(), 0, loc.collate);
  std::vector<wchar_t> key(needed + 1);
  wcsxfrm_l(key.data(), lower.c_str(), key.size(), loc.collate);
  // Serialise the wide key big-endian so that byte order equals key order,
  // then append the lower-cased text itself so that texts the collation
  // calls equal but that differ in more than case stay distinct.
  std::string out((needed + lower.size() + 1) * 4, '\0');
  char* at = out.data();
  auto put = [&at](wchar_t c) {
    const uint32_t v = static_cast<uint32_t>(c);
    at[0] = static_cast<char>(v >> 24);
    at[1] = static_cast<char>(v >> 16);
    at[2] = static_cast<char>(v >> 8);
    at[3] = static_cast<char>(v);
    at += 4;
  };
  for (size_t i = 0; i < needed; ++i) put(key[i]);
  put(L'\0');
  for (wchar_t c : lower) put(c);
  return out;
}

int CompareTextIgnoreCase(std::string_view a, std::string_view b) {
  const std::string fa = FoldForCompare(a);
  const std::string fb = FoldForCompare(b);
  return fa.compare(fb);
}

}  // namespace velloran
