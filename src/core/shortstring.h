// Short strings: the notice texts that key the pending, task and e-mail lists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velloran {

// The most bytes a short string holds (its file form is a length byte and
// 255 character bytes).
inline constexpr std::size_t kShortStringMax = 255;

// The text cut to at most `limit` bytes without splitting a UTF-8 character:
// a multi-byte character that does not fit whole is dropped. Bytes that are
// not valid UTF-8 count as one character each.
std::string CutAtCharBoundary(std::string_view text, std::size_t limit);
// The length CutAtCharBoundary cuts `text` to.
std::size_t CharBoundaryCut(std::string_view text, std::size_t limit);

// The text as a short string: at most 255 bytes, cut at a character boundary.
inline std::string ToShortString(std::string_view text) {
  return CutAtCharBoundary(text, kShortStringMax);
}

// The first `count` characters (not bytes) of a UTF-8 text.
std::string FirstCharacters(std::string_view text, std::size_t count);

}  // namespace velloran
