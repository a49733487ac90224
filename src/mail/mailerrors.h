// The errors of building and writing a message. Each message is the text
// shown to the user unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace velloran {

// The local time zone cannot give the offset for the "Date" header.
class EFailedToRetreiveTimeZoneInfo : public std::runtime_error {
 public:
  EFailedToRetreiveTimeZoneInfo()
      : std::runtime_error("Failed attempting to retrieve time zone information.") {}
};

// A message with exactly one text part: text parts are alternatives of one
// another, so there must be none or at least two.
class ETextInvalidCount : public std::runtime_error {
 public:
  ETextInvalidCount()
      : std::runtime_error("Invalid Text count. TMessageText must be greater than 1") {}
};

// A text that was to be read as an integer is not one.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& text)
      : std::runtime_error("'" + text + "' is not a valid integer value") {}
};

}  // namespace velloran
