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

const FoldLocales& Locales() {
  static const FoldLocales locales;
  return locales;
}

// Decodes UTF-8 and lower-cases each character. Bytes that are not valid
// UTF-8 are kept distinct by mapping them into a private range.
std::wstring LowerWide(std::string_view text, locale_t ctype) {
  std::wstring out;
  out.reserve(text.size());
  std::mbstate_t state{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  locale_t old = uselocale(ctype);
  while (p < end) {
    wchar_t wc = 0;
    const size_t n = std::mbrtowc(&wc, p, static_cast<size_t>(end - p), &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      out.push_back(static_cast<wchar_t>(0xF700 + static_cast<unsigned char>(*p)));
      state = std::mbstate_t{};
      ++p;
      continue;
    }
    if (n == 0) {
      out.push_back(L'\0');
      ++p;
      continue;
    }
    out.push_back(static_cast<wchar_t>(towlower_l(static_cast<wint_t>(wc), ctype)));
    p += n;
  }
  uselocale(old);
  return out;
}

}  // namespace

std::string FoldForCompare(std::string_view text) {
  const FoldLocales& loc = Locales();
  const std::wstring lower = LowerWide(text, loc.ctype);
  // wcsxfrm stops at an embedded NUL; the notice texts never hold one.
  const size_t needed = wcsxfrm_l(nullptr, lower.c_str(), 0, loc.collate);
  std::vector<wchar_t> key(needed + 1);
  wcsxfrm_l(key.data(), lower.c_str(), key.size(), loc.collate);
  // Serialise the wide key big-endian so that byte order equals key order,
  // then append the lower-cased text itself so that texts the collation
  // calls equal but that differ in more than case stay distinct.
  std::string out;
  out.reserve((needed + lower.size() + 1) * 4);
  auto put = [&out](wchar_t c) {
    const uint32_t v = static_cast<uint32_t>(c);
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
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
