// Base64 as MIME defines it: the standard alphabet, a last group completed
// with "=", no line breaks.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

// The base64 form of the bytes ("" for none; "Zm9v" for "foo").
std::string Base64Encode(std::string_view bytes);

}  // namespace velloran
