#include "mail/mailaddress.h"

#include <gtest/gtest.h>

#include "support/casename.h"

namespace velloran {
namespace {

struct AddressCase {
  const char* name;
  std::string address;
  const char* refusal;  // nullptr: the address passes
};
using testkit::PrintTo;

class EnvelopeAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(EnvelopeAddress, AnAddressThatCouldChangeTheCommandIsRefused) {
  const AddressCase& c = GetParam();
  if (c.refusal == nullptr) {
    EXPECT_NO_THROW(CheckEnvelopeAddress(c.address, "recipient"));
    return;
  }
  try {
    CheckEnvelopeAddress(c.address, "recipient");
    ADD_FAILURE() << "passed";
  } catch (const EInvalidAddress& e) {
    EXPECT_STREQ(e.what(), c.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, EnvelopeAddress,
    ::testing::Values(
        AddressCase{"Plain", "5551234567@vtext.com", nullptr},
        AddressCase{"EmptyIsTheNullPath", "", nullptr},
        AddressCase{"Utf8Letters", "j\xc3\xb6rg@example.org", nullptr},
        AddressCase{"Nul", std::string("a\0b@x.org", 9),
                    "The recipient address \"a b@x.org\" cannot be used: it holds a control "
                    "character."},
        AddressCase{"EscapeShownAsABlank", "a\x1b[2J@x.org",
                    "The recipient address \"a [2J@x.org\" cannot be used: it holds a control "
                    "character."},
        AddressCase{"LineBreakAddingACommand", "a@x.org>\r\nRCPT to:<b@y.org",
                    "The recipient address \"a@x.org>  RCPT to:<b@y.org\" cannot be used: it "
                    "holds a control character."},
        AddressCase{"Blank", "a b@x.org",
                    "The recipient address \"a b@x.org\" cannot be used: it holds a blank."},
        AddressCase{"ClosingBracketAddingParameters", "me@x.org> SIZE=1",
                    "The recipient address \"me@x.org> SIZE=1\" cannot be used: it holds a "
                    "blank."},
        AddressCase{"ClosingBracket", "me@x.org>",
                    "The recipient address \"me@x.org>\" cannot be used: it holds an angle "
                    "bracket."},
        AddressCase{"OpeningBracket", "<me@x.org",
                    "The recipient address \"<me@x.org\" cannot be used: it holds an angle "
                    "bracket."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran
