/*
 * Runs CheckEnvelopeAddress over a table of addresses, where each row either must return normally
 * or must throw EInvalidAddress with an exact what() text. The expected texts show how a refusal
 * quotes the address: each control character, NUL included, appears as one blank, and an address
 * over a length limit is cut to 80 characters followed by "...". The empty string is accepted as
 * the null path. Each row's name becomes the gtest case name through the lambda passed to
 * INSTANTIATE_TEST_SUITE_P, so names must be unique and hold only letters, digits and underscores.
 */
#include "mail/mailaddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/casename.h"

namespace velloran {
namespace {

// One table row; the address is passed exactly as stored, so a row can carry bytes such as an
// embedded NUL.
struct AddressCase {
  const char* name;
  std::string address;
  // When set, it holds the whole text that e.what() must equal, including the "recipient" role
  // word passed by the test.
  std::optional<std::string> refusal;  // nothing: the address passes
};
using testkit::PrintTo;

// Parameterised fixture; gtest creates one test per AddressCase value listed below.
class EnvelopeAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(EnvelopeAddress, OnlyOnePlainAddressPasses) {
  const AddressCase& c = GetParam();
  // No refusal is expected, so any exception at all fails this row.
  if (!c.refusal) {
    EXPECT_NO_THROW(CheckEnvelopeAddress(c.address, "recipient"));
    return;
  }
  // A refusal is expected: if the call returns, ADD_FAILURE marks the row as failed, and an
  // exception of any other type is not caught here, so gtest reports it as a failure.
  try {
    CheckEnvelopeAddress(c.address, "recipient");
    ADD_FAILURE() << "passed";
  } catch (const EInvalidAddress& e) {
    // what() yields a C string, and EXPECT_EQ compares it with the std::string by content.
    EXPECT_EQ(e.what(), *c.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, EnvelopeAddress,
    ::testing::Values(
        AddressCase{"Plain", "5551234567@vtext.com", std::nullopt},
        AddressCase{"EmptyIsTheNullPath", "", std::nullopt},
        AddressCase{"Utf8Letters", "j\xc3\xb6rg@example.org", std::nullopt},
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
                    "bracket."},
        AddressCase{"TwoAddresses", "a@b.test,c@d.test",
                    "The recipient address \"a@b.test,c@d.test\" cannot be used: it holds a "
                    "comma."},
        AddressCase{"GroupSyntax", "team:a@b.test;",
                    "The recipient address \"team:a@b.test;\" cannot be used: it holds a "
                    "semicolon."},
        AddressCase{"MailtoLink", "mailto:a@b.test",
                    "The recipient address \"mailto:a@b.test\" cannot be used: it holds a "
                    "colon."},
        AddressCase{"Comment", "a@b.test(me)",
                    "The recipient address \"a@b.test(me)\" cannot be used: it holds a "
                    "bracket."},
        AddressCase{"TwoAtSigns", "a@b@c.test",
                    "The recipient address \"a@b@c.test\" cannot be used: it holds more than "
                    "one \"@\"."},
        AddressCase{"NoAtSign", "5551234567",
                    "The recipient address \"5551234567\" cannot be used: it has no \"@\"."},
        AddressCase{"NothingBeforeTheAtSign", "@x.org",
                    "The recipient address \"@x.org\" cannot be used: it has nothing before "
                    "the \"@\"."},
        AddressCase{"LocalPartOf64", std::string(64, 'a') + "@x.org", std::nullopt},
        AddressCase{"LocalPartOf2000", std::string(2000, 'a') + "@x.org",
                    "The recipient address \"" + std::string(80, 'a') +
                        "...\" cannot be used: it has more than 64 characters before the "
                        "\"@\"."},
        AddressCase{"DomainOf255", "a@" + std::string(251, 'd') + ".org", std::nullopt},
        AddressCase{"DomainOf256", "a@" + std::string(252, 'd') + ".org",
                    "The recipient address \"a@" + std::string(78, 'd') +
                        "...\" cannot be used: it has a domain of more than 255 characters."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran
