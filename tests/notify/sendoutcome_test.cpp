// Which failed sends a later try may mend.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "mail/mailaddress.h"
#include "notify/delivery.h"
#include "platform/net/neterrors.h"
#include "support/casename.h"

namespace velloran {
namespace {

using testkit::PrintTo;

// One row: a function that throws, and the outcome OutcomeOfFailure must give for what it threw.
struct OutcomeCase {
  const char* name;
  // A function, not an exception object, so each row can throw its own type, including a nested
  // exception that can only be built inside a catch.
  std::function<void()> raise;
  SendOutcome outcome;
};

class SendOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

// If raise returns, the FAIL marks the row as broken. Only exceptions derived from std::exception
// reach the catch; any other type would leave the test through gtest.
TEST_P(SendOutcomes, PassingFailuresMayBeTriedAgainOthersNot) {
  try {
    GetParam().raise();
    FAIL() << "nothing raised";
  } catch (const std::exception& e) {
    // e.what() is added to a mismatch so the failing message shows which error was judged.
    EXPECT_EQ(OutcomeOfFailure(e), GetParam().outcome) << e.what();
  }
}

// The SMTP replies follow the standard: 4xx codes (421, 450) are passing, so kFailedForNow, and
// 5xx codes (550, 535) are refusals. The POP3 "-ERR" reply carries code 0 and is refused.
// Certificate and TLS problems and a bad setting are refused, since another try with the same
// setup would meet them again.
INSTANTIATE_TEST_SUITE_P(
    Table, SendOutcomes,
    ::testing::Values(
        OutcomeCase{"ConnectionRefused", [] { throw ESocketError(10061); },
                    SendOutcome::kFailedForNow},
        OutcomeCase{"TimedOut", [] { throw ESocketError(kSocketErrorTimedOut); },
                    SendOutcome::kFailedForNow},
        OutcomeCase{"HostNotFound", [] { throw ESocketError(kSocketErrorHostNotFound); },
                    SendOutcome::kFailedForNow},
        OutcomeCase{"ClosedByTheServer", [] { throw EConnClosedGracefully(); },
                    SendOutcome::kFailedForNow},
        OutcomeCase{"ServiceNotAvailable",
                    [] { throw EProtocolReplyError(421, "421 Service not available"); },
                    SendOutcome::kFailedForNow},
        OutcomeCase{"MailboxBusy", [] { throw EProtocolReplyError(450, "450 Mailbox busy"); },
                    SendOutcome::kFailedForNow},
        OutcomeCase{"NoSuchUser", [] { throw EProtocolReplyError(550, "550 No such user"); },
                    SendOutcome::kRefused},
        OutcomeCase{"AuthenticationFailed",
                    [] { throw EProtocolReplyError(535, "535 Authentication failed"); },
                    SendOutcome::kRefused},
        OutcomeCase{"Pop3SignInRefused", [] { throw EProtocolReplyError(0, "-ERR bad password"); },
                    SendOutcome::kRefused},
        OutcomeCase{
            "UnknownCertificate",
            [] { throw ECertificateError(TCertificateProblem::kUnknownIssuer, "mail.example"); },
            SendOutcome::kRefused},
        OutcomeCase{"TlsNotOffered", [] { throw ETLSNotOffered("STARTTLS"); },
                    SendOutcome::kRefused},
        OutcomeCase{"RefusedAsTheServerLineSaysItWas",
                    [] {
                      // The socket error is wrapped in an EDeliveryFailure that names the server.
                      // The expected outcome equals the one for the bare error, so the judgment
                      // follows the nested error and not the wrapper.
                      try {
                        throw ESocketError(10061);
                      } catch (const std::exception& e) {
                        std::throw_with_nested(
                            EDeliveryFailure(e.what(), "SMTP server h, port 25"));
                      }
                    },
                    SendOutcome::kFailedForNow},
        OutcomeCase{"NoSuchUserAsTheServerLineSaysIt",
                    [] {
                      try {
                        throw EProtocolReplyError(550, "550 No such user");
                      } catch (const std::exception& e) {
                        // Same wrapping as the row above, but a 550 inside must still come out
                        // kRefused. This shows the wrapper adds no outcome of its own.
                        std::throw_with_nested(
                            EDeliveryFailure(e.what(), "SMTP server h, port 25"));
                      }
                    },
                    SendOutcome::kRefused},
        OutcomeCase{"BadSetting", [] { throw std::invalid_argument("The setting Port holds -1"); },
                    SendOutcome::kRefused}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran
