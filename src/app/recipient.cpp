/*
 * Maps the Service index of the settings to a carrier name and a gateway domain, and builds the
 * phone's address from them.
 */
#include "app/recipient.h"

#include <array>

namespace velloran {
namespace {

constexpr std::array<const char*, 8> kGatewayDomains = {
    "mobile.att.net",           // 0 AT&T Wireless
    "mobile.mycingular.com",    // 1 Cingular Wireless (every region)
    "messaging.nextel.com",     // 2 Nextel
    "email.uscc.net",           // 3 PrimeCo
    "messaging.sprintpcs.com",  // 4 Sprint PCS
    "vtext.com",                // 5 Verizon Wireless
    "voicestream.net",          // 6 VoiceStream
    "qwestmp.com",              // 7 Qwest
};

constexpr std::array<const char*, kCarrierCount> kCarrierNames = {
    "AT&T Wireless",
    "Cingular Wireless",
    "Nextel",
    "PrimeCo",
    "Sprint PCS",
    "Verizon Wireless",
    "VoiceStream",
    "Qwest",
    "Other (including Text Pagers)",
};

}  // namespace

std::string CarrierPlainName(int service) {
  if (service < 0 || service >= kCarrierCount) return "";
  return kCarrierNames[static_cast<size_t>(service)];
}

std::string CarrierGatewayDomain(int service) {
  // Bounded by the eight domains, not by kCarrierCount, so index 8, the custom address, gives the
  // empty text.
  if (service < 0 || service >= static_cast<int>(kGatewayDomains.size())) return "";
  return kGatewayDomains[static_cast<size_t>(service)];
}

std::string CingularRegionDomain(int region) {
  if (region < 0 || region >= kCingularRegionCount) return "";
  // Every region in range gets the same entry, index 1 of the domain table.
  return kGatewayDomains[1];
}

std::string RecipientAddress(const TSettingsValues& settings) {
  // Checked first, since CarrierGatewayDomain has no entry for 8. Pin "123" with Service 0 gives
  // "123@" followed by entry 0 of the domain table; Service 9 gives "".
  if (settings.Service == kCustomAddressService) return settings.CustomEmail;
  const std::string domain = CarrierGatewayDomain(settings.Service);
  if (domain.empty()) return "";
  return settings.Pin + "@" + domain;
}

}  // namespace velloran
