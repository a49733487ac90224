// The Message-ID of each message: its form, its domain and that no two are
// alike.
#include "mail/messageid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "mail/mailmessage.h"
#include "platform/net/hostaddress.h"
#include "support/casename.h"
#include "support/fakeclock.h"

namespace velloran {
namespace {

using testkit::PrintTo;

// An empty domain means the id must end in this machine's name or in "localhost".
struct DomainCase {
  const char* name;
  const char* sender;
  const char* domain;  // "": this machine's name (or "localhost")
};

class MessageIdDomain : public ::testing::TestWithParam<DomainCase> {};

// The id must be "<", then hex digits and dots, then "@", then a domain of letters, digits, dots
// and hyphens, then ">". Group 2 captures that domain.
TEST_P(MessageIdDomain, IsTheSendersDomainWhenItIsAPlainDomainName) {
  const DomainCase& c = GetParam();
  const std::string id = NewMessageId(c.sender);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(id, parts, std::regex(R"(<([0-9a-f.]+)@([A-Za-z0-9.-]+)>)"))) << id;
  // A listed domain must match exactly, letter case included. Otherwise the test accepts either
  // LocalHostName() or "localhost".
  if (*c.domain != '\0') {
    EXPECT_EQ(parts[2], c.domain);
  } else {
    const std::string host = LocalHostName();
    EXPECT_TRUE(parts[2] == host || parts[2] == "localhost") << parts[2];
  }
}

// Only the part after the last "@" counts. A missing "@", an empty sender, a bracketed address
// literal and a trailing dot all fall back to the host name.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageIdDomain,
    ::testing::Values(DomainCase{"Plain", "agent@example.org", "example.org"},
                      DomainCase{"KeepsItsCase", "Agent@Mail.Example.COM", "Mail.Example.COM"},
                      DomainCase{"LastAtSign", "\"a@b\"@relay.example.net", "relay.example.net"},
                      DomainCase{"NoDomain", "agent", ""}, DomainCase{"EmptySender", "", ""},
                      DomainCase{"AddressLiteral", "agent@[10.0.0.1]", ""},
                      DomainCase{"TrailingDot", "agent@example.org.", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// 10000 ids from the same sender are put into a set, and a duplicate would make the set smaller
// than 10000.
TEST(MessageId, NoTwoAreAlike) {
  std::set<std::string> ids;
  for (int i = 0; i < 10000; ++i) ids.insert(NewMessageId("agent@example.org"));
  EXPECT_EQ(ids.size(), 10000u);
}

// With MsgId set, a Message-ID line appears right after Date. Erasing it must give back the header
// built without an id, so nothing else moves. BuildHeader is called here without a charset
// argument.
TEST(MessageId, IsWrittenAfterTheDateWhenTheMessageHasOne) {
  testkit::FakeClock clock(EncodeDate(2026, 12, 7) + EncodeTime(2, 22, 45));
  TMailMessage message;
  message.From.Address = "agent@example.org";
  const auto without = BuildHeader(message, clock).Lines();
  message.MsgId = "<1.2@example.org>";
  auto with = BuildHeader(message, clock).Lines();
  const auto date = std::find_if(with.begin(), with.end(),
                                 [](const std::string& l) { return l.rfind("Date: ", 0) == 0; });
  ASSERT_NE(date, with.end());
  // Checks that a line follows Date before it is dereferenced.
  ASSERT_NE(date + 1, with.end());
  EXPECT_EQ(*(date + 1), "Message-ID: <1.2@example.org>");
  with.erase(date + 1);
  EXPECT_EQ(with, without) << "nothing else changes";
}

}  // namespace
}  // namespace velloran
