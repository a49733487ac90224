/*
 * Checks RecipientAddress against the carrier table: known services join the Pin to a gateway
 * domain, service 8 passes CustomEmail through unchanged, and other services give an empty
 * address.
 */
#include "app/recipient.h"

#include <gtest/gtest.h>

namespace velloran {
namespace {

TEST(RecipientAddress, ByTheCarrierTable) {
  struct Case {
    int service;
    const char* custom;
    const char* expected;
  } cases[] = {
      {0, "", "5551234567@mobile.att.net"},
      {1, "", "5551234567@mobile.mycingular.com"},
      {4, "", "5551234567@messaging.sprintpcs.com"},
      {5, "", "5551234567@vtext.com"},
      {7, "", "5551234567@qwestmp.com"},
      {8, "pager-without-at", "pager-without-at"},
      {8, "", ""},
      {9, "x@y", ""},
      {255, "x@y", ""},
  };
  for (const Case& c : cases) {
    TSettingsValues s;
    s.Service = static_cast<uint8_t>(c.service);
    s.Pin = "5551234567";
    s.CustomEmail = c.custom;
    s.CustomAddr = "region.example.net";  // the region page's choice is not read
    EXPECT_EQ(RecipientAddress(s), c.expected) << c.service;
  }
  // Every Cingular region must give the same domain as service 1, so the region choice never
  // changes the address.
  for (int region = 0; region < kCingularRegionCount; ++region) {
    EXPECT_EQ(CingularRegionDomain(region), CarrierGatewayDomain(1));
  }
}

}  // namespace
}  // namespace velloran
