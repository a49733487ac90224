// Case-insensitive comparison of texts in the user's locale, the order of the
// sorted string lists.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

// The folded form of a UTF-8 text: every character lower-cased (so that "É"
// and "é" fold alike), then turned into the collation key of the user's
// LC_COLLATE; under a collation by character number (C, POSIX, C.UTF-8) the
// key is the lower-cased text in UTF-8. Comparing two folded forms byte-wise
// gives the list order, a strict weak ordering; equal folded forms mean
// equal keys.
std::string FoldForCompare(std::string_view text);

// <0, 0 or >0 as `a` sorts before, with or after `b`, ignoring case.
int CompareTextIgnoreCase(std::string_view a, std::string_view b);

}  // namespace velloran
