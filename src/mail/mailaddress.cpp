#include "mail/mailaddress.h"

#include "core/plaintext.h"

namespace velloran {

void CheckEnvelopeAddress(std::string_view address, std::string_view role) {
  const char* fault = nullptr;
  if (HoldsControlCharacter(address)) {
    fault = "a control character";
  } else if (address.find(' ') != std::string_view::npos) {
    fault = "a blank";
  } else if (address.find_first_of("<>") != std::string_view::npos) {
    fault = "an angle bracket";
  }
  if (fault == nullptr) return;
  throw EInvalidAddress("The " + std::string(role) + " address \"" +
                        BlankControlCharacters(address) + "\" cannot be used: it holds " + fault +
                        ".");
}

}  // namespace velloran
